#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -e
need=""
for pkg in cmake g++ make pkg-config libgtest-dev libtiff-dev libtiff-tools libpng-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing packages:$need (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q $need
