#!/usr/bin/env python3
"""Builds the small PDF files the merge tests join, through tests/fixtures/make_pdf.py.

  merge_fixtures.py OUT --tag T --pages N [options]

Each page shows the text "T page K", so a merged file can be checked page by page with pdftotext.

  --inherit             the page-tree root carries /MediaBox [0 0 595 842] and /Rotate 90; the
                        pages carry neither
  --outline A,B,...     top-level outline items with these titles
  --outline-no-last     the outline root has no /Last (a damaged outline)
  --form a,b,...        text fields with these names, as widgets on page 1
  --form-mode M         direct (form dictionary inside the catalog), indirect (default), or
                        indirect-fields (also "Fields" as an array object of its own)
  --need-appearances    /NeedAppearances true
  --objstm              dictionaries in an object stream, a cross-reference stream
  --hybrid              dictionaries in an object stream, a classic table with /XRefStm
  --gap                 object number 4 is left free
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import make_pdf  # noqa: E402


def build(a):
    objs = {}      # number -> dictionary text (may go into an object stream)
    streams = {}   # number -> (dictionary text without Length, data)
    n = 5 if a.gap else 4
    objs[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"

    def new():
        nonlocal n
        n += 1
        return n - 1

    page_nums = []
    for k in range(a.pages):
        p, c = new(), new()
        page_nums.append(p)
        streams[c] = ("", "BT /F1 18 Tf 72 700 Td (%s page %d) Tj ET" % (a.tag, k + 1))
    field_nums = []
    fields = [f for f in (a.form or "").split(",") if f]
    for name in fields:
        field_nums.append((name, new()))
    annots = " ".join("%d 0 R" % f for _, f in field_nums)
    for k, p in enumerate(page_nums):
        box = "" if a.inherit else " /MediaBox [0 0 612 792]"
        extra = " /Annots [%s]" % annots if k == 0 and field_nums else ""
        objs[p] = ("<< /Type /Page /Parent 2 0 R%s /Contents %d 0 R"
                   " /Resources << /Font << /F1 3 0 R >> >>%s >>" % (box, p + 1, extra))
    for i, (name, f) in enumerate(field_nums):
        objs[f] = ("<< /Type /Annot /Subtype /Widget /FT /Tx /T (%s) /V (%s value)"
                   " /DA (/Helv 12 Tf 0 g)"
                   " /Rect [72 %d 300 %d] /P %d 0 R /F 4 >>" % (name, name, 600 - 40 * i, 620 - 40 * i,
                                                               page_nums[0]))
    inherit = " /MediaBox [0 0 595 842] /Rotate 90" if a.inherit else ""
    objs[2] = "<< /Type /Pages /Kids [%s] /Count %d%s >>" % (
        " ".join("%d 0 R" % p for p in page_nums), a.pages, inherit)

    catalog = "<< /Type /Catalog /Pages 2 0 R"
    titles = [t for t in (a.outline or "").split(",") if t]
    if titles:
        root = new()
        items = [new() for _ in titles]
        for i, (t, it) in enumerate(zip(titles, items)):
            links = ""
            if i > 0:
                links += " /Prev %d 0 R" % items[i - 1]
            if i + 1 < len(items):
                links += " /Next %d 0 R" % items[i + 1]
            objs[it] = "<< /Title (%s) /Parent %d 0 R%s /Dest [%d 0 R /Fit] >>" % (
                t, root, links, page_nums[min(i, len(page_nums) - 1)])
        last = "" if a.outline_no_last else " /Last %d 0 R" % items[-1]
        objs[root] = "<< /Type /Outlines /First %d 0 R%s /Count %d >>" % (items[0], last, len(items))
        catalog += " /Outlines %d 0 R" % root
    if fields:
        refs = " ".join("%d 0 R" % f for _, f in field_nums)
        na = " /NeedAppearances true" if a.need_appearances else ""
        if a.form_mode == "indirect-fields":
            arr = new()
            objs[arr] = "[%s]" % refs
            form = "<< /Fields %d 0 R /DA (/Helv 0 Tf 0 g)%s >>" % (arr, na)
        else:
            form = "<< /Fields [%s] /DA (/Helv 0 Tf 0 g)%s >>" % (refs, na)
        if a.form_mode == "direct":
            catalog += " /AcroForm " + form
        else:
            fnum = new()
            objs[fnum] = form
            catalog += " /AcroForm %d 0 R" % fnum
    objs[1] = catalog + " >>"

    t = ["{{header 1.5}}"]
    for num in sorted(streams):
        d, data = streams[num]
        t.append("{{object %d}}\n<< /Length {{length}}%s >>\n{{stream}}\n%s\n{{endstream}}\nendobj"
                 % (num, d, data))
    if a.objstm or a.hybrid:
        stm = new()
        members = "".join("{{member %d}}\n%s\n" % (k, objs[k]) for k in sorted(objs))
        t.append("{{objstm %d flate}}\n%s{{endobjstm}}" % (stm, members))
        if a.objstm:
            t.append("{{xrefstream %d w=1,4,2 flate extra=/Root_1_0_R}}\n{{startxref}}\n%%%%EOF\n" % new())
        else:
            t.append("{{xrefstream %d w=1,4,2 flate hybrid}}" % new())
            t.append("{{xref}}\ntrailer\n<< /Size {{size}} /Root 1 0 R {{xrefstm}} >>\n{{startxref}}\n%%EOF\n")
    else:
        for k in sorted(objs):
            t.append("{{object %d}}\n%s\nendobj" % (k, objs[k]))
        t.append("{{xref}}\ntrailer\n<< /Size {{size}} /Root 1 0 R >>\n{{startxref}}\n%%EOF\n")
    return make_pdf.build("\n".join(t))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--tag", required=True)
    ap.add_argument("--pages", type=int, default=1)
    ap.add_argument("--inherit", action="store_true")
    ap.add_argument("--outline")
    ap.add_argument("--outline-no-last", action="store_true")
    ap.add_argument("--form")
    ap.add_argument("--form-mode", default="indirect", choices=["direct", "indirect", "indirect-fields"])
    ap.add_argument("--need-appearances", action="store_true")
    ap.add_argument("--objstm", action="store_true")
    ap.add_argument("--hybrid", action="store_true")
    ap.add_argument("--gap", action="store_true")
    a = ap.parse_args()
    with open(a.out, "wb") as f:
        f.write(build(a))


if __name__ == "__main__":
    main()
