#!/usr/bin/env python3
"""Writes the CTest entries of a GoogleTest program, a suite at a time.

    gtest_groups.py PROGRAM OUTPUT COSTS [NAME=VALUE ...]

Each test program starts its libraries (Qt, the sanitizer runtimes) once per
process, which costs more than most tests. So the tests of one suite run in
one process, as the entry "Suite.*". A test that COSTS (tools/ctest_costs.txt:
name, runs, seconds) lists as slow runs alone under its own name, so that the
long ones still spread over the processors and no entry grows long. The
NAME=VALUE pairs are CTest properties given to every entry.
"""
import subprocess
import sys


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
    for suite, tests in suites.items():
        alone = [t for t in tests if f"{suite}.{t}" in slow]
        for t in alone:
            entries.append((f"{suite}.{t}", f"{suite}.{t}"))
        if len(alone) < len(tests):
            negative = ":".join(f"{suite}.{t}" for t in alone)
            entries.append((f"{suite}.*", f"{suite}.*" + (f"-{negative}" if negative else "")))
    workdir = subprocess.os.path.dirname(program)
    with open(output, "w") as out:
        for name, gtest_filter in entries:
            out.write(f"add_test({cmake_quote(name)} {cmake_quote(program)} {cmake_quote('--gtest_filter=' + gtest_filter)})\n")
            props = " ".join(f"{k} {cmake_quote(v)}" for k, v in properties)
            out.write(f"set_tests_properties({cmake_quote(name)} PROPERTIES WORKING_DIRECTORY {cmake_quote(workdir)} {props})\n")


if __name__ == "__main__":
    main()
