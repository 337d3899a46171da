#!/usr/bin/env bash
# Benchmarks of books made of PDF page files and of metadata/cover reading.
#
#   bench/bench_pagelist.sh            build (Release), make the books, measure
#
# 1. A 150-page book of one-page PDF page files listed in a nav page list:
#    vellumark-convert against unpacking plus `qpdf --empty --pages ... --`.
# 2. Metadata and cover thumbnail of 200 books with 2400x3600 JPEG covers,
#    timed in process (bench/meta_timing.cpp, built here against the core
#    library) and as one `vellumark-convert --meta` process per book.
#
# Needs: hyperfine, qpdf, unzip, GNU time (/usr/bin/time), Debian's python3
# with python3-pil. Working data stays in bench/work/pagelist (git-ignored).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/pagelist-release}
WORK=$ROOT/bench/work/pagelist
PY=/usr/bin/python3
PAGES=${PAGES:-150}
BOOKS=${BOOKS:-200}

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v qpdf >/dev/null || missing+=(qpdf)
command -v unzip >/dev/null || missing+=(unzip)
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
cd "$WORK"
[ -f pages.epub ] || $PY "$ROOT/bench/make_pagelist_books.py" pages pages.epub "$PAGES"
[ -f covers/book$(printf %03d "$BOOKS").epub ] || $PY "$ROOT/bench/make_pagelist_books.py" covers covers "$BOOKS" 0.15
[ -f covers-grainy/book050.epub ] || $PY "$ROOT/bench/make_pagelist_books.py" covers covers-grainy 50 0.35

echo "== machine"
nproc; grep -m1 'model name' /proc/cpuinfo || true
echo "book: $(du -h pages.epub | cut -f1), $PAGES page files"

# The reference: unpack, then join the page files in page-list order.
page_args=$(for n in $(seq 1 "$PAGES"); do printf 'ref/OEBPS/pdf/p%03d.pdf ' "$n"; done)
cat > reference.sh <<EOF
#!/bin/sh
set -e
rm -rf ref && unzip -q pages.epub -d ref
qpdf --empty --pages $page_args -- ref.pdf
rm -rf ref
EOF
chmod +x reference.sh

echo "== 1. $PAGES one-page PDF page files"
hyperfine --warmup 2 --runs ${RUNS:-15} --export-markdown pages.md \
  --prepare 'rm -f out.pdf ref.pdf' \
  -n vellumark-convert "$CLI pages.epub out.pdf" \
  -n 'unzip + qpdf --pages' "./reference.sh"
rm -f out.pdf ref.pdf
/usr/bin/time -f 'vellumark-convert: max RSS %M KiB' "$CLI" pages.epub out.pdf
/usr/bin/time -f 'unzip + qpdf: max RSS %M KiB (largest process)' ./reference.sh
echo "pages: $(qpdf --show-npages out.pdf) (vellumark-convert), $(qpdf --show-npages ref.pdf) (qpdf)"
rm -f out.pdf ref.pdf

echo "== 2. metadata and thumbnail, $BOOKS books with 2400x3600 JPEG covers"
# In process, as the application's adding thread calls epubMeta.
g++ -O2 -std=c++17 -fPIC -I"$ROOT/src" "$ROOT/bench/meta_timing.cpp" "$BUILD/libvellumark_engine.a" "$BUILD/libvellumark_common.a" \
  $(pkg-config --cflags --libs Qt6Core Qt6Gui libzip libxml-2.0 libqpdf libturbojpeg libjpeg libdeflate zlib spdlog fmt) -o meta_timing
mkdir -p thumbs
cover_size() { unzip -l "$1" OEBPS/images/cover.jpg | awk 'NR==4{print $1}'; }
echo "covers of $(cover_size covers/book001.epub) bytes (grain 0.15):"
./meta_timing thumbs covers/book*.epub
echo "grainy covers of $(cover_size covers-grainy/book001.epub) bytes (grain 0.35):"
./meta_timing thumbs covers-grainy/book*.epub

# One `vellumark-convert --meta` process per book.
$PY - "$CLI" "$BOOKS" <<'EOF'
import statistics, subprocess, sys, time
cli, books = sys.argv[1], int(sys.argv[2])

def run(args):
    t = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t) * 1000.0

# Process start with no book to read: what every per-book run pays on top.
for _ in range(5):
    run([cli, "--meta", "missing.epub"])
empty = [run([cli, "--meta", "missing.epub"]) for _ in range(50)]
times = [run([cli, "--meta", f"covers/book{n:03d}.epub", f"thumbs/cli{n:03d}.jpg"])
         for n in range(1, books + 1)]
print(f"--meta, one process per book: median {statistics.median(times):.1f} ms "
      f"(process start alone {statistics.median(empty):.1f} ms)")
EOF
