#!/usr/bin/env python3
"""Names that two files of one unity-built target both keep to themselves.

The libraries and test programs compile their .cpp files in batches or
groups, each one translation unit (CMakeLists.txt, zema_batches and
zema_test_groups). Which files share a unit depends on the grouping (the
batch size, the build's options), so no two files of one target may define
the same file-local name at namespace scope:

  - anything in an unnamed namespace (all unnamed namespaces of one
    enclosing namespace are one namespace in a joined unit, and their names
    are seen in the enclosing one: they are keyed by the named namespaces
    around them);
  - static functions and variables, const and constexpr variables (internal
    linkage by default);
  - classes, structs, unions, enums and type aliases defined at namespace
    scope (an alias to the same text twice is allowed);
  - macros a file defines and does not #undef (the same definition twice
    is allowed).

Nor may a file's own function or variable take the name of one with
external linkage that another file of the target sees (declared in a
header that file includes, or defined there): a unit that joins them
finds two candidates for the name.

Usage:
  check_unity_names.py LIST        LIST: lines "TARGET<TAB>FILE" (the
                                   build folder's unity_targets.txt)
  check_unity_names.py --self-test the rules on small made-up files

Prints each clash (target, name, the files and lines) and exits 1 when
there is one.
"""

import os
import re
import sys
from collections import defaultdict

IDENT = re.compile(r"[A-Za-z_]\w*")
CLASS_KEYS = {"struct", "class", "union", "enum"}
SPECIFIERS = {"static", "inline", "constexpr", "consteval", "constinit", "const", "extern", "thread_local",
              "volatile", "mutable", "typename", "unsigned", "signed"}


def strip(text):
    """The text without comments and literals (each literal becomes "STR"
    or the character 0), with the preprocessor lines pulled out: answers
    (code, directives), where directives are (line, text) and code keeps the
    line structure."""
    out = []
    directives = []
    i, n = 0, len(text)
    line = 1
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            out.append(c)
            line += 1
            at_line_start = True
            i += 1
            continue
        if at_line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if at_line_start and c == "#":
            start_line = line
            j = i
            buf = []
            while j < n:
                if text.startswith("\\\n", j):
                    buf.append(" ")
                    out.append("\n")
                    line += 1
                    j += 2
                    continue
                if text.startswith("//", j):
                    while j < n and text[j] != "\n":
                        j += 1
                    break
                if text.startswith("/*", j):
                    k = text.find("*/", j + 2)
                    k = n if k < 0 else k + 2
                    line += text.count("\n", j, k)
                    out.append("\n" * text.count("\n", j, k))
                    buf.append(" ")
                    j = k
                    continue
                if text[j] == "\n":
                    break
                buf.append(text[j])
                j += 1
            directives.append((start_line, "".join(buf)))
            i = j
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            k = text.find("*/", i + 2)
            k = n if k < 0 else k + 2
            nl = text.count("\n", i, k)
            out.append("\n" * nl + " ")
            line += nl
            i = k
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:i + 40])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            nl = text.count("\n", i, end)
            out.append(" STR " + "\n" * nl)
            line += nl
            i = end
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                if text[j] == "\\":
                    j += 1
                elif text[j] == "\n":
                    break
                j += 1
            out.append(" STR " if c == '"' else " 0 ")
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out), directives


TOKEN = re.compile(r"[A-Za-z_]\w*|\d[\w.']*|::|->|\.\.\.|\S")


def tokens(code):
    """(token, line) pairs."""
    result = []
    for number, text in enumerate(code.split("\n"), 1):
        for m in TOKEN.finditer(text):
            result.append((m.group(0), number))
    return result


def skip_balanced(toks, i, open_, close):
    """Index after the token that closes the one at i."""
    depth = 0
    while i < len(toks):
        t = toks[i][0]
        if t == open_:
            depth += 1
        elif t == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def skip_angles(toks, i):
    """Index after the '>' that closes the '<' at i (parentheses inside are
    skipped whole)."""
    depth = 0
    while i < len(toks):
        t = toks[i][0]
        if t == "(":
            i = skip_balanced(toks, i, "(", ")")
            continue
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def top_level(stmt):
    """The statement's tokens outside parentheses, brackets and template
    arguments, with markers "()" and "[]" for the groups left out. Each
    item is (token, line, index in stmt)."""
    result = []
    i = 0
    while i < len(stmt):
        t = stmt[i][0]
        if t == "(":
            result.append(("()", stmt[i][1], i))
            i = skip_balanced(stmt, i, "(", ")")
            continue
        if t == "[":
            result.append(("[]", stmt[i][1], i))
            i = skip_balanced(stmt, i, "[", "]")
            continue
        if t == "template" and i + 1 < len(stmt) and stmt[i + 1][0] == "<":
            i = skip_angles(stmt, i + 1)
            continue
        if t == "<" and result and IDENT.fullmatch(result[-1][0]) and result[-1][0] not in ("operator",):
            # template arguments of a type: skipped whole
            j = skip_angles(stmt, i)
            if j <= len(stmt):
                i = j
                continue
        result.append((t, stmt[i][1], i))
        i += 1
    return result


def name_before(items, k):
    """The identifier just before items[k] when it is an unqualified name
    (not after '::', '.', '->', nor 'operator'); else None."""
    if k <= 0:
        return None
    t, line, _ = items[k - 1]
    if not IDENT.fullmatch(t) or t in SPECIFIERS or t == "operator":
        return None
    if k >= 2 and items[k - 2][0] in ("::", ".", "->", "operator"):
        return None
    return t, line


def is_macro_call(items, name):
    return bool(re.fullmatch(r"[A-Z][A-Z0-9_]*", name)) and items and items[0][0] == name


def const_object(items, k):
    """Whether the variable named by items[k - 1] is const-qualified itself
    (constexpr, or const with no pointer after it)."""
    words = [t for t, _, _ in items[:k - 1]]
    if "constexpr" in words:
        return True
    if "const" not in words:
        return False
    if words and words[-1] == "const":
        return True
    return "*" not in words and "&" not in words


class Scanner:
    """The file-local definitions of one file: (key, line, what, text)."""

    def __init__(self, path, text):
        self.path = path
        code, self.directives = strip(text)
        self.toks = tokens(code)
        self.found = []
        # names with external linkage declared or defined at namespace
        # scope (functions, variables): a file-local name in another file
        # must not meet them either
        self.external = []

    def scan(self):
        self.scope(0, [], False)
        self.macros()
        return self.found

    def record(self, names, anon, name, line, what, text=""):
        key = "::".join(names + [name])
        self.found.append((key, line, what, text))

    def scope(self, i, names, anon):
        """Reads namespace-scope statements from i to the closing brace;
        answers the index after it."""
        toks = self.toks
        while i < len(toks):
            t = toks[i][0]
            if t == "}":
                return i + 1
            if t == ";":
                i += 1
                continue
            # One statement: up to ';' or a body.
            start = i
            stmt = []
            while i < len(toks):
                t = toks[i][0]
                if t == "(":
                    j = skip_balanced(toks, i, "(", ")")
                    stmt.extend(toks[i:j])
                    i = j
                    continue
                if t == "[":
                    j = skip_balanced(toks, i, "[", "]")
                    stmt.extend(toks[i:j])
                    i = j
                    continue
                if t == ";" or t == "{" or t == "}":
                    break
                stmt.append(toks[i])
                i += 1
            if i >= len(toks):
                return i
            t = toks[i][0]
            if t == "}":
                if stmt:
                    self.statement(stmt, names, anon, None)
                return i + 1
            if t == ";":
                self.statement(stmt, names, anon, None)
                i += 1
                continue
            # A brace: a namespace, a linkage block, or a body.
            words = [w for w, _ in stmt]
            if words and words[0] == "namespace" and "=" not in words:
                inner = [w for w in words[1:] if w != "::" and IDENT.fullmatch(w) and w != "inline"]
                if inner:
                    i = self.scope(i + 1, names + inner, anon)
                else:
                    i = self.scope(i + 1, names, True)
                continue
            if words[:2] == ["extern", "STR"] and len(words) == 2:
                i = self.scope(i + 1, names, anon)
                continue
            i = self.body(stmt, i, names, anon)
        return i

    def body(self, stmt, i, names, anon):
        """A statement whose first brace is at i: records what it defines;
        answers the index after the statement."""
        toks = self.toks
        items = top_level(stmt)
        words = [t for t, _, _ in items]
        end = skip_balanced(toks, i, "{", "}")
        lead = [w for w in words if w not in ("[]",)]
        if lead and lead[0] == "typedef":
            lead = lead[1:]
        if lead and lead[0] == "enum" and not (len(lead) > 1 and lead[1] in ("class", "struct")):
            # an unscoped enumeration's enumerators belong to the namespace
            depth = 0
            for j in range(i, end):
                t, line = toks[j]
                if t in ("{", "(", "["):
                    depth += 1
                elif t in ("}", ")", "]"):
                    depth -= 1
                elif depth == 1 and IDENT.fullmatch(t) and toks[j - 1][0] in ("{", ","):
                    self.record(names, anon, t, line, "enumerator")
        if lead and lead[0] in CLASS_KEYS:
            k = 1
            while k < len(lead) and lead[k] in ("class", "struct"):
                k += 1
            if k < len(lead) and IDENT.fullmatch(lead[k]) and lead[k] not in ("final",):
                # "struct X {" or "struct X : Base {"; not a qualified X::Y
                if not (k + 1 < len(lead) and lead[k + 1] == "::"):
                    line = [l for t, l, _ in items if t == lead[k]][0]
                    self.record(names, anon, lead[k], line, "type")
            return self.finish(end, names, anon)
        if "=" in words:
            return self.finish(end, names, anon, stmt)
        if "()" in words:
            k = words.index("()")
            found = name_before(items, k)
            if found and not is_macro_call(items, found[0]):
                internal = anon or "static" in words[:k]
                if internal:
                    self.record(names, anon, found[0], found[1], "function")
                else:
                    self.external.append(("::".join(names + [found[0]]), found[1]))
            return end
        # T name{...};
        found = name_before(items, len(items))
        if found and (anon or "static" in words or const_object(items, len(items))):
            self.record(names, anon, found[0], found[1], "variable")
        return self.finish(end, names, anon)

    def finish(self, i, names, anon, stmt=None):
        """Reads on to the statement's ';' (skipping braces); records a
        variable with an initializer when `stmt` (its tokens before the first
        brace) is given."""
        toks = self.toks
        rest = list(stmt or [])
        while i < len(toks) and toks[i][0] != ";":
            if toks[i][0] == "{":
                i = skip_balanced(toks, i, "{", "}")
                continue
            if toks[i][0] == "}":
                return i
            rest.append(toks[i])
            i += 1
        if stmt is not None:
            self.statement(rest, names, anon, None)
        return i + 1

    def statement(self, stmt, names, anon, _):
        if not stmt:
            return
        items = top_level(stmt)
        words = [t for t, _, _ in items]
        first = words[0] if words else ""
        if first in ("static_assert", "friend", "template", "asm", "STR"):
            return
        if first == "extern" and "=" not in words:
            return
        if first == "using":
            if len(words) >= 3 and IDENT.fullmatch(words[1]) and words[2] == "=":
                text = " ".join(t for t, _ in stmt[3:])
                self.record(names, anon, words[1], items[1][1], "alias", text)
            return
        if first == "typedef":
            k = len(items)
            if "()" in words:
                # typedef R (*NAME)(...): the name inside the first group
                g = items[words.index("()")][2]
                inner = [t for t, _ in stmt[g:] if IDENT.fullmatch(t)]
                if inner:
                    self.record(names, anon, inner[0], items[0][1], "alias", " ".join(t for t, _ in stmt))
                return
            while k > 0 and words[k - 1] == "[]":
                k -= 1
            found = name_before(items, k)
            if found:
                self.record(names, anon, found[0], found[1], "alias", " ".join(t for t, _ in stmt[1:-1]))
            return
        if first in CLASS_KEYS:
            return  # a forward declaration, or an opaque enum
        if "=" in words:
            k = words.index("=")
            if "()" in words[:k] and words[k - 1] == "()":
                return  # a deleted or defaulted function
            while k > 0 and words[k - 1] == "[]":
                k -= 1
            found = name_before(items, k)
            if not found or is_macro_call(items, found[0]):
                return
            if not (anon or "static" in words[:k] or const_object(items, k)):
                return
            self.record(names, anon, found[0], found[1], "variable")
            # further declarators: ", name = ..." or ", name"
            for j in range(k + 1, len(items)):
                if words[j] != ",":
                    continue
                m = j + 1
                while m < len(items) and words[m] in ("*", "&"):
                    m += 1
                if m < len(items) and IDENT.fullmatch(words[m]) and (m + 1 == len(items) or words[m + 1] in ("=", ",", "[]")):
                    self.record(names, anon, words[m], items[m][1], "variable")
            return
        if "()" in words:
            # a declaration (or a macro's use)
            k = words.index("()")
            found = name_before(items, k)
            if found and not is_macro_call(items, found[0]) and first not in ("return", "using", "operator"):
                if anon or "static" in words[:k]:
                    return
                self.external.append(("::".join(names + [found[0]]), found[1]))
            return
        k = len(items)
        while k > 0 and words[k - 1] == "[]":
            k -= 1
        found = name_before(items, k)
        if found and k >= 2 and not is_macro_call(items, found[0]):
            if anon or "static" in words[:k]:
                self.record(names, anon, found[0], found[1], "variable")

    def macros(self):
        defined = {}
        for line, text in self.directives:
            m = re.match(r"\s*#\s*define\s+([A-Za-z_]\w*)(.*)", text)
            if m:
                defined[m.group(1)] = (line, " ".join(m.group(2).split()))
                continue
            m = re.match(r"\s*#\s*undef\s+([A-Za-z_]\w*)", text)
            if m:
                defined.pop(m.group(1), None)
        for name, (line, body) in defined.items():
            self.found.append(("#define " + name, line, "macro", body))


def definitions(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return Scanner(path, f.read()).scan()


def clashes(targets, read=definitions):
    """targets: {target: [file, ...]}. Answers the clash lines."""
    report = []
    for target in sorted(targets):
        seen = defaultdict(list)
        for path in sorted(set(targets[target])):
            keys = {}
            for key, line, what, text in read(path):
                keys.setdefault(key, (line, what, text))
            for key, (line, what, text) in keys.items():
                seen[key].append((path, line, what, text))
        for key in sorted(seen):
            places = seen[key]
            if len(places) < 2:
                continue
            if all(p[2] in ("alias", "macro") for p in places) and len({p[3] for p in places}) == 1:
                continue
            where = ", ".join(f"{os.path.relpath(p)}:{l}" for p, l, _, _ in places)
            report.append(f"{target}: {places[0][2]} {key} is defined in {len(places)} files: {where}")
    return report


INTERNAL = ("function", "variable")


def meetings(targets, scan, resolve):
    """A file's own function or variable whose name another file of the
    target sees with external linkage: declared in a header that the other
    file includes (and this file does not), or defined in the other file.
    A unit that joins them finds two candidates for one name. scan(path)
    answers a Scanner that has scanned; resolve(path, include) the path of
    a project header or None. Answers the report lines."""
    includes = {}

    def closure(path):
        if path in includes:
            return includes[path]
        includes[path] = set()
        found = set()
        for _, text in scan(path).directives:
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', text)
            if not m:
                continue
            header = resolve(path, m.group(1))
            if header and header not in found:
                found.add(header)
                found |= closure(header)
        includes[path] = found
        return found

    def declared(path):
        sc = scan(path)
        names = {k: l for k, l in sc.external}
        for key, line, what, _ in sc.found:
            if what in ("type", "alias", "enumerator") or path.endswith(".h"):
                names.setdefault(key, line)
        return names

    report = []
    for target in sorted(targets):
        files = sorted(set(targets[target]))
        seen = {}
        for other in files:
            for header in closure(other):
                for key, line in declared(header).items():
                    seen.setdefault(key, []).append((header, line, other))
            for key, line in scan(other).external:
                seen.setdefault(key, []).append((other, line, other))
        for path in files:
            mine = closure(path)
            for key, line, what, _ in scan(path).found:
                if what not in INTERNAL:
                    continue
                for where, at, via in seen.get(key, []):
                    if via == path or where in mine or where == path:
                        continue
                    report.append(f"{target}: {what} {key} of {os.path.relpath(path)}:{line} meets the one of "
                                  f"{os.path.relpath(where)}:{at} (seen by {os.path.relpath(via)})")
                    break
    return report


def read_list(path):
    targets = defaultdict(list)
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            target, source = line.split("\t", 1)
            if source.endswith((".cpp", ".cc", ".cxx")) and os.path.exists(source):
                targets[target].append(source)
    return targets


SELF_TEST = [
    # (files of one target, names that must be reported)
    ({"a.cpp": "namespace zema { namespace { std::uint32_t load32(const std::uint8_t* p) { return 0; } } }",
      "b.cpp": "namespace zema {\nnamespace {\nstd::uint32_t load32(const std::uint8_t* p) {\n  return 1;\n}\n}  // namespace\n}"},
     ["zema::load32"]),
    ({"a.cpp": "static int helper(int x) { return x; }",
      "b.cpp": "namespace { int helper = 3; }"},
     ["helper"]),
    ({"a.cpp": "namespace zema { constexpr int kLimit = 4; }",
      "b.cpp": "namespace zema { namespace { constexpr std::array<int, 2> kLimit{1, 2}; } }"},
     ["zema::kLimit"]),
    ({"a.cpp": "namespace zema { namespace { struct Entry { int a; }; } }",
      "b.cpp": "namespace zema { struct Entry : Base { int b; }; }"},
     ["zema::Entry"]),
    ({"a.cpp": "namespace { using Row = std::vector<int>; }",
      "b.cpp": "namespace { using Row = std::vector<long>; }"},
     ["Row"]),
    ({"a.cpp": "#define BUFFER 10\nint f();",
      "b.cpp": "#define BUFFER 12\n"},
     ["#define BUFFER"]),
    ({"a.cpp": "namespace zema { namespace { const char* const kName = \"x\"; } }",
      "b.cpp": "namespace zema { static const char* const kName = \"y\"; }"},
     ["zema::kName"]),
    ({"a.cpp": "namespace zema { namespace { constexpr std::uint8_t kBool = 5, kInt = 7; enum Mode { kPlain, kBold = 2 }; } }",
      "b.cpp": "namespace zema { namespace { constexpr std::uint8_t kChar = 11, kInt = 7; enum class Style { kPlain }; }\n"
               "enum Weight { kBold }; }"},
     ["zema::kInt", "zema::kBold"]),
    ({"a.cpp": "namespace { template <typename T> T twice(T x) { return x + x; } }",
      "b.cpp": "namespace { auto twice = [](int x) { return 2 * x; }; }"},
     ["twice"]),
    # What may repeat: names in a namespace of the file's own, external
    # functions, members defined out of their class, the same alias or
    # macro, a macro undefined at the end, forward declarations, macro
    # calls such as TEST(...), locals.
    ({"a.cpp": "namespace zema { namespace a_test { namespace { int count = 0; } } }\n"
               "namespace zema { int shared(int x) { return x; } void Grid::Draw() { int local = 1; } }\n"
               "namespace { using Bytes = std::vector<char>; }\n#define ONCE 1\n#define TEMP 2\n#undef TEMP\n"
               "namespace { TEST(Grid, Draws) { EXPECT_EQ(1, 1); } struct Later; }\n"
               "const char* message = \"a\";\nextern const int kShared;\n",
      "b.cpp": "namespace zema { namespace b_test { namespace { int count = 1; } } }\n"
               "namespace zema { int shared(double x) { return 1; } void Tree::Draw() { int local = 2; } }\n"
               "namespace { using Bytes = std::vector<char>; }\n#define ONCE 1\n#define TEMP 3\n#undef TEMP\n"
               "namespace { TEST(Tree, Draws) { EXPECT_EQ(1, 1); } struct Later; }\n"
               "const char* message = \"b\";\nextern const int kShared;\n"},
     []),
]


def self_test():
    failed = 0
    for files, expected in SELF_TEST:
        found = {}
        for name, text in files.items():
            found[name] = Scanner(name, text).scan()
        report = clashes({"t": list(files)}, read=lambda p: found[p])
        names = sorted(line.split(" is defined")[0].split(" ", 2)[2] for line in report)
        if names != sorted(expected):
            failed += 1
            print("self-test: expected", sorted(expected), "got", report, "for", list(files.values()))
    # A file's own helper meets a header's function that another file of
    # the target includes; the file that includes the header itself, and a
    # helper of another name, are let through.
    files = {
        "words.h": "namespace zema { std::uint32_t ld_w(const std::uint8_t* p, std::size_t i); }",
        "a.cpp": "#include \"words.h\"\nnamespace zema { int f() { return ld_w(nullptr, 0); } }",
        "b.cpp": "namespace zema { namespace { std::uint32_t ld_w(const std::uint8_t* p, std::uint32_t i) "
                 "{ return 0; } } }",
        "c.cpp": "#include \"words.h\"\nnamespace zema { namespace { int ld_w_count = 0; } }",
        "d.cpp": "namespace zema { void push_empty_matrix(Ws ws) {} }",
        "e.cpp": "namespace zema { namespace { void push_empty_matrix(Ws ws) {} } }",
    }
    scanners = {name: Scanner(name, text) for name, text in files.items()}
    for sc in scanners.values():
        sc.scan()
    report = meetings({"t": [n for n in files if n.endswith(".cpp")]}, lambda p: scanners[p],
                      lambda path, include: include if include in files else None)
    got = sorted(line.split(" of ")[0].split(" ", 2)[2] + "@" + line.split(" of ")[1].split(":")[0] for line in report)
    if got != ["zema::ld_w@b.cpp", "zema::push_empty_matrix@e.cpp"]:
        failed += 1
        print("self-test: meetings expected ld_w in b.cpp and push_empty_matrix in e.cpp, got", report)
    print("check_unity_names self-test:", "failed" if failed else "passed")
    return 1 if failed else 0


def main():
    args = sys.argv[1:]
    if args == ["--self-test"]:
        return self_test()
    if len(args) != 1:
        print(__doc__)
        return 2
    targets = read_list(args[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    scanned = {}

    def scan(path):
        if path not in scanned:
            with open(path, encoding="utf-8", errors="replace") as f:
                scanned[path] = Scanner(path, f.read())
                scanned[path].scan()
        return scanned[path]

    def resolve(path, include):
        for base in (root, os.path.dirname(path)):
            candidate = os.path.normpath(os.path.join(base, include))
            if os.path.isfile(candidate):
                return candidate
        return None

    report = clashes(targets, read=lambda p: scan(p).found) + meetings(targets, scan, resolve)
    for line in report:
        print(line)
    if report:
        print(f"{len(report)} file-local names are defined in more than one file of a unity-built target:"
              " give each a name of its own or share one definition from a header")
        return 1
    print("no file-local name is defined twice in a unity-built target")
    return 0


if __name__ == "__main__":
    sys.exit(main())
