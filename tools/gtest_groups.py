#!/usr/bin/env python3
"""Writes the CTest entries of a GoogleTest program, a suite at a time.

    gtest_groups.py PROGRAM OUTPUT COSTS [NAME=VALUE ...]

Each test program starts its libraries (Qt, the sanitizer runtimes) once per
process, and ends with the leak check of the sanitizer build; that costs more
than most tests, and more than most suites. So the suites run several to a
process: those that COSTS (tools/ctest_costs.txt: name, runs, seconds) does
not name share entries, about SUITES_PER_ENTRY to one, named by their gtest
patterns ("Heap.*:Lexer.*:..."), a suite's entry chosen by a hash of its name.
A suite that COSTS lists as slow ("Suite.*") runs alone as that entry, and a
test it lists runs alone under its own name, so that the long ones still
spread over the processors and no entry grows long. The NAME=VALUE pairs are
CTest properties given to every entry.
"""
import hashlib
import subprocess
import sys

# Suites of a shared entry, on average: a few seconds of the sanitizer
# build's tests to a process.
SUITES_PER_ENTRY = 8


def cmake_quote(text):
    return "[==[" + text + "]==]"


def main():
    program, output, costs_file = sys.argv[1:4]
    properties = [p.split("=", 1) for p in sys.argv[4:]]
    listing = subprocess.run([program, "--gtest_list_tests"], check=True, capture_output=True, text=True).stdout
    suites = {}
    suite = None
    for line in listing.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip().rstrip(".")
            suites.setdefault(suite, [])
        else:
            suites[suite].append(line.split("#")[0].strip())
    slow = set()
    with open(costs_file) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and "." in parts[0]:
                slow.add(parts[0])
    entries = []  # (ctest name, gtest filter)
    shared = []  # (suite, the tests of it that run alone) of the shared entries
    for suite, tests in suites.items():
        alone = [t for t in tests if f"{suite}.{t}" in slow]
        for t in alone:
            entries.append((f"{suite}.{t}", f"{suite}.{t}"))
        if len(alone) < len(tests):
            if f"{suite}.*" in slow:
                negative = ":".join(f"{suite}.{t}" for t in alone)
                entries.append((f"{suite}.*", f"{suite}.*" + (f"-{negative}" if negative else "")))
            else:
                shared.append((suite, alone))
    count = max(1, -(-len(shared) // SUITES_PER_ENTRY))
    groups = [[] for _ in range(count)]
    for suite, alone in shared:
        groups[int(hashlib.md5(suite.encode()).hexdigest()[:6], 16) % count].append((suite, alone))
    for group in groups:
        if not group:
            continue
        positive = ":".join(f"{suite}.*" for suite, _ in group)
        negative = ":".join(f"{suite}.{t}" for suite, alone in group for t in alone)
        entries.append((positive, positive + (f"-{negative}" if negative else "")))
    workdir = subprocess.os.path.dirname(program)
    with open(output, "w") as out:
        for name, gtest_filter in entries:
            out.write(f"add_test({cmake_quote(name)} {cmake_quote(program)} {cmake_quote('--gtest_filter=' + gtest_filter)})\n")
            props = " ".join(f"{k} {cmake_quote(v)}" for k, v in properties)
            out.write(f"set_tests_properties({cmake_quote(name)} PROPERTIES WORKING_DIRECTORY {cmake_quote(workdir)} {props})\n")


if __name__ == "__main__":
    main()
