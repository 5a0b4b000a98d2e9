#!/usr/bin/env bash
# Runs zema-statement-bench built at an earlier commit beside the one built
# from this tree, in turns, and prints each work's best time at both and the
# ratio (earlier / today).
#
#   bench/statement_pair.sh [BASE] [ROUNDS]     (defaults: 1321a55, 5)
#
# The earlier tree is a git worktree under ${TMPDIR:-/tmp}, kept for the
# next run (this script puts the bench and its build line into it; remove it
# with `git worktree remove`); today's bench is built in ./build (Release),
# which must already be configured.
set -euo pipefail
base=${1:-1321a55}
rounds=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
old=${TMPDIR:-/tmp}/zema-statement-base-$base
if [ ! -d "$old" ]; then
  git -C "$root" worktree prune  # a tree whose folder was removed is forgotten first
  git -C "$root" worktree add --detach "$old" "$base" >/dev/null
fi
cmp -s "$root/bench/statement_bench.cpp" "$old/bench/statement_bench.cpp" || cp "$root/bench/statement_bench.cpp" "$old/bench/statement_bench.cpp"
if ! grep -q zema-statement-bench "$old/bench/CMakeLists.txt"; then
  printf '%s\n' 'add_executable(zema-statement-bench statement_bench.cpp)' \
    'target_link_libraries(zema-statement-bench PRIVATE zema_core)' >>"$old/bench/CMakeLists.txt"
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# The earlier tree is built with today's build type and optimisation flags.
flags() { sed -n "s/^$1:[A-Z]*=//p" "$root/build/CMakeCache.txt"; }
[ -f "$old/build/build.ninja" ] || cmake -S "$old" -B "$old/build" -G Ninja "-DCMAKE_BUILD_TYPE=$(flags CMAKE_BUILD_TYPE)" \
  "-DCMAKE_CXX_FLAGS_RELEASE=$(flags CMAKE_CXX_FLAGS_RELEASE)" "-DCMAKE_C_FLAGS_RELEASE=$(flags CMAKE_C_FLAGS_RELEASE)" \
  "${launcher[@]}" >/dev/null
cmake --build "$old/build" --target zema-statement-bench >/dev/null
cmake --build "$root/build" --target zema-statement-bench >/dev/null
for ((r = 0; r < rounds; r++)); do
  "$old/build/bench/zema-statement-bench" --quick --tsv | sed 's/^/base\t/'
  "$root/build/bench/zema-statement-bench" --quick --tsv | sed 's/^/today\t/'
done | awk -F'\t' '
  { key = $2; if (!(key in order)) { order[key] = ++n; names[n] = key }
    if ($1 == "base") { if (!(key in b) || $3 < b[key]) b[key] = $3 }
    else { if (!(key in t) || $3 < t[key]) t[key] = $3 } }
  END { printf "%-26s %10s %10s %8s\n", "work (10^5 iterations)", "base ms", "today ms", "ratio"
        for (i = 1; i <= n; i++) { k = names[i]
          if (!(k in b) || !(k in t) || t[k] == 0) { printf "%-26s  (ran on one side only)\n", k; continue }
          printf "%-26s %10.2f %10.2f %8.2f\n", k, b[k], t[k], b[k] / t[k] } }'
