#!/usr/bin/env bash
# Same bytes: converts every benchmark book, the hostile books and the fuzz
# seed books with two builds of vellumark-convert and compares what they
# give: the PDFs, the metadata (--meta) and cover thumbnails, a batch (-o),
# the texts on standard output and error, and the exit codes.
#   bench/same_bytes.sh OLD/vellumark-convert NEW/vellumark-convert
# REUSE_OLD=1 keeps the old build's outputs of an earlier run (recorded once
# from the unchanged code) and converts with the new build only.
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

run() {  # BIN OUT
  local bin="$1" out="$2" b n
  rm -rf "$out"
  mkdir -p "$out/pdf" "$out/meta" "$out/batch"
  for b in *.epub covers/*.epub hostile/*.epub seeds/*.epub; do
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
