#!/usr/bin/env bash
# Runs one libFuzzer target for a number of seconds:
#   scripts/fuzz.sh TARGET SECONDS [extra libFuzzer options]
# TARGET: convert, book, meta, pictures, pagelist or comic. Installs clang
# and libFuzzer when missing, builds the "fuzz" preset, and fuzzes from the
# committed seeds (fuzz/corpus/TARGET) plus the kept findings (fuzz/regressions/TARGET) into
# a working corpus under build/fuzz/corpus/TARGET. New crashes, leaks and
# timeouts land in build/fuzz/findings/TARGET; to keep one, copy it into
# fuzz/regressions/TARGET/ (the normal tests replay that folder).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options]" >&2
  exit 2
fi
TARGET="$1"
SECONDS_TO_RUN="$2"
shift 2

./scripts/install-deps.sh
missing=()
for p in clang libfuzzer-14-dev; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "fuzz_${TARGET}"

corpus="build/fuzz/corpus/${TARGET}"
findings="build/fuzz/findings/${TARGET}"
mkdir -p "$corpus" "$findings"
seeds=("fuzz/corpus/${TARGET}")
[ -d "fuzz/regressions/${TARGET}" ] && seeds+=("fuzz/regressions/${TARGET}")

# A slow input is a finding (the engine must not hang), and so is one that
# needs much memory (the engine must stay within a few hundred MiB).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
exec nice -n 15 "build/fuzz/fuzz/fuzz_${TARGET}" "$corpus" "${seeds[@]}" \
  -max_total_time="$SECONDS_TO_RUN" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" "$@"
