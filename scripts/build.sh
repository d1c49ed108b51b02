#!/usr/bin/env bash
# Configures (once, by the "release" preset of CMakePresets.json) and builds the project in ./build
# with Ninja.
# --strict turns every compiler warning into an error (the test script builds so; the tree builds
# without a warning). The setting stays in the build folder until it is configured otherwise.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TOVEL_BUILD_DIR:-$here/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" --preset release -B "$build"
fi
if [ "${1:-}" = "--strict" ]; then
  cmake -S "$here" -B "$build" -DTOVEL_WARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
