#!/usr/bin/env bash
# ⎕WI at volume, through the console's task (the interpreter on its own
# thread, the ⎕WI objects on the GUI thread: zema-console --wi), on Qt's
# offscreen platform and on a virtual X display (xvfb-run, Qt's xcb
# platform); each figure the best of 3 runs, in ms by ⎕AI:
#  - N Buttons with captions made in a shown Window 2000 pixels wide, laid
#    out 40 to a row, until all are painted (⎕WE 0): N = 1000 and 2000, and
#    their ratio (2 for a cost linear in N);
#  - 1000 Buttons in a shown form of 6400 × 9600 pixels;
#  - 10^4 events queued by '#' ⎕WI 'send' in rounds of 200 (the queue's
#    size), each round run by ⎕WE 0 (callback N←N+1);
#  - 10^4 clicks queued by a Button's 'click' in a shown Window, run the
#    same way;
#  - 10^4 caption writes on one Button of a shown Window.
# Then each as a ratio to the same widget work done plainly by Qt on the
# GUI thread, and the events to 10^4 bare hand-offs between the two
# threads (zema-wi-reference-bench, on the same platform). Last, offscreen,
# the processor time (both threads) that 1,000, 2,000 and 4,000 Buttons
# add to a run making 10, best of 3: linear when it doubles with N, and
# steadier than elapsed time on a busy machine.
#   bench/wi_speed_bench.sh BUILD_DIR
set -eu
build=${1:-build}
build=$(cd "$build" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export HOME="$dir" XDG_RUNTIME_DIR="$dir"
chmod 700 "$dir"
cat > bench.apl <<'APL'
⎕FX 'R←BUTTONS K;I' '''BW'' ⎕WI ''New'' ''Window'' (''scale'' 5) (''where'' (0 0,(1.5×⌈K÷40),250))' 'I←⎕WE 0' 'R←⎕AI[3]' ':For I :In ⍳K' '(''BW.B'',⍕I) ⎕WI ''New'' ''Button'' (''where'' ((24×⌊(I-1)÷40),(50×40|I-1),22 48)) (''caption'' (⍕I))' ':EndFor' 'I←⎕WE 0' 'R←⎕AI[3]-R' '''BW'' ⎕WI ''Delete'''
⎕FX 'R←BIG K;I' '''BF'' ⎕WI ''New'' ''Window'' (''where'' (0 0 600 800))' 'I←⎕WE 0' 'R←⎕AI[3]' ':For I :In ⍳K' '(''BF.B'',⍕I) ⎕WI ''New'' ''Button'' (''where'' ((1.5×⌊(I-1)÷25),(8×25|I-1),1.4 7)) (''caption'' (⍕I))' ':EndFor' 'I←⎕WE 0' 'R←⎕AI[3]-R' '''BF'' ⎕WI ''Delete'''
⎕FX 'R←EVENTS K;I;J' 'N←0' '''#'' ⎕WI ''onSend'' ''N←N+1''' 'R←⎕AI[3]' ':For I :In ⍳K÷200' ':For J :In ⍳200' '''#'' ⎕WI ''send''' ':EndFor' 'J←⎕WE 0' ':EndFor' 'R←⎕AI[3]-R' 'R←R,N'
⎕FX 'R←CLICKS K;I;J' 'N←0' '''CW'' ⎕WI ''New'' ''Window'' (''scale'' 5) (''where'' (0 0 12.5 37.5))' '''CW.B'' ⎕WI ''New'' ''Button'' (''where'' (10 10 30 100)) (''caption'' ''Go'') (''onClick'' ''N←N+1'')' 'I←⎕WE 0' 'R←⎕AI[3]' ':For I :In ⍳K÷200' ':For J :In ⍳200' '''CW.B'' ⎕WI ''click''' ':EndFor' 'J←⎕WE 0' ':EndFor' 'R←⎕AI[3]-R' '''CW'' ⎕WI ''Delete''' 'R←R,N'
⎕FX 'R←CAPTIONS K;I' '''TW'' ⎕WI ''New'' ''Window'' (''scale'' 5) (''where'' (0 0 12.5 37.5))' '''TW.B'' ⎕WI ''New'' ''Button'' (''where'' (10 10 30 100))' 'I←⎕WE 0' 'R←⎕AI[3]' ':For I :In ⍳K' '''TW.B'' ⎕WI ''caption'' (⍕I)' ':EndFor' 'I←⎕WE 0' 'R←⎕AI[3]-R' '''TW'' ⎕WI ''Delete'''
⍞←(⍕BUTTONS 1000),' ',(⍕BUTTONS 2000),' ',(⍕BIG 1000),' ',(⍕EVENTS 10000),' ',(⍕CLICKS 10000),' ',(⍕CAPTIONS 10000)
APL
# Runs COMMAND... three times; prints the best of each of its figures.
best_of_3() {
  local all=""
  for round in 1 2 3; do all+="$("$@" | tail -1)"$'\n'; done
  printf '%s' "$all" | awk '{ for (i = 1; i <= NF; i++) if (NR == 1 || $i + 0 < best[i]) best[i] = $i + 0 }
                            END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}
run_apl() { "$build/tools/zema-console" --wi bench.apl 2>/dev/null; }
run_reference() { "$build/bench/zema-wi-reference-bench" 2>/dev/null; }
report() {
  local platform=$1 apl=$2 ref=$3
  read -r b1 b2 big events n_events clicks n_clicks captions <<< "$apl"
  read -r _ r1 _ r2 _ rc _ rh <<< "$ref"
  awk -v p="$platform" -v b1="$b1" -v b2="$b2" -v big="$big" -v ev="$events" -v ne="$n_events" -v cl="$clicks" \
      -v nc="$n_clicks" -v ca="$captions" -v r1="$r1" -v r2="$r2" -v rc="$rc" -v rh="$rh" 'BEGIN {
    printf "%s: 1,000 Buttons %d ms (%.1f× Qt alone), 2,000 Buttons %d ms (%.1f× Qt alone), 2,000/1,000 = %.2f;\n", p, b1, b1 / r1, b2, b2 / r2, b2 / b1
    printf "%s: 1,000 Buttons in a 6400×9600 form %d ms; 10^4 events %d ms (N=%d, %.1f× 10^4 bare hand-offs of %.0f ms);\n", p, big, ev, ne, ev / rh, rh
    printf "%s: 10^4 queued clicks %d ms (N=%d); 10^4 caption writes %d ms (%.1f× Qt alone, %.0f ms)\n", p, cl, nc, ca, ca / rc, rc
  }'
}
export QT_QPA_PLATFORM=offscreen
report offscreen "$(best_of_3 run_apl)" "$(best_of_3 run_reference)"
# Processor ms of a run making N Buttons (user and system, all threads).
cpu_ms() {
  { head -1 bench.apl; echo "BUTTONS $1"; } > "cpu$1.apl"
  local best=""
  for round in 1 2 3; do
    local t
    t=$( { TIMEFORMAT='%U %S'; time "$build/tools/zema-console" --wi "cpu$1.apl" > /dev/null 2>/dev/null; } 2>&1 | tail -1)
    t=$(awk '{ printf "%d", ($1 + $2) * 1000 }' <<< "$t")
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
base=$(cpu_ms 10)
c1=$(( $(cpu_ms 1000) - base )); c2=$(( $(cpu_ms 2000) - base )); c4=$(( $(cpu_ms 4000) - base ))
awk -v c1="$c1" -v c2="$c2" -v c4="$c4" 'BEGIN {
  printf "offscreen processor time: 1,000 Buttons %d ms, 2,000 %d ms, 4,000 %d ms; 2,000/1,000 = %.2f, 4,000/2,000 = %.2f\n", c1, c2, c4, c2 / c1, c4 / c2 }'
if command -v xvfb-run > /dev/null; then
  export QT_QPA_PLATFORM=xcb
  on_x() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
  run_apl_x() { on_x "$build/tools/zema-console" --wi bench.apl 2>/dev/null; }
  run_reference_x() { on_x "$build/bench/zema-wi-reference-bench" 2>/dev/null; }
  report "X (Xvfb)" "$(best_of_3 run_apl_x)" "$(best_of_3 run_reference_x)"
else
  echo "X (Xvfb): xvfb-run is missing (install xvfb)"
fi
