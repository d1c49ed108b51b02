#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" --strict
cd "$here/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 "$@"
