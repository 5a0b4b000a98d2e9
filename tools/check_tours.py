#!/usr/bin/env python3
"""Checks that every name a tour (a README.md of the tree) gives in backticks
still exists.

  check_tours.py [ROOT]        every README.md under ROOT (default: the tree
                               this script lies in); status 1 and one line per
                               name that is not found
  check_tours.py --self-test   the rules on a small made-up tree, where a
                               made-up file and a made-up name must be found
                               and the real ones must pass

What is checked, for each `span` in backticks outside fenced code:
  - a file or folder name (it has a "/" or a source file's extension): it
    exists relative to the tour's folder, to a folder below it (a tour may
    name `heap.cpp` of its subfolder `workspace/`) or to the root; a bare
    file name may lie anywhere in the tree (a tour's paragraph on another
    folder names that folder's files bare);
    `a.h/.cpp` names `a.h` and `a.cpp`; a name with "*" is a pattern that must
    match a file. Names in capitals (FILE, NAME, KB) are placeholders, and
    paths under the build folders (`build/`, `build-run/` …) are made by a
    build: both are passed over.
  - an identifier (`foo`, `Foo::bar`, `foo()`, `hdr::`, `return_…`): it
    appears as a word in a source file of the tree (.h .cpp .c .py .sh .txt
    .def .inc .cmake), or is a file's stem (a transcript, a test program);
    `Foo::bar` needs both words in one file, `hdr::` the word "hdr",
    `return_…` a word beginning "return_", `_noarray` one ending so.
Anything else in backticks (APL text, options, values, command lines) is
not a name and is passed over.
"""

import fnmatch
import os
import re
import sys
import tempfile

SOURCE_EXTENSIONS = (".h", ".cpp", ".c", ".py", ".sh", ".txt", ".def", ".inc", ".cmake")
# Extensions that make a span a file name of the tree.
FILE_EXTENSIONS = SOURCE_EXTENSIONS + (".md", ".session", ".apl", ".xkm", ".json", ".in")
SKIPPED_DIRS = {".git", "__pycache__"}
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
IDENTIFIER = re.compile(r"^_?[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*(::|\(\)|…)?$")
SPAN = re.compile(r"`([^`\n]+)`")
PLACEHOLDER = re.compile(r"(^|[/._])[A-Z][A-Z0-9_]*([/.]|$)")


def skipped_dir(name):
    return name in SKIPPED_DIRS or name.startswith("build")


def walk(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not skipped_dir(d))
        for f in sorted(files):
            yield os.path.join(folder, f)


class Sources:
    """The words of the tree's source files, whole and per file."""

    def __init__(self, root):
        self.words = set()
        self.files = []  # (path, set of words)
        self.paths = set()  # every file and folder of the tree, relative to the root
        self.basenames = set()
        self.suffixes = {}  # each tail of a path after a "/", and the paths it ends
        prefix = len(os.path.join(root, ""))
        for path in walk(root):
            rel = path[prefix:]
            self.paths.add(rel)
            self.basenames.add(os.path.basename(rel))
            folder = os.path.dirname(rel)
            while folder:
                self.paths.add(folder)
                self.basenames.add(os.path.basename(folder))
                folder = os.path.dirname(folder)
            # A file's stem is a name too (a transcript, a test program).
            self.words.add(os.path.basename(rel).split(".")[0])
            if not path.endswith(SOURCE_EXTENSIONS):
                continue
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except OSError:
                continue
            words = set(WORD.findall(text))
            self.words |= words
            self.files.append((path, words))
        for rel in self.paths:
            for i, c in enumerate(rel):
                if c == "/":
                    self.suffixes.setdefault(rel[i + 1:], []).append(rel)

    def has_word(self, w):
        return w in self.words

    def has_suffix(self, p):
        return any(w.endswith(p) for w in self.words)

    def has_prefix(self, p):
        return any(w.startswith(p) for w in self.words)

    def has_together(self, parts):
        if not all(p in self.words for p in parts):
            return False
        return any(all(p in words for p in parts) for _, words in self.files)


def looks_like_file(span):
    if " " in span or span.startswith("-"):
        return False
    if span.endswith("/"):
        return True
    return span.endswith(FILE_EXTENSIONS) or ("/" in span and re.search(r"\.[a-z]+$", span) is not None)


def file_candidates(span):
    # "heap.h/.cpp" names heap.h and heap.cpp.
    m = re.match(r"^(.*)\.([a-z]+)/\.([a-z]+)$", span)
    if m:
        return [m.group(1) + "." + m.group(2), m.group(1) + "." + m.group(3)]
    return [span]


def file_exists(sources, tour_dir, name):
    """`tour_dir` relative to the root ("" the root itself)."""
    name = name.rstrip("/")
    if not name:
        return True

    def matches(path):
        return fnmatch.fnmatchcase(path, name) if "*" in name else path == name

    def within(path, folder):
        return not folder or path.startswith(folder + "/")

    if "*" not in name:
        if name in sources.paths:
            return True
        # Relative to the tour's folder, or to a folder below it.
        if any(within(path, tour_dir) for path in sources.suffixes.get(name, [])):
            return True
        # A bare file name names its file wherever it lies.
        return "/" not in name and name in sources.basenames

    for path in sources.paths:
        if matches(path):
            return True  # relative to the root
        if not within(path, tour_dir):
            continue
        rel = path[len(tour_dir) + 1:] if tour_dir else path
        # Relative to the tour's folder, or to a folder below it.
        if matches(rel) or any(matches(rel[i + 1:]) for i, c in enumerate(rel) if c == "/"):
            return True
    return False


def check_identifier(sources, span):
    if span.endswith("()"):
        span = span[:-2]
    if span.endswith("…"):
        return sources.has_prefix(span[:-1])
    if span.endswith("::"):
        return sources.has_word(span[:-2])
    if span.startswith("_"):
        return sources.has_suffix(span)
    parts = span.split("::")
    if len(parts) == 1:
        return sources.has_word(span)
    return sources.has_together(parts)


def spans_of(text):
    """Backticked spans outside fenced code, with their line numbers."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        for m in SPAN.finditer(line):
            yield number, m.group(1).strip()


def check_tour(root, path, sources):
    faults = []
    tour_dir = os.path.relpath(os.path.dirname(path), root)
    tour_dir = "" if tour_dir == "." else tour_dir
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for number, span in spans_of(text):
        where = f"{os.path.relpath(path, root)}:{number}"
        if looks_like_file(span):
            if span.startswith(("build", "/")) or PLACEHOLDER.search(span) or re.match(r"^\.[a-z]+$", span):
                continue
            for name in file_candidates(span):
                if not file_exists(sources, tour_dir, name):
                    faults.append(f"{where}: no file `{name}`")
        elif IDENTIFIER.match(span):
            if not check_identifier(sources, span):
                faults.append(f"{where}: no name `{span}` in the sources")
    return faults


def check_tree(root):
    sources = Sources(root)
    faults = []
    for path in walk(root):
        if os.path.basename(path) == "README.md":
            faults += check_tour(root, path, sources)
    return faults


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "lib", "sub"))
        with open(os.path.join(root, "lib", "sub", "store.h"), "w") as f:
            f.write("namespace hdr { int offset; }\nstruct Store { void commit(); };\nint return_int(int);\n")
        with open(os.path.join(root, "lib", "sub", "store.cpp"), "w") as f:
            f.write("void Store::commit() {}\n")
        good = ("`lib/sub/store.h`, `sub/store.h/.cpp`, `store.cpp`, `sub/*.h`, `sub/`, `Store::commit`,\n"
                "`commit()`, `hdr::`, `return_…`, `build/zema`, `NAME.aws`, `sub/wi_NAME.session`, `_int`, `⍳5`, `-wssize KB`\n"
                "```\n`inside_a_fence`\n```\n")
        with open(os.path.join(root, "lib", "README.md"), "w") as f:
            f.write(good)
        ok = check_tree(root)
        cases = [
            ("`sub/made_up.h`", "no file `sub/made_up.h`"),
            ("`sub/store.h/.c`", "no file `sub/store.c`"),
            ("`sub/*.py`", "no file `sub/*.py`"),
            ("`gone/`", "no file `gone/`"),
            ("`sub/wi_Name.session`", "no file `sub/wi_Name.session`"),
            ("`made_up_routine`", "no name `made_up_routine`"),
            ("`made_up_routine()`", "no name `made_up_routine()`"),
            ("`Store::rollback`", "no name `Store::rollback`"),
            ("`offset::Store`", None),  # both words in one file: passes
            ("`nsx::`", "no name `nsx::`"),
            ("`get_…`", "no name `get_…`"),
            ("`_made_up_tail`", "no name `_made_up_tail`"),
        ]
        failed = []
        if ok:
            failed.append(f"real names refused: {ok}")
        for line, expected in cases:
            with open(os.path.join(root, "lib", "README.md"), "w") as f:
                f.write(good + line + "\n")
            found = check_tree(root)
            if expected is None:
                if found:
                    failed.append(f"{line}: refused: {found}")
            elif len(found) != 1 or expected not in found[0]:
                failed.append(f"{line}: expected one fault '{expected}', got {found}")
    for f in failed:
        print("self-test:", f)
    print("check_tours self-test:", "failed" if failed else "passed")
    return 1 if failed else 0


def main():
    args = sys.argv[1:]
    if args == ["--self-test"]:
        return self_test()
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    faults = check_tree(root)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
