#!/usr/bin/env bash
# The Windows packages, made on Linux from the MinGW-w64 build:
#   Vellumark-<version>-win64-setup.exe   an NSIS installer (Debian's makensis)
#   Vellumark-<version>-win64-portable.zip the same files to unpack anywhere
# Installs what is missing, builds the sysroot when it is not cached and the
# release build in build/windows-package (VM_WINDOWS_BUILD), installs it into
# a staging folder (the programs, our libraries, the MinGW runtime, Qt's
# libraries and its windows, offscreen, picture-format, style and TLS
# plugins, our and Qt's Japanese texts), then makes both packages in the
# source folder and checks them under Wine: the installer installs silently
# (/S /D=...), the installed converter answers --version and converts a
# book, the installed window program starts, and the uninstaller removes it.
# VM_WINDOWS_NO_CHECK=1 leaves the check out.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE="$PWD"

./scripts/install-deps.sh --windows

JOBS="${VM_WINDOWS_JOBS:-$(nproc)}"
[ "$JOBS" -le 4 ] || JOBS=4
export VM_WINDOWS_JOBS=$JOBS
BUILD="${VM_WINDOWS_BUILD:-build/windows-package}"
SYSROOT="$(scripts/windows/build-sysroot.sh | tail -1)"
export VM_WINDOWS_SYSROOT="$SYSROOT"

# A build folder made against another sysroot starts again: its cache holds
# the other one's paths.
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -qx "VM_WINDOWS_SYSROOT:PATH=$SYSROOT" "$BUILD/CMakeCache.txt"; then
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/windows/mingw-w64-x86_64.cmake" \
  -DVM_WINDOWS_SYSROOT="$SYSROOT"
cmake --build "$BUILD" -j "$JOBS"

PRODUCT="$PWD/$BUILD/packaging/windows/product.nsh"
VERSION=$(sed -nE 's/^!define VERSION "(.*)"$/\1/p' "$PRODUCT")
STAGE="$BUILD/stage/Vellumark"
rm -rf "$BUILD/stage"
cmake --install "$BUILD" --prefix "$STAGE" --strip >/dev/null
for f in bin/vellumark.exe bin/vellumark-convert.exe bin/Qt6Core.dll bin/libstdc++-6.dll \
         bin/platforms/qwindows.dll bin/platforms/qoffscreen.dll bin/translations/qtbase_ja.qm \
         bin/translator/language_ja.qm; do
  [ -f "$STAGE/$f" ] || { echo "the installed tree lacks $f" >&2; exit 1; }
done

SETUP="$SOURCE/Vellumark-$VERSION-win64-setup.exe"
ZIP="$SOURCE/Vellumark-$VERSION-win64-portable.zip"
makensis -V2 -DPRODUCT="$PRODUCT" -DSTAGE="$PWD/$STAGE" -DOUTFILE="$SETUP" packaging/windows/vellumark.nsi
rm -f "$ZIP"
(cd "$BUILD/stage" && zip -q -r -9 "$ZIP" Vellumark)
echo "made $(basename "$SETUP") ($(du -h "$SETUP" | cut -f1)) and $(basename "$ZIP") ($(du -h "$ZIP" | cut -f1))"

[ "${VM_WINDOWS_NO_CHECK:-}" = 1 ] && exit 0

# The check, in a Wine prefix of its own (the suite's stays as it was).
CHECK="$BUILD/check"
rm -rf "$CHECK"
mkdir -p "$CHECK"
export VM_WINEPREFIX="$PWD/$CHECK/wine"
RUN="scripts/windows/wine-run.sh --sysroot=$SYSROOT"
# No blank in it: Wine quotes an argument with one, and NSIS takes /D= unquoted only.
DEST='C:\VellumarkCheck'
$RUN "$SETUP" /S /CurrentUser "/D=$DEST" || {
  echo "the installer failed" >&2; exit 1; }
INSTALLED="$VM_WINEPREFIX/drive_c/VellumarkCheck"
[ -f "$INSTALLED/bin/vellumark-convert.exe" ] || { echo "the installer wrote no programs into $DEST" >&2; exit 1; }
[ -f "$INSTALLED/uninstall.exe" ] || { echo "the installer wrote no uninstaller" >&2; exit 1; }

# The installed programs run with what was installed only: no sysroot, no
# MinGW runtime on the search path.
export VM_WINE_INSTALLED=1
out=$($RUN "$INSTALLED/bin/vellumark-convert.exe" --version)
echo "installed converter: $out"
echo "$out" | grep -q "$VERSION" || { echo "the installed converter does not give its version" >&2; exit 1; }
BOOK=fuzz/corpus/convert/jpeg-book.epub
cp "$BOOK" "$CHECK/book.epub"
$RUN "$INSTALLED/bin/vellumark-convert.exe" "$CHECK/book.epub" "$CHECK/book.pdf" >/dev/null
head -c 5 "$CHECK/book.pdf" | grep -q '%PDF-' || { echo "the installed converter wrote no PDF" >&2; exit 1; }
echo "installed converter: converted $(basename "$BOOK")"
# The window program (offscreen) starts and stays up until it is stopped.
QT_QPA_PLATFORM=offscreen timeout 20 $RUN "$INSTALLED/bin/vellumark.exe" >/dev/null 2>&1 && rc=0 || rc=$?
[ $rc -eq 124 ] || { echo "the installed window program ended by itself (status $rc)" >&2; exit 1; }
echo "installed window program: started"
$RUN "$INSTALLED/uninstall.exe" /S /CurrentUser || true
# The uninstaller copies itself away and runs from there: wait for it.
for _ in $(seq 30); do [ -e "$INSTALLED/bin" ] || break; sleep 1; done
[ ! -e "$INSTALLED/bin" ] || { echo "the uninstaller left $DEST\\bin" >&2; exit 1; }
echo "uninstalled"
WINEPREFIX="$VM_WINEPREFIX" /usr/lib/wine/wineserver64 -k 2>/dev/null || true
echo "checked: silent install, installed programs run, uninstall"
