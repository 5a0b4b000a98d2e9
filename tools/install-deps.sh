#!/usr/bin/env bash
# Installs the system packages the build and the tests need (Debian 12, as root).
set -euo pipefail
# Each package is named: what they merely recommend (a desktop's GTK and
# systemd, Vulkan drivers, Ghostscript, manual pages) is not installed,
# which is a fifth less to fetch and unpack. xfonts-base is the virtual
# display's core fonts; xclip reads a running program's clipboard from
# outside (its targets and text), as another program would.
packages=(build-essential lld cmake ninja-build libgtest-dev libgmock-dev python3
          qt6-base-dev fonts-dejavu poppler-utils xvfb xfonts-base xdotool libpcre2-dev libsqlite3-dev
          libffi-dev libx11-dev time libmagickwand-6.q16-6
          libcurl4-openssl-dev openbox x11-utils xauth xclip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # A fresh machine's packages need not survive a power cut: dpkg skips its
  # syncs (--force-unsafe-io).
  apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
fi
