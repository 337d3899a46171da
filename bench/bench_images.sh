#!/usr/bin/env bash
# Image-book benchmark: vellumark-convert against the I/O floor (unpacking
# plus reading every picture), img2pdf and a Pillow save_all one-liner.
# Run by hand from anywhere; everything it makes goes to bench/work/images/.
#   bench/bench_images.sh            # build, make the books, measure
#   RUNS=10 bench/bench_images.sh    # more runs per command
#   BOOKS=rgba bench/bench_images.sh # one book only (comic, stored, rgba,
#                                    # toc, scan; stored is the comic with
#                                    # its members stored instead of
#                                    # deflated, toc the comic with a page
#                                    # for each picture and a table of
#                                    # contents; scan, 1.7 GB, is made and
#                                    # measured only when named)
#   BASELINE=/path/to/old/vellumark-convert bench/bench_images.sh
#                                    # an earlier build side by side
#   PEERS=no bench/bench_images.sh   # leave out img2pdf and Pillow
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
WORK="$HERE/work/images"
RUNS="${RUNS:-5}"
BOOKS="${BOOKS:-comic stored rgba toc}"
BASELINE="${BASELINE:-}"
PEERS="${PEERS:-yes}"
PY=/usr/bin/python3  # Debian's interpreter, where python3-pil lives

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v img2pdf >/dev/null || missing+=(img2pdf)
command -v unzip >/dev/null || missing+=(unzip)
[ -x /usr/bin/time ] || missing+=(time)
"$PY" -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Missing tools: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

mkdir -p "$WORK"
cd "$WORK"

echo "== Release build of vellumark-convert"
cmake -S "$ROOT" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVM_BENCH=ON >/dev/null
cmake --build "$WORK/build" --target vellumark-convert inflate_floor -j2 >/dev/null
CONVERT="$WORK/build/vellumark-convert"
FLOOR="$WORK/build/bench/inflate_floor"

echo "== Test books"
[ -f comic.epub ] || "$PY" "$HERE/make_books.py" comic comic.epub
[ -f rgba.epub ] || "$PY" "$HERE/make_books.py" rgba rgba.epub
[ -f comic-toc.epub ] || "$PY" "$HERE/make_books.py" contents comic-toc.epub comic.epub
case " $BOOKS " in
  *" scan "*) [ -f scan.epub ] || "$PY" "$HERE/make_books.py" scan scan.epub ;;
esac
[ -f comic-stored.epub ] || "$PY" -c "
import zipfile
with zipfile.ZipFile('comic.epub') as a, zipfile.ZipFile('comic-stored.epub', 'w', zipfile.ZIP_STORED) as b:
    for i in a.infolist():
        b.writestr(i.filename, a.read(i), compress_type=zipfile.ZIP_STORED)"
ls -l ./*.epub

PIL_JPG="from PIL import Image; import glob; f=sorted(glob.glob('u/OEBPS/images/*.jpg')); i=[Image.open(p) for p in f]; i[0].save('pil.pdf', save_all=True, append_images=i[1:])"
PIL_PNG="from PIL import Image; import glob; f=sorted(glob.glob('u/OEBPS/images/*.png')); i=[Image.open(p).convert('RGB') for p in f]; i[0].save('pil.pdf', save_all=True, append_images=i[1:])"

bench() {  # name book ext pil-script [img2pdf too: yes/no]
  local name="$1" book="$2" ext="$3" pil="$4" with_img2pdf="${5:-yes}"
  local extra=()
  if [ -n "$BASELINE" ]; then
    extra+=(-n "baseline vellumark-convert" "$BASELINE $book base.pdf")
  fi
  if [ "$PEERS" = yes ] && [ "$with_img2pdf" = yes ]; then
    extra+=(-n "img2pdf (after unzip)" "unzip -q -d u $book && img2pdf u/OEBPS/images/*.$ext -o img2pdf.pdf 2>/dev/null")
  fi
  if [ "$PEERS" = yes ]; then
    extra+=(-n "Pillow save_all (after unzip)" "unzip -q -d u $book && $PY -c \"$pil\"")
  fi
  echo "== $name: time"
  hyperfine --warmup 1 --runs "$RUNS" --export-markdown "$name.md" \
    --prepare 'rm -rf u out.pdf base.pdf floor.bin copy.epub img2pdf.pdf pil.pdf; sync' \
    -n "vellumark-convert" "$CONVERT $book out.pdf" \
    -n "cp of the book" "cp $book copy.epub" \
    -n "floor (every member read, inflated, checked and written; both cores)" "$FLOOR -o floor.bin $book" \
    -n "I/O floor (unzip + cat)" "unzip -q -d u $book && cat u/OEBPS/images/*.$ext > floor.bin" \
    "${extra[@]}"
  echo "== $name: peak memory (maximum resident set size)"
  rm -rf u; /usr/bin/time -f "vellumark-convert %M KiB, %e s" "$CONVERT" "$book" out.pdf
  if [ -n "$BASELINE" ]; then
    /usr/bin/time -f "baseline %M KiB, %e s" "$BASELINE" "$book" base.pdf
    cmp out.pdf base.pdf && echo "output: the same bytes as the baseline's" ||
      echo "output: differs from the baseline's (cmp -l out.pdf base.pdf | wc -l: $(cmp -l out.pdf base.pdf | wc -l) bytes)"
  fi
  if [ "$PEERS" = yes ]; then
    rm -rf u; unzip -q -d u "$book"
    if [ "$with_img2pdf" = yes ]; then
      /usr/bin/time -f "img2pdf %M KiB, %e s" img2pdf u/OEBPS/images/*."$ext" -o img2pdf.pdf 2>&1 | grep -v alpha || true
    fi
    /usr/bin/time -f "Pillow %M KiB, %e s" "$PY" -c "$pil"
  fi
  ls -l out.pdf
}

for book in $BOOKS; do
  case "$book" in
    comic) bench comic comic.epub jpg "$PIL_JPG" ;;
    stored) bench stored comic-stored.epub jpg "$PIL_JPG" ;;
    # Pillow would hold all 250 decoded pages at once: peers left out.
    scan) PEERS=no bench scan scan.epub jpg "$PIL_JPG" no ;;
    # img2pdf keeps the alpha channel as a soft mask (a different result) and
    # takes about 20 s here, so the PNG book is compared with Pillow only.
    rgba) bench rgba rgba.epub png "$PIL_PNG" no ;;
    toc) bench toc comic-toc.epub jpg "$PIL_JPG" ;;
    *) echo "Unknown book: $book (comic, stored, rgba, toc, scan)" >&2; exit 2 ;;
  esac
done
rm -rf u floor.bin copy.epub
