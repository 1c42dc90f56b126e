#!/usr/bin/env bash
# Installs what is missing, builds the third-party libraries once, then builds every target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/install-packages.sh"
deps=$("$here/scripts/build-deps.sh" | tail -n 1)
"$here/scripts/fetch-geo-data.sh"
"$here/scripts/fetch-icon-set.sh"
# Build folders side by side (worktrees, CI beside a session) share one compiler cache; paths below
# the parent folder are hashed relative to it, so the same source in two checkouts compiles once.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$here")} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$BUILD_DIR" "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-${CORVANE_ARCH:-x86_64}.cmake" \
      -DCORVANE_DEPS="$deps" -DCORVANE_TESTS="${CORVANE_TESTS:-ON}" >/dev/null
# CORVANE_TARGETS builds only the named targets; CORVANE_JOBS caps the parallel compilers.
cmake --build "$BUILD_DIR" -j"${CORVANE_JOBS:-$(nproc)}" ${CORVANE_TARGETS:+--target $CORVANE_TARGETS}
