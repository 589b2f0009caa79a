#!/bin/sh
# Fetches the source packages of the libraries the Windows build compiles in
# (Debian's own, through apt-get source) and prepares them in DIR:
#   fetch-sources.sh DIR
# Leaves DIR/libdeflate (sources, compiled by the project's build) and
# DIR/jpeg (libjpeg-turbo built as a static 32-bit Windows library and
# installed there). What is already there is kept, so a second run costs
# nothing. The machine's apt configuration is left as it is: the source
# index lives in DIR/apt.
set -e
dir=$1
[ -n "$dir" ] || { echo "usage: fetch-sources.sh DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
[ -f "$dir/libdeflate/libdeflate.h" ] && [ -f "$dir/jpeg/lib/libjpeg.a" ] && exit 0

apt="$dir/apt"
mkdir -p "$apt/lists/partial" "$apt/download"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
  > "$apt/sources.list"
opts="-o Dir::Etc::SourceList=$apt/sources.list -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists=$apt/lists"
[ -n "$(ls "$apt/lists" 2>/dev/null | grep Sources)" ] || apt-get -q $opts update >/dev/null

# unpack PACKAGE TARGET: the package's upstream tarball into DIR/TARGET.
unpack() {
  (cd "$apt/download" && ls "$1"_*.orig.tar.* >/dev/null 2>&1 ||
     apt-get -q $opts source --download-only "$1" >/dev/null 2>&1)
  rm -rf "$dir/$2.tmp"
  mkdir "$dir/$2.tmp"
  tar -xf "$apt/download/$1"_*.orig.tar.* -C "$dir/$2.tmp" --strip-components=1
  rm -rf "$dir/$2"
  mv "$dir/$2.tmp" "$dir/$2"
}

[ -f "$dir/libdeflate/libdeflate.h" ] || unpack libdeflate libdeflate

if [ ! -f "$dir/jpeg/lib/libjpeg.a" ]; then
  [ -f "$dir/libjpeg-turbo/jpeglib.h" ] || unpack libjpeg-turbo libjpeg-turbo
  # The jpeg62 interface, as on Linux; plain C (no assembler), static only.
  cmake -S "$dir/libjpeg-turbo" -B "$dir/libjpeg-turbo/build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir/jpeg" -DCMAKE_INSTALL_LIBDIR=lib \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
  cmake --build "$dir/libjpeg-turbo/build" -j "$(nproc 2>/dev/null || echo 2)" --target jpeg-static >/dev/null
  mkdir -p "$dir/jpeg/lib" "$dir/jpeg/include"
  cp "$dir/libjpeg-turbo/build/libjpeg.a" "$dir/jpeg/lib/"
  cp "$dir/libjpeg-turbo/jpeglib.h" "$dir/libjpeg-turbo/jmorecfg.h" "$dir/libjpeg-turbo/jerror.h" \
     "$dir/libjpeg-turbo/build/jconfig.h" "$dir/jpeg/include/"
fi
