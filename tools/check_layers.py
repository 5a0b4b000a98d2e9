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

It also keeps two spellings out of the tree: a bare result code returned
(return 12, 24, 68 or 88 rather than the names of host/result_codes.h)
outside the interpreter, and a bare number as a case label of a
`switch (id)` in wi/, where the ids are the names of wi/property_ids.h.

Usage: check_layers.py [ROOT] [--build DIR]
       (ROOT defaults to the tree holding tools/)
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


BARE_CODE = re.compile(r"\breturn (12|24|68|88);")
# The interpreter keeps its own tables of the codes.
CODE_FREE = FREE + ("interpreter",)
# Still to convert: their rewrites are under way elsewhere. Drop each name
# when its file uses the names.


def bare_case_labels(text):
    """Line numbers of numeric case labels directly inside a switch (id)."""
    found = []
    for switch in re.finditer(r"switch \(id\) \{", text):
        depth, i = 1, switch.end()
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
            elif depth == 1 and re.match(r"case \d+:", text[i:i + 12]) and not text[i - 1].isalnum():
                found.append(text.count("\n", 0, i) + 1)
            i += 1
    return found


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
            for number, line in enumerate(text.splitlines(), 1):
                if BARE_CODE.search(line.split("//")[0]):
                    faults.append(f"{rel}:{number}: a bare result code (host/result_codes.h names it)")
            if rel.startswith("wi" + os.sep) and name.endswith(".cpp"):
                for number in bare_case_labels(text):
                    faults.append(f"{rel}:{number}: a bare id as case label (wi/property_ids.h names it)")
    return faults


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
