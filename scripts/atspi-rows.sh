#!/usr/bin/env bash
# What a screen reader hears of the book list, read over AT-SPI as Orca
# reads it. The program runs on a display (DISPLAY, e.g. Xvfb) inside a D-Bus
# session of its own with the accessibility bus, with a home folder of its
# own; the books given are added as "Open with" adds them; the script prints
# each row's name and description, presses Start through AT-SPI, prints every
# description change that the rows announce, and the rows after the run.
#
#   DISPLAY=:14 scripts/atspi-rows.sh build/debug/vellumark BOOK.epub...
#   APP_LANGUAGE=language_ja START_NAME=変換開始 DISPLAY=:14 scripts/atspi-rows.sh ...
#       (in Japanese: START_NAME is the Start button's translated name)
#
# Needs the Debian packages at-spi2-core, python3-pyatspi and dbus. A check
# by hand: the test suite does not use the accessibility bus.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 PROGRAM BOOK.epub..." >&2
  exit 2
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: start a virtual one first (Xvfb :99 &; export DISPLAY=:99)" >&2
  exit 2
fi
for need in /usr/libexec/at-spi-bus-launcher dbus-run-session; do
  command -v "$need" >/dev/null || { echo "missing $need (apt-get install at-spi2-core dbus)" >&2; exit 2; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "missing pyatspi (apt-get install python3-pyatspi)" >&2; exit 2; }

program=$(readlink -f "$1")
shift
books=()
for b in "$@"; do books+=("$(readlink -f "$b")"); done
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
if [ -n "${APP_LANGUAGE:-}" ]; then
  mkdir -p "$home/.TallowmereVellumark"
  printf '{"app_language": "%s"}\n' "$APP_LANGUAGE" > "$home/.TallowmereVellumark/config"
fi

exec dbus-run-session -- bash -c '
  set -eu
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  sleep 1
  HOME="$1" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$2" "${@:4}" &
  app=$!
  status=0
  /usr/bin/python3 "$3/atspi_rows.py" "${START_NAME:-Start}" || status=$?
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  exit $status
' bash "$home" "$program" "$here" "${books[@]}"
