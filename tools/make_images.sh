#!/usr/bin/env bash
# Redraws the built-in images in images/ from tools/imagegen (QPainter) and
# joins the spinner frames into images/loading.gif with ImageMagick
# (apt-get install imagemagick). The results are committed, so the program's
# build never runs this.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/imagegen"
cmake -S "$root/tools/imagegen" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null
rm -rf "$build/frames"
QT_QPA_PLATFORM=offscreen "$build/imagegen" "$root/images" "$build/frames"
# 12 frames, 50 ms each (the program plays them at half speed), repeated
# without end; each frame replaces the previous one.
convert -dispose Background -delay 5 -loop 0 "$build"/frames/loading_*.png \
  -channel A -threshold 50% +channel "$root/images/loading.gif"
echo "images written to $root/images"
