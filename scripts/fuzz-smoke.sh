#!/usr/bin/env bash
# Short fuzz smoke over every fuzz/*_fuzz.cpp target: builds them with clang
# (libFuzzer, address and undefined-behaviour sanitizers; the "fuzz" preset) in build-fuzz and
# runs each for N seconds (default 20) over its corpus in fuzz/corpus/<target>.
# New inputs go to a scratch corpus; crashes are left in build-fuzz/artifacts.
# Usage: scripts/fuzz-smoke.sh [seconds] [target-name-filter]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-20}"
filter="${2:-}"
build="$here/build-fuzz"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" --preset fuzz >/dev/null
fi

targets=()
for src in "$here"/fuzz/*_fuzz.cpp; do
  name="$(basename "$src" .cpp)"
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then continue; fi
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets"; exit 0; fi

lock=(flock /tmp/tovel-build.lock)
"${lock[@]}" cmake --build "$build" --target "${targets[@]}" -j2

# fontconfig's process-long configuration is not a leak of ours.
export LSAN_OPTIONS="suppressions=$here/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

status=0
mkdir -p "$build/artifacts"
for name in "${targets[@]}"; do
  corpus="$here/fuzz/corpus/$name"
  scratch="$build/corpus-scratch/$name"
  mkdir -p "$scratch" "$corpus"
  echo "== $name: ${secs}s"
  if ! nice -n 10 "$build/fuzz/$name" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 "$scratch" "$corpus" \
      2> "$build/artifacts/$name.log"; then
    echo "!! $name failed; see $build/artifacts/$name.log"
    status=1
  fi
  grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build/artifacts/$name.log" | tail -2 || true
done
exit $status
