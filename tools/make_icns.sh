#!/usr/bin/env bash
# Draws the macOS icon file packaging/macos/vellumark.icns: the sizes up to
# 256 pixels from the built-in program icon images/product.ico, the 512 and
# 1024 pixel ones drawn at their size by tools/imagegen (the icon is drawn
# with QPainter; scaled up from 256 it would be blurred), joined by the icon
# tool of a Linux build (tools/icons). The result is committed, so that the
# macOS build only copies it and never runs a program that it has just built.
#   tools/make_icns.sh [BUILD_FOLDER]     (default: build/debug)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/debug}"
cmake --build "$build" --target vellumark-icons >/dev/null
imagegen="$root/build/imagegen"
cmake -S "$root/tools/imagegen" -B "$imagegen" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$imagegen" >/dev/null
large=$(mktemp -d)
trap 'rm -rf "$large"' EXIT
for size in 512 1024; do
  QT_QPA_PLATFORM=offscreen "$imagegen/imagegen" --icon "$size" "$large/icon_$size.png"
done
QT_QPA_PLATFORM=offscreen "$build/vellumark-icons" --icns "$root/images/product.ico" \
  "$large/icon_512.png" "$large/icon_1024.png" "$root/packaging/macos/vellumark.icns"
echo "written: $root/packaging/macos/vellumark.icns"
