#!/usr/bin/env bash
# Side-by-side timing and output size of the merge step against qpdf, pdfunite and mutool on
# generated workloads.
#
#   bench/compare-peers.sh [--quick] [--runs N] [--build DIR] [--before DIR] [--keep] [--job] [--plain]
#
# Workloads (generated into a scratch folder, removed at the end unless --keep):
#   letters  100 letters sharing one letterhead picture and one embedded font program
#   small    200 files of 1-3 text pages
#   pages    4 files of 2,500 pages
#   images   8 files of ~20 MB, one incompressible image each
#   objstm   50 files of 40 pages whose dictionaries sit in object streams
# plus scaling rows of ours alone: 25, 100 and 400 small files; two files of 2,500, 5,000 and
# 10,000 pages in all.
# --quick shrinks every workload (for a smoke run). Runs alternate between the tools; the table
# gives the median wall time of each, the ratio ours / peer (below 1 means we are faster) and the
# peak resident memory, then the output sizes. Ours is the merge step alone, compacted as the job
# does by default ("merge_bench --merge-compact", which calls MergeFileList; --plain: "--merge",
# every object as stored); set TOVEL_MERGE to time another command taking "OUT IN..." instead.
# Under each workload a second line gives the peers' strongest lossless settings: mutool merge
# then "mutool clean -gggg -z" (both timed), and qpdf with generated object streams and
# compressed streams.
# --job times the whole merge job instead (the command line, tovel-merge -q -o OUT IN...: inputs
# checked, merged and the output flushed and put in place) and adds, per workload, the time of
# copying the same bytes with cat.
# TOVEL_WORKLOADS="letters small" limits the table to those workloads (the scaling rows stay).
# --before DIR also times the same step from another build folder (an older commit built apart),
# in the same alternation, and prints ours / before under each workload: a change's effect on speed
# measured in one run, on the same files.
set -euo pipefail

runs=3
quick=0
keep=0
job=0
plain=0
build="build"
before=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) runs="$2"; shift ;;
    --build) build="$2"; shift ;;
    --before) before="$2"; shift ;;
    --keep) keep=1 ;;
    --job) job=1 ;;
    --plain) plain=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$job" = 1 ] && [ -z "${TOVEL_MERGE:-}" ]; then
  [ -x "$here/$build/cli/tovel-merge" ] || { echo "build tovel-merge first" >&2; exit 2; }
  cli_job=1
fi
merge_mode="--merge-compact"
[ "$plain" = 1 ] && merge_mode="--merge"
ours="${TOVEL_MERGE:-$here/$build/bench/merge_bench $merge_mode}"
if [ -z "${TOVEL_MERGE:-}" ] && [ ! -x "$here/$build/bench/merge_bench" ]; then
  echo "build merge_bench first (cmake --build $build --target merge_bench)" >&2
  exit 2
fi
for tool in qpdf pdfunite mutool /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tovel-peers.XXXXXX")"
cleanup() { [ "$keep" = 1 ] && echo "workloads kept in $work" >&2 || rm -rf "$work"; }
trap cleanup EXIT
if [ "${cli_job:-0}" = 1 ]; then
  # OUT IN... in the command line's own form, -o OUT IN...
  job_flags="-q"
  [ "$plain" = 1 ] && job_flags="-q --no-compact"
  printf '#!/bin/sh\nexec %s %s -o "$@"\n' "$here/$build/cli/tovel-merge" "$job_flags" > "$work/tovel-job.sh"
  chmod +x "$work/tovel-job.sh"
  ours="$work/tovel-job.sh"
fi
if [ -n "$before" ]; then
  if [ "${cli_job:-0}" = 1 ]; then
    [ -x "$before/cli/tovel-merge" ] || { echo "no tovel-merge in $before" >&2; exit 2; }
    printf '#!/bin/sh\nexec %s -q -o "$@"\n' "$before/cli/tovel-merge" > "$work/before-job.sh"
    chmod +x "$work/before-job.sh"
    before_cmd="$work/before-job.sh"
  else
    [ -x "$before/bench/merge_bench" ] || { echo "no merge_bench in $before" >&2; exit 2; }
    before_cmd="$before/bench/merge_bench --merge"
    [ "$plain" = 1 ] || before_cmd="$before/bench/merge_bench --merge-compact"
  fi
fi

gen="$work/make_inputs.py"
cat > "$gen" <<'PYEOF'
#!/usr/bin/env python3
"""Generates the merge benchmark workloads (stdlib only).

  make_bench_inputs.py letters DIR COUNT      COUNT one-page letters: one letterhead picture and one
                                              embedded font program in every file, text of its own
  make_bench_inputs.py small DIR COUNT        COUNT files of 1-3 text pages
  make_bench_inputs.py pages DIR COUNT PAGES   COUNT files of PAGES pages each
  make_bench_inputs.py images DIR COUNT MB     COUNT files of ~MB megabytes, one big image per page
  make_bench_inputs.py objstm DIR COUNT PAGES  COUNT files whose objects sit in object streams

Text pages carry their file and page number, so a merged result can be spot-checked.
"""
import os
import random
import sys
import zlib


def write_pdf(path, objects, root=1, xref_stream=False):
    """objects: list of bytes bodies, object i+1 = objects[i] (None = free)."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for i, body in enumerate(objects, 1):
        if body is None:
            continue
        offsets[i] = len(out)
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    size = len(objects) + 1
    if xref_stream:
        num = size
        size += 1
        offsets[num] = len(out)
        rows = bytearray(b"\x00\x00\x00\x00\xff\xff")
        for i in range(1, size):
            if i in offsets:
                rows += b"\x01" + offsets[i].to_bytes(4, "big") + b"\x00"
            else:
                rows += b"\x00\x00\x00\x00\x00\x00"
        data = zlib.compress(bytes(rows))
        start = len(out)
        out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 1] /Root %d 0 R /Filter /FlateDecode"
                b" /Length %d >>\nstream\n" % (num, size, root, len(data)))
        out += data + b"\nendstream\nendobj\n"
        out += b"startxref\n%d\n%%%%EOF\n" % start
    else:
        start = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for i in range(1, size):
            if i in offsets:
                out += b"%010d 00000 n \n" % offsets[i]
            else:
                out += b"0000000000 65535 f \n"
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, start)
    with open(path, "wb") as f:
        f.write(out)


def text_file(path, tag, pages):
    # 1 catalog, 2 pages root, 3 font, then page/content pairs
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for p in range(pages):
        page_num = len(objs) + 1
        kids.append(b"%d 0 R" % page_num)
        text = b"BT /F1 18 Tf 72 720 Td (%s page %d) Tj ET" % (tag.encode(), p + 1)
        data = zlib.compress(text)
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                    b" /Resources << /Font << /F1 3 0 R >> >> >>" % (page_num + 1))
        objs.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")
    objs[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    write_pdf(path, objs)


def objstm_file(path, tag, pages, per_stream=100):
    """Dictionaries of pages go into object streams; contents stay plain streams."""
    text_objs = {}
    stream_objs = {}
    text_objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    text_objs[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    kids = []
    n = 4
    for p in range(pages):
        kids.append(b"%d 0 R" % n)
        text = b"BT /F1 18 Tf 72 720 Td (%s page %d) Tj ET" % (tag.encode(), p + 1)
        data = zlib.compress(text)
        text_objs[n] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                        b" /Resources << /Font << /F1 3 0 R >> >> >>" % (n + 1))
        stream_objs[n + 1] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
        n += 2
    text_objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    last = n - 1
    members = sorted(text_objs)
    groups = [members[i:i + per_stream] for i in range(0, len(members), per_stream)]
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    entries = {}
    next_num = last + 1
    for num in sorted(stream_objs):
        entries[num] = (1, len(out), 0)
        out += b"%d 0 obj\n" % num + stream_objs[num] + b"\nendobj\n"
    for g in groups:
        heads, bodies, pos = [], bytearray(), 0
        for idx, m in enumerate(g):
            heads.append(b"%d %d" % (m, pos))
            bodies += text_objs[m] + b"\n"
            pos = len(bodies)
            entries[m] = (2, next_num, idx)
        head = b" ".join(heads) + b"\n"
        data = zlib.compress(head + bytes(bodies))
        entries[next_num] = (1, len(out), 0)
        out += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                % (next_num, len(g), len(head), len(data))) + data + b"\nendstream\nendobj\n"
        next_num += 1
    xnum = next_num
    size = xnum + 1
    entries[xnum] = (1, len(out), 0)
    rows = bytearray(b"\x00\x00\x00\x00\xff\xff")
    for i in range(1, size):
        t, a, b = entries.get(i, (0, 0, 0))
        rows += bytes([t]) + a.to_bytes(4, "big") + bytes([b & 0xFF])
    data = zlib.compress(bytes(rows))
    start = len(out)
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 1] /Root 1 0 R /Filter /FlateDecode /Length %d >>\nstream\n"
            % (xnum, size, len(data))) + data + b"\nendstream\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % start
    with open(path, "wb") as f:
        f.write(out)


def picture_page(content, width, height, image_filter, pixels, font_extra):
    """Objects 1-6 of a one-page file: catalog, page tree, page, its content, one RGB image
    (/Im1) and a Helvetica font (/F1) with font_extra in its dictionary."""
    return [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
            b" /Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB"
            b" /BitsPerComponent 8 %s/Length %d >>\nstream\n" % (width, height, image_filter, len(pixels))
            + pixels + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica%s >>" % font_extra]


LETTER_PARTS = []


def letter_parts():
    # What every letter of one billing system carries: the same letterhead picture (about 150 KB
    # deflated) and the same embedded font program (about 45 KB), both from fixed seeds.
    if not LETTER_PARTS:
        head_rnd = random.Random("letterhead")
        rows = bytearray()
        for y in range(120):
            rows += bytes(head_rnd.randrange(256) if (x // 8 + y // 8) % 3 else 255 for x in range(600 * 3))
        LETTER_PARTS.extend([zlib.compress(bytes(rows)), zlib.compress(random.Random("font").randbytes(45000))])
    return LETTER_PARTS


def letter_file(path, number):
    picture, font_program = letter_parts()
    w, h = 600, 120
    body = b"BT /F1 11 Tf 72 640 Td (Dear customer %d,) Tj 0 -16 Td (Your invoice %06d is attached.) Tj ET" % (
        number, 1000 + number * 7)
    content = b"q 468 0 0 94 72 680 cm /Im1 Do Q\n" + body
    objs = picture_page(content, w, h, b"/Filter /FlateDecode ", picture, b" /FontDescriptor 7 0 R") + [
            b"<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 -200 1000 900]"
            b" /ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 /FontFile3 8 0 R >>",
            b"<< /Subtype /Type1C /Filter /FlateDecode /Length %d >>\nstream\n" % len(font_program)
            + font_program + b"\nendstream"]
    write_pdf(path, objs)


def image_file(path, tag, megabytes):
    rnd = random.Random(tag)
    side = int((megabytes * 1024 * 1024 / 3) ** 0.5)
    # Incompressible pixels, stored unfiltered: the merge must move the bytes, not recompress them.
    pixels = rnd.randbytes(side * side * 3)
    text = b"BT /F1 18 Tf 72 40 Td (%s image page) Tj ET" % tag.encode()
    content = b"q 500 0 0 500 56 150 cm /Im1 Do Q\n" + text
    objs = picture_page(content, side, side, b"", pixels, b"")
    write_pdf(path, objs)


def main():
    kind, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        path = os.path.join(folder, "in%04d.pdf" % i)
        tag = "file%d" % (i + 1)
        if kind == "letters":
            letter_file(path, i + 1)
        elif kind == "small":
            text_file(path, tag, 1 + i % 3)
        elif kind == "pages":
            text_file(path, tag, int(sys.argv[4]))
        elif kind == "images":
            image_file(path, tag, float(sys.argv[4]))
        elif kind == "objstm":
            objstm_file(path, tag, int(sys.argv[4]))
        else:
            sys.exit("unknown workload " + kind)


if __name__ == "__main__":
    main()
PYEOF

if [ "$quick" = 1 ]; then
  python3 "$gen" letters "$work/letters" 20
  python3 "$gen" small "$work/small" 50
  python3 "$gen" pages "$work/pages" 4 500
  python3 "$gen" images "$work/images" 4 5
  python3 "$gen" objstm "$work/objstm" 20 40
else
  python3 "$gen" letters "$work/letters" 100
  python3 "$gen" small "$work/small" 200
  python3 "$gen" pages "$work/pages" 4 2500
  python3 "$gen" images "$work/images" 8 20
  python3 "$gen" objstm "$work/objstm" 50 40
fi
for n in 25 100 400; do python3 "$gen" small "$work/files$n" "$n"; done
# Two files each: a list of one file is copied as it is, which would time a copy, not a merge.
for n in 2500 5000 10000; do python3 "$gen" pages "$work/pages$n" 2 $((n / 2)); done

# time_cmd NAME OUT CMD... : appends "seconds kilobytes" to $work/NAME.times
time_cmd() {
  local name="$1" out="$2"
  shift 2
  rm -f "$out"
  if /usr/bin/time -f "%e %M" -o "$work/last.time" "$@" >/dev/null 2>"$work/last.err"; then
    cat "$work/last.time" >> "$work/$name.times"
  else
    echo "$name failed: $(tail -3 "$work/last.err")" >&2
    echo "nan 0" >> "$work/$name.times"
  fi
}

median() {  # prints "median_seconds max_kb" of a times file
  sort -g -k1 "$1" | awk '{t[NR]=$1; if ($2>m) m=$2} END {print t[int((NR+1)/2)], m}'
}

size_mb() { awk -v b="$(stat -c %s "$1" 2>/dev/null || echo 0)" 'BEGIN {printf "%.2f", b/1048576}'; }

printf "%-8s %6s | %9s %9s %9s %9s | %8s %8s %8s | %9s %9s %9s %9s | %8s %8s %8s %8s\n" \
  workload files ours_s qpdf_s unite_s mutool_s ours/qpdf ours/unit ours/mut ours_MB qpdf_MB unite_MB mutool_MB \
  ours_out qpdf_out unit_out mut_out
for w in ${TOVEL_WORKLOADS:-letters small pages images objstm}; do
  mapfile -t inputs < <(ls "$work/$w"/*.pdf)
  rm -f "$work"/*.times
  for r in $(seq "$runs"); do
    time_cmd ours "$work/o.pdf" $ours "$work/o.pdf" "${inputs[@]}"
    time_cmd qpdf "$work/q.pdf" qpdf --empty --pages "${inputs[@]}" -- "$work/q.pdf"
    time_cmd pdfunite "$work/u.pdf" pdfunite "${inputs[@]}" "$work/u.pdf"
    time_cmd mutool "$work/m.pdf" mutool merge -o "$work/m.pdf" "${inputs[@]}"
    time_cmd mutoolz "$work/mz.pdf" sh -c 'out="$1"; shift; mutool merge -o "$out.tmp" "$@" && mutool clean -gggg -z "$out.tmp" "$out" && rm -f "$out.tmp"' sh "$work/mz.pdf" "${inputs[@]}"
    time_cmd qpdfz "$work/qz.pdf" qpdf --empty --pages "${inputs[@]}" -- --object-streams=generate --compress-streams=y "$work/qz.pdf"
    if [ -n "$before" ]; then time_cmd before "$work/b.pdf" $before_cmd "$work/b.pdf" "${inputs[@]}"; fi
    if [ "$job" = 1 ]; then
      time_cmd cat "$work/c.pdf" sh -c 'out="$1"; shift; cat "$@" > "$out"' sh "$work/c.pdf" "${inputs[@]}"
    fi
  done
  read -r ot om < <(median "$work/ours.times")
  read -r qt qm < <(median "$work/qpdf.times")
  read -r ut um < <(median "$work/pdfunite.times")
  read -r mt mm < <(median "$work/mutool.times")
  read -r mzt mzm < <(median "$work/mutoolz.times")
  read -r qzt qzm < <(median "$work/qpdfz.times")
  awk -v w="$w" -v n="${#inputs[@]}" -v ot="$ot" -v qt="$qt" -v ut="$ut" -v mt="$mt" \
      -v om="$om" -v qm="$qm" -v um="$um" -v mm="$mm" -v os="$(size_mb "$work/o.pdf")" -v qs="$(size_mb "$work/q.pdf")" \
      -v us="$(size_mb "$work/u.pdf")" -v ms="$(size_mb "$work/m.pdf")" \
      'function r(a,b){return (b>0)?sprintf("%.2f",a/b):"-"}
    BEGIN {printf "%-8s %6d | %9.2f %9.2f %9.2f %9.2f | %8s %8s %8s | %9.1f %9.1f %9.1f %9.1f | %8s %8s %8s %8s\n",
           w, n, ot, qt, ut, mt, r(ot,qt), r(ot,ut), r(ot,mt), om/1024, qm/1024, um/1024, mm/1024, os, qs, us, ms}'
  awk -v mzt="$mzt" -v qzt="$qzt" -v mzm="$mzm" -v qzm="$qzm" -v mzs="$(size_mb "$work/mz.pdf")" \
      -v qzs="$(size_mb "$work/qz.pdf")" -v os="$(stat -c %s "$work/o.pdf" 2>/dev/null || echo 0)" \
      -v mzb="$(stat -c %s "$work/mz.pdf" 2>/dev/null || echo 0)" \
      'BEGIN {printf "         strongest: mutool merge+clean -gggg -z %.2f s %.1f MB peak %s MB out; qpdf objstm+compress %.2f s %.1f MB peak %s MB out; ours/mutool-clean bytes %.2f\n",
              mzt, mzm/1024, mzs, qzt, qzm/1024, qzs, (mzb>0)?os/mzb:0}'
  if [ "$job" = 1 ]; then
    read -r ct cm < <(median "$work/cat.times")
    awk -v ot="$ot" -v ct="$ct" -v om="$om" -v sz="$(stat -c %s "$work/o.pdf" 2>/dev/null || echo 0)" \
      'BEGIN {printf "         whole job / cat: %.2f (cat %.2f s); output %.1f MB, our peak %.1f MB\n",
              (ct>0)?ot/ct:0, ct, sz/1048576, om/1024}'
  fi
  if [ -n "$before" ]; then
    read -r bt bm < <(median "$work/before.times")
    awk -v ot="$ot" -v bt="$bt" -v om="$om" -v bm="$bm" \
      'BEGIN {printf "         before: %.2f s, %.1f MB; ours / before %.2f\n", bt, bm/1024, (bt>0)?ot/bt:0}'
  fi
  pages_ours=$(qpdf --show-npages "$work/o.pdf" 2>/dev/null || echo "?")
  pages_qpdf=$(qpdf --show-npages "$work/q.pdf" 2>/dev/null || echo "?")
  [ "$pages_ours" = "$pages_qpdf" ] || echo "  page counts differ: ours $pages_ours, qpdf $pages_qpdf" >&2
done

rm -f "$work"/*.times
scaling=(files25 files100 files400 pages2500 pages5000 pages10000)
for r in $(seq "$runs"); do
  for s in "${scaling[@]}"; do
    mapfile -t inputs < <(ls "$work/$s"/*.pdf)
    time_cmd "$s" "$work/o.pdf" $ours "$work/o.pdf" "${inputs[@]}"
  done
done
echo "scaling (ours alone; per unit = time / files or / pages):"
for s in "${scaling[@]}"; do
  read -r t m < <(median "$work/$s.times")
  n="${s//[a-z]/}"
  awk -v s="$s" -v n="$n" -v t="$t" -v m="$m" \
    'BEGIN {printf "  %-11s %8.3f s  %8.1f MB  %8.1f us per unit\n", s, t, m/1024, (n>0)?t*1e6/n:0}'
done
