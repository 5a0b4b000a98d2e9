#!/usr/bin/env bash
# The loops and calls of bench/program_loop_pair.sh and the bodies of
# zema-statement-bench, each run in every context a program can be running
# in: called directly from the session; by ⍎, '' ⎕EA and ⎕EC of a literal,
# of a temporary, of a function's local, of a global and of a function's
# argument (and ⎕EA with a variable on its left); by the latent expression
# (⎕LX, after )LOAD); by a ⎕WI event's handler; from the session while a
# function is suspended on a line that holds a name; from a function
# resumed by →⎕LC; with a trace or a stop set on another function; as a
# class's methods called through a reference (calling one another through
# ⎕THIS, and again by their plain names); inside each (F¨) and through a defined operator. A run that fills
# the workspace or gives a wrong result shows so in place of its figures.
#
#   bench/program_context_pair.sh [BASE] [ROUNDS] [ONLY] [CONTEXTS]
#       (defaults: 1321a55, 5, every work, every context)
#
# ONLY runs the works whose names hold that text, CONTEXTS the contexts whose
# names hold it. Each run is a fresh zema-console process (zema-console --wi
# for the ⎕WI handler, offscreen), the console built at BASE and today's
# taking turns on one processor as program_loop_pair.sh does
# (bench/earlier_tree.sh: ZEMA_BASE_CONSOLE, ZEMA_BASE_BUILD,
# ZEMA_TODAY_CONSOLE, ZEMA_BENCH_CPU); prints for each work and context the
# median ms of each side (⎕TS around the run), the median ratio BASE /
# today, and today's median ratio to the same work called directly.
#
# With ZEMA_INSTRUCTIONS=1 the works are counted instead of timed, once at
# each commit: the instructions valgrind's callgrind counts for the process
# that runs the work with N iterations less the one that runs it with one
# (the same definitions and context; the count does not move with the
# machine's load), per iteration (FIB: per call of FIB, N its number of
# calls), with the ratios to BASE and to the direct call. ZEMA_SCALE
# divides N by that much in this mode (default 10: 20000 iterations, 2000
# for the business loop; FIB 18); ZEMA_JOBS processes run at once (default
# 4).
set -euo pipefail
base=${1:-1321a55}
rounds=${2:-5}
only=${3:-}
contexts_only=${4:-}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/earlier_tree.sh"
if [ -n "${ZEMA_TODAY_CONSOLE:-}" ]; then
  today=$ZEMA_TODAY_CONSOLE
else
  today_build zema-console zema-console-wi
  today=$root/build/tools/zema-console
fi
if [ -n "${ZEMA_BASE_CONSOLE:-}" ]; then
  earlier=$ZEMA_BASE_CONSOLE
else
  earlier_build zema-console zema-console-wi
  earlier=$earlier_bin/tools/zema-console
fi
counting=${ZEMA_INSTRUCTIONS:-0}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME="$dir" XDG_RUNTIME_DIR="$dir" QT_QPA_PLATFORM=offscreen

# One work: its name, its function, its argument at full count (the
# timed line is Z←FUNCTION ARGUMENT), its argument for one iteration, the
# check on Z as a function of the argument (A in it), and its definitions
# (one line each, ∇ lines included; no globals, so that a class holds them).
wnames=() wfns=() wargs=() wones=() wchecks=() wdefs=()
work() { wnames+=("$1"); wfns+=("$2"); wargs+=("$3"); wones+=("$4"); wchecks+=("$5"); local IFS=$'\n'; wdefs+=("${*:6}"); }
if [ "$counting" = 1 ]; then d=${ZEMA_SCALE:-10}; else d=1; fi
n=$((200000 / d)); nb=$((20000 / d)); fib=24; [ "$d" = 1 ] || fib=18
work ":For I :In ⍳N, S←S+1" FOR $n 1 "Z≡A" \
  "∇R←FOR N;I;S" "S←0" ":For I :In ⍳N" "S←S+1" ":EndFor" "R←S" "∇"
work ":For … ⋄ S←S+1 ⋄ :EndFor, one line" FOR1 $n 1 "Z≡A" \
  "∇R←FOR1 N;I;S" "S←0" ":For I :In ⍳N ⋄ S←S+1 ⋄ :EndFor" "R←S" "∇"
work "→(I<N)/L loop" BRANCH $n 1 "Z≡A" \
  "∇R←BRANCH N;I" "I←0" "L:I←I+1" "→(I<N)/L" "R←I" "∇"
work "→L×R<N loop" BR2 $n 1 "Z≡A" \
  "∇R←BR2 N" "R←0" "L:R←R+1" "→L×R<N" "∇"
work ":While I<N loop" WHILE $n 1 "Z≡A" \
  "∇R←WHILE N;I" "I←0" ":While I<N" "I←I+1" ":EndWhile" "R←I" "∇"
work ":While, I←I+1 and R←R+2" WHILE2 $n 1 "Z≡2×A" \
  "∇R←WHILE2 N;I" "I←R←0" ":While I<N" "I←I+1" "R←R+2" ":EndWhile" "∇"
work ":Repeat … :Until loop" REPEAT $n 1 "Z≡A" \
  "∇R←REPEAT N;I" "I←0" ":Repeat" "I←I+1" ":Until I≥N" "R←I" "∇"
work ":For, R←R+I" FORSUM $n 1 "Z≡+/⍳A" \
  "∇R←FORSUM N;I" "R←0" ":For I :In ⍳N" "R←R+I" ":EndFor" "∇"
work ":For, X←(2×I)+I×3-1" FORX $n 1 "Z≡A" \
  "∇R←FORX N;I;X" ":For I :In ⍳N" "X←(2×I)+I×3-1" ":EndFor" "R←N" "∇"
work ":If/:Else in a loop" IFELSE $n 1 "Z≡-2|A" \
  "∇R←IFELSE N;I" "R←0" ":For I :In ⍳N" ":If 0=2|I" "R←R+1" ":Else" "R←R-1" ":EndIf" ":EndFor" "∇"
work "FIB (calls)" FIB $fib 1 "Z≡⌊0.5+(((1+5*0.5)÷2)*A)÷5*0.5" \
  "∇R←FIB N" "→(N<2)/DONE" "R←(FIB N-1)+FIB N-2" "→0" "DONE:R←N" "∇"
work "loop calling a function" CALLS $n 1 "Z≡+/⍳A" \
  "∇R←CALLS N;I" "R←0" ":For I :In ⍳N" "R←R ADD I" ":EndFor" "∇" "∇R←A ADD B" "R←A+B" "∇"
work "business loop" BUSINESS $nb 1 "Z[2]≡4" \
  "∇R←BUSINESS N;I;M;T;S" "M←100 4⍴⍳400" "R←0 4⍴0" "S←''" ":For I :In ⍳N" "T←M[1+100|I;]" "R←R⍪T" \
  "S←⍕T[2]" ":If 0=1000|I" "R←0 4⍴0" ":EndIf" ":EndFor" "R←(⍴R),⍴S" "∇"

# Each context writes the lines that run the text T (Z←F A, A a number)
# between T0←MS and T0←MS-T0 from the global MS (a clock in ms); what it
# needs defined comes first. context NAME writes to standard output, given
# the work's index, its argument and the work's own definitions.
contexts=(
  "direct" "⍎ literal" "⍎ temporary" "⍎ local" "⍎ global" "⍎ argument"
  "⎕EA literal" "⎕EA temporary" "⎕EA local" "⎕EA global" "⎕EA argument" "⎕EA global, left a variable"
  "⎕EC literal" "⎕EC temporary" "⎕EC local" "⎕EC global" "⎕EC argument"
  "⎕LX" "⎕WI handler" "from a suspended level" "resumed by →⎕LC" "a trace on another function"
  "a stop on another function" "method through a reference" "method, calls by plain name" "inside each (F¨)"
  "through a defined operator"
)
q() { printf '%s' "${1//\'/\'\'}"; }  # quotes doubled, for a text in quotes
context() {  # name, work, argument
  local c=$1 w=$2 a=$3 f=${wfns[$2]}
  local t="Z←$f $a"
  local defs=${wdefs[$w]}
  if [ "$c" = "method through a reference" ]; then
    # A method calls the class's other methods through ⎕THIS.
    defs=${defs//(FIB /(⎕THIS.FIB }
    defs=${defs//+FIB /+⎕THIS.FIB }
    defs=${defs//R ADD I/R ⎕THIS.ADD I}
    printf '%s\n' "∇K {" "$defs" "}" "OBJ←⎕NEW 'K'"
  elif [ "$c" = "method, calls by plain name" ]; then
    # A method calls the class's other methods by their names alone, as
    # a class's own code is written.
    printf '%s\n' "∇K {" "$defs" "}" "OBJ←⎕NEW 'K'"
  else
    printf '%s\n' "$defs"
  fi
  printf '%s\n' "∇R←MS" "R←24 60 60 1000⊥⎕TS[4 5 6 7]" "∇" "Z←0"
  local run
  case "$c" in
    direct) run=$t ;;
    "⍎ "* | "⎕EA "* | "⎕EC "*)
      local fn=${c%% *} how=${c#* } head=""
      case "$fn" in ⎕EA) head="'' ⎕EA " ;; ⎕EC) head="X←⎕EC " ;; *) head="⍎" ;; esac
      case "$how" in
        literal) run="$head'$(q "$t")'" ;;
        temporary) run="$head(⍕⍳0),'$(q "$t")'" ;;
        local) printf '%s\n' "∇RUN;E" "E←'$(q "$t")'" "$head""E" "∇"; run=RUN ;;
        global) printf '%s\n' "E←'$(q "$t")'"; run="$head""E" ;;
        argument) printf '%s\n' "∇RUN E" "$head""E" "∇"; run="RUN '$(q "$t")'" ;;
        "global, left a variable") printf '%s\n' "E←'$(q "$t")'" "L←'Z←¯1'"; run="L ⎕EA E" ;;
      esac ;;
    ⎕LX)
      # The timed line is the latent expression, which )LOAD runs.
      printf '%s\n' "⎕LX←'T0←MS ⋄ $(q "$t") ⋄ T0←MS-T0'" ")SAVE $dir/lx$w-$a-$$" ")LOAD $dir/lx$w-$a-$$"
      return ;;
    "⎕WI handler")
      printf '%s\n' "'#' ⎕WI 'onSend' '$(q "$t")'" "'#' ⎕WI 'send'"
      run="J←⎕WE 0" ;;
    "from a suspended level")
      # Suspended where its line holds the name A, read before the error.
      printf '%s\n' "∇SUSP;A" "A←1" "A←(÷0)+A" "∇" "SUSP"
      run=$t ;;
    "resumed by →⎕LC")
      printf '%s\n' "∇RUN" "⍝" "$t" "∇" "2 ⎕STOP 'RUN'" "RUN"
      printf '%s\n' "T0←MS ⋄ →⎕LC" "T0←MS-T0"
      return ;;
    "a trace on another function") printf '%s\n' "∇OTHER" "⍝" "∇" "1 ⎕TRACE 'OTHER'"; run=$t ;;
    "a stop on another function") printf '%s\n' "∇OTHER" "⍝" "∇" "1 ⎕STOP 'OTHER'"; run=$t ;;
    "method through a reference" | "method, calls by plain name") run="Z←OBJ.$f $a" ;;
    "inside each (F¨)") run="Z←⊃$f¨⊂$a" ;;
    "through a defined operator") printf '%s\n' "∇R←(G OP) N" "R←G N" "∇"; run="Z←$f OP $a" ;;
    *) echo "no context $c" >&2; exit 1 ;;
  esac
  printf '%s\n' "T0←MS ⋄ $run ⋄ T0←MS-T0"
}
# The file for work W in context C with argument A: the context's lines,
# then the time and the check; beside it the console's options.
script() {  # context index, work, argument
  local c=${contexts[$1]}
  { context "$c" "$2" "$3"
    printf '%s\n' "A←$3" "'@ms ',(⍕T0),' ',⍕${wchecks[$2]}"
  } >"$dir/$1-$2-$3.apl"
  if [ "$c" = "⎕WI handler" ]; then echo --wi; fi >"$dir/$1-$2-$3.opt"
}
selected() {  # context index, work: whether ONLY and CONTEXTS take them
  [[ "${wnames[$2]}" == *"$only"* && "${contexts[$1]}" == *"$contexts_only"* ]]
}

if [ "$counting" = 1 ]; then
  command -v valgrind >/dev/null || { echo "valgrind is needed for ZEMA_INSTRUCTIONS=1" >&2; exit 1; }
  # One job a line: side, context, work, argument.
  for ((c = 0; c < ${#contexts[@]}; c++)); do
    for ((w = 0; w < ${#wnames[@]}; w++)); do
      selected $c $w || continue
      for a in "${wargs[$w]}" "${wones[$w]}"; do
        script $c $w "$a"
        printf 'base %s %s %s\ntoday %s %s %s\n' $c $w "$a" $c $w "$a"
      done
    done
  done >"$dir/jobs"
  count_job() {  # side, context, work, argument: prints them with the count
    local console=$ZEMA_CT_TODAY out f=$ZEMA_CT_DIR/$2-$3-$4
    [ "$1" = base ] && console=$ZEMA_CT_BASE
    # The ⎕WI driver itself, not the console that would start it as a
    # process of its own.
    [ -s "$f.opt" ] && console=$console-wi
    out=$(cd "$ZEMA_CT_DIR" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$console" $(cat "$f.opt") "$f.apl" 2>&1)
    local figure
    figure=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' <<<"$out")
    # A run that fills the workspace or gives a wrong result has no figure.
    if grep -q 'WS FULL' <<<"$out"; then figure="WS FULL"
    elif ! grep -q '^@ms [0-9]* 1$' <<<"$out"; then figure=wrong; fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$figure"
  }
  export -f count_job
  export ZEMA_CT_DIR=$dir ZEMA_CT_TODAY=$today ZEMA_CT_BASE=$earlier
  xargs -P "${ZEMA_JOBS:-4}" -L 1 bash -c 'count_job "$@"' _ <"$dir/jobs" >"$dir/counts"
  # Per iteration: the counts' difference over N − 1 (FIB: over the calls
  # FIB N makes beyond FIB 1's one, 2×F(N+1)−2).
  for ((w = 0; w < ${#wnames[@]}; w++)); do
    printf '%s\t%s\t%s\t%s\n' $w "${wnames[$w]}" "${wargs[$w]}" "${wfns[$w]}"
  done >"$dir/works"
  for ((c = 0; c < ${#contexts[@]}; c++)); do printf '%s\t%s\n' $c "${contexts[$c]}"; done >"$dir/contexts"
  awk -F'\t' -v base="$base" '
    FILENAME ~ /works$/ { wn[$1] = $2; full[$1] = $3; fn[$1] = $4; nw = $1 + 1; next }
    FILENAME ~ /contexts$/ { cn[$1] = $2; nc = $1 + 1; next }
    { fig[$1, $2, $3, ($4 == full[$3]) ? "n" : "1"] = $5; has[$2, $3] = 1
      if ($5 !~ /^[0-9]+$/) { note[$2, $3] = note[$2, $3] " " $1 ": " $5; bad[$1, $2, $3] = 1 } }
    function pad(s, w,    c) {  # s and blanks to w columns (a glyph is one column, not its bytes)
      c = s; gsub(/[\200-\277]/, "", c)
      return length(c) < w ? s sprintf("%" (w - length(c)) "s", "") : s
    }
    function per(s, c, w,    n, a, b, t, i) {
      if (!(((s, c, w, "n") in fig) && ((s, c, w, "1") in fig))) return ""
      n = full[w]
      if (fn[w] == "FIB") { a = 0; b = 1; for (i = 1; i <= n + 1; i++) { t = a + b; a = b; b = t }; n = 2 * a - 1 }
      return (fig[s, c, w, "n"] - fig[s, c, w, "1"]) / (n - 1)
    }
    END {
      printf "%s %s %9s %9s %8s %8s\n", pad("work (instructions per iteration)", 38), pad("context", 30), base, "today",
             "÷direct", base "÷"
      for (w = 0; w < nw; w++) for (c = 0; c < nc; c++) {
        if (!((c, w) in has)) continue
        # A side with no figure shows its note; the other side still counts.
        if ((c, w) in note && (("today", c, w) in bad || ("base", c, w) in bad && ("today", c, w) in bad)) {
          printf "%s %s%s\n", pad(wn[w], 38), pad(cn[c], 30), note[c, w]; continue
        }
        t = per("today", c, w); d = (0, w) in has ? per("today", 0, w) : 0
        if (("base", c, w) in bad) {
          printf "%s %s %9s %9.0f %8s %8s %s\n", pad(wn[w], 38), pad(cn[c], 30), "-", t,
                 (d > 0 ? sprintf("%.2f", t / d) : "-"), "-", note[c, w]
          continue
        }
        b = per("base", c, w)
        printf "%s %s %9.0f %9.0f %8s %8s\n", pad(wn[w], 38), pad(cn[c], 30), b, t, (d > 0 ? sprintf("%.2f", t / d) : "-"),
               (t > 0 ? sprintf("%.2f", b / t) : "-")
      }
    }' "$dir/works" "$dir/contexts" "$dir/counts"
  exit 0
fi

run() {  # console, context index, work, round: its time in ms, or a note when the result was wrong
  local out
  local f=$dir/$2-$3-${wargs[$3]}
  out=$(cd "$dir" && on_cpu "$4" "$1" $(cat "$f.opt") "$f.apl" 2>&1)
  case "$out" in *"WS FULL"*) echo wsfull; return ;; esac
  out=$(sed -n 's/^@ms //p' <<<"$out")
  case "$out" in *" 1") echo "${out% 1}" ;; *) echo "wrong:$out" ;; esac
}
for ((w = 0; w < ${#wnames[@]}; w++)); do
  for ((c = 0; c < ${#contexts[@]}; c++)); do
    selected $c $w || continue
    script $c $w "${wargs[$w]}"
    for ((r = 1; r <= rounds; r++)); do
      x=$(run "$earlier" $c $w $r)
      y=$(run "$today" $c $w $r)
      if [[ $x == wrong* || $y == wrong* ]]; then echo "${wnames[$w]} / ${contexts[$c]}: wrong result ($x / $y)" >&2; exit 1; fi
      printf '%s\tbase\t%s\t%s\n' "$r" "${wnames[$w]} | ${contexts[$c]}" "$x"
      printf '%s\ttoday\t%s\t%s\n' "$r" "${wnames[$w]} | ${contexts[$c]}" "$y"
    done
  done
done | pair_table "work | context ($rounds processes each)" ms
