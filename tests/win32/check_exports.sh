#!/bin/sh
# The DLL's export table holds exactly the six exports, undecorated.
set -e
dll="$1"
names=$(i686-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF} t&&/^$/{t=0}' | sort | tr '\n' ' ')
expected="fltComment fltGetStamp fltGetTag fltInfo fltLoad fltSave "
if [ "$names" != "$expected" ]; then
  echo "export table of $dll: '$names', expected '$expected'" >&2
  exit 1
fi
echo "exports: $names"
