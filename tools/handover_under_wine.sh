#!/usr/bin/env bash
# A check by hand of the Windows build's hand-over under Wine with a real
# window system: starts vellumark.exe on a virtual display (Xvfb, openbox),
# starts it again with a book, and says whether a "Loading Files" window is
# still up afterwards (it must not be), with a screenshot.
#   tools/handover_under_wine.sh BOOK.epub [build/windows]
# Needs the cross build (scripts/test-windows.sh) and the Debian packages
# xvfb, openbox, xdotool and imagemagick.
set -u
cd "$(dirname "$0")/.."
BOOK="$(readlink -f "${1:?a book, e.g. tools/handover_under_wine.sh book.epub}")"
BUILD="$(readlink -f "${2:-build/windows}")"
RUN="$PWD/scripts/windows/wine-run.sh"
export VM_WINDOWS_SYSROOT="${VM_WINDOWS_SYSROOT:-$(scripts/windows/build-sysroot.sh --print-path)}"
DISPLAY_NUMBER="${VM_DISPLAY:-93}"
WORK="$(mktemp -d /tmp/handover.XXXX)"
Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x900x24 >/dev/null 2>&1 & XVFB=$!
sleep 1
export DISPLAY=":$DISPLAY_NUMBER"
unset QT_QPA_PLATFORM
openbox >/dev/null 2>&1 & WM=$!
sleep 1
"$RUN" "$BUILD/vellumark.exe" >"$WORK/first.log" 2>&1 & FIRST=$!
for _ in $(seq 60); do xdotool search --name "^Tallowmere Vellumark" >/dev/null 2>&1 && break; sleep 0.5; done
sleep 1
"$RUN" "$BUILD/vellumark.exe" "Z:$BOOK" >"$WORK/second.log" 2>&1
echo "second start: exit status $?"
sleep 4
if xdotool search --onlyvisible --name "Loading Files" >/dev/null 2>&1; then
  echo "FAULT: the Loading Files window is still up"; status=1
else
  echo "ok: no Loading Files window left"; status=0
fi
import -window root "$WORK/screen.png" 2>/dev/null && echo "screenshot: $WORK/screen.png"
xdotool search --name "^Tallowmere Vellumark" windowclose 2>/dev/null
sleep 1
kill "$FIRST" "$WM" "$XVFB" 2>/dev/null
exit $status
