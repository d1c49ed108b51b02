#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program.
# With arguments, runs the command-line merger instead:  ./run.sh a.pdf b.pdf -o merged.pdf
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" >&2
if [ $# -gt 0 ]; then
  exec "$here/build/cli/tovel-merge" "$@"
fi
exec "$here/build/app/gui/tovel-pdf-merger"
