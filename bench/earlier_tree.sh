# Sourced by the bench scripts that set a figure at an earlier commit beside
# today's (statement_pair.sh, program_loop_pair.sh, kernel_pair.sh,
# start_pair.sh; earlier_start_bench.sh uses its table). Two parts: building the earlier tree's targets, and the
# table of paired turns, and the processor both sides of a pair run on.
#
# The caller sets `root` (this tree) and `base` (the earlier commit) first.
#
#   earlier_checkout     sets earlier_src: a git worktree of $base under
#                        ${TMPDIR:-/tmp}/zema-statement-base-$base, made on
#                        the first call and kept for the next run (remove it
#                        with `git worktree remove`); a caller may add files
#                        to it (statement_pair.sh adds its bench) before
#                        earlier_build.
#   earlier_build T...   builds the targets T in earlier_src/build, which is
#                        configured on first use with the build type,
#                        optimisation flags and ZEMA_WERROR of today's
#                        ./build (and ccache when there is one); sets
#                        earlier_bin to that folder.
#
# CMAKE_BUILD_PARALLEL_LEVEL bounds the builds' jobs, as for any
# `cmake --build` (on a shared machine, say 2).
#
# ZEMA_BASE_BUILD names an earlier build folder already configured (its
# source tree is then left as it is): earlier_build builds the targets there
# instead. A script's own overrides (ZEMA_BASE_CONSOLE, ZEMA_BASE_PROGRAM)
# name single programs and skip the build altogether.

earlier_checkout() {
  if [ -n "${ZEMA_BASE_BUILD:-}" ]; then
    earlier_src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$ZEMA_BASE_BUILD/CMakeCache.txt")
    [ -n "$earlier_src" ] || { echo "ZEMA_BASE_BUILD=$ZEMA_BASE_BUILD is no configured build folder" >&2; exit 1; }
    return
  fi
  earlier_src=${TMPDIR:-/tmp}/zema-statement-base-$base
  if [ ! -d "$earlier_src" ]; then
    git -C "$root" worktree prune  # a tree whose folder was removed is forgotten first
    git -C "$root" worktree add --detach "$earlier_src" "$base" >/dev/null
  fi
}

earlier_build() {
  [ -n "${earlier_src:-}" ] || earlier_checkout
  if [ -n "${ZEMA_BASE_BUILD:-}" ]; then
    earlier_bin=$(cd "$ZEMA_BASE_BUILD" && pwd)
  else
    earlier_bin=$earlier_src/build
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # The earlier tree is built with today's build type and optimisation flags.
    local cache=$root/build/CMakeCache.txt
    flag() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
    # ZEMA_WERROR too: with the same compile lines as a build of that commit
    # elsewhere under ccache's base_dir, the objects come from the cache.
    local werror=()
    [ -z "$(flag ZEMA_WERROR)" ] || werror=("-DZEMA_WERROR=$(flag ZEMA_WERROR)")
    [ -f "$earlier_bin/build.ninja" ] || cmake -S "$earlier_src" -B "$earlier_bin" -G Ninja \
      "-DCMAKE_BUILD_TYPE=$(flag CMAKE_BUILD_TYPE)" "-DCMAKE_CXX_FLAGS_RELEASE=$(flag CMAKE_CXX_FLAGS_RELEASE)" \
      "-DCMAKE_C_FLAGS_RELEASE=$(flag CMAKE_C_FLAGS_RELEASE)" "${werror[@]}" "${launcher[@]}" >/dev/null
  fi
  cmake --build "$earlier_bin" --target "$@" >/dev/null
}

# Today's targets, in ./build (configured beforehand, Release).
today_build() { cmake --build "$root/build" --target "$@" >/dev/null; }

# Runs COMMAND on the processor of round ROUND, where the other side of the
# pair runs too. On a virtual machine one processor can run a bench half as
# fast again as another for minutes at a time (⍋ of a 10⁵ by 4 matrix took
# 1.1 ms on some and 1.7 ms on others, both commits alike), which a pair
# split over two of them reads as a change of commit. Round R takes the
# (R−1)th processor this process may use, modulo their number, so the
# rounds still spread over them. ZEMA_BENCH_CPU names one processor for
# every round, or "none" leaves each run to the scheduler.
#   on_cpu ROUND COMMAND...
on_cpu() {
  local round=$1 cpu
  shift
  if [ -z "${bench_cpus:-}" ]; then
    # This process's processors, one number each ("0-3,6" becomes 0 1 2 3 6).
    bench_cpus=$(taskset -pc $$ 2>/dev/null | sed 's/.*: *//' | tr ',' '\n' |
      awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | tr '\n' ' ')
  fi
  cpu=${ZEMA_BENCH_CPU:-}
  if [ -z "$cpu" ]; then
    local all
    read -ra all <<<"$bench_cpus"
    [ ${#all[@]} -eq 0 ] || cpu=${all[$(((round - 1) % ${#all[@]}))]}
  fi
  if [ -z "$cpu" ] || [ "$cpu" = none ]; then "$@"; else taskset -c "$cpu" "$@"; fi
}

# The table of paired turns. Reads lines "ROUND<TAB>SIDE<TAB>NAME<TAB>FIGURE"
# (SIDE base or today; FIGURE a time or a count, lower being better; the
# same ROUND pairs a base figure with a today one) and prints for each name,
# in the order first met: the median of each side's figures, the median of
# the pair ratios base / today, and their smallest and largest (the spread:
# a wide one says the machine was noisy). A name met on one side only shows
# its median and a dash; a FIGURE that is no number (WS FULL, say) is shown
# in the name's row in place of the figures.
#   pair_table TITLE UNIT
pair_table() {
  awk -F'\t' -v title="$1" -v unit="$2" -v base="$base" '
    function pad(s, w,    c) {  # s and blanks to w columns (a glyph is one column, not its bytes)
      c = s; gsub(/[\200-\277]/, "", c)
      return length(c) < w ? s sprintf("%" (w - length(c)) "s", "") : s
    }
    function median(a, n,    i, j, t) {  # sorts a[1..n] in place
      for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j > 0 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { if (!($3 in order)) { order[$3] = ++names; name[names] = $3 }
      if ($4 !~ /^[0-9]+(\.[0-9]*)?$/) note[$3] = note[$3] " " $2 ": " $4
      else { fig[$1, $2, $3] = $4; rounds[$1] = 1 } }
    END {
      printf "%s %11s %11s %7s %13s\n", pad(title, 34), base " " unit, "today " unit, "ratio", "spread"
      for (k = 1; k <= names; k++) {
        nm = name[k]; nb = nt = np = 0; delete b; delete t; delete p
        if (nm in note) { printf "%s %s\n", pad(nm, 34), note[nm]; continue }
        for (r in rounds) {
          hb = ((r, "base", nm) in fig); ht = ((r, "today", nm) in fig)
          if (hb) b[++nb] = fig[r, "base", nm]
          if (ht) t[++nt] = fig[r, "today", nm]
          if (hb && ht && fig[r, "today", nm] > 0) p[++np] = fig[r, "base", nm] / fig[r, "today", nm]
        }
        mb = nb ? sprintf("%.2f", median(b, nb)) : "-"
        mt = nt ? sprintf("%.2f", median(t, nt)) : "-"
        if (np) { m = median(p, np); spread = sprintf("%.2f-%.2f", p[1], p[np]); ratio = sprintf("%.2f", m) }
        else { ratio = "-"; spread = "" }
        printf "%s %11s %11s %7s %13s\n", pad(nm, 34), mb, mt, ratio, spread
      }
    }'
}
