#!/usr/bin/env bash
# Builds everything and starts the main program under Wine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
. "$here/scripts/wine-env.sh"
# Installed like a user would: into a program folder on the prefix's C: drive.
dest="$WINEPREFIX/drive_c/Program Files (x86)/Corvane Helmstrand"
mkdir -p "$dest"; cp -r "$BUILD_DIR"/bin/. "$dest/"
cd "$dest"
exec wine "C:\\Program Files (x86)\\Corvane Helmstrand\\Corvane.exe" "$@"
