#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exit status is ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

PRESET="${VM_PRESET:-debug}"
cmake --preset "$PRESET"
cmake --build --preset "$PRESET" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
set +e
ctest --test-dir "build/$PRESET" --output-on-failure -j "$(nproc)"
status=$?
exit $status
