#!/usr/bin/env bash
# Fetches the icon set the program's pictures are rendered from: the npm package @fluentui/svg-icons
# (the Fluent system icons, MIT licence), pinned, packed with npm into the dependency cache. Without
# network or npm it says so and the build goes on with the pictures the program draws itself.
set -uo pipefail
deps=${CORVANE_DEPS:-/var/cache/corvane-deps}
version=1.1.343
out="$deps/fluentui-svg-icons-$version.tgz"
[ -f "$out" ] && exit 0
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q npm >/dev/null 2>&1 || true
fi
mkdir -p "$deps"
tmp=$(mktemp -d)
if (cd "$tmp" && npm pack "@fluentui/svg-icons@$version" >/dev/null 2>&1) && [ -f "$tmp/fluentui-svg-icons-$version.tgz" ]; then
  mv "$tmp/fluentui-svg-icons-$version.tgz" "$out"
else
  echo "warning: @fluentui/svg-icons $version could not be fetched; the program draws its own pictures" >&2
fi
rm -rf "$tmp"
exit 0
