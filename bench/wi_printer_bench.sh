#!/usr/bin/env bash
# The ⎕WI Printer at volume (best of 3 runs each):
#  - from APL, through the console's task (zema-console --wi, offscreen,
#    --print-file): 10^4 `print` calls of 80 characters and a carriage
#    return each, then `close`, the PDF written, in ms by ⎕AI;
#  - then zema-wi-printer-bench: the same lines as 10^4 `print` requests
#    without the interpreter and as one matrix, each against the same lines
#    printed to PDF plainly by Qt.
#   bench/wi_printer_bench.sh BUILD_DIR
. "$(dirname "$0")/wi_bench_env.sh"
cat > bench.apl <<'APL'
⎕FX 'R←PRINTS K;I;L' '''P'' ⎕WI ''New'' ''Printer''' 'L←(K,80)⍴⎕A,⎕D,'' ''' 'R←⎕AI[3]' ':For I :In ⍳K' '''P'' ⎕WI ''print'' (L[I;],⎕AV[14])' ':EndFor' '''P'' ⎕WI ''close''' 'R←⎕AI[3]-R' '''P'' ⎕WI ''Delete'''
⍞←⍕PRINTS 10000
APL
best_of_3() {
  local all=""
  for round in 1 2 3; do all+="$("$@" | tail -1)"$'\n'; done
  printf '%s' "$all" | awk '{ for (i = 1; i <= NF; i++) if (NR == 1 || $i + 0 < best[i]) best[i] = $i + 0 }
                            END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}
run_apl() { "$build/tools/zema-console" --wi --print-file printed.pdf bench.apl 2>/dev/null; }
run_printer() { "$build/bench/zema-wi-printer-bench" 2>/dev/null; }
read -r prints <<< "$(best_of_3 run_apl)"
pages=$(pdfinfo printed.pdf 2>/dev/null | awk '/^Pages:/ { print $2 }')
read -r _ requests _ ref _ matrix _ _ <<< "$(best_of_3 run_printer)"
awk -v p="$prints" -v n="${pages:-?}" -v q="$requests" -v m="$matrix" -v r="$ref" 'BEGIN {
  printf "10^4 print calls of 80 characters from APL, to PDF: %d ms (%s pages; %.2f× plain Qt printing of the same lines, %.0f ms)\n", p, n, p / r, r
  printf "10^4 print requests without the interpreter: %.0f ms (%.2f×)\n", q, q / r
  printf "one print of the 10^4 × 80 matrix: %.0f ms (%.2f×)\n", m, m / r
}'
