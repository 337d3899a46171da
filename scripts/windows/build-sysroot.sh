#!/usr/bin/env bash
# Builds the libraries of the Windows build (x86_64-w64-mingw32, posix
# threads) from Debian's source packages into a sysroot, cached between runs:
#   ~/.cache/vellumark-windows/<key>/         the sysroot (bin/ lib/ include/ plugins/ translations/)
#   ~/.cache/vellumark-windows/<key>/READY    written when it is whole
#   ~/.cache/vellumark-windows/<key>/times.txt the seconds that each library took
# The key is made of the source packages' versions and of the recipe (the
# build steps below "The recipe:", the toolchain file's compilers): a new
# version or a changed recipe builds a new sysroot beside the old one
# (remove old ones by hand).
#
#   scripts/windows/build-sysroot.sh               builds it when absent, prints its path
#   scripts/windows/build-sysroot.sh --print-path  prints the path only (exit 1: not built yet)
#
# VM_WINDOWS_CACHE moves the cache; VM_WINDOWS_JOBS sets the build jobs
# (default: the cores, at most 4: the machine is shared). Needs the deb-src lines of the machine's
# archive (added when missing), the MinGW-w64 compilers and Debian's host Qt 6.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
CACHE="${VM_WINDOWS_CACHE:-$HOME/.cache/vellumark-windows}"
TOOLCHAIN="$HERE/mingw-w64-x86_64.cmake"
JOBS="${VM_WINDOWS_JOBS:-$(nproc)}"
[ "$JOBS" -le 4 ] || JOBS=4
TRIPLE=x86_64-w64-mingw32

# Source package -> the folder name prefix of its unpacked tree.
PACKAGES=(zlib libdeflate libjpeg-turbo fmtlib spdlog libzip libxml2 qpdf xz-utils
          libarchive libwebp openjpeg2 tiff qt6-base qt6-imageformats qt6-translations)

log() { echo "== $*" >&2; }

ensure_deb_src() {
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    log "adding deb-src entries for the machine's archive"
    local sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      grep -q '^Types: *deb$' "$f" || continue
      # Debian's archive only: other repositories may have no sources.
      grep -qE '^URIs:.*/debian(-security)?/?$' "$f" || continue
      sed 's/^Types: *deb$/Types: deb-src/' "$f" | $sudo tee "/etc/apt/sources.list.d/vellumark-src-$(basename "$f")" >/dev/null
    done
    if [ -f /etc/apt/sources.list ]; then
      grep -E '^deb [^ ]*/debian(-security)?/? ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $sudo tee /etc/apt/sources.list.d/vellumark-src.list >/dev/null || true
    fi
    $sudo apt-get update -q >&2
  fi
}

# "package version" lines of the source packages that apt-get source takes.
source_versions() {
  local p
  for p in "${PACKAGES[@]}"; do
    # apt-get source picks the highest version among the archive's suites.
    local v
    v=$(apt-get source --print-uris -qq "$p" 2>/dev/null | sed -nE "s/^'[^']*' ${p}_([^ ]*)\.dsc .*/\1/p" | head -1)
    [ -n "$v" ] || { echo "no source package $p (is deb-src set up? apt-get update?)" >&2; return 1; }
    echo "$p $v"
  done
}

# The recipe is this script from "The recipe" on, without its comments,
# and the toolchain file's compilers.
recipe() {
  sed -n '/^# The recipe:/,$p' "$0" | grep -v '^ *#'
  grep -E '^set\(CMAKE_(SYSTEM_NAME|SYSTEM_PROCESSOR|C_COMPILER|CXX_COMPILER|RC_COMPILER|AR|RANLIB) ' "$TOOLCHAIN"
}

compute_key() {
  { source_versions; recipe; } | sha256sum | cut -c1-16
}

if [ "${1:-}" = "--print-path" ]; then
  key=$(compute_key)
  echo "$CACHE/$key"
  [ -f "$CACHE/$key/READY" ]
  exit $?
fi

ensure_deb_src
key=$(compute_key)
PREFIX="$CACHE/$key"
if [ -f "$PREFIX/READY" ]; then
  echo "$PREFIX"
  exit 0
fi

for tool in $TRIPLE-gcc-posix $TRIPLE-g++-posix cmake ninja make dpkg-source nasm /usr/lib/qt6/libexec/moc /usr/lib/qt6/bin/lrelease; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/test-windows.sh installs what is needed)" >&2; exit 1; }
done

# One build at a time in the cache: a second one waits, then finds the
# sysroot READY or goes on where the first stopped.
mkdir -p "$CACHE"
exec 8>"$CACHE/.build.lock"
if ! flock -n 8; then
  log "another build of the Windows libraries runs in $CACHE: waiting for it"
  flock 8
fi
if [ -f "$PREFIX/READY" ]; then
  echo "$PREFIX"
  exit 0
fi

# The recipe: -----------------------------------------------------------------
SOURCES="$CACHE/sources"
# The libraries are built into work/prefix, each step once (a stamp holds
# the hash of its recipe, so that an interrupted or failed build goes on
# where it stopped), and the whole is moved to its place at the end.
WORK="$CACHE/work"
FINAL="$PREFIX"
PREFIX="$WORK/prefix"
mkdir -p "$SOURCES" "$WORK" "$PREFIX"/{bin,lib/pkgconfig,include}
cd "$WORK"
TIMES="$WORK/times.txt"
touch "$TIMES"
versions="$(source_versions)"
if [ -f "$WORK/versions.txt" ] && [ "$(cat "$WORK/versions.txt")" != "$versions" ]; then
  log "new source versions: building again from the start"
  rm -rf "$PREFIX" "$WORK"/stamp-* "$TIMES"
  mkdir -p "$PREFIX"/{bin,lib/pkgconfig,include}
  touch "$TIMES"
fi
echo "$versions" > "$WORK/versions.txt"

log "sources into $SOURCES"
(cd "$SOURCES" && apt-get source --download-only -qq "${PACKAGES[@]}" >/dev/null)

# The unpacked tree of package $1 (Debian's patches applied).
unpack() {
  local p=$1 v dsc dir
  v=$(echo "$versions" | awk -v p="$p" '$1 == p { print $2 }')
  dsc="$SOURCES/${p}_${v}.dsc"
  dir="$WORK/src/$p"
  rm -rf "$dir"
  mkdir -p "$WORK/src"
  dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  echo "$dir"
}

CMAKE_COMMON=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVM_WINDOWS_SYSROOT="$PREFIX"
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_CROSSCOMPILING_EMULATOR=)

cmake_build() { # cmake_build SRC BUILD [cmake args...]
  local src=$1 build=$2; shift 2
  cmake -S "$src" -B "$build" "${CMAKE_COMMON[@]}" "$@" >"$build.configure.log" 2>&1 ||
    { tail -40 "$build.configure.log" >&2; return 1; }
  cmake --build "$build" -j "$JOBS" >"$build.build.log" 2>&1 || { tail -60 "$build.build.log" >&2; return 1; }
  cmake --install "$build" >"$build.install.log" 2>&1 || { tail -20 "$build.install.log" >&2; return 1; }
}

STEP=""
failed() {
  echo "failed: $STEP (logs in $WORK; run again to go on from there); the newest log ends:" >&2
  local last; last=$(ls -t "$WORK"/*.log 2>/dev/null | head -1)
  [ -z "$last" ] || tail -30 "$last" >&2
}
trap failed ERR

timed() { # timed NAME FUNCTION
  local name=$1 start end stamp hash
  STEP=$name
  hash=$({ declare -f "$2" cmake_build unpack; echo "${CMAKE_COMMON[*]}"; } | sha256sum | cut -c1-16)
  stamp="$WORK/stamp-$name"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$hash" ]; then
    log "$name: built before"
    return 0
  fi
  log "$name"
  start=$(date +%s)
  "$2"
  end=$(date +%s)
  sed -i "/^$name /d" "$TIMES"
  echo "$name $((end - start))" >> "$TIMES"
  echo "$hash" > "$stamp"
  log "$name: $((end - start)) s"
}

pc_file() { # pc_file NAME DESCRIPTION VERSION LIBS [REQUIRES]
  cat > "$PREFIX/lib/pkgconfig/$1.pc" <<EOF
prefix=$PREFIX
exec_prefix=\${prefix}
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $2
Version: $3
Requires: ${5:-}
Libs: -L\${libdir} $4
Cflags: -I\${includedir}
EOF
}

build_zlib() {
  local s; s=$(unpack zlib)
  # Debian's tarball lacks win32/, whose resource script (the version
  # information) the CMake build compiles for MinGW: a short one stands in.
  mkdir -p "$s/win32"
  cat > "$s/win32/zlib1.rc" <<'EOF'
#include <winver.h>
VS_VERSION_INFO VERSIONINFO
FILEVERSION 1,2,13,0
PRODUCTVERSION 1,2,13,0
FILEOS VOS__WINDOWS32
FILETYPE VFT_DLL
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904E4"
    BEGIN
      VALUE "FileDescription", "zlib data compression library\0"
      VALUE "FileVersion", "1.2.13\0"
      VALUE "OriginalFilename", "zlib1.dll\0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0409, 1252
  END
END
EOF
  cmake_build "$s" "$WORK/b-zlib" -DINSTALL_PKGCONFIG_DIR="$PREFIX/lib/pkgconfig"
  # zlib.pc and the find modules name the library z.
  cp "$PREFIX/lib/libzlib.dll.a" "$PREFIX/lib/libz.dll.a"
  rm -f "$PREFIX/lib/libzlibstatic.a"
}

build_libdeflate() {
  local s; s=$(unpack libdeflate)
  make -C "$s" -j "$JOBS" CC=$TRIPLE-gcc-posix AR=$TRIPLE-ar libdeflate.dll >"$WORK/libdeflate.log" 2>&1
  cp "$s/libdeflate.dll" "$PREFIX/bin/"
  cp "$s/libdeflate.lib" "$PREFIX/lib/libdeflate.dll.a"
  cp "$s/libdeflate.h" "$PREFIX/include/"
  pc_file libdeflate "Fast implementation of DEFLATE, zlib, and gzip" 1.14 -ldeflate
}

build_jpeg() {
  local s; s=$(unpack libjpeg-turbo)
  cmake_build "$s" "$WORK/b-jpeg" -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DWITH_JPEG8=OFF \
    -DREQUIRE_SIMD=ON -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DCMAKE_INSTALL_BINDIR="$PREFIX/bin" \
    -DCMAKE_INSTALL_INCLUDEDIR="$PREFIX/include"
}

build_fmt() {
  local s; s=$(unpack fmtlib)
  cmake_build "$s" "$WORK/b-fmt" -DFMT_DOC=OFF -DFMT_TEST=OFF
}

build_spdlog() {
  local s; s=$(unpack spdlog)
  cmake_build "$s" "$WORK/b-spdlog" -DSPDLOG_BUILD_SHARED=ON -DSPDLOG_FMT_EXTERNAL=ON \
    -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF
}

build_libzip() {
  local s; s=$(unpack libzip)
  cmake_build "$s" "$WORK/b-libzip" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_libxml2() {
  local s; s=$(unpack libxml2)
  cmake_build "$s" "$WORK/b-libxml2" -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_PYTHON=OFF \
    -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_ZLIB=ON
}

build_qpdf() {
  local s; s=$(unpack qpdf)
  # Windows' libraries are lower-case on a case-sensitive file system.
  sed -i 's/\bAdvapi32\b/advapi32/' "$s/CMakeLists.txt"
  # qpdf copies the MinGW runtime beside its programs with a script that
  # looks for it in the wrong places; the deploy step copies it for us.
  sed -i 's/^if(MINGW)$/if(FALSE)/' "$s/qpdf/CMakeLists.txt"
  cmake_build "$s" "$WORK/b-qpdf" -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
    -DBUILD_STATIC_LIBS=OFF -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF -DINSTALL_CMAKE_PACKAGE=ON
}

build_xz() {
  local s; s=$(unpack xz-utils)
  mkdir -p "$WORK/b-xz"
  (cd "$WORK/b-xz" && "$s/configure" --host=$TRIPLE CC=$TRIPLE-gcc-posix --prefix="$PREFIX" \
     --disable-static --enable-shared --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
     --disable-scripts --disable-doc --disable-nls --enable-threads=vista >"$WORK/xz.configure.log" 2>&1 &&
   make -j "$JOBS" >"$WORK/xz.build.log" 2>&1 && make install >"$WORK/xz.install.log" 2>&1) ||
    { tail -n 40 "$WORK"/xz.*.log >&2; return 1; }
}

build_libarchive() {
  local s; s=$(unpack libarchive)
  cmake_build "$s" "$WORK/b-libarchive" -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF \
    -DENABLE_LZMA=ON -DENABLE_ZLIB=ON -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
    -DENABLE_ICONV=OFF -DENABLE_CNG=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
    -DENABLE_TEST=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF
}

build_libwebp() {
  local s; s=$(unpack libwebp)
  cmake_build "$s" "$WORK/b-libwebp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=ON
}

build_openjpeg() {
  local s; s=$(unpack openjpeg2)
  cmake_build "$s" "$WORK/b-openjpeg" -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF -DBUILD_STATIC_LIBS=OFF
}

build_tiff() {
  local s; s=$(unpack tiff)
  cmake_build "$s" "$WORK/b-tiff" -Djbig=OFF -Djpeg=ON -Dzlib=ON -Dlzma=ON -Dwebp=ON -Dzstd=OFF \
    -Dlibdeflate=OFF -Dlerc=OFF -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF
}

build_qtbase() {
  local s; s=$(unpack qt6-base)
  # Qt's own copies of zlib, libpng, libjpeg, PCRE2, FreeType and HarfBuzz;
  # no OpenGL, no tablet events (the tarball lacks 3rdparty/wintab), no D-Bus.
  cmake_build "$s" "$WORK/b-qtbase" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_freetype=ON
}

build_qtimageformats() {
  local s; s=$(unpack qt6-imageformats)
  # The picture formats that Debian's Qt reads through plugins (WebP, TIFF
  # and a few more), with the libraries built above.
  # libwebp's and libtiff's CMake packages bring Threads::Threads, which
  # Qt 6.4 then fails to make global from a subfolder: made global first.
  cat > "$WORK/threads-global.cmake" <<'EOF'
find_package(Threads REQUIRED)
set_property(TARGET Threads::Threads PROPERTY IMPORTED_GLOBAL TRUE)
EOF
  cmake_build "$s" "$WORK/b-qtimageformats" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_PROJECT_INCLUDE="$WORK/threads-global.cmake" \
    -DFEATURE_system_tiff=ON -DFEATURE_system_webp=ON -DFEATURE_jasper=OFF -DFEATURE_mng=OFF
}

build_qttranslations() {
  local s; s=$(unpack qt6-translations)
  # Qt's texts in Japanese, compiled by the host's lrelease (a .qm file is
  # the same on every system): qtbase_ja.qm is the catalogue the program loads.
  mkdir -p "$PREFIX/translations"
  local ts
  for ts in "$s"/translations/qtbase_ja.ts "$s"/translations/qt_ja.ts; do
    [ -f "$ts" ] || continue
    /usr/lib/qt6/bin/lrelease -silent "$ts" -qm "$PREFIX/translations/$(basename "${ts%.ts}").qm"
  done
  [ -f "$PREFIX/translations/qtbase_ja.qm" ]
}

timed zlib build_zlib
timed libdeflate build_libdeflate
timed libjpeg-turbo build_jpeg
timed fmt build_fmt
timed spdlog build_spdlog
timed libzip build_libzip
timed libxml2 build_libxml2
timed qpdf build_qpdf
timed xz build_xz
timed libarchive build_libarchive
timed libwebp build_libwebp
timed openjpeg build_openjpeg
timed tiff build_tiff
timed qtbase build_qtbase
timed qtimageformats build_qtimageformats
timed qttranslations build_qttranslations
awk '{ total += $2 } END { print "total " total }' "$TIMES" > "$WORK/total.txt"
echo "jobs $JOBS" >> "$WORK/total.txt"

# Into its place: the absolute paths in the text files (pkg-config files,
# CMake packages, scripts) follow; libtool's archives are of no use here.
find "$PREFIX" -name '*.la' -delete
rm -rf "$PREFIX/share/doc" "$PREFIX/share/man"
grep -rlI --null "$PREFIX" "$PREFIX" | xargs -0 -r sed -i "s|$PREFIX|$FINAL|g"
cat "$TIMES" "$WORK/total.txt" > "$PREFIX/times.txt"
cp "$WORK/versions.txt" "$PREFIX/"
rm -rf "$FINAL"
mv "$PREFIX" "$FINAL"
rm -rf "$WORK"
PREFIX="$FINAL"
echo "built $(date -u +%FT%TZ) from: $(tr '\n' ' ' < "$PREFIX/versions.txt")" > "$PREFIX/READY"
log "sysroot ready: $PREFIX ($(du -sh "$PREFIX" | cut -f1))"
echo "$PREFIX"
