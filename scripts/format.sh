#!/usr/bin/env bash
# Lays out every C++ file of the tree by .clang-format, or with --check lists the files that do not
# follow it and fails. The formatter's version is pinned: another version lays some lines out
# differently, and the check would then fail on code nobody changed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
formatter="${CLANG_FORMAT:-clang-format-14}"
if ! command -v "$formatter" >/dev/null; then
  echo "format.sh: $formatter is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

cd "$here"
mapfile -t files < <(find engine app cli tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "${1:-}" = "--check" ]; then
  # One run over every file; each line it would change is reported as "file:line:col: error: ...".
  if ! report="$("$formatter" --dry-run -Werror "${files[@]}" 2>&1)"; then
    printf 'Not laid out by .clang-format (run scripts/format.sh):\n' >&2
    printf '%s\n' "$report" | grep -o '^[^:]*\.\(cpp\|h\):' | sort -u | sed 's/:$//; s/^/  /' >&2
    exit 1
  fi
  echo "${#files[@]} files follow .clang-format"
else
  "$formatter" -i "${files[@]}"
fi
