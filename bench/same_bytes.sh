#!/usr/bin/env bash
# Same bytes: converts every benchmark book, the hostile books, the fuzz
# seed books and comic archives of each kind with two builds of vellumark-convert and compares what they
# give: the PDFs, the metadata (--meta) and cover thumbnails, a batch (-o),
# the texts on standard output and error, and the exit codes.
#   bench/same_bytes.sh OLD/vellumark-convert NEW/vellumark-convert
# REUSE_OLD=1 keeps the old build's outputs of an earlier run (recorded once
# from the unchanged code) and converts with the new build only.
# The 7-Zip comics need comic_archive_tool (a build with -DVM_BENCH=ON;
# COMIC_TOOL names it, else build/release/bench/ is looked in).
# Everything it makes goes to bench/work/same_bytes/. Texts are compared
# with the scratch folder's random name, the log's clock and the log
# record's source file and line left out, which differ from run to run or
# from build to build. Exit status: 0 when everything is the same.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
WORK="$HERE/work/same_bytes"
PY=/usr/bin/python3  # Debian's interpreter, where python3-pil lives

if [ $# -ne 2 ]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
OLD="$(realpath "$1")"
NEW="$(realpath "$2")"

mkdir -p "$WORK/books"
cd "$WORK/books"
[ -f comic.epub ] || "$PY" "$HERE/make_books.py" comic comic.epub
[ -f rgba.epub ] || "$PY" "$HERE/make_books.py" rgba rgba.epub
[ -f comic-stored.epub ] || "$PY" -c "
import zipfile
with zipfile.ZipFile('comic.epub') as a, zipfile.ZipFile('comic-stored.epub', 'w', zipfile.ZIP_STORED) as b:
    for i in a.infolist():
        b.writestr(i.filename, a.read(i), compress_type=zipfile.ZIP_STORED)"
[ -f pages.epub ] || "$PY" "$HERE/make_pagelist_books.py" pages pages.epub 40
[ -d covers ] || "$PY" "$HERE/make_pagelist_books.py" covers covers 4
[ -d hostile ] || { mkdir -p hostile && "$PY" "$HERE/make_hostile.py" hostile; }
mkdir -p seeds
for f in "$ROOT"/fuzz/corpus/convert/*.epub "$ROOT"/fuzz/corpus/meta/*.epub; do
  cp "$f" "seeds/$(basename "$(dirname "$f")")-$(basename "$f")"
done
# Comic archives of the comic's pages: stored ZIP, RAR 4 (stored, written
# here), tar (with a folder, a name given twice, a PNG named .jpg), 7-Zip
# (LZMA and stored), each also cut short and with one byte changed in its
# middle; and the fuzz seeds of every kind.
mkdir -p comics
for f in "$ROOT"/fuzz/corpus/comic/*; do
  cp "$f" "comics/seed-$(basename "$f")"
done
TOOL="${COMIC_TOOL:-$ROOT/build/release/bench/comic_archive_tool}"
[ -d comics/pages ] || "$PY" - <<'PY'
import io, os, struct, tarfile, zipfile, zlib
from PIL import Image
with zipfile.ZipFile('comic.epub') as a:
    pictures = [i for i in a.infolist() if i.filename.endswith('.jpg')][:40]
    os.makedirs('comics/pages', exist_ok=True)
    for i in pictures:
        with open(os.path.join('comics/pages', os.path.basename(i.filename)), 'wb') as f:
            f.write(a.read(i))
names = sorted(os.listdir('comics/pages'))
data = {n: open(os.path.join('comics/pages', n), 'rb').read() for n in names}
with zipfile.ZipFile('comics/stored.cbz', 'w', zipfile.ZIP_STORED) as z:
    for n in names:
        z.writestr(n, data[n])
def block(body):
    return struct.pack('<H', zlib.crc32(body) & 0xffff) + body
with open('comics/stored.cbr', 'wb') as out:
    out.write(b'Rar!\x1a\x07\x00')
    out.write(block(struct.pack('<BHHHI', 0x73, 0, 13, 0, 0)))
    for n in names:
        name = n.encode()
        head = struct.pack('<BHHIIBIIBBHI', 0x74, 0x8000, 32 + len(name), len(data[n]), len(data[n]), 3,
                           zlib.crc32(data[n]), 0x5a210000, 20, 0x30, len(name), 0o100644) + name
        out.write(block(head))
        out.write(data[n])
    out.write(block(struct.pack('<BHH', 0x7b, 0x4000, 7)))
png = io.BytesIO()
Image.new('RGB', (40, 60), (200, 30, 30)).save(png, 'PNG')
with tarfile.open('comics/pages.cbt', 'w', format=tarfile.PAX_FORMAT) as t:
    def add(name, payload):
        info = tarfile.TarInfo(name)
        info.size = len(payload)
        info.mtime = 1700000000
        t.addfile(info, io.BytesIO(payload))
    d = tarfile.TarInfo('ch 1')
    d.type = tarfile.DIRTYPE
    t.addfile(d)
    for k, n in enumerate(names):
        add(('ch 1/' if k < 10 else '') + n, data[n])
    add(names[3], png.getvalue())  # a later member of that name, a PNG named .jpg
PY
if [ -x "$TOOL" ]; then
  [ -f comics/lzma.cb7 ] || "$TOOL" make 7zip comics/lzma.cb7 comics/pages/*.jpg
  [ -f comics/stored.cb7 ] || "$TOOL" make 7zip-store comics/stored.cb7 comics/pages/*.jpg
else
  echo "no comic_archive_tool ($TOOL): no 7-Zip comics made" >&2
fi
for f in comics/stored.cbz comics/stored.cbr comics/pages.cbt comics/lzma.cb7 comics/stored.cb7; do
  [ -f "$f" ] || continue
  b="${f%.*}"; e="${f##*.}"
  [ -f "$b-cut.$e" ] || head -c $(( $(stat -c %s "$f") * 3 / 5 )) "$f" >"$b-cut.$e"
  [ -f "$b-header.$e" ] || "$PY" -c "
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
d[len(d) - 40] ^= 0x20  # in the 7-Zip header, the RAR end block, tar's padding, the ZIP directory
open(sys.argv[2], 'wb').write(d)" "$f" "$b-header.$e"
done

run() {  # BIN OUT
  local bin="$1" out="$2" b n
  rm -rf "$out"
  mkdir -p "$out/pdf" "$out/meta" "$out/batch"
  for b in *.epub covers/*.epub hostile/*.epub seeds/*.epub comics/*.cb?; do
    n=$(echo "$b" | tr / _)
    timeout 300 "$bin" "$b" "$out/pdf/$n.pdf" >"$out/pdf/$n.out" 2>"$out/pdf/$n.err" && rc=0 || rc=$?
    echo $rc >"$out/pdf/$n.rc"
    timeout 300 "$bin" --meta "$b" "$out/meta/$n.jpg" >"$out/meta/$n.json" 2>"$out/meta/$n.err" && rc=0 || rc=$?
    echo $rc >"$out/meta/$n.rc"
  done
  timeout 600 "$bin" -o "$out/batch" covers/*.epub seeds/convert-*.epub hostile/null-page.epub \
    >"$out/batch.out" 2>"$out/batch.err" && rc=0 || rc=$?
  echo $rc >"$out/batch.rc"
  find "$out" -type f \( -name '*.out' -o -name '*.err' -o -name '*.json' \) -print0 | xargs -0 sed -i -E \
    -e "s#$out#OUT#g" -e 's#/tmp/vellumark-[A-Za-z0-9]{6}#/tmp/vellumark-X#g' \
    -e 's#^\[[0-9-]+ [0-9:,]+\]#[TIME]#' -e 's#\[FILE: [^]]*\]-\[FUNC: [^]]*\]-\[LINE: [0-9]+\]#[PLACE]#'
  (cd "$out" && find . -type f ! -name MD5SUMS -print0 | sort -z | xargs -0 md5sum >MD5SUMS)
}

if [ "${REUSE_OLD:-}" = 1 ] && [ -f "$WORK/old/MD5SUMS" ]; then
  echo "== $OLD: the outputs of an earlier run, kept in $WORK/old"
else
  echo "== $OLD"
  run "$OLD" "$WORK/old"
fi
echo "== $NEW"
run "$NEW" "$WORK/new"
echo "$(wc -l <"$WORK/new/MD5SUMS") files compared"
if diff "$WORK/old/MD5SUMS" "$WORK/new/MD5SUMS"; then
  echo "same bytes"
else
  echo "different: compare $WORK/old and $WORK/new" >&2
  exit 1
fi
