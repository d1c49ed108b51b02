// Signed inputs and the merge report as tovel-merge's users meet them: the warning on standard
// error, what is left of a signature in the output (checked with qpdf, poppler's pdfsig and
// renderings), --signed refuse, and the JSON of --report read back by python.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../merge/merge_fixtures.h"
#include "GreyRender.h"
#include "TestTools.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

struct TMergeRun {
  int Status = -1;
  std::string Out, Err;
};

// tovel-merge with args (each quoted), its standard error kept apart.
TMergeRun Merge(const fs::path& dir, const std::vector<std::string>& args) {
  std::string command = Quote(TOVEL_MERGE_BIN);
  for (const std::string& a : args) command.append(" ").append(Quote(a));
  const fs::path err = dir / "stderr.txt";
  const TRunResult r = RunCommand(command.append(" 2>").append(Quote(err)).append(" </dev/null"));
  return {r.status, r.out, ReadFile(err)};
}

// Facts of a PDF read by qpdf's JSON, one per line: objects typed /Sig, fields typed /Sig, the
// catalog's /Perms, the form's /SigFlags, and per page its annotation subtypes with an
// appearance ("Stamp+AP").
std::string SignatureFacts(const fs::path& dir, const fs::path& pdf) {
  const fs::path script = dir / "facts.py";
  WriteFile(script,
            "import json, sys\n"
            "d = json.load(sys.stdin)\n"
            "objs = d['qpdf'][1]\n"
            "def val(v):\n"
            "    if isinstance(v, str) and v.endswith(' R'):\n"
            "        v = objs.get('obj:' + v, {})\n"
            "        return v.get('value', v.get('stream', {}).get('dict'))\n"
            "    return v\n"
            "dicts = [o.get('value', o.get('stream', {}).get('dict')) for o in objs.values()]\n"
            "dicts = [o for o in dicts if isinstance(o, dict)]\n"
            "print('sig objects', sum(1 for o in dicts if o.get('/Type') == '/Sig'))\n"
            "print('sig fields', sum(1 for o in dicts if o.get('/FT') == '/Sig'))\n"
            "cat = val(objs['trailer']['value']['/Root'])\n"
            "print('perms', '/Perms' in cat)\n"
            "form = val(cat.get('/AcroForm', {}))\n"
            "print('sigflags', '/SigFlags' in form)\n"
            "for n, p in enumerate(d['pages']):\n"
            "    annots = [val(a) for a in val(objs['obj:' + p['object']]['value'].get('/Annots', []))]\n"
            "    print('page', n + 1, ' '.join(a['/Subtype'][1:] + ('+AP' if '/AP' in a else '') for a in annots))\n");
  return RunCommand("qpdf --json " + Quote(pdf) + " | python3 " + Quote(script)).out;
}

// "File "path": tail", as the job names a file.
std::string FileLine(const fs::path& file, const char* tail) {
  std::string line = "File \"";
  return line.append(file.string()).append("\": ").append(tail);
}

bool SamePixels(const TGrey& a, const TGrey& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Pixels == b.Pixels;
}

// python3 reads the report and prints what the test expects; "bad json" when it does not parse.
std::string ReportFacts(const fs::path& dir, const fs::path& report, const std::string& printing) {
  const fs::path script = dir / "report.py";
  WriteFile(script,
            "import json, sys\ntry:\n    r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
            "except Exception as e:\n    print('bad json', e)\n    sys.exit()\n" +
                printing);
  return RunCommand("python3 " + Quote(script) + " " + Quote(report)).out;
}

}  // namespace

// A signed input, and one that also certifies itself: both merge with the one warning line, and the
// output keeps the signature's look, not the signature; whether the signed input comes first (its
// catalog and form are the output's) or after another.
TEST(SignedInputs, MergeWithAWarningAndKeepWhatThePageShows) {
  struct TCase {
    const char* Name;
    bool Certified, First;
  };
  for (const TCase c : {TCase{"signed-second", false, false}, TCase{"certified-first", true, true}}) {
    SCOPED_TRACE(c.Name);
    const fs::path dir = TestScratchDir("cli-signed", c.Name);
    const fs::path plain = MergeFixture(dir, "plain.pdf", "--tag P --pages 1");
    const bool certified = c.Certified;
    const fs::path signedPdf = MergeFixture(
        dir, "signed.pdf", certified ? "--tag S --pages 2 --signed --certified" : "--tag S --pages 2 --signed");
    // The fixture really is signed: poppler verifies the signature over its byte ranges.
    ASSERT_NE(RunCommand("pdfsig " + Quote(signedPdf)).out.find("Signature is Valid"), std::string::npos);
    const std::string before = SignatureFacts(dir, signedPdf);
    EXPECT_NE(before.find(certified ? "sig objects 1\nsig fields 1\nperms True\nsigflags True\n"
                                    : "sig objects 1\nsig fields 1\nperms False\nsigflags True\n"),
              std::string::npos)
        << before;

    const fs::path out = dir / "out.pdf";
    const TMergeRun run = c.First ? Merge(dir, {"-q", signedPdf.string(), plain.string(), "-o", out.string()})
                                  : Merge(dir, {"-q", plain.string(), signedPdf.string(), "-o", out.string()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err,
              FileLine(signedPdf, "its digital signature does not survive merging; its appearance is kept.\n"));
    EXPECT_EQ(QpdfCheck(out), 0);
    EXPECT_EQ(SignatureFacts(dir, out),
              c.First
                  ? "sig objects 0\nsig fields 0\nperms False\nsigflags False\npage 1 Stamp+AP\npage 2 \npage 3 \n"
                  : "sig objects 0\nsig fields 0\nperms False\nsigflags False\npage 1 \npage 2 Stamp+AP\npage 3 \n");
    EXPECT_NE(RunCommand("pdfsig " + Quote(out) + " 2>&1").out.find("does not contain any signatures"),
              std::string::npos);
    // The signed page looks as it did, and the signature's appearance is part of that look.
    const TGrey input = Render(signedPdf, 1, 50);
    ASSERT_GT(input.Width, 0);
    EXPECT_TRUE(SamePixels(Render(out, c.First ? 1 : 2, 50), input));
    EXPECT_FALSE(SamePixels(Render(signedPdf, 1, 50, "-hide-annotations"), input));
  }
}

TEST(SignedInputs, RefusedWhenAskedNamingTheFileAndNothingIsWritten) {
  const fs::path dir = TestScratchDir("cli-signed");
  const fs::path plain = MergeFixture(dir, "plain.pdf", "--tag P --pages 1");
  const fs::path signedPdf = MergeFixture(dir, "signed.pdf", "--tag S --pages 1 --signed --certified");
  const fs::path out = dir / "out.pdf", report = dir / "report.json";
  const TMergeRun run = Merge(dir, {"-q", plain.string(), signedPdf.string(), "-o", out.string(), "--signed", "refuse",
                                    "--report", report.string()});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err,
            std::string("Merging files failed!\n")
                .append(FileLine(signedPdf, "it is digitally signed, and the settings refuse signed files.\n")));
  EXPECT_FALSE(fs::exists(out));
  // The report of a failed job says so, and what was known.
  EXPECT_EQ(
      ReportFacts(dir, report,
                  "print(r['succeeded'], r['output'] is not None, r['failure'].endswith('refuse signed files.'))\n"
                  "print([i['file'].rsplit('/', 1)[1] for i in r['inputs']], r['totals']['inputs'])\n"),
      "False True True\n['plain.pdf', 'signed.pdf'] 2\n");
}

// Everything the merge renamed or left out, per input, with the totals: fields and destinations
// renamed, a signature dropped, a damaged outline left out, a decrypted and a repaired input; names
// that need escaping stay readable.
TEST(MergeReport, SaysPerInputWhatWasTakenRenamedAndDropped) {
  const fs::path dir = TestScratchDir("cli-report");
  // Two files sharing the destination "intro" and the field "a".
  TPdfFixture dests = PagesDocument({TextContent("D1"), TextContent("D2")});
  dests.Objects[0].Body = "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names [(intro) [4 0 R /Fit]] >> >> >>";
  // The first one's cross-reference table is not where the file says: the job repairs it first.
  std::string broken = dests.Build();
  broken.replace(broken.rfind("startxref"), std::string::npos, "startxref\n12\n%%EOF\n");
  const std::string first = SaveFile(dir / "first.pdf", broken);
  const std::string second = SaveFile(dir / "second \"quoted\" \x01\xff.pdf", dests.Build());
  // Protected by an owner password alone: the job decrypts it first.
  const fs::path form = dir / "form.pdf";
  ASSERT_EQ(RunCommand("qpdf --encrypt '' owner 256 -- " +
                       Quote(MergeFixture(dir, "form-plain.pdf", "--tag F --pages 1 --form a --outline A")) + " " +
                       Quote(form))
                .status,
            0);
  const fs::path signedPdf = MergeFixture(dir, "signed.pdf",
                                          "--tag S --pages 2 --signed --form a --outline X,Y "
                                          "--outline-no-last");
  const fs::path out = dir / "out.pdf", report = dir / "report.json";
  const TMergeRun run = Merge(dir, {"-q", first, second, "--pages", "2", form.string(), signedPdf.string(), "-o",
                                    out.string(), "--report", report.string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Each problem the merge went past is a line of its own on standard error.
  EXPECT_NE(run.Err.find(FileLine(signedPdf, "its outline")), std::string::npos) << run.Err;
  EXPECT_EQ(QpdfPages(out), 6);
  const std::string facts =
      ReportFacts(dir, report,
                  "print(r['succeeded'], r['output'].endswith('/out.pdf'), r['failure'])\n"
                  "for i in r['inputs']:\n"
                  "    print(i['file'].rsplit('/', 1)[1], i['pages_taken'], i['decrypted'], i['repaired'],\n"
                  "          [(x['kind'], x['from'], x['to']) for x in i['renamed']],\n"
                  "          [(x['kind'], x['what'], x['why']) for x in i['dropped']], len(i['warnings']))\n"
                  "print(sorted(r['totals'].items()))\n");
  EXPECT_EQ(facts,
            "True True None\n"
            "first.pdf 2 False True [] [] 0\n"
            "second \"quoted\" \x01\xef\xbf\xbd.pdf 1 False False [('destination', 'intro', 'intro_2')] [] 0\n"
            "form.pdf 1 True False [] [] 0\n"
            "signed.pdf 2 False False [('field', 'a', 'a_4')] [('signature', 'Signature', 'merging breaks a "
            "signature'), ('outline', '', 'its outline root has no \"Last\" entry')] 1\n"
            "[('decrypted', 1), ('dropped', 2), ('inputs', 4), ('pages_taken', 6), ('renamed', 2), ('repaired', 1), "
            "('warnings', 1)]\n")
      << ReadFile(report);
}
