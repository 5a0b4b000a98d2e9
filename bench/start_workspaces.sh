# Sourced by the start-up benches (program_start_bench.sh,
# earlier_start_bench.sh, start_pair.sh): saves in the current folder the
# two workspaces they pack, big.aws (about 20 MB of numbers) and small.aws,
# each whose latent expression writes one line and returns to immediate
# execution.
#   save_start_workspaces CONSOLE
save_start_workspaces() {
  "$1" -wssize 65536 >/dev/null <<'APL'
BIG←2500000⍴1.5
⎕LX←'''HELLO'''
)SAVE big
)CLEAR
⎕LX←'''HELLO'''
)SAVE small
APL
}
