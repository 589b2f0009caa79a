#!/bin/sh
# The 32-bit DLL must run on processors without SSE2: vector registers are
# used only in the functions chosen at run time, which say so by name (the
# module's ...Sse2 loops, libdeflate's own ..._sse2 and ..._avx2 ones), and
# the module's loops are there.
set -e
dll="$1"
users=$(i686-w64-mingw32-objdump -d --no-show-raw-insn "$dll" |
        awk '/^[0-9a-f]+ <.*>:$/{f=substr($2, 2, length($2) - 3)} /%[xy]mm[0-9]/{print f}' | sort -u)
if ! printf '%s\n' "$users" | grep -q 'Sse2'; then
  echo "no SSE2 loops of the module in $dll" >&2
  exit 1
fi
stray=$(printf '%s\n' "$users" | grep -viE 'sse|avx|pclmul' || true)
if [ -n "$stray" ]; then
  echo "vector registers outside the run-time chosen functions of $dll:" >&2
  printf '%s\n' "$stray" >&2
  exit 1
fi
echo "vector code only in:" $users
