// Signature fields in the engine's merge: what "keep the appearance" leaves of a signature held
// deep in a form (a kid of another field, its widget an object of its own with appearance states),
// read back by qpdf and compared by rendering; and the default merge, which copies it as stored.
#include "merge/FileMerge.h"

#include <gtest/gtest.h>

#include <string>

#include "GreyRender.h"
#include "PdfFixture.h"
#include "TestTools.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

// One page whose form holds "form.sig": field 6 is a plain parent, 7 the signature field (value 9),
// 8 its widget on the page, showing the "On" state of its appearances (a black box; "Off" is empty).
std::string NestedSignaturePdf() {
  TPdfFixture f = PagesDocument({TextContent("Signed page")});
  f.Objects[0].Body = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 3 >> >>";
  f.Objects[3].Body.insert(f.Objects[3].Body.size() - 2, " /Annots [8 0 R]");
  const std::string box = "0 g 0 0 60 20 re f";
  f.Objects.push_back({6, "<< /T (form) /Kids [7 0 R] >>"});
  f.Objects.push_back({7, "<< /FT /Sig /T (sig) /V 9 0 R /Parent 6 0 R /Kids [8 0 R] >>"});
  f.Objects.push_back({8,
                       "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [120 30 180 50] /P 4 0 R /F 4 "
                       "/AS /On /AP << /N << /On 10 0 R /Off 11 0 R >> >> >>"});
  f.Objects.push_back({9, "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 1 2 3] /Contents <0102> >>"});
  f.Objects.push_back({10, "<< /Type /XObject /Subtype /Form /BBox [0 0 60 20] /Length " + std::to_string(box.size()) +
                               " >>\nstream\n" + box + "\nendstream"});
  f.Objects.push_back({11, "<< /Type /XObject /Subtype /Form /BBox [0 0 60 20] /Length 0 >>\nstream\n\nendstream"});
  return f.Build();
}

// What qpdf sees of the output's signature remains, one fact a line.
std::string Facts(const fs::path& pdf) {
  const fs::path script = pdf.parent_path() / "facts.py";
  WriteFile(script,
            "import json, sys\n"
            "objs = json.load(sys.stdin)['qpdf'][1]\n"
            "def val(k):\n"
            "    o = objs['obj:' + k]\n"
            "    return o.get('value', o.get('stream', {}).get('dict'))\n"
            "dicts = [v for v in (val(k[4:]) for k in objs if k.startswith('obj:')) if isinstance(v, dict)]\n"
            "print('sig', sum(1 for d in dicts if d.get('/Type') == '/Sig' or d.get('/FT') == '/Sig'))\n"
            "print('parent kids', val('6 0 R').get('/Kids'))\n"
            "w = val('8 0 R')\n"
            "print('widget', w['/Subtype'], sorted(w), w['/AP'])\n"
            "print('field', val('7 0 R'))\n");
  return RunCommand("qpdf --json " + Quote(pdf) + " | python3 " + Quote(script)).out;
}

}  // namespace

TEST(Signatures, NestedFieldKeepsTheStateItShowedAndLeavesTheForm) {
  const fs::path dir = TestScratchDir("merge-signatures");
  const std::string signedPdf = SaveFile(dir / "signed.pdf", NestedSignaturePdf());
  const std::string plain = SaveFile(dir / "plain.pdf", PagesDocument({TextContent("Plain page")}).Build());

  // Without a rule the signature is copied as it is stored.
  const fs::path asStored = dir / "as-stored.pdf";
  TMergeContext ctx;
  ASSERT_EQ(MergeFileList({signedPdf, plain}, asStored.string(), ctx), 2) << ctx.Cause.Reason;
  EXPECT_NE(Facts(asStored).find("sig 2\n"), std::string::npos);
  EXPECT_TRUE(ctx.Report[0].Dropped.empty());

  const fs::path out = dir / "out.pdf";
  TMergeExtras extras;
  extras.SignedInputs = TMergeListRules::siKeepAppearance;
  std::string approved;
  extras.ApproveSigned = [&](const std::string& name) {
    approved += name;
    return true;
  };
  TMergeContext keep;
  keep.Extras = &extras;
  ASSERT_EQ(MergeFileList({signedPdf, plain}, out.string(), keep), 2) << keep.Cause.Reason;
  EXPECT_EQ(approved, signedPdf);
  EXPECT_EQ(QpdfCheck(out), 0);
  EXPECT_EQ(Facts(out),
            "sig 0\n"
            "parent kids []\n"
            "widget /Stamp ['/AP', '/F', '/P', '/Rect', '/Subtype', '/Type'] {'/N': '10 0 R'}\n"
            "field None\n");
  ASSERT_EQ(keep.Report.size(), 2u);
  ASSERT_EQ(keep.Report[0].Dropped.size(), 1u);
  EXPECT_EQ(keep.Report[0].Dropped[0].What, "form.sig");
  const TGrey before = Render(signedPdf, 1, 72);
  const TGrey after = Render(out, 1, 72);
  ASSERT_GT(before.Width, 0);
  EXPECT_EQ(after.Pixels, before.Pixels);
  // (The box is drawn by the annotation: the comparison covers it.)
  EXPECT_NE(Render(signedPdf, 1, 72, "-hide-annotations").Pixels, before.Pixels);

  // Not approved: nothing is written, and the cause names the input.
  extras.ApproveSigned = [](const std::string&) { return false; };
  const fs::path refused = dir / "refused.pdf";
  TMergeContext no;
  no.Extras = &extras;
  EXPECT_EQ(MergeFileList({plain, signedPdf}, refused.string(), no), 0);
  EXPECT_EQ(no.Cause.File, signedPdf);
  EXPECT_FALSE(fs::exists(refused));
}
