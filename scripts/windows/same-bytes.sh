#!/usr/bin/env bash
# Converts books with the Linux converter and with the Windows one under
# Wine and compares the PDFs byte for byte, and the exit statuses:
#   scripts/windows/same-bytes.sh LINUX/vellumark-convert WINDOWS/vellumark-convert.exe BOOK.epub...
# Each book is also converted from and to a folder named in Japanese with an
# emoji (by the Windows converter), which must give the same bytes again.
# Prints one line per book; exit status 0 when every book gave the same.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ $# -lt 3 ]; then
  sed -n '2,7p' "$0" >&2
  exit 2
fi
LINUX="$(realpath "$1")"
WINDOWS="$(realpath "$2")"
shift 2
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
INTL="$WORK/日本語の本 📚"
mkdir -p "$WORK/linux" "$WORK/windows" "$INTL"
same=0 differ=0
for book in "$@"; do
  name="$(basename "$book" .epub)"
  "$LINUX" "$book" "$WORK/linux/$name.pdf" >/dev/null 2>&1 && lrc=0 || lrc=$?
  "$HERE/wine-run.sh" "$WINDOWS" "$book" "$WORK/windows/$name.pdf" >/dev/null 2>&1 && wrc=0 || wrc=$?
  cp "$book" "$INTL/本 $name 🎉.epub"
  "$HERE/wine-run.sh" "$WINDOWS" "$INTL/本 $name 🎉.epub" "$INTL/出力 $name 🎉.pdf" >/dev/null 2>&1 && irc=0 || irc=$?
  verdict=same
  if [ $lrc -ne $wrc ] || [ $lrc -ne $irc ]; then
    verdict="differs: exit status $lrc on Linux, $wrc and $irc on Windows"
  elif [ $lrc -eq 0 ]; then
    if ! cmp -s "$WORK/linux/$name.pdf" "$WORK/windows/$name.pdf"; then
      verdict="differs: the PDFs"
    elif ! cmp -s "$WORK/linux/$name.pdf" "$INTL/出力 $name 🎉.pdf"; then
      verdict="differs: the PDF through the Japanese path"
    fi
  fi
  if [ "$verdict" = same ]; then
    same=$((same + 1))
    [ $lrc -eq 0 ] && echo "same: $name ($(stat -c %s "$WORK/linux/$name.pdf") bytes)" || echo "same: $name (failed on both, status $lrc)"
  else
    differ=$((differ + 1))
    echo "$verdict: $name"
  fi
done
echo "$same same, $differ different"
[ $differ -eq 0 ]
