#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: a second run only checks.
# The machines that build and test run 64-bit user code only (32-bit Linux programs, and with them
# Debian's 32-bit Wine loader, cannot start), so the programs are built and tested as 64-bit Windows
# programs under wine64; the i686 compilers stay for release builds.
set -euo pipefail

packages=(wine wine64 g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools xvfb xauth x11-apps x11-utils imagemagick
          googletest libz-mingw-w64-dev nlohmann-json3-dev dpkg-dev ntfs-3g dosfstools mtools sleuthkit exfatprogs
          fusefat sqlite3 tcl cmake make ccache gcc libc6-dev python3 iso-codes librsvg2-bin)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

need_src=0
grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ /etc/apt/sources.list 2>/dev/null || need_src=1

[ ${#missing[@]} -eq 0 ] && [ $need_src -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
if [ $need_src -eq 1 ]; then
  cat > /etc/apt/sources.list.d/corvane-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
