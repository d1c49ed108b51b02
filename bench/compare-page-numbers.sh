#!/usr/bin/env bash
# Page numbers on every page of a merge next to the text watermark: the whole tovel-merge job
# on the same inputs, plain, with a watermark, with a page-number footer, and with a header and
# footer of several placeholders (a different line on every page).
#
#   bench/compare-page-numbers.sh [--runs N] [--pages N] [--build DIR]
#
# Workload: 4 files of N pages (default 2,500). The table gives the median wall time, the peak
# resident memory and the output size of each.
set -euo pipefail
runs=3
pages=2500
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --pages) pages="$2"; shift ;;
    --build) build="$2"; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
here="$(cd "$(dirname "$0")/.." && pwd)"
merge="$here/$build/cli/tovel-merge"
[ -x "$merge" ] || { echo "build tovel-merge first" >&2; exit 2; }
for tool in /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/tovel-page-numbers.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/tests/fixtures/make_pdf.py" --pages "$pages" -o in1.pdf
for i in 2 3 4; do cp in1.pdf "in$i.pdf"; done

# median of the runs: "seconds kilobytes"
measure() {
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o t.txt "$@" >/dev/null 2>&1
    cat t.txt
  done | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) {print $1, $2}'
}
printf '%-14s %10s %10s %12s\n' job seconds "peak MB" "output MB"
for kind in plain watermark footer header+footer; do
  case "$kind" in
    plain) args=() ;;
    watermark) args=(--watermark-text CONFIDENTIAL --font "DejaVu Sans" --font-size 48 --opacity 50 --rotation 45
                     --offset-left 1 --offset-top 6) ;;
    footer) args=(--footer "Page {page} of {pages}") ;;
    header+footer) args=(--header "{file} {filepage}/{filepages}" --footer "ACME-{page:6}" --footer-align right) ;;
  esac
  read -r s k < <(measure "$merge" -q in1.pdf in2.pdf in3.pdf in4.pdf -o out.pdf "${args[@]}")
  printf '%-14s %10s %10.1f %12.2f\n' "$kind" "$s" "$(awk -v k="$k" 'BEGIN {print k / 1024}')" \
    "$(stat -c %s out.pdf | awk '{print $1 / 1048576}')"
done
printf 'inputs: %.2f MB in all\n' "$(stat -c %s in1.pdf | awk '{print 4 * $1 / 1048576}')"
