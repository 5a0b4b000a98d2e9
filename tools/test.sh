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
# of a sanitizer run, only those of 2 s or more, and those of the entries
# that only the plain build has, transcript.earlier.shared.*, of a plain run)
# gives it one. The same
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
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEMA_SANITIZE=ON -DZEMA_WERROR=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 > /dev/null
# The sanitizer build compiles beside the plain build and while the plain
# build's tests run, at the lowest priority: it takes the processors that
# the plain build leaves idle (the end of a build, where a few long files
# remain, and the tests, which spend much of their time waiting on timers,
# the X server, child programs and servers). Its output goes to
# build-sanitize/build.log and is shown once the tests are done, whole if
# it failed. It runs in a process group of its own, which the script stops
# should it end first. Being a session of its own, it is also a scheduling
# group of its own where the kernel groups by session, and a group's
# processes share the processors evenly with every other group whatever
# their own niceness: the group itself is made the lowest priority too.
sanitize_log=build-sanitize/build.log
nice -n 19 setsid sh -c 'echo 19 2> /dev/null > /proc/self/autogroup; exec "$@"' sh \
  cmake --build build-sanitize -j "$jobs" > "$sanitize_log" 2>&1 &
sanitize_build=$!
trap 'kill -- -"$sanitize_build" 2> /dev/null || true' EXIT
cmake --build build -j "$jobs"
plain_status=0
{ python3 tools/check_layers.py --build build &&
  seed_costs build &&
  ctest --test-dir build --output-on-failure -j "$jobs"; } || plain_status=$?
# The plain build's tests are done: nothing is left for the sanitizer build
# to give way to, and on a machine busy with other work its lowest priority
# would leave it all but stopped (8 other busy processes on 8 processors
# left it a few percent of one). It takes the normal priority from here (as
# root; otherwise it stays as it is).
renice -n 0 -g "$sanitize_build" > /dev/null 2>&1 || true
echo 0 2> /dev/null > "/proc/$sanitize_build/autogroup" || true
sanitize_status=0
wait "$sanitize_build" || sanitize_status=$?
trap - EXIT
if [ "$sanitize_status" -ne 0 ]; then
  cat "$sanitize_log"
  echo "tools/test.sh: the sanitizer build failed (output above)" >&2
  exit "$sanitize_status"
fi
tail -n 1 "$sanitize_log"
if [ "$plain_status" -ne 0 ]; then
  echo "tools/test.sh: the plain build's checks or tests failed (output above)" >&2
  exit "$plain_status"
fi
seed_costs build-sanitize
# clear_shadow_mmap_threshold: AddressSanitizer marks a block of 512 KB or
# more as usable again (its shadow 64 KB or more) by mapping fresh zero
# pages over the shadow rather than writing zeros in it: a system call,
# the flush of the address translations of every processor the process
# ran on, and a fault for each shadow page when the block is marked again
# (the shadow was written whole the moment before, as the block was
# allocated). Writing the zeros instead checks the same and, for the
# megabyte buffers and workspace blocks the tests allocate and free by
# the thousand, costs a fraction of the time.
# The sanitizer suite runs alone (both builds are done) and two tests to
# a processor: much of its tests' time is spent waiting (on timers, the X
# server, child programs, servers, writes to disk), and at one test to a
# processor a third of the processors' time went idle. On two processors
# it took 160 s rather than 240 s.
ASAN_OPTIONS=detect_leaks=1:clear_shadow_mmap_threshold=1099511627776 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$((2 * jobs))"
