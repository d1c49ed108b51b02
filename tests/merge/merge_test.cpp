// Two-file and file-list merges, checked with qpdf and poppler on files built by the tests.
#include "merge/FileMerge.h"
#include "merge/PageRanges.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"
#include "access/SmartPDFWriter.h"
#include "merge_fixtures.h"
#include "objects/CorvidPDFLibraryStructure.h"

namespace fs = std::filesystem;
using namespace tovel;
using testsupport::MergeFixture;

namespace {

// Reads a merged file back object by object.
class TOutput {
public:
  // Copies the bytes into FSource, which the reader then parses. FSource is declared before
  // FReader, so it is built first; swapping the two members would give the reader a source that is
  // not yet constructed.
  explicit TOutput(const std::string& data) : FSource(std::string(data)), FReader(FSource) {}
  // Reads the whole file into memory, then hands the bytes to the string constructor, so reading a
  // file and reading merged output in memory work the same way.
  explicit TOutput(const fs::path& p) : TOutput(testsupport::ReadFile(p)) {}
  TSmartPDFReader& Reader() { return FReader; }
  // Serialises object n as the writer would print it, or returns an empty string when the reader
  // finds no such object. A free gap in the input reads as "null", not as empty.
  std::string Text(int n) {
    TPDFObject* o = FReader.GetObject(n, &FTable);
    return o ? o->Output() : "";
  }
  // Every lookup goes through the same FTable. Tests that may meet a missing or non-dictionary
  // object check the result before using it.
  TPDFDictionary* Dict(int n) { return DictionaryOf(FReader.GetObject(n, &FTable)); }
  // Returns -1 when the dictionary is null, the key is missing or the value is not an indirect
  // reference, so a broken chain shows up as -1 instead of a crash in the comparison.
  int RefNum(TPDFDictionary* d, const char* key) {
    const TPDFIndRef* r = d ? ToIndRef(d->FindValueByKeyName(key)) : nullptr;
    return r ? r->ObjNum() : -1;
  }

private:
  // The bytes FReader reads. They must live as long as the reader.
  TMemoryByteSource FSource;
  TSmartPDFReader FReader;
  // Structure table passed to every GetObject call made through this helper.
  TPDFStructure FTable;
};

// Opens both inputs from disk and merges them into an in-memory sink. MergeStreams' return value
// goes to *result (1 on success in these tests), and the bytes written are returned; they are
// empty when the merge refuses its inputs.
std::string MergeTwo(const fs::path& a, const fs::path& b, TMergeContext& ctx, int32_t* result) {
  auto sa = TFileByteSource::Open(a.string());
  auto sb = TFileByteSource::Open(b.string());
  TStringWriteSink out;
  *result = MergeStreams(*sa, *sb, out, ctx);
  return out.Data();
}

// Pipes qpdf's JSON, limited to the outlines and acroform keys, into a Python one-liner that sees
// the parsed document as d. The script is placed inside double quotes on the shell line, so it may
// use only single quotes. The result is the script's stdout, newline included.
std::string QpdfJson(const fs::path& p, const std::string& script) {
  return testsupport::RunCommand("qpdf --json --json-key=outlines --json-key=acroform " + testsupport::Quote(p) +
                                 " | python3 -c \"import json,sys; d=json.load(sys.stdin); " + script + "\"")
      .out;
}
// Top-level outline titles in order, joined by spaces; for example "A1 A2 B1 B2\n".
std::string OutlineTitles(const fs::path& p) {
  return QpdfJson(p, "print(' '.join(o['title'] for o in d['outlines']))");
}
// Full field names followed by the form's NeedAppearances value as Python prints it; for example
// "fa1 fa2 fb1 fb2 True\n".
std::string FieldNames(const fs::path& p) {
  return QpdfJson(p,
                  "print(' '.join(f['fullname'] for f in d['acroform']['fields']), "
                  "d['acroform']['needappearances'])");
}

// Every page of the output shows the text of the matching input page.
void ExpectPagesInOrder(const fs::path& out, const std::vector<fs::path>& inputs) {
  // Output page counter that runs across all inputs. With a 1-page and a 2-page input, output
  // pages 1, 2 and 3 are compared with a:1, b:1 and b:2.
  int page = 1;
  int total = 0;
  for (const fs::path& in : inputs) {
    const int n = testsupport::QpdfPages(in);
    total += n;
    for (int k = 1; k <= n; ++k, ++page)
      EXPECT_EQ(testsupport::PageText(out, page), testsupport::PageText(in, k)) << in << " page " << k;
  }
  // The loop visits only as many output pages as the inputs have, so this count check catches
  // extra pages at the end.
  EXPECT_EQ(testsupport::QpdfPages(out), total);
}

// a keeps 1..5, the new form dictionary takes 6, and b's 1..8 move up by 6 to 7..14, so the output
// has 14 objects and a trailer Size of 15, one past the highest number.
TEST(MergeStreams, NumbersFirstFileThenFormThenShiftedSecondFile) {
  const auto dir = testsupport::TestScratchDir("merge", "merge");
  // 1 page: objects 1..5; 2 pages with object 4 left free: objects 1..8.
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 1");
  // --gap leaves b's object 4 free, which tests that a free entry keeps its slot after the shift.
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 2 --gap");
  TMergeContext ctx;
  int32_t result = 0;
  const std::string merged = MergeTwo(a, b, ctx, &result);
  // A merge that fails would make every later check meaningless, so the test stops here.
  ASSERT_EQ(result, 1);
  testsupport::WriteFile(dir / "out.pdf", merged);
  // A qpdf check status of 0 means qpdf found the structure sound.
  EXPECT_EQ(testsupport::QpdfCheck(dir / "out.pdf"), 0);
  ExpectPagesInOrder(dir / "out.pdf", {a, b});

  TOutput out(merged);
  EXPECT_EQ(out.Reader().ObjectCount(), 14);
  EXPECT_EQ(out.Reader().TrailerDict()->IntValue("Size", 0), 15);
  // Object 2 is a's page tree root. Its Count of 3 covers a's one page plus b's two.
  TPDFDictionary* root = out.Dict(2);
  EXPECT_EQ(root->IntValue("Count", 0), 3);
  const TPDFArray* kids = ToArray(root->FindValueByKeyName("Kids"));
  ASSERT_TRUE(kids);
  // b's page tree root (2 + 6 = 8) is hung as the last kid of a's root, not flattened into it.
  EXPECT_EQ(ToIndRef(kids->Item(kids->Count() - 1))->ObjNum(), 2 + 6);
  // The hung subtree's Parent must point back to a's root, or page lookups would stop at the old
  // root.
  EXPECT_EQ(out.RefNum(out.Dict(8), "Parent"), 2);
  EXPECT_EQ(out.Dict(8)->DictType(), "Pages");
  EXPECT_TRUE(out.Dict(6)->HasKey("Fields"));  // the new form dictionary
  // a's catalog now names the form dictionary created at 6.
  EXPECT_EQ(out.RefNum(out.Dict(1), "AcroForm"), 6);
  EXPECT_EQ(out.Text(4 + 6), "null");                      // the second file's gap
  EXPECT_EQ(out.RefNum(out.Dict(1 + 6), "Pages"), 2 + 6);  // its catalog, renumbered
}

// b's root carries an A4 MediaBox and Rotate 90 for its pages to inherit. Once the subtree hangs
// under a's root, those values must be written onto each of b's pages.
TEST(MergeStreams, InheritedBoxAndRotationArePushedDownOntoTheSecondFilesPages) {
  const auto dir = testsupport::TestScratchDir("merge", "merge");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 1");
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 2 --inherit");
  TMergeContext ctx;
  int32_t result = 0;
  const std::string merged = MergeTwo(a, b, ctx, &result);
  ASSERT_EQ(result, 1);
  testsupport::WriteFile(dir / "out.pdf", merged);
  // pdfinfo prints one size line and one rot line per page. The searches below match its column
  // spacing exactly.
  const std::string info = testsupport::RunCommand("pdfinfo -f 1 -l 3 " + testsupport::Quote(dir / "out.pdf")).out;
  EXPECT_NE(info.find("Page    1 size:  612 x 792"), std::string::npos);
  EXPECT_NE(info.find("Page    1 rot:   0"), std::string::npos);
  for (const char* p : {"2", "3"}) {
    EXPECT_NE(info.find(std::string("Page    ") + p + " size:  595 x 842"), std::string::npos);
    EXPECT_NE(info.find(std::string("Page    ") + p + " rot:   90"), std::string::npos);
  }
  TOutput out(merged);
  // Second file's pages (4 and 6, shifted by 6) carry the box, an equal crop box and the rotation.
  for (int n : {4 + 6, 6 + 6}) {
    TPDFDictionary* page = out.Dict(n);
    ASSERT_TRUE(page);
    // Output() writes arrays with spaces inside the brackets, so the text compared is "[ 0 0 595
    // 842 ]".
    EXPECT_EQ(page->FindValueByKeyName("MediaBox")->Output(), "[ 0 0 595 842 ]");
    EXPECT_EQ(page->FindValueByKeyName("CropBox")->Output(), "[ 0 0 595 842 ]");
    EXPECT_EQ(page->IntValue("Rotate", -1), 90);
  }
  // Object 4 is a's page here. Pushing values down touches only the second file's subtree.
  EXPECT_FALSE(out.Dict(4)->HasKey("CropBox"));  // the first file's pages are untouched
}

// The expected text always ends in True, so b's NeedAppearances flag carries over whichever form
// shape a has. In the last case a has no form, and b's fields become the whole form.
TEST(MergeStreams, SecondFilesFieldsJoinTheFirstFilesFormForEveryFormShape) {
  struct Case {
    const char* first;
    const char* expected;
  } cases[] = {
      {"--form fa1,fa2 --form-mode indirect", "fa1 fa2 fb1 fb2 True"},
      {"--form fa1,fa2 --form-mode direct", "fa1 fa2 fb1 fb2 True"},
      // "Fields" as an array object of its own: the appended references must reach the output.
      {"--form fa1,fa2 --form-mode indirect-fields", "fa1 fa2 fb1 fb2 True"},
      {"", "fb1 fb2 True"},
  };
  for (const auto& c : cases) {
    const auto dir = testsupport::TestScratchDir("merge", "merge");
    const auto a = MergeFixture(dir, "a.pdf", std::string("--tag A --pages 1 ") + c.first);
    // b always brings two fields and the NeedAppearances flag.
    const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 1 --form fb1,fb2 --need-appearances");
    TMergeContext ctx;
    int32_t result = 0;
    testsupport::WriteFile(dir / "out.pdf", MergeTwo(a, b, ctx, &result));
    ASSERT_EQ(result, 1) << c.first;
    EXPECT_EQ(testsupport::QpdfCheck(dir / "out.pdf"), 0) << c.first;
    // FieldNames keeps print's trailing newline, hence the appended "\n".
    EXPECT_EQ(FieldNames(dir / "out.pdf"), std::string(c.expected) + "\n") << c.first;
  }
}

// With the form written inline in a's catalog, the merge gives it the first number after a's
// objects. For a file with count objects numbered 1..count, that number is count + 1.
TEST(MergeStreams, DirectFormBecomesAnObjectOfItsOwnAfterTheLastNumber) {
  const auto dir = testsupport::TestScratchDir("merge", "merge");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 1 --form fa1 --form-mode direct");
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 1");
  TMergeContext ctx;
  int32_t result = 0;
  const std::string merged = MergeTwo(a, b, ctx, &result);
  ASSERT_EQ(result, 1);
  TOutput in(testsupport::ReadFile(a));
  // a's object count, read back from a itself, sets where the form must land.
  const int count = in.Reader().ObjectCount();
  TOutput out(merged);
  EXPECT_EQ(out.RefNum(out.Dict(1), "AcroForm"), count + 1);
  EXPECT_TRUE(out.Dict(count + 1)->HasKey("Fields"));
}

// The last case's second file has an outline without a Last entry. The merge keeps a's titles,
// drops b's and records exactly one warning, while the pages still merge in order.
TEST(MergeStreams, OutlinesAreJoinedOrTakenOrLeftOutWhenDamaged) {
  struct Case {
    const char* first;
    const char* second;
    const char* titles;
    bool warning;
  } cases[] = {
      {"--outline A1,A2", "--outline B1,B2", "A1 A2 B1 B2", false},
      {"", "--outline B1,B2", "B1 B2", false},
      {"--outline A1,A2", "", "A1 A2", false},
      {"--outline A1,A2", "--outline B1,B2 --outline-no-last", "A1 A2", true},
  };
  for (const auto& c : cases) {
    const auto dir = testsupport::TestScratchDir("merge", "merge");
    const auto a = MergeFixture(dir, "a.pdf", std::string("--tag A --pages 2 ") + c.first);
    const auto b = MergeFixture(dir, "b.pdf", std::string("--tag B --pages 2 ") + c.second);
    TMergeContext ctx;
    int32_t result = 0;
    const std::string merged = MergeTwo(a, b, ctx, &result);
    ASSERT_EQ(result, 1) << c.second;
    testsupport::WriteFile(dir / "out.pdf", merged);
    EXPECT_EQ(testsupport::QpdfCheck(dir / "out.pdf"), 0) << c.second;
    EXPECT_EQ(OutlineTitles(dir / "out.pdf"), std::string(c.titles) + "\n") << c.second;
    // Warnings count 0 in the clean cases, so an extra warning also fails the test.
    EXPECT_EQ(ctx.Warnings.size(), c.warning ? 1u : 0u) << c.second;
    ExpectPagesInOrder(dir / "out.pdf", {a, b});
  }
}

// Follows the joined chain First → A1 → A2 → B1 → B2 through Next links, then checks the back
// links and parents that bind b's items to the joined root.
TEST(MergeStreams, JoinedOutlineRootCountsAndLinksBothChains) {
  const auto dir = testsupport::TestScratchDir("merge", "merge");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 2 --outline A1,A2");
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 2 --outline B1,B2");
  TMergeContext ctx;
  int32_t result = 0;
  TOutput out(MergeTwo(a, b, ctx, &result));
  ASSERT_EQ(result, 1);
  // The outline root is reached through the output catalog (object 1), not by an assumed number.
  TPDFDictionary* root = out.Dict(out.RefNum(out.Dict(1), "Outlines"));
  ASSERT_TRUE(root);
  // Count 4 covers two items from each file.
  EXPECT_EQ(root->IntValue("Count", 0), 4);
  const int first = out.RefNum(root, "First");
  const int a2 = out.RefNum(out.Dict(first), "Next");
  const int b1 = out.RefNum(out.Dict(a2), "Next");
  const int b2 = out.RefNum(out.Dict(b1), "Next");
  // B1's Prev must point to A2, or walking backwards would stop at the seam between the two
  // chains.
  EXPECT_EQ(out.RefNum(out.Dict(b1), "Prev"), a2);
  EXPECT_EQ(out.RefNum(root, "Last"), b2);
  // b's items must take the first file's outline root as their Parent, since b's own root is no
  // longer in the chain.
  EXPECT_EQ(out.RefNum(out.Dict(b1), "Parent"), out.RefNum(out.Dict(1), "Outlines"));
  EXPECT_EQ(out.RefNum(out.Dict(b2), "Parent"), out.RefNum(out.Dict(1), "Outlines"));
}

TEST(MergeStreams, ObjectStreamsAndCrossReferenceStreamsBecomeNullObjects) {
  // --objstm stores b's objects in object streams. --hybrid gives b a classic table plus a
  // cross-reference stream. Both must come out as plain objects.
  for (const char* layout : {"--objstm", "--hybrid"}) {
    const auto dir = testsupport::TestScratchDir("merge", "merge");
    const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 2");
    // With an outline only in b, its items must be found even when they were stored compressed.
    const auto b = MergeFixture(dir, "b.pdf", std::string("--tag B --pages 3 --outline B1 ") + layout);
    TMergeContext ctx;
    int32_t result = 0;
    const std::string merged = MergeTwo(a, b, ctx, &result);
    ASSERT_EQ(result, 1) << layout;
    testsupport::WriteFile(dir / "out.pdf", merged);
    EXPECT_EQ(testsupport::QpdfCheck(dir / "out.pdf"), 0) << layout;
    ExpectPagesInOrder(dir / "out.pdf", {a, b});
    EXPECT_EQ(OutlineTitles(dir / "out.pdf"), "B1\n");
    // Only a classic table, only ordinary objects, no stream describing the inputs' layout.
    EXPECT_EQ(merged.find("/ObjStm"), std::string::npos) << layout;
    EXPECT_EQ(merged.find("/XRef"), std::string::npos) << layout;
    // qpdf --show-xref marks each entry compressed or uncompressed. There must be no compressed
    // entries and at least one uncompressed one.
    const std::string xref = testsupport::RunCommand("qpdf --show-xref " + testsupport::Quote(dir / "out.pdf")).out;
    EXPECT_EQ(xref.find(": compressed"), std::string::npos) << layout;
    EXPECT_NE(xref.find(": uncompressed"), std::string::npos) << layout;
  }
}

TEST(MergeStreams, RefusesEncryptedAndUnreadableInputsWithoutWriting) {
  const auto dir = testsupport::TestScratchDir("merge", "merge");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 1");
  // qpdf encrypts a copy of a with 256-bit keys and the passwords "u" and "o".
  const auto enc = dir / "enc.pdf";
  ASSERT_EQ(
      testsupport::RunCommand("qpdf --encrypt u o 256 -- " + testsupport::Quote(a) + " " + testsupport::Quote(enc))
          .status,
      0);
  const auto broken = dir / "broken.pdf";
  // Cuts a just before its last "startxref", so the file has no pointer to its table.
  testsupport::WriteFile(broken, testsupport::ReadFile(a).substr(0, testsupport::ReadFile(a).rfind("startxref")));
  struct Case {
    fs::path first, second;
    int32_t code;
  } cases[] = {{a, enc, 410}, {enc, a, 410}, {a, broken, 409}, {broken, enc, 410}};
  for (const auto& c : cases) {
    TMergeContext ctx;
    // Starting at -1 proves that MergeStreams really stored 0.
    int32_t result = -1;
    const std::string merged = MergeTwo(c.first, c.second, ctx, &result);
    EXPECT_EQ(result, 0) << c.second;
    EXPECT_EQ(ctx.LastErrorCode, c.code) << c.second;
    // A refused merge writes no bytes to the sink.
    EXPECT_TRUE(merged.empty()) << c.second;
  }
}

TEST(MergeStreams, MissingPageTreeRootRaisesToTheCaller) {
  const auto dir = testsupport::TestScratchDir("merge", "merge");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 1");
  const auto nopages = dir / "nopages.pdf";
  std::string data = testsupport::ReadFile(a);
  data.replace(data.find("/Pages 2 0 R"), 12, "/Pages 99 0 R");  // same length: offsets stay
  testsupport::WriteFile(nopages, data);
  TMergeContext ctx;
  int32_t result = -1;
  // A catalog whose Pages points at a missing object in the second input is raised as
  // TMergeFailure rather than returned as 0.
  EXPECT_THROW(MergeTwo(a, nopages, ctx, &result), TMergeFailure);
}

TEST(MergeStreams, LargeStreamsAreCopiedExactlyWhateverTheirLengthEntrySays) {
  const auto dir = testsupport::TestScratchDir("merge", "merge");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 1");
  // 3 << 20 gives 3,145,728 bytes of image data, large enough to span many reads.
  std::string data(3 << 20, '\0');
  uint32_t x = 12345;
  // Fills the data with the high byte of each step of a fixed-seed generator, so every run builds
  // the same bytes and they can contain "endstream"-free binary.
  for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const std::string len = std::to_string(data.size());
  struct Case {
    const char* name;
    std::string dict;  // the image's dictionary
  } cases[] = {
      {"direct", "<< /Type /XObject /Subtype /Image /Length " + len + " >>"},
      {"indirect", "<< /Type /XObject /Subtype /Image /Length 6 0 R >>"},
      // A "Length" 3 bytes short: the data still runs up to "endstream".
      {"short", "<< /Type /XObject /Subtype /Image /Length " + std::to_string(data.size() - 3) + " >>"},
  };
  for (const auto& c : cases) {
    TStringWriteSink sink;
    // Builds a one-page file whose content draws image 5. The only thing that varies between cases
    // is the image dictionary.
    TSmartPDFWriter w(sink);
    w.New("1.4");
    w.AddObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    w.AddObject(2, 0, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    w.AddObject(3, 0,
                "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Resources << /XObject << /I 5 0 R >> >> "
                "/Contents 4 0 R >>");
    w.AddObject(4, 0, "<< /Length 6 >>\nstream\n/I Do\n\nendstream");
    // Writes the stream from separate pieces: dictionary, stream keyword, raw data and end
    // keyword.
    w.AddObjectParts(5, 0, {c.dict, "\nstream\n", data, "\nendstream"});
    // Object 6 holds the length. Only the "indirect" case refers to it.
    w.AddObject(6, 0, len);
    w.AddTrailer("<< /Size 7 /Root 1 0 R >>");
    const auto big = dir / (std::string(c.name) + ".pdf");
    testsupport::WriteFile(big, sink.Data());
    const auto out = dir / (std::string(c.name) + "-out.pdf");
    TMergeContext ctx;
    // The big file sits between two copies of a, so its objects are shifted and objects follow it
    // in the output.
    ASSERT_EQ(MergeFileList({a.string(), big.string(), a.string()}, out.string(), ctx), 3) << c.name;
    // A short "Length" is damage of the input itself; the output's Length is the data's size.
    EXPECT_EQ(testsupport::QpdfCheck(out), 0) << c.name;
    TOutput input(big);
    // Reading the input itself already yields the full data in the "short" case, since the reader
    // reads up to "endstream".
    const TPDFStream* original = ToStream(input.Reader().GetObject(5, nullptr));
    ASSERT_TRUE(original);
    EXPECT_TRUE(original->Data() == data) << c.name;
    TOutput merged(out);
    TSmartPDFReader& r = merged.Reader();
    // a has 5 objects and gains the form at 6, so shift is 6: the image lands at 11, and the
    // indirect Length becomes "12 0 R".
    const int shift = TOutput(testsupport::ReadFile(a)).Reader().ObjectCount() + 1;  // a and its new form
    TPDFStructure table;
    const TPDFStream* image = ToStream(r.GetObject(5 + shift, &table));
    ASSERT_TRUE(image) << c.name;
    // The data runs up to "endstream" whatever the Length says: nothing is lost or added.
    EXPECT_TRUE(image->Data() == data) << c.name;
    // The dictionary is copied as stored, only renumbered, except for a Length that was wrong.
    const std::string expectLength = c.name == std::string("indirect") ? std::to_string(6 + shift) + " 0 R" : len;
    EXPECT_EQ(image->Dictionary()->FindValueByKeyName("Length")->Output(), expectLength) << c.name;
  }
}

// ---- File list -------------------------------------------------------------------------------

TEST(MergeFileList, ResultsAndCodesFollowTheFileThatFailed) {
  // Case results: {a,b,enc} gives 2 and {a,enc,b} gives 0, both with 410. A missing first file
  // gives 0 and a missing fourth gives 3, both with 401.
  const auto dir = testsupport::TestScratchDir("merge", "list");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 2 --outline A1");
  // b's object streams and c's inherited attributes and form all have to survive the list merge.
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 1 --objstm --outline B1");
  const auto c = MergeFixture(dir, "c.pdf", "--tag C --pages 3 --inherit --form fc");
  const auto enc = dir / "enc.pdf";
  ASSERT_EQ(
      testsupport::RunCommand("qpdf --encrypt u o 256 -- " + testsupport::Quote(a) + " " + testsupport::Quote(enc))
          .status,
      0);
  const auto out = dir / "out.pdf";
  struct Case {
    std::vector<fs::path> files;
    int32_t result, code;
  } cases[] = {
      {{a, b, c}, 3, 0},
      {{a, b, enc}, 2, 410},
      {{a, enc, b}, 0, 410},
      {{dir / "missing.pdf", a}, 0, 401},
      {{a, b, c, dir / "missing.pdf"}, 3, 401},
  };
  for (const auto& k : cases) {
    // Refilled before each case, so any write by a failing case would show.
    testsupport::WriteFile(out, "previous output");
    std::vector<std::string> names;
    for (const auto& f : k.files) names.push_back(f.string());
    TMergeContext ctx;
    EXPECT_EQ(MergeFileList(names, out.string(), ctx), k.result) << names.back();
    EXPECT_EQ(ctx.LastErrorCode, k.code) << names.back();
    // Only a full merge writes the output. A partial result such as 2 or 3 still leaves the old
    // file in place.
    if (k.result == static_cast<int32_t>(names.size())) {
      EXPECT_EQ(testsupport::QpdfCheck(out), 0);
      ExpectPagesInOrder(out, k.files);
      EXPECT_EQ(OutlineTitles(out), "A1 B1\n");
      // c alone has a field, and none of the inputs sets NeedAppearances, so the flag prints as
      // False.
      EXPECT_EQ(FieldNames(out), "fc False\n");
    } else {
      EXPECT_EQ(testsupport::ReadFile(out), "previous output");  // untouched on failure
    }
  }
  // Nothing but the inputs and the output is left in the folder.
  std::vector<std::string> left;
  // Lists the folder after all cases, so any temporary file left by a failed or finished merge
  // would appear here.
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf", "enc.pdf", "out.pdf"}));
}

// An input whose page tree holds no page adds nothing wherever it stands in the list: it is named
// among the inputs without pages and the others merge as if it were not there; a list of nothing
// but such inputs fails and writes nothing.
TEST(MergeFileList, InputsWithoutPagesAddNothing) {
  // empty has an outline whose only item points nowhere. hollow's root claims 5 pages through an
  // empty node. bare has no Kids at all.
  const auto dir = testsupport::TestScratchDir("merge", "list");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 2 --outline A1");
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 1 --outline B1");
  const std::string empty = testsupport::SaveFile(
      dir / "empty.pdf", testsupport::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
                                                  "<< /Type /Pages /Kids [ ] /Count 0 >>",
                                                  "<< /Type /Outlines /First 4 0 R /Last 4 0 R /Count 1 >>",
                                                  "<< /Title (Nowhere) /Parent 3 0 R /Dest [ null /Fit ] >>"}));
  // A tree of an empty node only, whose root claims pages it does not have.
  const std::string hollow = testsupport::SaveFile(
      dir / "hollow.pdf",
      testsupport::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 5 >>",
                               "<< /Type /Pages /Parent 2 0 R /Kids [ ] /Count 5 >>"}));
  // A root without kids at all (once refused as the first input, merged as a page-less node after).
  const std::string bare = testsupport::SaveFile(
      dir / "bare.pdf", testsupport::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 >>"}));
  const auto out = dir / "out.pdf";
  struct Case {
    std::vector<std::string> files;
    std::vector<fs::path> pages;  // the inputs whose pages the output holds, in order
  } cases[] = {
      {{empty}, {}},
      {{empty, hollow, bare}, {}},
      {{bare, a.string(), b.string()}, {a, b}},
      {{a.string(), b.string(), bare}, {a, b}},
      {{empty, a.string(), b.string()}, {a, b}},
      {{a.string(), hollow, b.string()}, {a, b}},
      {{a.string(), b.string(), empty}, {a, b}},
      {{hollow, b.string()}, {b}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.files.front() + " ... " + k.files.back());
    // Removes the output so that the existence check for refused lists tests this run only.
    fs::remove(out);
    std::vector<std::string> without;
    // The expected list of page-less inputs, in the order the inputs are given.
    for (const std::string& f : k.files)
      if (f == empty || f == hollow || f == bare) without.push_back(f);
    TMergeContext ctx;
    const int32_t merged = MergeFileList(k.files, out.string(), ctx);
    EXPECT_EQ(ctx.InputsWithoutPages, without);
    // A list of page-less inputs only returns 0, gives kNoPagesToMerge as the reason and leaves no
    // output file.
    if (k.pages.empty()) {
      EXPECT_EQ(merged, 0);
      EXPECT_EQ(ctx.Cause.Reason, kNoPagesToMerge);
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    // Otherwise the result counts every input, page-less ones included.
    ASSERT_EQ(merged, static_cast<int32_t>(k.files.size())) << ctx.Cause.Reason;
    EXPECT_EQ(testsupport::QpdfCheck(out), 0);
    ExpectPagesInOrder(out, k.pages);
    // empty's "Nowhere" item never appears, so only A1 and B1, or B1 alone, remain.
    EXPECT_EQ(OutlineTitles(out), k.pages.size() == 2 ? "A1 B1\n" : "B1\n");
  }
}

// Destinations by name as a viewer that reads only the name tree finds them (as pdf.js does when
// a catalog has both a name tree and an older "Dests" dictionary). The first file names "chap3"
// in its name tree; the second names "chap3" and "only" in its older dictionary, where its links
// and outline item jump by name objects, and "chap3" once more in its own name tree, for a page
// of its own, where a link jumps by string.
TEST(MergeFileList, NamedDestinationsOfEveryInputLandWhereTheirFileMeant) {
  const auto dir = testsupport::TestScratchDir("merge", "list");
  // Builds a page dictionary under root 2 with font 3, the given content reference and, when
  // given, an Annots array.
  auto page = [](const std::string& text, const std::string& annots) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           text + (annots.empty() ? std::string() : " /Annots [ " + annots + " ]") + " >>";
  };
  // Content stream whose Length is computed from the operators, so it is always right.
  auto content = [](const std::string& text) {
    const std::string ops = "BT /F1 12 Tf 10 100 Td (" + text + ") Tj ET";
    return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  };
  auto link = [](const std::string& jump) {
    return "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] " + jump + " >>";
  };
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // Objects in order: catalog, pages, font, two pages, two contents, and a name tree leaf that
  // sends (chap3) to page 5 (the second page) and (intro) to page 4.
  const std::string first = testsupport::SaveFile(
      dir / "tree.pdf",
      testsupport::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 8 0 R >> >>",
                               "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>", font,
                               page("6 0 R", link("/Dest (chap3)")), page("7 0 R", ""), content("A1"), content("A2"),
                               "<< /Names [ (chap3) [5 0 R /Fit] (intro) [4 0 R /Fit] ] >>"}));
  // The older Dests send /chap3 to the second page and /only to the first. The name tree sends
  // (chap3) to the first page. The outline item jumps by the name /chap3.
  const std::string second = testsupport::SaveFile(
      dir / "older.pdf",
      testsupport::ClassicPdf(
          {"<< /Type /Catalog /Pages 2 0 R /Dests << /chap3 [5 0 R /Fit] /only << /D [4 0 R /Fit] >> >> "
           "/Names << /Dests << /Names [ (chap3) [4 0 R /Fit] ] >> >> /Outlines 8 0 R >>",
           "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>", font,
           page("6 0 R", link("/Dest /chap3") + " " + link("/Dest (chap3)") + " " + link("/A << /S /GoTo /D /only >>")),
           page("7 0 R", ""), content("B1"), content("B2"), "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
           "<< /Title (Chapter three) /Parent 8 0 R /Dest /chap3 >>"}));
  TMergeExtras extras;
  // Named destinations are kept only when the extras ask for it.
  extras.KeepNamedDestinations = true;
  TMergeContext ctx;
  // ctx keeps a pointer, so extras must live until the merge returns.
  ctx.Extras = &extras;
  const auto out = dir / "out.pdf";
  ASSERT_EQ(MergeFileList({first, second}, out.string(), ctx), 2) << ctx.Cause.Reason;
  EXPECT_EQ(testsupport::QpdfCheck(out), 0);
  // poppler's list: one name tree, every name once, the second file's renamed.
  const std::string dests = testsupport::RunCommand("pdfinfo -dests " + testsupport::Quote(out)).out;
  // The second file's older chap3 clashes with the first's and becomes chap3_2. Its name-tree
  // chap3 then clashes again and becomes chap3_2_2.
  for (const char* line : {"   2 [ Fit                     ] \"chap3\"", "   4 [ Fit                     ] \"chap3_2\"",
                           "   3 [ Fit                     ] \"chap3_2_2\"",
                           "   1 [ Fit                     ] \"intro\"", "   3 [ Fit                     ] \"only\""})
    EXPECT_NE(dests.find(line), std::string::npos) << line << "\n" << dests;
  // pdfinfo prints a heading line and then one line per name.
  EXPECT_EQ(std::count(dests.begin(), dests.end(), '\n'), 6) << dests;  // a heading and five names
  // Where every link lands for a viewer that looks names and strings up in the name tree alone
  // when the catalog has one, and where qpdf sends the outline item.
  const fs::path py = dir / "links.py";
  // Resolves "n 0 R" strings through qpdf's object map. [2:] drops the two-character prefix qpdf
  // puts before strings, and setdefault keeps the first entry of a repeated name. A name is looked
  // up in the name tree when the catalog has one, otherwise in the older Dests.
  testsupport::WriteFile(py,
                         "import json,sys\n"
                         "d = json.load(sys.stdin)\n"
                         "objs = d['qpdf'][1]\n"
                         "def val(x):\n"
                         "    while isinstance(x, str) and x.endswith(' R'): x = objs['obj:' + x]['value']\n"
                         "    return x\n"
                         "cat = val(objs['trailer']['value']['/Root'])\n"
                         "names = val(cat.get('/Names', {}))\n"
                         "tree = {}\n"
                         "def walk(node):\n"
                         "    node = val(node)\n"
                         "    pairs = val(node.get('/Names', []))\n"
                         "    for i in range(0, len(pairs) - 1, 2): tree.setdefault(pairs[i][2:], pairs[i + 1])\n"
                         "    for kid in val(node.get('/Kids', [])): walk(kid)\n"
                         "if '/Dests' in names: walk(names['/Dests'])\n"
                         "older = val(cat.get('/Dests', {}))\n"
                         "def lookup(dest):\n"
                         "    key = dest[1:] if dest.startswith('/') else dest[2:]\n"
                         "    t = val(tree.get(key) if '/Dests' in names else older.get('/' + key))\n"
                         "    return val(t['/D']) if isinstance(t, dict) else t\n"
                         "pages = [p['object'] for p in d['pages']]\n"
                         "seen = []\n"
                         "for n, p in enumerate(pages):\n"
                         "    for a in val(val(p).get('/Annots', [])):\n"
                         "        a = val(a)\n"
                         "        t = lookup(a['/Dest'] if '/Dest' in a else val(a['/A'])['/D'])\n"
                         "        seen.append('%d>%s' % (n + 1, pages.index(t[0]) + 1 if t else '?'))\n"
                         "print(' '.join(seen))\n"
                         "print(' '.join('%s:%d' % (o['title'], o['destpageposfrom1']) for o in d['outlines']))\n");
  // First file's link lands on 2. The second file's links on output page 3 go to 4 by name, to 3
  // by string and to 3 by GoTo. The outline item lands on 4.
  EXPECT_EQ(
      testsupport::RunCommand("qpdf --json " + testsupport::Quote(out) + " | python3 " + testsupport::Quote(py)).out,
      "1>2 3>4 3>3 3>3\nChapter three:4\n");
  // The report names each rename with the input it happened in.
  ASSERT_EQ(ctx.Report.size(), 2u);
  // The first input keeps its names, so only the second's report lists renames, in the order they
  // were made.
  EXPECT_TRUE(ctx.Report[0].Renamed.empty());
  std::vector<std::string> renamed;
  for (const auto& r : ctx.Report[1].Renamed) renamed.push_back(r.Kind + " " + r.From + ">" + r.To);
  EXPECT_EQ(renamed, (std::vector<std::string>{"destination chap3>chap3_2", "destination chap3>chap3_2_2"}));
  EXPECT_EQ(ctx.Report[0].PagesTaken, 2);
  EXPECT_EQ(ctx.Report[1].PagesTaken, 2);
}

// A page in the way office suites write emoji: glyphs of a Type 3 font whose matrix is 1/2048 of
// its glyph space (its widths in glyph units), with a ToUnicode map, between words of a standard
// font. Merged before and after another file, pdftotext reads the page as it reads the input,
// lines and layout alike, and the page renders the same.
TEST(MergeFileList, PagesReadAsTheirInputRead) {
  const auto dir = testsupport::TestScratchDir("merge", "list");
  std::string ops;
  for (int line = 0; line < 8; ++line)
    ops += "BT /F1 12 Tf 72 " + std::to_string(750 - 16 * line) + " Td (Flags on line " + std::to_string(line) +
           ":) Tj /T3 12 Tf <0102> Tj /F1 12 Tf ( and the words after them) Tj ET\n";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  // Each glyph is 2550 units wide, which at this scale is about 1.245 text units, or about 14.9
  // points at size 12.
  const std::string matrix = "0.00048828125";
  const std::string input = testsupport::SaveFile(
      dir / "emoji.pdf",
      testsupport::ClassicPdf(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /T3 5 0 R >> >> "
           "/Contents 6 0 R >>",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
           "<< /Type /Font /Subtype /Type3 /FontMatrix [" + matrix + " 0 0 " + matrix +
               " 0 0] /FontBBox [0 0 2550 2048] /Resources << >> /CharProcs << /flagA 7 0 R /flagB 8 0 R >> "
               "/Encoding << /Type /Encoding /Differences [1 /flagA /flagB] >> /FirstChar 1 /LastChar 2 "
               "/Widths [2550 2550] /ToUnicode 9 0 R >>",
           stream(ops), stream("2550 0 d0 0.8 0 0 rg 100 0 2300 1400 re f"),
           stream("2550 0 d0 0 0 0.8 rg 100 0 2300 1400 re f"),
           stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Adobe-Identity-UCS def "
                  "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar "
                  "<01> <D83CDDFAD83CDDF8> <02> <D83CDDE9D83CDDEA> endbfchar endcmap CMapName currentdict /CMap "
                  "defineresource pop end end")}));
  const auto plain = MergeFixture(dir, "plain.pdf", "--tag P --pages 1");
  // Extracts one page with pdftotext to stdout. options adds flags such as -layout.
  auto text = [](const fs::path& pdf, int page, const std::string& options) {
    const std::string n = std::to_string(page);
    return testsupport::RunCommand("pdftotext -q " + options + " -f " + n + " -l " + n + " " + testsupport::Quote(pdf) +
                                   " -")
        .out;
  };
  // Renders one page at 36 dpi in gray to stdout, so two renders can be compared byte for byte.
  auto render = [](const fs::path& pdf, int page) {
    const std::string n = std::to_string(page);
    return testsupport::RunCommand("pdftoppm -q -r 36 -gray -f " + n + " -l " + n + " " + testsupport::Quote(pdf)).out;
  };
  // Proves the input itself yields the mapped text, so the comparisons below cannot pass on pages
  // that both lose it.
  ASSERT_NE(text(input, 1, "").find("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8"), std::string::npos);  // the flag is read
  for (const bool emojiFirst : {true, false}) {
    SCOPED_TRACE(emojiFirst ? "first" : "second");
    const auto out = dir / "out.pdf";
    TMergeContext ctx;
    ASSERT_EQ(MergeFileList(emojiFirst ? std::vector<std::string>{input, plain.string()}
                                       : std::vector<std::string>{plain.string(), input},
                            out.string(), ctx),
              2);
    // The emoji page is output page 1 when it comes first and page 2 when it follows plain.
    const int page = emojiFirst ? 1 : 2;
    EXPECT_EQ(text(out, page, ""), text(input, 1, ""));
    EXPECT_EQ(text(out, page, "-layout"), text(input, 1, "-layout"));
    EXPECT_TRUE(render(out, page) == render(input, 1));
  }
}

// A one-file list returns 1 and copies the bytes as they are, object streams included. An empty
// list returns 0 and creates nothing.
TEST(MergeFileList, OneFileIsCopiedByteForByte) {
  const auto dir = testsupport::TestScratchDir("merge", "list");
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 2 --objstm");
  TMergeContext ctx;
  EXPECT_EQ(MergeFileList({b.string()}, (dir / "out.pdf").string(), ctx), 1);
  EXPECT_EQ(testsupport::ReadFile(dir / "out.pdf"), testsupport::ReadFile(b));
  // ctx is reused from the call before.
  EXPECT_EQ(MergeFileList({}, (dir / "out2.pdf").string(), ctx), 0);
  EXPECT_FALSE(fs::exists(dir / "out2.pdf"));
}

TEST(MergeFileList, OutputThatCannotBeOpenedForWritingIsRefusedFirst) {
  const auto dir = testsupport::TestScratchDir("merge", "list");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 1");
  TMergeContext ctx;
  // A folder in the output's place cannot be opened for reading and writing.
  fs::create_directory(dir / "folder.pdf");
  // Refused with 0, and the folder is left as it was.
  EXPECT_EQ(MergeFileList({a.string(), a.string()}, (dir / "folder.pdf").string(), ctx), 0);
  EXPECT_TRUE(fs::is_directory(dir / "folder.pdf"));
  if (::geteuid() == 0) return;  // root may write read-only files
  const auto out = dir / "out.pdf";
  testsupport::WriteFile(out, "locked");
  ::chmod(out.c_str(), 0444);
  EXPECT_EQ(MergeFileList({a.string(), a.string()}, out.string(), ctx), 0);
  // The refusal leaves the locked file's content unchanged.
  EXPECT_EQ(testsupport::ReadFile(out), "locked");
}

TEST(MergeFileList, ProgressRunsOnceFromZeroToHundred) {
  const auto dir = testsupport::TestScratchDir("merge", "list");
  // Forty pages across three inputs give enough steps to expect at least ten progress calls.
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 20");
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 20");
  std::vector<int32_t> seen;
  TMergeContext ctx;
  ctx.OnProgress = [&](int32_t p) { seen.push_back(p); };
  ASSERT_EQ(MergeFileList({a.string(), b.string(), a.string()}, (dir / "o.pdf").string(), ctx), 3);
  ASSERT_GE(seen.size(), 10u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  // A sorted sequence from 0 to 100 shows the progress never restarts or goes back.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(MergeFiles, OutputThatIsAnInputIsRefusedAndAnOldOutputIsReplaced) {
  const auto dir = testsupport::TestScratchDir("merge", "files");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 1");
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 1");
  TMergeContext ctx;
  // An output path equal to the first input is refused with 402.
  EXPECT_EQ(MergeFiles(a.string(), b.string(), a.string(), ctx), 0);
  EXPECT_EQ(ctx.LastErrorCode, 402);
  // ctx is reused. A missing first input gives 401.
  EXPECT_EQ(MergeFiles((dir / "nope.pdf").string(), b.string(), (dir / "o.pdf").string(), ctx), 0);
  EXPECT_EQ(ctx.LastErrorCode, 401);
  testsupport::WriteFile(dir / "o.pdf", "old");
  // After a success the same ctx reads 0 again, and the old "old" file is replaced by the merge.
  EXPECT_EQ(MergeFiles(a.string(), b.string(), (dir / "o.pdf").string(), ctx), 1);
  EXPECT_EQ(ctx.LastErrorCode, 0);
  ExpectPagesInOrder(dir / "o.pdf", {a, b});
}

}  // namespace

// The copy reopens every input after the plan: one that changed in between fails the merge with
// the write-failure code, and the failure names that input so a message can say which file.
// Bytes that another program rewrites while they are read: Changed switches to the new ones.
class TRewrittenSource final : public TPDFByteSource {
public:
  // Keeps references only: both strings and the flag must outlive the source, which the test's
  // locals do.
  TRewrittenSource(const std::string& Before, const std::string& After, const bool& Changed)
      : FBefore(Before), FAfter(After), FChanged(Changed) {}
  // The size follows whichever version is current at the time of the call.
  int64_t Size() const override { return static_cast<int64_t>(Now().size()); }
  // Positions outside the current bytes read nothing. Otherwise it copies up to Count bytes; with
  // a size of 100, Pos 98 and Count 10, it returns 2.
  size_t ReadAt(int64_t Pos, char* Dest, size_t Count) override {
    const std::string& now = Now();
    if (Pos < 0 || Pos >= static_cast<int64_t>(now.size())) return 0;
    const size_t n = std::min(Count, now.size() - static_cast<size_t>(Pos));
    now.copy(Dest, n, static_cast<size_t>(Pos));
    return n;
  }

private:
  // Checked on every call, so a flip of the flag changes every read that follows.
  const std::string& Now() const { return FChanged ? FAfter : FBefore; }
  const std::string &FBefore, &FAfter;
  const bool& FChanged;
};

TEST(MergeSources, AnInputThatChangedAfterThePlanIsNamedInTheFailure) {
  const auto dir = testsupport::TestScratchDir("merge", "merge");
  const std::string a = testsupport::ReadFile(MergeFixture(dir, "a.pdf", "--tag A --pages 1"));
  const std::string b = testsupport::ReadFile(MergeFixture(dir, "b.pdf", "--tag B --pages 1"));
  const std::string c = testsupport::ReadFile(MergeFixture(dir, "c.pdf", "--tag C --pages 3 --outline C1"));
  // Counts how often the second input's opener runs.
  int opened = 0;
  bool changed = false;
  const std::vector<TSourceOpener> inputs = {[&] { return std::make_unique<TMemoryByteSource>(a); },
                                             [&] {
                                               ++opened;
                                               // Before the flip the source shows b's one page;
                                               // after it, c's three pages and outline.
                                               return std::make_unique<TRewrittenSource>(b, c, changed);
                                             }};
  TMergeContext ctx;
  // Copying starts with progress 0, after the plan: the input is rewritten then.
  ctx.OnProgress = [&](int32_t percent) {
    if (percent == 0) changed = true;
  };
  TStringWriteSink sink;
  try {
    // The names are parallel to the openers. The failure reports the name of the changed input.
    MergeSources(inputs, {"a.pdf", "b.pdf"}, sink, ctx);
    ADD_FAILURE() << "the merge of a changed input went through";
  } catch (const TEngineFailure& failure) {
    // Code 403, the file name and the message must all match.
    EXPECT_EQ(failure.Code(), 403);
    EXPECT_EQ(failure.File(), "b.pdf");
    EXPECT_STREQ(failure.what(), "it changed while it was being merged");
  }
  EXPECT_EQ(opened, 1);  // planned and copied from one opening
}

// A range that leaves out the last input's last pages leaves out its highest numbers: the
// trailer's "Size" follows the numbers written, in the classic table and in the compact output.
TEST(PageRanges, LeavingOutTheLastInputsLastPagesKeepsTheTableWhole) {
  const auto dir = testsupport::TestScratchDir("merge", "ranges");
  const auto a = MergeFixture(dir, "a.pdf", "--tag A --pages 2");
  const auto b = MergeFixture(dir, "b.pdf", "--tag B --pages 3");
  // Each range applies to b's three pages only, while "" keeps all of a. "r1" picks b's last page,
  // counting from the end.
  for (const char* range : {"1", "2", "1-2", "r1"}) {
    for (const bool compact : {false, true}) {
      SCOPED_TRACE(std::string(range) + (compact ? " compact" : " plain"));
      TMergeExtras extras;
      // Runs each range in the classic form and in the compact form.
      extras.Compact = compact;
      extras.PageRanges = {"", range};
      TMergeContext ctx;
      ctx.Extras = &extras;
      const auto out = dir / "out.pdf";
      ASSERT_EQ(MergeFileList({a.string(), b.string()}, out.string(), ctx), 2) << ctx.Cause.Reason;
      std::string check;
      // qpdf's own output is printed when the check fails.
      EXPECT_EQ(testsupport::QpdfCheck(out, "", &check), 0) << check;
      std::string reason;
      // Expected page count is a's 2 plus the pages the range picks from 3; "1-2" gives 4.
      EXPECT_EQ(testsupport::QpdfPages(out), 2 + static_cast<int>(ParsePageRanges(range, 3, reason)->size()));
    }
  }
}

TEST(PageRanges, TheTextUsersKnow) {
  const struct {
    const char* text;
    std::vector<int32_t> pages;  // empty: refused
  } cases[] = {
      {"", {1, 2, 3, 4, 5, 6}},
      {"1-3,6", {1, 2, 3, 6}},
      {" z ", {6}},
      {"r1", {6}},
      {"r3-r1", {4, 5, 6}},
      {"5-2", {5, 4, 3, 2}},
      {"1-z:even", {2, 4, 6}},
      {"z-1:odd", {6, 4, 2}},
      {"2, 4-5", {2, 4, 5}},
      {"0", {}},
      {"7", {}},
      {"r7", {}},
      {"1,1", {}},
      {"1-3,2", {}},
      {"a", {}},
      {"1-", {}},
      {"1,,2", {}},
      {"1-z:third", {}},
  };
  for (const auto& c : cases) {
    std::string reason;
    // Every case is parsed against a six-page document.
    const auto pages = ParsePageRanges(c.text, 6, reason);
    if (c.pages.empty()) {
      EXPECT_FALSE(pages) << c.text;
      // A refusal always comes with a reason.
      EXPECT_FALSE(reason.empty()) << c.text;
    } else {
      ASSERT_TRUE(pages) << c.text << ": " << reason;
      // Filters count positions in the expanded run, not page numbers: "z-1:odd" expands to 6..1
      // and keeps the 1st, 3rd and 5th, giving 6, 4, 2.
      EXPECT_EQ(*pages, c.pages) << c.text;
    }
  }
}
