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
  --signed              a signature field "Signature" on page 1 whose value is a detached PKCS#7
                        signature made with openssl over the file's byte ranges, and whose widget
                        shows a blue box with "Signed"; the form has /SigFlags 3
  --certified           with --signed: the signature also certifies the file (/Perms /DocMDP)
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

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
    sig = None
    if a.signed:
        sig, value, look = new(), new(), new()
        field_nums.append(("Signature", sig))
        fields.append("Signature")
        streams[look] = ("/Type /XObject /Subtype /Form /BBox [0 0 200 50]"
                         " /Resources << /Font << /F1 3 0 R >> >>",
                         "0 0 1 rg 0 0 200 50 re f BT 1 1 1 rg /F1 16 Tf 10 18 Td (Signed) Tj ET")
        reference = ""
        if a.certified:
            reference = (" /Reference [<< /Type /SigRef /TransformMethod /DocMDP"
                         " /TransformParams << /Type /TransformParams /P 2 /V /1.2 >> >>]")
        objs[value] = ("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"
                       " /ByteRange [0 %s %s %s] /Contents <%s> /M (D:20260101000000Z)%s >>"
                       % (BYTE_RANGE_SLOT, BYTE_RANGE_SLOT, BYTE_RANGE_SLOT, "0" * CONTENTS_HEX, reference))
    annots = " ".join("%d 0 R" % f for _, f in field_nums)
    for k, p in enumerate(page_nums):
        box = "" if a.inherit else " /MediaBox [0 0 612 792]"
        extra = " /Annots [%s]" % annots if k == 0 and field_nums else ""
        objs[p] = ("<< /Type /Page /Parent 2 0 R%s /Contents %d 0 R"
                   " /Resources << /Font << /F1 3 0 R >> >>%s >>" % (box, p + 1, extra))
    for i, (name, f) in enumerate(field_nums):
        if f == sig:
            objs[f] = ("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature) /V %d 0 R"
                       " /Rect [72 60 272 110] /P %d 0 R /F 132 /AP << /N %d 0 R >> >>"
                       % (value, page_nums[0], look))
            continue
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
        if sig:
            na += " /SigFlags 3"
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
    if a.certified:
        catalog += " /Perms << /DocMDP %d 0 R >>" % value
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


BYTE_RANGE_SLOT = "0" * 10
CONTENTS_HEX = 8192


def sign(data):
    """Fills the byte range and the detached PKCS#7 signature of the one signature dictionary."""
    start = data.index(b"/Contents <" + b"0" * CONTENTS_HEX) + len(b"/Contents ")
    end = start + CONTENTS_HEX + 2
    ranges = b"[0 %010d %010d %010d]" % (start, end, len(data) - end)
    slot = b"[0 " + b" ".join([BYTE_RANGE_SLOT.encode()] * 3) + b"]"
    data = data.replace(slot, ranges, 1)
    with tempfile.TemporaryDirectory() as tmp:
        key, cert = os.path.join(tmp, "key.pem"), os.path.join(tmp, "cert.pem")
        signed, der = os.path.join(tmp, "signed"), os.path.join(tmp, "sig.der")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Tovel test",
                        "-days", "2", "-keyout", key, "-out", cert], check=True, capture_output=True)
        with open(signed, "wb") as f:
            f.write(data[:start] + data[end:])
        subprocess.run(["openssl", "cms", "-sign", "-binary", "-in", signed, "-signer", cert, "-inkey", key,
                        "-outform", "DER", "-out", der], check=True, capture_output=True)
        with open(der, "rb") as f:
            hexed = f.read().hex().encode()
    assert len(hexed) <= CONTENTS_HEX
    return data[:start + 1] + hexed.ljust(CONTENTS_HEX, b"0") + data[end - 1:]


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
    ap.add_argument("--signed", action="store_true")
    ap.add_argument("--certified", action="store_true")
    a = ap.parse_args()
    data = build(a)
    if a.signed:
        data = sign(data)
    with open(a.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
