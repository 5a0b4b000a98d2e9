#!/usr/bin/env python3
"""Fails when a layer uses a layer above or beside its own.

Every #include "..." in the tree is resolved (from the top of the tree, else
from the including file's folder), and every #include <...> that names a
file of the tree, to the layer folder that holds it; a layer may include
its own headers and those of the layers below it. This catches
declarations, constants and inline code taken from above.

With --build DIR, the layers' static libraries in that build folder are
read as well (nm): every symbol a layer's library leaves undefined must be
defined in that library, in a layer below it, or in no layer at all (a
system library), so a call that points up fails. The same holds when the
layers are linked as shared libraries without undefined symbols
(-DZEMA_LAYER_CHECK=ON), which takes a build of its own.

It also keeps two spellings out of the tree. Outside the interpreter, a
bare result code (4, 12, 20, 24, 40, 68, 88 or 120 rather than the names of
host/result_codes.h) where a result code is meant: returned, an arm of a
returned choice, given to ReturnError, or set into or compared with a
variable that holds one (rc, result, guiResult, ...); likewise any other
code of the error table host/error_codes.h (16, 28, 32, 44, 84, 104, 112
...). Outside the interpreter too, a symbol type of host/symbol_types.h
spelt as a number: GetSymbolType's byte masked (& 0x7F), compared or
defaulted by hand, or a variable set from it compared with a number. And
in wi/, a bare
number as a case label of a switch on a property or method id (a
`switch (id)`, or any switch with a wi_id:: label) or compared with an id,
where the ids are the names of wi/property_ids.h. And outside the
interpreter, a bare ⎕WI event id (rather than the names of wi/event_ids.h):
the first argument of Hook, hooked or CheckUserEvent, an event compared
with a number, a case label of a switch on an event (a `switch (event)`,
or any switch with a wi_event:: label), an index of a class's event flags
and a list of events a loop walks. And outside the interpreter, the
offset of an array image's lengths or data worked out by hand
(`12 + 4 * rank`) rather than read through host/array_image.h.

Usage: check_layers.py [ROOT] [--build DIR]
       (ROOT defaults to the tree holding tools/)
       check_layers.py --self-test   (the spelling checks on a table of lines)
Prints one line per offending include or call and exits 1 when there is any.
"""
import glob
import os
import re
import subprocess
import sys

# Each layer and the layers directly below it; below is transitive.
DIRECT = {
    "host": [],
    "files": ["host"],
    "components": ["host"],
    "platform": ["host"],
    "windows": ["components", "platform"],
    "charts": ["windows"],
    "net": ["host"],
    "wi": ["charts", "net"],
    "interpreter/workspace": ["host"],
    "interpreter/reader": ["interpreter/workspace"],
    "interpreter/output": ["interpreter/reader"],
    "interpreter/primitives": ["interpreter/workspace"],
    "interpreter/engine": ["interpreter/primitives", "interpreter/output"],
    "interpreter/sysfns": ["interpreter/engine", "files"],
    "interpreter/session": ["interpreter/sysfns", "files"],
    "remote": ["files", "interpreter/workspace"],
    "earlier_build": ["files"],
}

# Folders outside the layers, free to include anything.
FREE = ("tools", "tests", "bench", "examples")

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".def", ".inc")
SKIP_DIRS = (".git",)
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def allowed(layer):
    """The layer itself and every layer below it."""
    seen = set()
    todo = [layer]
    while todo:
        name = todo.pop()
        if name not in seen:
            seen.add(name)
            todo.extend(DIRECT[name])
    return seen


def layer_of(rel):
    """The layer folder holding the file at tree path REL, '' when none."""
    folder = os.path.dirname(rel)
    best = ""
    for layer in DIRECT:
        if (folder == layer or folder.startswith(layer + "/")) and len(layer) > len(best):
            best = layer
    return best


def resolve(root, rel, target, quoted):
    """Tree path of the header TARGET as included from REL, or None."""
    for base in ("", os.path.dirname(rel)) if quoted else ("",):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


# The result codes with a name in host/result_codes.h. 4 and 20 are also
# common widths and counts, so they are sought only where nothing else is
# meant: a whole return, ReturnError, and the variables that hold codes.
CODES = r"(?:4|12|20|24|40|68|88|120)"
PLAIN_CODES = r"(?:12|24|40|68|88|120)"
# Variables that hold a result code wherever the tree uses them ("code" and
# "r" hold other things too, so only the codes that are seldom else).
CODE_VARIABLES = r"(?:rc|guiResult|answer|error|err|result)"
BARE_CODE = [
    re.compile(r"\breturn\s+" + CODES + r"\s*;"),
    re.compile(r"\breturn\b.*[?:]\s*" + PLAIN_CODES + r"\s*[;:)]"),
    re.compile(r"\bReturnError\(\s*" + CODES + r"\s*\)"),
    re.compile(r"(?<!\w)" + CODE_VARIABLES + r"\s*(?:[=!]=|=(?!=))\s*" + CODES + r"\b(?!\.)"),
    re.compile(r"(?<![\w.>])(?:code|r)\s*(?:[=!]=|=(?!=))\s*" + PLAIN_CODES + r"\b(?!\.)"),
    # A choice set into one of them: rc = task ? task->Call() : 68.
    re.compile(r"(?<!\w)(?:" + CODE_VARIABLES[3:-1] + r"|code|r)\s*=(?!=)[^;]*[?:]\s*" + PLAIN_CODES
               + r"\s*[;:)]"),
]
# The interpreter keeps its own tables of the codes.
CODE_FREE = FREE + ("interpreter",)


def code_text(line):
    """LINE without its // comment and with its literals emptied."""
    line = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)
    line = re.sub(r"'(?:[^'\\]|\\.)*'", "''", line)
    return line.split("//")[0]


def bare_result_code(line):
    """Whether LINE spells a result code as a bare number."""
    text = code_text(line)
    return any(pattern.search(text) for pattern in BARE_CODE)


# The rest of the error table (host/error_codes.h): every code the eight
# above leave out. 8, 16, 32, 48, 64, 80, 96, 100 and 128 are also widths,
# sizes, styles and counts, so they are sought only as a whole return or
# ReturnError; the others also as the arm of a returned choice and where a
# code variable is set or compared.
ERROR_CODES = r"(?:8|16|28|32|36|44|48|52|56|60|64|72|76|80|84|92|96|100|104|108|112|116|124|128)"
PLAIN_ERROR_CODES = r"(?:28|36|44|52|56|60|76|84|92|104|108|112|116|124)"
BARE_ERROR_CODE = [
    re.compile(r"\breturn\s+" + ERROR_CODES + r"\s*;"),
    re.compile(r"\bReturnError\(\s*" + ERROR_CODES + r"\s*\)"),
    re.compile(r"\breturn\b.*[?:]\s*" + PLAIN_ERROR_CODES + r"\s*[;:)]"),
    re.compile(r"(?<![\w.>])(?:" + CODE_VARIABLES[3:-1] + r"|code|r)\s*(?:[=!]=|=(?!=))\s*" + PLAIN_ERROR_CODES
               + r"\b(?!\.)"),
]


def bare_error_code(line):
    """Whether LINE spells one of the other error codes as a bare number."""
    text = code_text(line)
    return any(pattern.search(text) for pattern in BARE_ERROR_CODE)


# A symbol type (host/symbol_types.h) spelt as a number: the type byte of
# GetSymbolType masked, compared or defaulted by hand on the line that reads
# it, or a variable set from it (or from another such variable, masked or
# not) later compared with, or masked by, a bare number.
SYMBOL_TYPE_READ = re.compile(r"\bGetSymbolType\(")
BARE_SYMBOL_MASK = r"&\s*(?:0x7[fF]|127|0x80|128)\b"
BARE_SYMBOL_USE = [
    re.compile(r"\bGetSymbolType\([^()]*\)\s*" + BARE_SYMBOL_MASK),
    re.compile(r"\bGetSymbolType\([^()]*\)\s*\)?\s*(?:[=!<>]=|[<>])\s*\d"),
    re.compile(r"(?=.*\bGetSymbolType\().*\?(?:\s*\d+\s*:|.*:\s*\d+\s*[;)])"),
]
SYMBOL_TYPE_SET = re.compile(r"\b(\w+)\s*(?:&=|=(?!=))([^;]*)")


def bare_symbol_types(text):
    """Line numbers of TEXT that spell a symbol type as a bare number."""
    lines = [code_text(line) for line in text.splitlines()]
    holders = set()
    grown = True
    while grown:
        grown = False
        for line in lines:
            for name, value in SYMBOL_TYPE_SET.findall(line):
                if name not in holders and (SYMBOL_TYPE_READ.search(value) or any(
                        re.fullmatch(r"\s*\(?\s*" + held + r"\s*(?:&\s*\w+\s*)?\)?\s*", value)
                        for held in holders)):
                    holders.add(name)
                    grown = True
    found = []
    for number, line in enumerate(lines, 1):
        bare = any(pattern.search(line) for pattern in BARE_SYMBOL_USE)
        for held in holders:
            bare = bare or re.search(r"(?<![\w.>])" + held + r"\s*(?:(?:[=!<>]=|[<>])\s*\d|"
                                     + BARE_SYMBOL_MASK + ")", line) is not None
        if bare:
            found.append(number)
    return found


def switch_bodies(text):
    """(subject, offset of the body's first character) of each switch."""
    for switch in re.finditer(r"\bswitch \(", text):
        depth, i = 1, switch.end()
        while depth and i < len(text):
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        subject = text[switch.end():i - 1]
        brace = re.match(r"\s*\{", text[i:])
        if brace:
            yield subject, i + brace.end()


def case_labels(text, at):
    """(offset, label) of the case labels directly inside the body at AT."""
    found = []
    depth, i = 1, at
    while depth and i < len(text):
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            continue
        if c in "\"'":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        elif depth == 1 and text.startswith("case ", i) and not text[i - 1].isalnum():
            label = re.match(r"case ([^:]+(?:::[^:]+)*):", text[i:])
            if label:
                found.append((i, label.group(1).strip()))
        i += 1
    return found


def bare_case_labels(text):
    """Line numbers of numeric case labels directly inside a switch on a
    property or method id: a switch (id), or one with a wi_id:: label."""
    found = []
    for subject, body in switch_bodies(text):
        labels = case_labels(text, body)
        if subject.strip() != "id" and not any(label.startswith("wi_id::") for _, label in labels):
            continue
        found += [text.count("\n", 0, at) + 1 for at, label in labels if re.fullmatch(r"-?\d+", label)]
    return found


# An id compared with a bare number (id == 12, row.id != 261).
BARE_ID = re.compile(r"\bid\s*[=!]=\s*\d+\b")


# The layout of an array image worked out by hand: 12 + 4 * rank.
HAND_ARRAY_OFFSET = re.compile(r"(?<![\w.])12\s*\+\s*4\s*\*")
# The one file outside the interpreter that spells the layout.
ARRAY_IMAGE_VIEW = os.path.join("host", "array_image.h")


def hand_array_offset(line):
    """Whether LINE works out an array image's layout by hand."""
    return bool(HAND_ARRAY_OFFSET.search(code_text(line)))


# ⎕WI event ids, named in wi/event_ids.h, spelled as bare numbers: the first
# argument of Hook, hooked or CheckUserEvent (whole, or an arm of a choice),
# an event compared with a number, an index of a class's event flags, and a
# list of events walked by a loop.
EVENT_CALL = re.compile(r"\b(?:Hook|hooked|CheckUserEvent)\(")
BARE_EVENT = [
    re.compile(r"\bevent\s*[=!]=\s*\d+\b"),
    re.compile(r"\bevents\[\s*\d+\s*\]"),
    re.compile(r"\bfor \(int (?:ev|event|e) :\s*\{[^}]*\d"),
]


def first_argument(text, at):
    """The first argument of the call whose ( ends just before AT."""
    depth, i = 1, at
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if not depth:
                break
        elif c == "," and depth == 1:
            break
        i += 1
    return text[at:i]


def bare_event_id(line):
    """Whether LINE spells a ⎕WI event id as a bare number."""
    text = code_text(line)
    for call in EVENT_CALL.finditer(text):
        argument = first_argument(text, call.end())
        if re.fullmatch(r"\s*\d+\s*", argument) or re.search(r"(?<!:)[?:]\s*\d+\b", argument):
            return True
    return any(pattern.search(text) for pattern in BARE_EVENT)


def bare_event_case_labels(text):
    """Line numbers of numeric case labels directly inside a switch on an
    event: a switch (event), or one with a wi_event:: label."""
    found = []
    for subject, body in switch_bodies(text):
        labels = case_labels(text, body)
        if subject.strip() != "event" and not any(label.startswith("wi_event::") for _, label in labels):
            continue
        found += [text.count("\n", 0, at) + 1 for at, label in labels if re.fullmatch(r"-?\d+", label)]
    return found


def event_id_faults(rel, text):
    """One line per bare ⎕WI event id in the file REL holding TEXT."""
    faults = [f"{rel}:{number}: a bare event id (wi/event_ids.h names it)"
              for number, line in enumerate(text.splitlines(), 1) if bare_event_id(line)]
    faults += [f"{rel}:{number}: a bare event id as case label (wi/event_ids.h names it)"
               for number in bare_event_case_labels(text)]
    return faults


def spelling_faults(root):
    """One line per bare result code returned and bare wi id case label."""
    faults = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames
                             if d not in SKIP_DIRS and not d.startswith("build"))
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir.split(os.sep)[0] in CODE_FREE:
            continue
        for name in sorted(filenames):
            rel = os.path.normpath(os.path.join(rel_dir, name))
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            with open(os.path.join(root, rel), encoding="utf-8") as f:
                text = f.read()
            in_wi = rel.startswith("wi" + os.sep)
            is_view = rel == ARRAY_IMAGE_VIEW
            for number, line in enumerate(text.splitlines(), 1):
                if bare_result_code(line):
                    faults.append(f"{rel}:{number}: a bare result code (host/result_codes.h names it)")
                if bare_error_code(line):
                    faults.append(f"{rel}:{number}: a bare error code (host/result_codes.h names it)")
                if not is_view and hand_array_offset(line):
                    faults.append(f"{rel}:{number}: an array image read by hand (host/array_image.h reads it)")
                if in_wi and BARE_ID.search(code_text(line)):
                    faults.append(f"{rel}:{number}: an id compared with a bare number (wi/property_ids.h names it)")
            for number in bare_symbol_types(text):
                faults.append(f"{rel}:{number}: a bare symbol type (host/symbol_types.h names it)")
            if in_wi:
                for number in bare_case_labels(text):
                    faults.append(f"{rel}:{number}: a bare id as case label (wi/property_ids.h names it)")
            faults += event_id_faults(rel, text)
    return faults


# Lines the result-code check must refuse (True) or let pass (False).
SELF_TEST_LINES = [
    ("  return 68;", True),
    ("  if (n != 2) return 20;", True),
    ("    if (size < 56) return 4;", True),
    ("  return ok ? 0 : 68;", True),
    ("  return rc == 120 ? 120 : 3;", True),
    ("  if (rc == 20) break;", True),
    ("    task.guiResult = 88;", True),
    ("  *error = 12;", True),
    ("  int answer = 24;", True),
    ("  link_->ReturnError(24);", True),
    ("  const int rc = task ? task->Call() : 68;", True),
    ("  if (r == 68) {", True),
    ("  return kFileIoError;", False),
    ("  return 0;", False),
    ("  return 3;", False),
    ("  return 42;", False),
    ("  return CanvasHeight < 200 ? 2 : CanvasHeight < 600 ? 4 : 5;", False),
    ("  return type == kChar ? 16 : type == kFloat ? 20 : 16;", False),
    ("  if (code == 4) flags = Qt::Dialog;", False),
    ("  if (r.kind == 4) {", False),
    ("  out.failure = 4;", False),
    ("  int error = 4.5;", False),
    ("  return 68;  // a comment: return 12;", True),
    ("  // return 68;", False),
    ('  text = "return 68;";', False),
]

# Lines the array-layout check must refuse (True) or let pass (False).
SELF_TEST_OFFSETS = [
    ("  return base + 12 + 4 * rank;", True),
    ("  put_word(area, 12 + 4 * static_cast<std::size_t>(k), shape[k]);", True),
    ("  const std::size_t raw = 12+4*shape.size() + data_bytes;", True),
    ("  const std::uint64_t head = 12 + 4 * std::uint64_t(rank);", True),
    ("  return array_data_offset(rank);", False),
    ("  const std::size_t n = 112 + 4 * k;", False),
    ("  const double x = 1.12 + 4 * y;", False),
    ("  return 12 + 8 * n;", False),
    ("  // the data at 12 + 4 * rank", False),
    ('  text = "12 + 4 * rank";', False),
]

# Lines the check of the other error codes must refuse (True) or let pass.
SELF_TEST_ERROR_LINES = [
    ("  if (rank > 2) return 16;", True),
    ("  link_->ReturnError(104);", True),
    ("  return opened_ ? 84 : Open();", True),
    ("  if (rc == 28) return GetProperty(0, result, size);", True),
    ("    code = 84;", True),
    ("  return kDefnError;", False),
    ("  return type == kChar ? 16 : 8;", False),
    ("  if (code == 16) flags = 0;", False),
    ("  int width = 32;", False),
    ("  return 112 + offset;", False),
    ("  // return 112;", False),
]

# Texts the symbol type check must refuse at the lines given.
SELF_TEST_SYMBOL_TYPES = [
    ("const int t = task->GetSymbolType(e) & 0x7F;", [1]),
    ("if (task->GetSymbolType(e) == 3) show();", [1]),
    ("const int t = e ? symbol_type_of(task->GetSymbolType(e)) : 15;", [1]),
    ("int type = task->GetSymbolType(e);\nif (type == 16) open();", [2]),
    ("int type = task->GetSymbolType(e);\nbool locked = (type & 0x80) != 0;", [2]),
    ("int type = task->GetSymbolType(e);\nint c = type & kSymTypeMask;\nif (c != 3) return;", [3]),
    ("const int t = symbol_type_of(task->GetSymbolType(e));\nif (t == SYM_CLASS) open();\nif (n == 3) f();", []),
    ("int type = task->GetSymbolType(e);\nint r = other(type);\nif (r == 3) f();", []),
    ("// task->GetSymbolType(e) & 0x7F", []),
]

# Texts the wi id check must refuse at the lines given.
SELF_TEST_SWITCHES = [
    ("switch (id) {\n  case 12: return 0;\n  case wi_id::text: break;\n}", [2]),
    ("switch (property) {\n  case wi_id::text: break;\n  case 7: break;\n}", [3]),
    ("switch (event) {\n  case 24: break;\n}", []),
    ("switch (id) {\n  case 1: {\n    switch (n) {\n      case 2: break;\n    }\n  }\n}", [2]),
    ("switch (id) {\n  case wi_id::text: // case 9: no\n    return \"case 9:\";\n}", []),
]


# Lines the event id check must refuse (True) or let pass (False).
SELF_TEST_EVENTS = [
    ("  Hook(23);", True),
    ("  if (o->hooked(3)) o->OnMouseDownOrDragHandler();", True),
    ("  CheckUserEvent(12, f->width(), f->height());", True),
    ("  if (object) object->CheckUserEvent(41, 0, 0, 0, 0);", True),
    ("  CheckUserEvent(show ? 28 : 29);", True),
    ("  CheckUserEvent(state == 0 ? wi_event::onDragEnter : 33, source.tie());", True),
    ("  if (event == 23) Hook(wi_event::onChange);", True),
    ("  else if (event != 22) QwiVisctrl::HookCallback(event);", True),
    ("  EXPECT_TRUE(r.event != 23);", True),
    ("  flags.events[23] = 1;", True),
    ("  for (int ev : {24, 4, 15, 3}) Hook(ev);", True),
    ("  for (int e : {wi_event::onChange, 40}) flags.events[std::size_t(e)] = 1;", True),
    ("  Hook(wi_event::onChange);", False),
    ("  CheckUserEvent(wi_event::onClick, 5, 6, 0, 0);", False),
    ("  CheckUserEvent(shown ? wi_event::onShow : wi_event::onHide);", False),
    ("  CheckUserEvent(event, a1, a2, a3, a4);", False),
    ("  CheckUserEvent(wi_event::onDragEnd, target ? target->tie() : 0);", False),
    ("  if (event <= 0 || event >= kQwiEventLimit) return;", False),
    ("  if (hooked(wi_event::onScroll)) OnScrollHandler();", False),
    ("  flags.events[std::size_t(ev)] = 1;", False),
    ("  for (int ev : {wi_event::onFocus, wi_event::onUnFocus}) Hook(ev);", False),
    ("  for (int id : {wi_id::text, 7}) flags.properties[id] = 1;", False),
    ("  if (prevent == 2) return;", False),
    ("  Hook(wi_event::onPaint);  // Hook(9) once", False),
    ('  text = "Hook(9)";', False),
]

# Texts the event case label check must refuse at the lines given.
SELF_TEST_EVENT_SWITCHES = [
    ("switch (event) {\n  case 14: return;\n  case wi_event::onChange: break;\n}", [2]),
    ("switch (e) {\n  case wi_event::onChange: break;\n  case 40: break;\n}", [3]),
    ("switch (event) {\n  case wi_event::onKeyDown: case 2: Hook(event); return;\n}", [2]),
    ("switch (id) {\n  case 24: break;\n}", []),
    ("switch (event) {\n  case wi_event::onClose: {\n    switch (n) {\n      case 2: break;\n    }\n  }\n}", []),
]


def self_test():
    """Runs the spelling checks on their tables; one line per mismatch."""
    faults = []
    for line, refused in SELF_TEST_LINES:
        if bare_result_code(line) != refused:
            faults.append(f"result code check: {line!r} should {'' if refused else 'not '}be refused")
    for line, refused in SELF_TEST_OFFSETS:
        if hand_array_offset(line) != refused:
            faults.append(f"array layout check: {line!r} should {'' if refused else 'not '}be refused")
    for line, refused in SELF_TEST_ERROR_LINES:
        if bare_error_code(line) != refused:
            faults.append(f"error code check: {line!r} should {'' if refused else 'not '}be refused")
    for text, lines in SELF_TEST_SYMBOL_TYPES:
        if bare_symbol_types(text) != lines:
            faults.append(f"symbol type check: {text!r} gives {bare_symbol_types(text)}, not {lines}")
    for text, lines in SELF_TEST_SWITCHES:
        if bare_case_labels(text) != lines:
            faults.append(f"case label check: {text!r} gives {bare_case_labels(text)}, not {lines}")
    if not BARE_ID.search("if (row.id == 261) return;") or BARE_ID.search("if (id == wi_id::text) return;"):
        faults.append("id comparison check")
    for line, refused in SELF_TEST_EVENTS:
        if bare_event_id(line) != refused:
            faults.append(f"event id check: {line!r} should {'' if refused else 'not '}be refused")
    for text, lines in SELF_TEST_EVENT_SWITCHES:
        if bare_event_case_labels(text) != lines:
            faults.append(f"event case label check: {text!r} gives {bare_event_case_labels(text)}, not {lines}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def symbols(archive):
    """(defined, undefined) external symbol names of a static library."""
    out = subprocess.run(["nm", "-g", "--format=posix", archive], check=True,
                         capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        # Member headers ("lib.a[file.o]:") and blank lines carry no symbol.
        if len(parts) < 2 or parts[0].endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind in ("U", "w", "v"):
            undefined.add(name)
        else:
            defined.add(name)
    return defined, undefined - defined


def call_faults(build):
    """One line per symbol a layer's library takes from above or beside."""
    tables = {}
    for layer in DIRECT:
        # A layer may build more than one library (the windows layer keeps
        # the full program's editors apart): their symbols count together.
        found = sorted(glob.glob(os.path.join(build, layer, "lib*.a")))
        if not found:
            return [f"{build}: no library for layer {layer}"]
        defined, undefined = set(), set()
        for library in found:
            d, u = symbols(library)
            defined |= d
            undefined |= u
        tables[layer] = (defined, undefined - defined)
    found = []
    for layer, (_, undefined) in sorted(tables.items()):
        may = allowed(layer)
        for name in sorted(undefined):
            owners = [other for other, (defined, _) in tables.items() if name in defined]
            if owners and not any(owner in may for owner in owners):
                found.append((layer, name, owners))
    if not found:
        return []
    # The names as written in the source.
    plain = subprocess.run(["c++filt"], input="\n".join(name for _, name, _ in found),
                           check=True, capture_output=True, text=True).stdout.splitlines()
    return [f"{layer} calls {readable} of {', '.join(sorted(owners))}, a layer above or beside it"
            for (layer, _, owners), readable in zip(found, plain)]


def main():
    args = sys.argv[1:]
    if args == ["--self-test"]:
        return self_test()
    build = None
    if "--build" in args:
        at = args.index("--build")
        if at + 1 >= len(args):
            print("check_layers.py: --build needs a folder")
            return 2
        build = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    root = os.path.abspath(args[0] if args
                           else os.path.join(os.path.dirname(__file__), ".."))
    faults = call_faults(build) if build else []
    faults += spelling_faults(root)
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames
                             if d not in SKIP_DIRS and not d.startswith("build"))
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir.split(os.sep)[0] in FREE:
            continue
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = os.path.normpath(os.path.join(rel_dir, name))
            own = layer_of(rel)
            if not own:
                continue
            may = allowed(own)
            with open(os.path.join(root, rel), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted = match.group(1) is not None
                    name = match.group(1) if quoted else match.group(2)
                    target = resolve(root, rel, name, quoted)
                    if target is None:
                        if quoted:
                            faults.append(f"{rel}:{number}: {name} not found")
                        continue
                    theirs = layer_of(target)
                    if theirs and theirs not in may:
                        faults.append(f"{rel}:{number}: {own} includes "
                                      f"{target} of {theirs}, a layer above or beside it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
