#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" --strict
# The "release" test preset: two at a time, the window offscreen, the output of a failure shown.
cd "$here"
ctest --preset release "$@"
