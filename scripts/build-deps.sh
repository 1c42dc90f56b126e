#!/usr/bin/env bash
# Builds the third-party libraries for 32-bit MinGW from Debian's source packages and caches them
# outside the source tree. A library whose stamp exists is skipped, so a second run is quick.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deps=${CORVANE_DEPS:-/var/cache/corvane-deps}
arch=${CORVANE_ARCH:-x86_64}
prefix=$deps/$arch
work=$deps/src-$arch
mkdir -p "$prefix/lib" "$prefix/include" "$work"
# Builds started side by side (two build folders, CI beside a session) take turns: each library's
# source and build folders are shared.
exec 9>"$deps/.lock-$arch"
flock 9
host=$arch-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
jobs=$(nproc)

fetch() {  # fetch NAME -> prints the unpacked source folder
  local name=$1 dir
  dir=$(find "$work" -maxdepth 1 -type d -name "$name-*" | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$work" && apt-get source -q --download-only "$name/bookworm" >&2 \
       && dpkg-source --no-check -x "$(ls ${name}_*.dsc | head -n 1)" >&2)
    dir=$(find "$work" -maxdepth 1 -type d -name "$name-*" | head -n 1)
  fi
  echo "$dir"
}

if [ ! -f "$prefix/.sqlite3" ]; then
  src=$(fetch sqlite3)
  b=$work/build-sqlite3; rm -rf "$b"; mkdir -p "$b"
  if [ -f "$src/sqlite3.c" ]; then amal=$src
  else
    (cd "$b" && CC=gcc "$src/configure" --disable-tcl >/dev/null && make -j"$jobs" sqlite3.c >/dev/null)
    amal=$b
  fi
  $CC -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_ENABLE_FTS5 \
      -c "$amal/sqlite3.c" -o "$b/sqlite3.o"
  $AR rcs "$prefix/lib/libsqlite3.a" "$b/sqlite3.o"
  cp "$amal/sqlite3.h" "$prefix/include/"
  touch "$prefix/.sqlite3"
fi

if [ ! -f "$prefix/.pcre2" ]; then
  src=$(fetch pcre2)
  b=$work/build-pcre2; rm -rf "$b"; mkdir -p "$b"
  (cd "$b" && "$src/configure" --host=$host --prefix="$prefix" --disable-shared --enable-static \
      --disable-pcre2-8 --enable-pcre2-16 --disable-pcre2-32 --disable-jit >/dev/null \
   && make -j"$jobs" >/dev/null && make install >/dev/null)
  touch "$prefix/.pcre2"
fi

# minizip with its traditional ZIP encryption in both directions: unzip.c switches decryption off by
# default, so it is built from a copy without that line (skin packages are read with a password).
if [ ! -f "$prefix/.minizip-crypt" ]; then
  src=$(fetch zlib)
  mz=$src/contrib/minizip
  b=$work/build-minizip; rm -rf "$b"; mkdir -p "$b"
  sed -E 's/^[[:space:]]*#[[:space:]]*define[[:space:]]+NOUNCRYPT[[:space:]]*$//' "$mz/unzip.c" >"$b/unzip.c"
  for f in ioapi zip iowin32; do
    $CC -O2 -I/usr/$host/include -I"$mz" -c "$mz/$f.c" -o "$b/$f.o"
  done
  $CC -O2 -I/usr/$host/include -I"$mz" -c "$b/unzip.c" -o "$b/unzip.o"
  $AR rcs "$b/libminizip.a" "$b"/*.o
  mv -f "$b/libminizip.a" "$prefix/lib/libminizip.a"
  mkdir -p "$prefix/include/minizip"
  cp "$mz"/{ioapi.h,unzip.h,zip.h,iowin32.h,crypt.h} "$prefix/include/minizip/"
  touch "$prefix/.minizip" "$prefix/.minizip-crypt"
fi

if [ ! -f "$prefix/.gtest" ]; then
  b=$work/build-gtest; rm -rf "$b"
  cmake -S /usr/src/googletest -B "$b" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF \
        -DBUILD_GMOCK=ON -DCMAKE_CXX_FLAGS="-static" >/dev/null
  cmake --build "$b" -j"$jobs" >/dev/null
  cmake --install "$b" >/dev/null
  touch "$prefix/.gtest"
fi
echo "$prefix"
