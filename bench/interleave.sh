#!/usr/bin/env bash
# Runs two or more commands in turn, ROUNDS times each (A B A B ...), so that
# a changing load on a shared machine hits them alike; prints each command's
# median and mean wall time, mean user+system CPU and peak memory.
#   bench/interleave.sh ROUNDS "name=command" "name=command" ...
set -euo pipefail
rounds="$1"; shift
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for ((r = 0; r < rounds; ++r)); do
  i=0
  for entry in "$@"; do
    cmd="${entry#*=}"
    # Wall time to the microsecond (time's own %e has hundredths only).
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S %M" -o "$tmp/t" bash -c "$cmd" >/dev/null 2>&1
    end=$EPOCHREALTIME
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') $(cat "$tmp/t")" >> "$tmp/$i"
    i=$((i + 1))
  done
done
i=0
for entry in "$@"; do
  name="${entry%%=*}"
  sort -n "$tmp/$i" | awk -v name="$name" '
    { wall[NR] = $1; cpu += $2 + $3; w += $1; if ($4 > mem) mem = $4 }
    END { m = (NR % 2) ? wall[(NR + 1) / 2] : (wall[NR / 2] + wall[NR / 2 + 1]) / 2;
          printf "%-40s median %.4f s  mean %.4f s  cpu %.3f s  max RSS %d MiB  (%d runs)\n",
                 name, m, w / NR, cpu / NR, mem / 1024, NR }'
  i=$((i + 1))
done
