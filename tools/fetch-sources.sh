#!/bin/sh
# Fetches the source packages of the libraries the Windows build compiles in
# (Debian's own, through apt-get source) and unpacks them into DIR:
#   fetch-sources.sh DIR
# Leaves DIR/libdeflate. Already unpacked sources are kept, so a second run
# costs nothing. The machine's apt configuration is left as it is: the
# source index lives in DIR/apt.
set -e
dir=$1
[ -n "$dir" ] || { echo "usage: fetch-sources.sh DIR" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
[ -f "$dir/libdeflate/libdeflate.h" ] && exit 0

apt="$dir/apt"
mkdir -p "$apt/lists/partial" "$apt/download"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
  > "$apt/sources.list"
opts="-o Dir::Etc::SourceList=$apt/sources.list -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists=$apt/lists"
# shellcheck disable=SC2086
apt-get -q $opts update >/dev/null
cd "$apt/download"
# shellcheck disable=SC2086
apt-get -q $opts source --download-only libdeflate >/dev/null 2>&1
rm -rf "$dir/libdeflate.tmp"
mkdir "$dir/libdeflate.tmp"
tar -xzf libdeflate_*.orig.tar.gz -C "$dir/libdeflate.tmp" --strip-components=1
mv "$dir/libdeflate.tmp" "$dir/libdeflate"
