#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: a second run only checks.
# The machines that build and test run 64-bit user code only (32-bit Linux programs, and with them
# Debian's 32-bit Wine loader, cannot start), so the programs are built and tested as 64-bit Windows
# programs under wine64; the i686 compilers stay for release builds.
#
# scripts/build-deps.sh fetches source packages, so the release's source indexes must be known to
# apt. When no source entry of the release is configured, one is written beside the machine's own
# entries, taken from them: the same addresses, suites, components and keys as the release's binary
# entries (/etc/apt/sources.list and sources.list.d, one-line and deb822 forms).
set -euo pipefail

packages=(wine wine64 g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools xvfb xauth x11-apps x11-utils imagemagick
          googletest libz-mingw-w64-dev nlohmann-json3-dev dpkg-dev ntfs-3g dosfstools mtools sleuthkit exfatprogs
          fusefat sqlite3 tcl cmake make ccache gcc libc6-dev python3 iso-codes librsvg2-bin)

apt_dir=${CORVANE_APT_DIR:-/etc/apt}
own="$apt_dir/sources.list.d/corvane-src.sources"

# The configured list files, as apt reads them.
lists() {
  [ -f "$apt_dir/sources.list" ] && echo "$apt_dir/sources.list"
  find "$apt_dir/sources.list.d" -maxdepth 1 -type f -name '*.list' 2>/dev/null | sort
}
deb822s() {
  find "$apt_dir/sources.list.d" -maxdepth 1 -type f -name '*.sources' ! -path "$own" 2>/dev/null | sort
}

# Prints the entries of one TYPE (deb or deb-src) as deb822 stanzas, one per entry, each with the
# suites that belong to the release (its code name, or code name-something) only. Without a code
# name every suite is taken.
entries() {
  local type=$1 codename
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}") || codename=
  {
    for f in $(lists); do
      awk -v type="$type" '
        { sub(/#.*/, "") }
        $1 == type {
          line = $0; signed = ""
          if (match(line, /\[[^]]*\]/)) {
            opts = substr(line, RSTART + 1, RLENGTH - 2)
            line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
            n = split(opts, o, /[ \t]+/)
            for (i = 1; i <= n; i++) if (o[i] ~ /^signed-by=/) signed = substr(o[i], 11)
          }
          n = split(line, w, /[ \t]+/)
          if (n < 3) next
          comps = ""
          for (i = 4; i <= n; i++) if (w[i] != "") comps = comps (comps == "" ? "" : " ") w[i]
          print "URIs: " w[2]; print "Suites: " w[3]
          if (comps != "") print "Components: " comps
          if (signed != "") print "Signed-By: " signed
          print ""
        }' "$f"
    done
    for f in $(deb822s); do
      awk -v type="$type" '
        function flush() {
          if (types ~ ("(^|[ \t])" type "([ \t]|$)") && tolower(enabled) != "no" && uris != "" && suites != "") {
            print "URIs: " uris; print "Suites: " suites
            if (comps != "") print "Components: " comps
            if (signed != "") print "Signed-By:" (signed ~ /^\n/ ? "" : " ") signed
            print ""
          }
          types = uris = suites = comps = signed = enabled = ""; key = ""
        }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (key == "signed-by") signed = signed "\n" $0; next }
        {
          key = tolower(substr($0, 1, index($0, ":") - 1)); val = substr($0, index($0, ":") + 1)
          gsub(/^[ \t]+|[ \t]+$/, "", val)
          if (key == "types") types = val; else if (key == "uris") uris = val
          else if (key == "suites") suites = val; else if (key == "components") comps = val
          else if (key == "signed-by") signed = val; else if (key == "enabled") enabled = val
        }
        END { flush() }' "$f"
    done
  } | awk -v codename="$codename" '
    /^Suites: / {
      kept = ""
      n = split(substr($0, 9), s, /[ \t]+/)
      for (i = 1; i <= n; i++)
        if (s[i] != "" && (codename == "" || s[i] == codename || index(s[i], codename "-") == 1))
          kept = kept (kept == "" ? "" : " ") s[i]
      skip = kept == ""
      stanza = stanza "Suites: " kept "\n"; next
    }
    /^$/ { if (stanza != "" && !skip) printf "%s\n", stanza; stanza = ""; skip = 0; next }
    { stanza = stanza $0 "\n" }'
}

# The source entries this script keeps in its own file: the binary entries as source entries.
wanted_src() {
  entries deb | awk '/^URIs: / { print "Types: deb-src" } { print }'
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# A source entry the machine configures itself is used as it is; otherwise this script's own file
# holds the release's source entries.
write_src=0
if [ -z "$(entries deb-src)" ]; then
  src=$(wanted_src)
  if [ -z "$src" ]; then
    echo "error: no binary package entry of this release in $apt_dir/sources.list or sources.list.d;" \
         "the source entries scripts/build-deps.sh needs cannot be derived" >&2
    exit 1
  fi
  [ -f "$own" ] && [ "$(cat "$own")" = "$src" ] || write_src=1
fi

[ ${#missing[@]} -eq 0 ] && [ $write_src -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
if [ $write_src -eq 1 ]; then
  printf '%s\n' "$src" > "$own.new"
  mv "$own.new" "$own"
fi
apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
