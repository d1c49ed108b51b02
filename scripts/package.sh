#!/usr/bin/env bash
# Builds the Debian package of both programs and checks it with lintian.
# The "package" preset builds in ./build-package: installed under /usr, with Debian's hardening
# flags, only the programs (no tests or benchmarks). The package lands there as
# tovel-pdf-merger_<version>_<arch>.deb, and its path is printed last.
# lintian's errors fail the script; its warnings and notes are shown.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
cd "$here"
if [ ! -f build-package/build.ninja ]; then
  cmake --preset package >&2
fi
cmake --build --preset package -j "$(nproc)" >&2
rm -f build-package/tovel-pdf-merger_*.deb
cpack --preset package >&2
deb="$(ls build-package/tovel-pdf-merger_*.deb)"
lintian --display-info --fail-on error "$deb" >&2
echo "$here/$deb"
