#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building, running and testing need.
# Only missing packages are installed; apt-get update runs only when needed.
#   scripts/install-deps.sh            what the Linux build and its tests need
#   scripts/install-deps.sh --windows  also what the Windows build needs
#                                      (scripts/test-windows.sh, package-windows.sh)
set -euo pipefail

PACKAGES=(
  build-essential
  cmake
  ninja-build
  pkg-config
  qt6-base-dev
  qt6-base-dev-tools
  qt6-tools-dev
  qt6-tools-dev-tools
  qt6-l10n-tools
  qt6-image-formats-plugins
  libgl-dev
  libxkbcommon-dev
  libzip-dev
  libxml2-dev
  libqpdf-dev
  libturbojpeg0-dev
  libjpeg62-turbo-dev
  libspdlog-dev
  libfmt-dev
  zlib1g-dev
  libdeflate-dev
  libopenjp2-7-dev
  libwebp-dev
  libarchive-dev
  qpdf
  xvfb
  xauth
  fonts-dejavu-core
  fonts-ipafont-gothic
  qt6-translations-l10n
  desktop-file-utils
  appstream
  dbus
  help2man
  man-db
  dpkg-dev
  file
  lintian
  python3
  g++-mingw-w64-x86-64
  binutils-mingw-w64-x86-64
)

# The Windows build: MinGW-w64 (posix threads), what builds its libraries
# from Debian's source packages (scripts/windows/build-sysroot.sh), Wine to
# run its programs and tests, NSIS for the installer, and what drives the
# window on a virtual display.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev
  dpkg-dev
  nasm
  make
  perl
  wine64
  nsis
  zip
  xvfb
  openbox
  xdotool
  imagemagick
)
if [ "${1:-}" = "--windows" ]; then
  PACKAGES+=("${WINDOWS_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
