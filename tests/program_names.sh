# Sourced by program_test.sh and program_earlier_test.sh: the -xrm runs
# both package tests make. They use the caller's run and check and its
# folder $dir.
#
# -xrm lines address a program by its path as invoked, or by the name the
# PATH found it under (here a link "myapp"), unless -name names it otherwise. A line beginning
# "ZEMA" is the lines' common prefix "ZEMA" first: "ZEMASupport4.quad_pw"
# and "ZEMASupport.quad_pw" name no setting.
#   check_program_names PROGRAM PACKAGE
# PACKAGE's latent expression shows ⎕PW; each run's width says which line
# took.
names_display_runner="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/x11/run_on_virtual_display.sh"
check_program_names() {
  local program=$1 package=$2 r words
  mkdir -p "$dir/bin" && ln -sf "$program" "$dir/bin/myapp"
  local runs=(
    "102|$program|-xrm|$program.quad_pw: 102"
    "103|$program|-xrm|$program*quad_pw: 103"
    "80|$program|-xrm|other.quad_pw: 102"
    "104|myapp|-xrm|myapp.quad_pw: 104"
    "80|myapp|-xrm|$program.quad_pw: 104"
    "80|$program|-name|other|-xrm|$program.quad_pw: 102"
    "105|$program|-name|other|-xrm|other.quad_pw: 105"
  )
  for r in "${runs[@]}"; do
    IFS='|' read -r -a words <<<"$r"
    run env ZEMA_PLAY="$package" PATH="$dir/bin:$PATH" "${words[@]:1}"
    check "progname[$r].status" 0 "$status"
    check "progname[$r].pw" "${words[0]}" "$out"
  done
  # On a real X display too, where Qt's X11 platform takes "-name NAME"
  # out of the command line it is handed: the first -name still names the
  # program. An option the platform takes for itself (-title) is not one
  # of the program's, and the options after it still count.
  command -v Xvfb > /dev/null || return 0
  runs=(
    "105|-name|other|-xrm|other.quad_pw: 105"
    "106|-xrm|other.quad_pw: 106|-name|other"
    "80|-name|first|-name|other|-xrm|other.quad_pw: 107"
    "108|-title|t|-name|other|-xrm|other.quad_pw: 108"
  )
  for r in "${runs[@]}"; do
    IFS='|' read -r -a words <<<"$r"
    run "$names_display_runner" env ZEMA_PLAY="$package" "$program" "${words[@]:1}"
    check "progname.x11[$r].status" 0 "$status"
    check "progname.x11[$r].pw" "${words[0]}" "$out"
  done
}

# ⎕CC 20 reads the session as it stands: the caret's line and column, and
# the width in characters of the session window, which a wider window
# widens.
#   check_cursor_follows_window PROGRAM PACKAGE
# PACKAGE's latent expression shows 'AT ',⍕⎕CC 20 on its second line.
check_cursor_follows_window() {
  local program=$1 package=$2 w at widths=()
  for w in 400 800; do
    run env ZEMA_PLAY="$package" "$program" -xrm "*session_win_default_w: $w" -xrm '*session_win_default_h: 300'
    check "cursor[$w].status" 0 "$status"
    at=$(grep '^AT ' <<<"$out")
    check "cursor[$w].line_column" "AT 2 5" "$(cut -d' ' -f1-3 <<<"$at")"
    widths+=("$(cut -d' ' -f4 <<<"$at")")
  done
  [ "${widths[0]:-0}" -gt 20 ] && [ "${widths[1]:-0}" -gt $((widths[0] * 3 / 2)) ]
  check "cursor.widths follow the window (${widths[*]})" 0 $?
}
