#!/usr/bin/env bash
# Start-up of the earlier program ZEMASupport against ZEMASupport4 on the
# same application, packed for each (zema-pack --earlier for the first):
# a workspace of about 20 MB and a small one, each run to its end (the
# latent expression writes one line and the application returns to
# immediate execution). farm-bench runs the two in turn and takes the
# ratio ZEMASupport / ZEMASupport4 pair by pair; the target is at most
# 1.10 (median).
#   bench/earlier_start_bench.sh BUILD_DIR [RUNS]
set -eu
build=${1:-build}
runs=${2:-20}
build=$(cd "$build" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 700 "$dir"
cd "$dir"
"$build/tools/zema-console" -wssize 65536 > /dev/null <<'APL'
BIG←2500000⍴1.5
⎕LX←'''HELLO'''
)SAVE big
)CLEAR
⎕LX←'''HELLO'''
)SAVE small
APL
for package in big small; do
  "$build/tools/zema-pack" "$build/tools/zema_pack.stb" $package.aws $package.4 65536
  "$build/tools/zema-pack" --earlier "$build/tools/zema_pack_earlier.stb" $package.aws $package.3 $((65536 * 1024))
done
export QT_QPA_PLATFORM=offscreen HOME="$dir" XDG_RUNTIME_DIR="$dir"
for package in big small; do
  echo "== $package: ZEMASupport (A) against ZEMASupport4 (B)"
  farm-bench -n "$runs" --warmup 2 --timeout 600 \
    --vs "env ZEMA_PLAY=$dir/$package.4 $build/program/ZEMASupport4" \
    -- env ZEMA_PLAY="$dir/$package.3" "$build/program/ZEMASupport"
done
