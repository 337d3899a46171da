#!/usr/bin/env bash
# Draws the macOS icon file packaging/macos/vellumark.icns from the built-in
# program icon images/product.ico, with the icon tool of a Linux build
# (tools/icons). The result is committed, so that the macOS build only
# copies it and never runs a program that it has just built.
#   tools/make_icns.sh [BUILD_FOLDER]     (default: build/debug)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/debug}"
cmake --build "$build" --target vellumark-icons >/dev/null
QT_QPA_PLATFORM=offscreen "$build/vellumark-icons" --icns "$root/images/product.ico" "$root/packaging/macos/vellumark.icns"
echo "written: $root/packaging/macos/vellumark.icns"
