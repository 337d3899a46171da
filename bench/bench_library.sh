#!/usr/bin/env bash
# A library folder converted with -j 1 and with -j 2.
#
#   bench/bench_library.sh             build (Release), make the library, measure
#   ROUNDS=5 bench/bench_library.sh    rounds of the interleaved runs (default 3)
#
# The library: 50 books of 20 comic pages each (1000x1500 JPEG, about 3.4 MB a
# book), ten books to a folder, made by make_books.py. Each run converts the
# whole folder into an empty output folder; the runs take turns
# (interleave.sh), so that a changing load on a shared machine hits both.
# Needs: GNU time (/usr/bin/time), Debian's python3 with python3-pil.
# Working data stays in bench/work/library (git-ignored).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/library-release}
WORK=$ROOT/bench/work/library
PY=/usr/bin/python3

missing=()
[ -x /usr/bin/time ] || missing+=(time)
$PY -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Missing: ${missing[*]} (apt-get install ${missing[*]})" >&2
  exit 1
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target vellumark-convert -j2 >/dev/null
CLI=$BUILD/vellumark-convert

mkdir -p "$WORK"
[ -f "$WORK/books/Series 5/Volume 50.epub" ] || $PY "$ROOT/bench/make_books.py" library "$WORK/books" 50 20

echo "== machine"
nproc; grep -m1 'model name' /proc/cpuinfo || true
echo "library: $(find "$WORK/books" -name '*.epub' | wc -l) books, $(du -sh "$WORK/books" | cut -f1)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

run() {
  echo "rm -rf '$WORK/out' && mkdir '$WORK/out' && '$CLI' -j $1 -o '$WORK/out' '$WORK/books'"
}
# One run first, so that the books are in the page cache for all.
bash -c "$(run 2)" >/dev/null
"$ROOT/bench/interleave.sh" "${ROUNDS:-3}" "-j 1=$(run 1)" "-j 2=$(run 2)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "PDFs: $(ls "$WORK/out" | wc -l), $(du -sh "$WORK/out" | cut -f1)"
