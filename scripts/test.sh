#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first in the debug
# build, then again in the asan build (AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the test that made it).
# VM_PRESETS="debug" (or VM_PRESET=debug) runs one build only.
# Exit status: non-zero when any build or any test failed.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

PRESETS="${VM_PRESETS:-${VM_PRESET:-debug asan}}"
export QT_QPA_PLATFORM=offscreen
status=0
for preset in $PRESETS; do
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  if [ "$preset" = "asan" ]; then
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  fi
  set +e
  ctest --test-dir "build/$preset" --output-on-failure -j "$(nproc)"
  result=$?
  set -e
  [ $result -eq 0 ] || status=$result
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
done
exit $status
