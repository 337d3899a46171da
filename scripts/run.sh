#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

# Without a display there is nothing to show the window on: say so before
# anything is installed or built.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set); run it under a virtual one: xvfb-run -a ./scripts/run.sh"
  exit 2
fi

./scripts/install-deps.sh

cmake --preset release
cmake --build --preset release -j "$(nproc)"

exec ./build/release/vellumark "$@"
