#!/usr/bin/env bash
# Runs a Windows program under Wine (wine64) with the Windows build's
# libraries: CTest's emulator for the cross build (the toolchain file sets
# it), and a plain way to run one by hand:
#   scripts/windows/wine-run.sh [--sysroot=DIR] build/windows/vellumark-convert.exe --version
#
# - a private Wine prefix under the cache ($VM_WINEPREFIX, default
#   ~/.cache/vellumark-windows/wine), prepared once with wineboot;
# - the DLLs found through WINEPATH: the sysroot's bin/ ($VM_WINDOWS_SYSROOT),
#   the MinGW runtime (libstdc++, libgcc, winpthread);
# - Wine hands no QT_* variable to a Windows program, but WINEQT_* reach it
#   as QT_*: every QT_* variable of the caller is passed on that way;
# - Qt Test writes to OutputDebugString when the program has no console:
#   QT_FORCE_STDERR_LOGGING=1 keeps its output on standard error;
# - the offscreen platform reads its fonts from one folder (QT_QPA_FONTDIR):
#   a folder of links to Debian's DejaVu and IPA fonts under the cache.
# No display is needed for the offscreen platform; with DISPLAY set, the
# window platform draws on it (Xvfb).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CACHE="${VM_WINDOWS_CACHE:-$HOME/.cache/vellumark-windows}"
export WINEPREFIX="${VM_WINEPREFIX:-$CACHE/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko download prompt when the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64

if command -v wine64 >/dev/null; then
  WINE=wine64
elif [ -x /usr/lib/wine/wine64 ]; then
  WINE=/usr/lib/wine/wine64
  export WINELOADER=/usr/lib/wine/wine64
else
  echo "wine64 is missing (Debian package wine64)" >&2
  exit 127
fi

case "${1:-}" in
  --sysroot=*) VM_WINDOWS_SYSROOT="${1#--sysroot=}"; shift ;;
esac
if [ -z "${VM_WINDOWS_SYSROOT:-}" ]; then
  VM_WINDOWS_SYSROOT="$("$HERE/build-sysroot.sh" --print-path)" || {
    echo "no Windows sysroot: run scripts/windows/build-sysroot.sh" >&2; exit 127; }
fi

# The prefix, made once; concurrent first runs wait for the one that makes it.
if [ ! -f "$WINEPREFIX/.vellumark-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.vellumark-ready" ]; then
      "$WINE" wineboot -i >/dev/null 2>&1 || true
      "${WINESERVER:-wineserver}" -w 2>/dev/null || /usr/lib/wine/wineserver64 -w 2>/dev/null || true
      touch "$WINEPREFIX/.vellumark-ready"
    fi
  ) 9>"$(dirname "$WINEPREFIX")/.wineprefix.lock"
fi

# Fonts for the offscreen platform.
FONTS="$CACHE/fonts"
if [ ! -d "$FONTS" ]; then
  mkdir -p "$FONTS.tmp.$$"
  for f in /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/opentype/ipafont-gothic/*.ttf \
           /usr/share/fonts/truetype/fonts-japanese-gothic.ttf; do
    [ -e "$f" ] && ln -sf "$(readlink -f "$f")" "$FONTS.tmp.$$/"
  done
  mv -T "$FONTS.tmp.$$" "$FONTS" 2>/dev/null || rm -rf "$FONTS.tmp.$$"
fi

# VM_WINE_INSTALLED=1: an installed program, which must do with what was
# installed beside it (nothing on the search path).
if [ "${VM_WINE_INSTALLED:-}" != 1 ]; then
  runtime="$(dirname "$("${VM_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}" -print-libgcc-file-name)")"
  winpath="Z:${VM_WINDOWS_SYSROOT}/bin;Z:${runtime};Z:/usr/x86_64-w64-mingw32/lib"
  export WINEPATH="${winpath//\//\\}${WINEPATH:+;$WINEPATH}"
else
  unset WINEPATH
fi

: "${QT_FORCE_STDERR_LOGGING:=1}"
: "${QT_QPA_FONTDIR:=Z:$FONTS}"
export QT_FORCE_STDERR_LOGGING QT_QPA_FONTDIR
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)

exec "$WINE" "$@"
