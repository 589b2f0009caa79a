#!/bin/sh
# Makes the build's own 32-bit wine prefix, once: no X display, no installer
# or crash dialogs, no messages. Later runs find the mark and return at once.
#   wine_prefix.sh PREFIX
set -e
prefix="$1"
[ -n "$prefix" ] || { echo "usage: wine_prefix.sh PREFIX" >&2; exit 2; }
command -v wine >/dev/null 2>&1 || { echo "wine is not installed (tools/install-deps.sh win32)" >&2; exit 1; }
[ -f "$prefix/vxtiff-ready" ] && exit 0

unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer, no menu entries on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
log="$prefix.log"
# A half-made prefix from an interrupted run starts over.
rm -rf "$prefix"
if ! { wineboot -i && wineserver -w &&
       wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
       wineserver -w; } >"$log" 2>&1; then
  echo "wine prefix $prefix could not be made:" >&2
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
touch "$prefix/vxtiff-ready"
