#!/usr/bin/env bash
# The Windows build, tested on Linux: installs what is missing, builds the
# Windows libraries from Debian's source packages when they are not cached
# (scripts/windows/build-sysroot.sh, ~/.cache/vellumark-windows), cross-builds
# both programs and every test with MinGW-w64 into build/windows, and runs the
# whole suite under Wine through CTest (scripts/windows/wine-run.sh is its
# emulator). Ends with CTest's summary; the exit status is non-zero when a
# build step or a test failed.
#   VM_WINDOWS_JOBS  build and test jobs (default: the cores, at most 4)
#   VM_WINDOWS_BUILD the build folder (default: build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --windows

JOBS="${VM_WINDOWS_JOBS:-$(nproc)}"
[ "$JOBS" -le 4 ] || JOBS=4
export VM_WINDOWS_JOBS=$JOBS
BUILD="${VM_WINDOWS_BUILD:-build/windows}"

step() { echo "== $1 ($(date -u +%T))"; }

start=$(date +%s)
step "sysroot"
SYSROOT="$(scripts/windows/build-sysroot.sh | tail -1)"
export VM_WINDOWS_SYSROOT="$SYSROOT"
after_sysroot=$(date +%s)

step "configure and build ($BUILD, $JOBS jobs)"
# A build folder made against another sysroot starts again: its cache holds
# the other one's paths.
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -qx "VM_WINDOWS_SYSROOT:PATH=$SYSROOT" "$BUILD/CMakeCache.txt"; then
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/windows/mingw-w64-x86_64.cmake" \
  -DVM_WINDOWS_SYSROOT="$SYSROOT"
cmake --build "$BUILD" -j "$JOBS"
after_build=$(date +%s)

echo "times: sysroot $((after_sysroot - start)) s, build $((after_build - after_sysroot)) s"
step "tests under Wine"
export QT_QPA_PLATFORM=offscreen
# A private Wine prefix, made before the tests start in parallel.
scripts/windows/wine-run.sh --sysroot="$SYSROOT" cmd /c exit 0 >/dev/null 2>&1 || true
set +e
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600
status=$?
set -e
# The Wine server of the private prefix ends with the tests.
WINEPREFIX="${VM_WINEPREFIX:-${VM_WINDOWS_CACHE:-$HOME/.cache/vellumark-windows}/wine}" \
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
exit $status
