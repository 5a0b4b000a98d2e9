#!/usr/bin/env python3
"""Runs the shared transcripts through the earlier program's console driver.

Every transcript of tests/transcripts runs under zema-console-earlier
(ZEMA_TRANSCRIPT_BUILD=earlier, so "⍝⍝ earlier:" lines apply), each in a new
folder of its own, three at a time, in one test. A transcript that uses a
feature the earlier program lacks (a ⎕ name after the table's 131st row,
)CLASSES, )REPARENT, class scripts, the ⎕WI properties and event subcode it
does not have) is left out: found by its text, or named in FULL_ONLY.

Usage: earlier_transcripts.py [--part K/N] RUNNER CONSOLE TRANSCRIPT_DIR [NAME...]
With --part K/N only the K-th of every N transcripts in name order runs
(K from 1), so that N tests share them.
Prints each failing transcript's report; exits 1 when any fails.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

# The 33 ⎕ names the earlier program does not have.
ABSENT_NAMES = ("NEW DESC IC THIS EXPORT IMPORT BASE CLASS INSTANCES DF STATE NULL HANDLE OID DS PARENT "
                "CHILDREN CLASSES CLASSNAME CLASSREF REPARENT RECLASS MEMBERS SETUP EVAL CLONE CALL REF VAL "
                "GETCLASS EVA EVN EVT").split()
ABSENT = re.compile(r"⎕(?:%s)(?![A-Za-z∆⍙_0-9])|\)(?:CLASSES|REPARENT)\b|^\s*:(?:Class|Interface)\b|"
                    r"\bpageformat\b|\bprintsettings\b|'contents'|"
                    # dot notation on ⎕WI objects and instances: the class system
                    r"\b[A-Za-z_∆][A-Za-z0-9_∆]*\.[A-Za-z_∆][A-Za-z0-9_∆]*\s*←" % "|".join(ABSENT_NAMES),
                    re.IGNORECASE | re.MULTILINE)

# Transcripts of full-program behaviour that the text does not show.
FULL_ONLY = {
    "native_files": "conversion code 8 (UTF-8), which the earlier program lacks",
    "native_files_codes": "conversion codes 6 and 325 (single floats)",
    "wi_draw_groups": "a bitmap file written with conversion code 8",
    "wi_draw_figures": "the draw command colour with vector items",
    "wi_apl_child": "the APL object's host and port; a child that starts in a clear workspace",
    "wi_apl_child_mount": "a child that starts in a clear workspace (tests/program_earlier_test.sh has one that loads the package)",
}

# The environment a transcript needs besides the test's (the fixtures'
# folders come from the test's environment).
def environment_for(name):
    env = {}
    if name.startswith("external_") and os.environ.get("ZEMA_NA_FIXTURE_DIR"):
        env["LD_LIBRARY_PATH"] = os.environ["ZEMA_NA_FIXTURE_DIR"] + ":" + os.environ.get("LD_LIBRARY_PATH", "")
    if name == "wi_image_missing_library":
        env["ZEMA_IMAGE_LIBRARY"] = "/nonexistent/libMagickWand-missing.so.6"
    return env


def full_only(path):
    name = os.path.basename(path)[:-len(".session")]
    if name in FULL_ONLY:
        return True
    with open(path, encoding="utf-8") as f:
        return ABSENT.search(f.read()) is not None


def run(runner, console, path):
    with tempfile.TemporaryDirectory(prefix="earlier-transcript-") as folder:
        name = os.path.basename(path)[:-len(".session")]
        env = dict(os.environ, ZEMA_TRANSCRIPT_BUILD="earlier", HOME=folder, **environment_for(name))
        done = subprocess.run([runner, console, path], cwd=folder, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        return done.returncode, done.stdout.decode("utf-8", "replace")


def main():
    args = sys.argv[1:]
    part, parts = 1, 1
    if args[:1] == ["--part"] and len(args) > 1:
        part, parts = (int(v) for v in args[1].split("/"))
        args = args[2:]
    if len(args) < 3 or not 1 <= part <= parts:
        print(__doc__, file=sys.stderr)
        return 2
    runner, console, folder = args[:3]
    names = args[3:]
    paths = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".session"))
    if names:
        paths = [p for p in paths if os.path.basename(p)[:-len(".session")] in names]
    paths = paths[part - 1::parts]
    shared = [p for p in paths if not full_only(p)]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for path, (code, out) in zip(shared, pool.map(lambda p: run(runner, console, p), shared)):
            if code != 0:
                failed += 1
                print(f"FAILED {os.path.basename(path)}\n{out}")
    print(f"{len(shared) - failed} of {len(shared)} shared transcripts passed "
          f"({len(paths) - len(shared)} of the full program only)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
