#!/usr/bin/env bash
# The files both programs read at start-up, each named as something that is
# no regular file of its size: a folder, a FIFO without a writer, a device,
# a link that loops, a file the user cannot read and a 100 MB file. Every
# start must run the application and end (the name treated as a file that
# is not there: geometry and recent workspaces simply start empty, a keymap
# name is passed over without a message and the built-in map stays), and whatever the name
# pointed at is left as it was. The package named by ZEMA_PLAY as such a
# thing is refused with a message, at once.
#   program_files_test.sh CONSOLE PACK STUB EARLIER_STUB PROGRAM4 PROGRAM
set -u
console=$1 pack=$2 stub=$3 earlier_stub=$4 program4=$5 program=$6
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$dir" ZEMA_TEST_MESSAGE_LOG="$dir/boxes"
fail=0
check() {  # NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    fail=1
  fi
}
"$console" > /dev/null <<'APL'
⎕LX←'''HELLO'''
)SAVE hello
APL
"$pack" "$stub" hello.aws app4 || exit 1
"$pack" --earlier "$earlier_stub" hello.aws app || exit 1

# NAME KIND: makes NAME a thing of KIND.
make() {
  case $2 in
    folder) mkdir "$1" ;;
    fifo) mkfifo "$1" ;;
    device) ln -s /dev/zero "$1" ;;
    loop) ln -s "$1" "$1" ;;
    closed) printf '[a]\nb=1\n' > "$1" && chmod 000 "$1" ;;
    large) truncate -s 100M "$1" ;;
  esac
}
# What NAME is now, to see that a run left it alone.
kind_of() { stat -L -c '%F %s' "$1" 2>/dev/null || echo "unreachable $(readlink "$1")"; }

kinds="folder fifo device loop closed large"
# Root reads a file whatever its mode: the closed file is no case then.
if [ "$(id -u)" = 0 ]; then
  kinds=${kinds/closed /}
  echo "running as root: the unreadable file is left out"
fi
for kind in $kinds; do
  for prog in 4 earlier; do
    case $prog in
      4) exe=$program4 app=$dir/app4 ;;
      earlier) exe=$program app=$dir/app ;;
    esac
    case_dir=$dir/$kind.$prog
    mkdir -p "$case_dir/home"
    names="$case_dir/std.xkm $case_dir/uni.xkm $case_dir/desktop $case_dir/prefs $case_dir/home/.zema_appdata"
    for n in $names; do make "$n" "$kind"; done
    before=$(for n in $names; do kind_of "$n"; done)
    rm -f "$dir/boxes" "$dir/out"
    # The keymap options first: in the earlier program's command line
    # -desktop ends the scan (the two files are read in passes of their own).
    HOME=$case_dir/home ZEMA_PLAY=$app ZEMA_SESSION_LOG="$dir/out" timeout 20 "$exe" \
      -kbd "$case_dir/std.xkm" -ukbd "$case_dir/uni.xkm" -desktop "$case_dir/desktop" -preferences "$case_dir/prefs" \
      2>/dev/null
    status=$?
    check "$kind.$prog.status" 0 "$status"
    { out=$(<"$dir/out"); boxes=$(<"$dir/boxes"); } 2>/dev/null
    check "$kind.$prog.out" HELLO "$out"
    # A keymap file that cannot be used is passed over without a message.
    check "$kind.$prog.boxes" "" "$boxes"
    check "$kind.$prog.left_alone" "$before" "$(for n in $names; do kind_of "$n"; done)"
    # The package itself named as such a thing: refused at once.
    make "$case_dir/package" "$kind"
    rm -f "$dir/boxes"
    HOME=$case_dir/home ZEMA_PLAY=$case_dir/package timeout 20 "$exe" 2>/dev/null
    check "$kind.$prog.package.status" 1 $?
    case $kind in
      loop) why="Cannot open the packaged application $case_dir/package: Too many levels of symbolic links" ;;
      closed) why="Cannot open the packaged application $case_dir/package: Permission denied" ;;
      large) why="The packaged application $case_dir/package is damaged: its trailer is missing or broken" ;;
      *) why="Cannot read the packaged application $case_dir/package: it is not a regular file" ;;
    esac
    { boxes=$(<"$dir/boxes"); } 2>/dev/null
    check "$kind.$prog.package.box" "ZEMA Error|16|$why" "$boxes"
    chmod -R u+rwx "$case_dir" 2>/dev/null
  done
done

# A name that is not there at all is made at the end, as always.
mkdir -p "$dir/new/home"
HOME=$dir/new/home ZEMA_PLAY=$dir/app4 ZEMA_SESSION_LOG="$dir/out" timeout 20 "$program4" -desktop "$dir/new/desk" \
  2>/dev/null
check new.status 0 $?
check new.files "$dir/new/desk $dir/new/home/.zema_appdata" "$(ls -d "$dir/new/desk" "$dir/new/home/.zema_appdata" | tr '\n' ' ' | sed 's/ $//')"

[ $fail = 0 ] && echo "program files: all passed"
exit $fail
