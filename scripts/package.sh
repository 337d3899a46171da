#!/usr/bin/env bash
# Builds the release preset with Debian's hardening flags and makes the
# Debian package vellumark_<version>_<architecture>.deb in the top folder,
# then checks it with lintian: any error fails the script.
# Usage: scripts/package.sh [BUILD_FOLDER]   (default: build/package)
# Exit status: non-zero when the build, the packaging or lintian failed.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build="${1:-build/package}"

# The flags that Debian builds its own packages with (stack protector,
# _FORTIFY_SOURCE, read-only relocations, ...), on top of the preset's
# optimisation; all of them, immediate binding (bindnow) included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

cmake --preset release -B "$build" \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF \
  -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j "$(nproc)"

# CPack names the file itself; the name is read back from its output.
rm -f "$build"/vellumark_*.deb
(cd "$build" && cpack -G DEB)
shopt -s nullglob
debs=("$build"/vellumark_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "package.sh: expected one package in $build, found ${#debs[@]}" >&2
  exit 1
fi
deb="$(basename "${debs[0]}")"
mv -f "${debs[0]}" "./$deb"

echo "== lintian $deb"
# Errors fail the script; warnings are printed, and the README's packaging
# notes say why each one that is left stays.
lintian --fail-on error --display-info "./$deb"
echo "Made ./$deb"
