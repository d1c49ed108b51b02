#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, testing, benchmarking and the test
# oracles need. Only what is missing is installed; the package lists are refreshed only then.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format-14
  zlib1g-dev libssl-dev libpugixml-dev libcli11-dev libxxhash-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libfontconfig-dev libharfbuzz-dev
  qtkeychain-qt6-dev
  libjpeg-dev libpng-dev libgif-dev libtiff-dev libwmf-dev inkscape
  qt6-base-dev libpoppler-qt6-dev xvfb xauth
  # fonts the drawing tests resolve: Latin/Cyrillic/Greek, metric clones, a CJK collection
  fonts-dejavu-core fonts-liberation2 fonts-urw-base35 fonts-wqy-microhei
  # oracles and peers for tests and benchmarks
  qpdf poppler-utils mupdf-tools ghostscript python3 time
  # image fixtures of the image tests (JPEG, PNG, GIF, TIFF, BMP)
  imagemagick
  # the Debian package (CPack's DEB generator finds dependencies with dpkg-shlibdeps) and the checks
  # of what it installs: lintian, the AppStream and desktop entry validators, manual pages, completion
  dpkg-dev lintian appstream desktop-file-utils man-db bash-completion
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
