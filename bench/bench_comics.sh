#!/usr/bin/env bash
# Comic-archive benchmark: the same 200 JPEG pages as a stored EPUB and as a
# stored CBZ (the CBZ should take as long as the EPUB), and as CB7 (LZMA and
# stored), CBT and CBR (RAR 4, stored) against the floor of each: every member
# read with libarchive and its bytes written once (comic_archive_tool floor).
# Run by hand from anywhere; everything it makes goes to bench/work/comics/.
#   bench/bench_comics.sh             # build, make the archives, measure
#   RUNS=10 bench/bench_comics.sh     # more runs per command
#   BUILD=build/release bench/bench_comics.sh  # a build folder configured
#                                     # with -DVM_BENCH=ON already
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
WORK="$HERE/work/comics"
RUNS="${RUNS:-5}"
BUILD="${BUILD:-$WORK/build}"
PY=/usr/bin/python3  # Debian's interpreter, where python3-pil lives

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
"$PY" -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Missing tools: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

mkdir -p "$WORK"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
cd "$WORK"

echo "== Release build of vellumark-convert and the archive tool"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_BENCH=ON >/dev/null
cmake --build "$BUILD" --target vellumark-convert comic_archive_tool -j4 >/dev/null
CONVERT="$BUILD/vellumark-convert"
TOOL="$BUILD/bench/comic_archive_tool"

echo "== Archives"
[ -f comic.epub ] || "$PY" "$HERE/make_books.py" comic comic.epub
"$PY" - <<'PY'
import os, struct, zipfile, zlib
with zipfile.ZipFile('comic.epub') as a:
    # The EPUB with every member stored, as most picture EPUBs are.
    if not os.path.exists('comic-stored.epub'):
        with zipfile.ZipFile('comic-stored.epub', 'w', zipfile.ZIP_STORED) as b:
            for i in a.infolist():
                b.writestr(i.filename, a.read(i), compress_type=zipfile.ZIP_STORED)
    pictures = [i for i in a.infolist() if i.filename.endswith('.jpg')]
    os.makedirs('pages', exist_ok=True)
    for i in pictures:
        with open(os.path.join('pages', os.path.basename(i.filename)), 'wb') as f:
            f.write(a.read(i))
names = sorted(os.listdir('pages'))
if not os.path.exists('comic.cbz'):
    with zipfile.ZipFile('comic.cbz', 'w', zipfile.ZIP_STORED) as z:
        for n in names:
            z.write(os.path.join('pages', n), n)
def block(body):
    return struct.pack('<H', zlib.crc32(body) & 0xffff) + body
if not os.path.exists('comic.cbr'):
    # RAR 4 with stored members: the marker, the main header, one file
    # header before each member's bytes, the end of the archive.
    with open('comic.cbr', 'wb') as out:
        out.write(b'Rar!\x1a\x07\x00')
        out.write(block(struct.pack('<BHHHI', 0x73, 0, 13, 0, 0)))
        for n in names:
            data = open(os.path.join('pages', n), 'rb').read()
            name = n.encode()
            head = struct.pack('<BHHIIBIIBBHI', 0x74, 0x8000, 32 + len(name), len(data), len(data), 3,
                               zlib.crc32(data), 0x5a210000, 20, 0x30, len(name), 0o100644) + name
            out.write(block(head))
            out.write(data)
        out.write(block(struct.pack('<BHH', 0x7b, 0x4000, 7)))
PY
[ -f comic.cb7 ] || "$TOOL" make 7zip comic.cb7 pages/*.jpg
[ -f comic-store.cb7 ] || "$TOOL" make 7zip-store comic-store.cb7 pages/*.jpg
[ -f comic.cbt ] || "$TOOL" make tar comic.cbt pages/*.jpg
ls -l comic-stored.epub comic.cbz comic.cbr comic.cb7 comic-store.cb7 comic.cbt

PREPARE='rm -f out.pdf floor.bin; sync'
echo "== Stored EPUB against stored CBZ"
hyperfine --warmup 1 --runs "$RUNS" --export-markdown zip.md --prepare "$PREPARE" \
  -n "EPUB (stored)" "$CONVERT comic-stored.epub out.pdf" \
  -n "CBZ (stored)" "$CONVERT comic.cbz out.pdf"
for book in comic.cbr comic.cb7 comic-store.cb7 comic.cbt; do
  echo "== $book against its floor"
  hyperfine --warmup 1 --runs "$RUNS" --export-markdown "$book.md" --prepare "$PREPARE" \
    -n "vellumark-convert $book" "$CONVERT $book out.pdf" \
    -n "floor: libarchive read + bytes written once" "$TOOL floor $book floor.bin"
done
echo "== Peak memory (maximum resident set size)"
for book in comic-stored.epub comic.cbz comic.cbr comic.cb7 comic-store.cb7 comic.cbt; do
  /usr/bin/time -f "$book: %M KiB, %e s" "$CONVERT" "$book" out.pdf
done
rm -f floor.bin
