#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test but the whole fuzz
# campaigns (test configuration fuzz, which a plain ctest leaves out; their
# fixed samples run): once in a plain build
# and once under AddressSanitizer and UndefinedBehaviorSanitizer. After the
# plain build it checks that no layer calls a layer above its own (the
# symbols of that build's libraries) and that no file includes a header of
# one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
# A fresh build folder has no record of how long each test takes, and ctest
# would start the long ones late: tools/ctest_costs.txt (seconds per entry
# of a sanitizer run, only those of 2 s or more) gives it one. The same
# list names the GoogleTest tests that run alone rather than with their
# suite (tools/gtest_groups.py).
seed_costs() {
  mkdir -p "$1/Testing/Temporary"
  [ -f "$1/Testing/Temporary/CTestCostData.txt" ] || cp tools/ctest_costs.txt "$1/Testing/Temporary/CTestCostData.txt"
}
# The plain build is optimised as the program is, without debug information
# (a failing test is looked into in the sanitizer build, whose line tables
# name the places); leaving it out saves a sixth of the build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEMA_WERROR=ON \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" > /dev/null
cmake --build build -j "$jobs"
python3 tools/check_layers.py --build build
seed_costs build
ctest --test-dir build --output-on-failure -j "$jobs"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEMA_SANITIZE=ON -DZEMA_WERROR=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 > /dev/null
cmake --build build-sanitize -j "$jobs"
seed_costs build-sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
