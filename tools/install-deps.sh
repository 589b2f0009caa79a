#!/bin/sh
# Installs the Debian packages a build needs, when missing.
#   install-deps.sh          the Linux build and its tests
#   install-deps.sh win32    the 32-bit Windows cross build and wine
#   install-deps.sh bench    the benchmarks (make bench)
#   install-deps.sh fuzz     the libFuzzer targets and the thread-sanitizer pass (make fuzz, make tsan)
set -e
packages="cmake g++ make pkg-config libgtest-dev libtiff-dev libtiff-tools libpng-dev libdeflate-dev libjpeg62-turbo-dev"
if [ "${1:-}" = win32 ]; then
  packages="cmake make mingw-w64 googletest wine wine32:i386"
fi
if [ "${1:-}" = bench ]; then
  packages="cmake g++ make pkg-config libtiff-dev libtiff-tools libpng-dev libbenchmark-dev libdeflate-dev libjpeg62-turbo-dev python3 time"
fi
if [ "${1:-}" = fuzz ]; then
  packages="cmake make pkg-config libtiff-dev libgtest-dev clang libfuzzer-14-dev libclang-rt-14-dev libdeflate-dev libjpeg62-turbo-dev"
fi
need=""
for pkg in $packages; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing packages:$need (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
case "$need" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
esac
apt-get update -q
apt-get install -y -q $need
