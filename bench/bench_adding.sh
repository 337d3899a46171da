#!/usr/bin/env bash
# Benchmarks of the book list: adding a batch and stopping a conversion.
#
#   bench/bench_adding.sh            build (Release), make the books, measure
#
# 1. Adding 200 books with 1.2 MB JPEG covers to the shown window (offscreen),
#    through UIConvert::addFiles until the loading dialog has closed
#    (bench/adding_timing.cpp).
# 2. How soon a conversion ends after its cancellation flag is set, at nine
#    points through each benchmark book (bench/cancel_timing.cpp).
#
# Needs Debian's python3 with python3-pil. Working data stays in bench/work
# (git-ignored); the books are shared with the other benchmarks.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/bench-release}
WORK=$ROOT/bench/work
PY=/usr/bin/python3
BOOKS=${BOOKS:-200}

$PY -c 'import PIL' 2>/dev/null || { echo "Missing: python3-pil (apt-get install python3-pil)" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVM_BENCH=ON >/dev/null
cmake --build "$BUILD" --target adding_timing cancel_timing -j2 >/dev/null

mkdir -p "$WORK/pagelist"
cd "$WORK"
[ -f comic.epub ] || $PY "$ROOT/bench/make_books.py" comic comic.epub
[ -f rgba.epub ] || $PY "$ROOT/bench/make_books.py" rgba rgba.epub
[ -f pagelist/pages.epub ] || (cd pagelist && $PY "$ROOT/bench/make_pagelist_books.py" pages pages.epub 150)
[ -f pagelist/covers/book$(printf %03d "$BOOKS").epub ] ||
  (cd pagelist && $PY "$ROOT/bench/make_pagelist_books.py" covers covers "$BOOKS" 0.15)

echo "== machine"
nproc; grep -m1 'model name' /proc/cpuinfo || true

echo "== 1. adding $BOOKS books with 2400x3600 JPEG covers"
"$BUILD/bench/adding_timing" --runs "${RUNS:-5}" pagelist/covers/book*.epub

echo "== 2. cancelling conversions"
"$BUILD/bench/cancel_timing" --points "${POINTS:-9}" comic.epub rgba.epub pagelist/pages.epub
