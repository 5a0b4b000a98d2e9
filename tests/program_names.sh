# Sourced by program_test.sh and program_earlier_test.sh: -xrm lines address
# a program by its path as invoked, or by the name the PATH found it under
# (here a link "myapp"), unless -name names it otherwise. A line beginning
# "ZEMA" is the lines' common prefix "ZEMA" first: "ZEMASupport4.quad_pw"
# and "ZEMASupport.quad_pw" name no setting.
#   check_program_names PROGRAM PACKAGE
# PACKAGE's latent expression shows ⎕PW; each run's width says which line
# took. Uses the caller's run and check and its folder $dir.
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
}
