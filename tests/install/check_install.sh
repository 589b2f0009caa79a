#!/bin/sh
# Installs the build under a scratch prefix and uses it as a user would: the
# tool runs from there, and a program built with pkg-config's flags links
# against the installed module and describes a page.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -e
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/vxtiff" info "$source/examples/sample.tif" >/dev/null

pc=$(dirname "$(find "$prefix" -name vxtiff.pc | head -n 1)")
cat >"$prefix/user.c" <<'PROGRAM'
#include <stdio.h>
#include <vxkernel.h>
#include <vxtiff/vxtiff.h>
int main(int argc, char** argv) {
    FileInfoRecord info = {0};
    InfoRequest request = {0};
    int32_t result;
    request.fileHandle = kernelOpen(argv[1], KERNEL_O_BINARY, KERNEL_S_IREAD);
    request.info = &info;
    request.options.pageNumber = 1;
    result = fltInfo(&request);
    kernelClose(request.fileHandle);
    printf("%d %dx%d\n", (int)result, (int)info.width, (int)info.height);
    return result == 1 ? 0 : 1;
}
PROGRAM
# shellcheck disable=SC2046
cc -o "$prefix/user" "$prefix/user.c" $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs vxtiff) \
  -Wl,-rpath,"$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir vxtiff)"
out=$("$prefix/user" "$source/examples/sample.tif")
[ "$out" = "1 64x40" ] || { echo "installed module described the sample as: $out" >&2; exit 1; }
echo "install, tool and pkg-config consumer: ok"
