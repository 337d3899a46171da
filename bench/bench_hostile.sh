#!/usr/bin/env bash
# Hostile books (bench/make_hostile.py): time, peak memory and peak size of
# the temporary area of one `vellumark-convert` run each (and `--meta` for the
# entity book). Run by hand:
#   bench/bench_hostile.sh [BUILD_DIR]      # default build/release
# Needs /usr/bin/time (Debian package "time") and python3.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build/release}"
CONVERT="$BUILD/vellumark-convert"
WORK="$ROOT/bench/work/hostile"
[ -x "$CONVERT" ] || { echo "build $CONVERT first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "sudo apt-get install time" >&2; exit 1; }

mkdir -p "$WORK"
[ -f "$WORK/books/href-flood.epub" ] || python3 "$ROOT/bench/make_hostile.py" "$WORK/books"

# Largest size of the temporary area while a command runs, sampled every 20 ms.
run() {
  local label="$1"; shift
  local tmp="$WORK/tmp"
  rm -rf "$tmp" "$WORK/out.pdf"; mkdir -p "$tmp"
  local peak_file="$WORK/peak"
  echo 0 > "$peak_file"
  ( peak=0; while :; do
      # du fails on files that vanish while it counts (the engine removing
      # its temporary folder); that must not end the sampler.
      s=$(du -sk "$tmp" 2>/dev/null | cut -f1 || true); [ "${s:-0}" -gt "$peak" ] && peak=$s && echo "$peak" > "$peak_file"
      sleep 0.02; done ) &
  local sampler=$!
  local status=0
  TMPDIR="$tmp" /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" > "$WORK/stdout" 2> "$WORK/stderr" || status=$?
  kill "$sampler" 2>/dev/null || true; wait "$sampler" 2>/dev/null || true
  read -r secs kb < <(tail -1 "$WORK/time")
  local outcome
  if [ "$status" -eq 0 ]; then outcome="exit 0"; else outcome="exit $status: $(head -c 90 "$WORK/stderr" | tr '\n' ' ')"; fi
  local left; left=$(find "$tmp" -mindepth 1 | wc -l)
  printf '| %s | %s s | %d MiB | %d MiB | %s | %s |\n' "$label" "$secs" $((kb / 1024)) $(( $(cat "$peak_file") / 1024 )) \
    "$left" "$outcome"
}

echo "| Book | Time | Peak memory | Temporary-area peak | Left in temp | Outcome |"
echo "|---|---|---|---|---|---|"
for book in "$WORK"/books/*.epub; do
  name=$(basename "$book" .epub)
  printf '%s (%s KiB) ' "$name" $(( $(stat -c %s "$book") / 1024 )) > "$WORK/label"
  run "$(cat "$WORK/label")" "$CONVERT" "$book" "$WORK/out.pdf"
done
run "entities --meta" "$CONVERT" --meta "$WORK/books/entities.epub"
