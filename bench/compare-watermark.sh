#!/usr/bin/env bash
# Stamping a watermark on every page of a merge: the whole tovel-merge job (merge, reload, stamp,
# save) next to qpdf merging the same files and stamping them with --overlay of a one-page PDF
# that holds the same stamp (the nearest peer: pdfunite and mutool do not stamp).
#
#   bench/compare-watermark.sh [--runs N] [--pages N] [--build DIR]
#
# Workload: 4 files of N pages (default 2,500). Stamps: a rotated half-transparent text, and a
# 400 x 200 picture. The table gives the median wall time, the peak resident memory and the
# output size of each; qpdf's time includes its merge.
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
for tool in qpdf convert /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/tovel-watermark.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/tests/fixtures/make_pdf.py" --pages "$pages" -o in1.pdf
for i in 2 3 4; do cp in1.pdf "in$i.pdf"; done
convert -size 400x200 xc:red -fill white -draw "circle 200,100 200,20" mark.png
qpdf --empty --pages in1.pdf 1 -- one.pdf
text=(--watermark-text CONFIDENTIAL --font "DejaVu Sans" --font-size 48 --opacity 50 --rotation 45
      --offset-left 1 --offset-top 6)
image=(--watermark-image mark.png --opacity 50 --offset-left 1 --offset-top 1)
"$merge" one.pdf -o stamp-text.pdf "${text[@]}" >/dev/null 2>&1
"$merge" one.pdf -o stamp-image.pdf "${image[@]}" >/dev/null 2>&1

# median of the runs: "seconds kilobytes"
measure() {
  local out="$1"; shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o t.txt "$@" >/dev/null 2>&1
    cat t.txt
  done | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) {print $1, $2}'
}
printf '%-8s %-10s %10s %10s %12s\n' stamp tool seconds "peak MB" "output MB"
for kind in text image; do
  if [ "$kind" = text ]; then args=("${text[@]}"); else args=("${image[@]}"); fi
  read -r s k < <(measure ours.pdf "$merge" in1.pdf in2.pdf in3.pdf in4.pdf -o ours.pdf "${args[@]}")
  printf '%-8s %-10s %10s %10.1f %12.2f\n' "$kind" tovel "$s" "$(awk -v k="$k" 'BEGIN {print k / 1024}')" "$(stat -c %s ours.pdf | awk '{print $1 / 1048576}')"
  read -r s k < <(measure theirs.pdf sh -c "qpdf --empty --pages in1.pdf in2.pdf in3.pdf in4.pdf -- merged.pdf && qpdf merged.pdf --overlay stamp-$kind.pdf --repeat=1 -- theirs.pdf")
  printf '%-8s %-10s %10s %10.1f %12.2f\n' "$kind" qpdf "$s" "$(awk -v k="$k" 'BEGIN {print k / 1024}')" "$(stat -c %s theirs.pdf | awk '{print $1 / 1048576}')"
done
printf 'inputs: %.2f MB in all\n' "$(stat -c %s in1.pdf | awk '{print 4 * $1 / 1048576}')"
