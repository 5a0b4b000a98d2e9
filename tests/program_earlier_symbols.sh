#!/usr/bin/env bash
# The earlier program leaves out what it does not have: no symbol of the
# link to an interpreter server, the remote task, the 64-bit server's start,
# the session-kind dialog, the array and class editors and their dialogs
# or the quick-symbol window is defined in ZEMASupport (nm). (The workspace
# search shares its file with the edit dialog: the profile refuses it and
# its menu item is not made.) ZEMASupport4, checked alike, must define the remote ones, so that a
# pattern that finds nothing is noticed.
#   program_earlier_symbols.sh PROGRAM4 PROGRAM
set -u
program4=$1 program=$2
absent='zema::(APLLink|APLTaskRemote|RemoteTask|TAPLConnectDlg|start_program_zema64|TAPLGeneralEditWin|TAPLClassOrGeneralEditWin|TAPLArrayDialog|TAPLInsertDialog|TAPLDeleteDialog|TAPLCreateClassDialog|TAPLNewMemberDialog|TAPLQuickSym)\b'
defined() { nm -C --defined-only "$1" | grep -E " [TtWwVvDdBbRr] " | grep -oE "$absent" | sort -u; }
fail=0
found=$(defined "$program")
if [ -n "$found" ]; then
  printf 'FAIL ZEMASupport defines what it must leave out:\n%s\n' "$found"
  fail=1
fi
for must in zema::APLLink zema::TAPLConnectDlg zema::start_program_zema64; do
  if ! defined "$program4" | grep -qx "$must"; then
    printf 'FAIL ZEMASupport4 does not define %s\n' "$must"
    fail=1
  fi
done
exit $fail
