// The direct-access document on small hand-made files: page walking, pushing inherited attributes
// down, wrapping a root that is a page, forms, and hostile trees that must not hang.
#include "merge/SmartPDFDocument.h"

#include <gtest/gtest.h>

#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"
#include "access/SmartPDFWriter.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

namespace {

// A file from object texts; object i+1 is Objects[i].
std::string MakeFile(const std::vector<std::string>& Objects) {
  // Numbers objects 1..n, all generation 0, so callers must put the catalog first. /Size is n+1
  // because it counts object 0.
  TStringWriteSink sink;
  TSmartPDFWriter w(sink);
  w.New("1.4");
  for (size_t i = 0; i < Objects.size(); ++i) w.AddObject(static_cast<int32_t>(i + 1), 0, Objects[i]);
  w.AddTrailer("<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R >>");
  return sink.Data();
}

// Members are initialized in declaration order, and Reader is built on Source and Doc on Reader.
// Reordering the fields would hand a constructor an unconstructed member. Source keeps its own
// copy of the data.
struct TOpenDoc {
  explicit TOpenDoc(const std::string& data) : Source(std::string(data)), Reader(Source), Doc(Reader) {}
  TMemoryByteSource Source;
  TSmartPDFReader Reader;
  TSmartPDFDocument Doc;
};

// Each call passes the previous result back to GetNextPageRef, starting from an empty reference.
// The object numbers are collected so page order can be compared as a list.
std::vector<int> WalkPages(TSmartPDFDocument& doc) {
  std::vector<int> pages;
  TObjRef prev;
  for (int p = 1; p <= doc.PageCount(); ++p) {
    prev = doc.GetNextPageRef(p, prev);
    pages.push_back(prev.Num);
  }
  return pages;
}

// 1 catalog, 2 root with two nodes (3, 4) of three pages each: pages 5..7 under 3, 8..10 under 4.
std::string TwoLevelTree(const std::string& rootExtra = "") {
  std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>",
                                "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 6 " + rootExtra + ">>",
                                "<< /Type /Pages /Parent 2 0 R /Kids [ 5 0 R 6 0 R 7 0 R ] /Count 3 >>",
                                "<< /Type /Pages /Parent 2 0 R /Kids [ 8 0 R 9 0 R 10 0 R ] /Count 3 >>"};
  // Objects 5-7 name 3 as parent and 8-10 name 4, matching the Kids arrays above.
  for (int i = 5; i <= 10; ++i) o.push_back("<< /Type /Page /Parent " + std::string(i <= 7 ? "3" : "4") + " 0 R >>");
  return MakeFile(o);
}

TEST(SmartPDFDocument, TwoLevelTreeIsWalkedInDocumentOrder) {
  TOpenDoc d(TwoLevelTree());
  EXPECT_EQ(d.Doc.PageCount(), 6);
  EXPECT_EQ(WalkPages(d.Doc), (std::vector<int>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(d.Doc.GetNextPageRef(4, {}).Num, 8);  // page 4: the first kid of the second node
}

TEST(SmartPDFDocument, FixPagesPushesInheritedValuesOrTheLetterDefaultDown) {
  // In the first case the box and rotation sit only on the root node, so each leaf gets them
  // through two levels. In the second case nothing is set anywhere, and every page must still get
  // 0 0 612 792 and rotation 0. CropBox is expected to equal the MediaBox in both cases.
  struct Case {
    std::string rootExtra, box, rotate;
  } cases[] = {
      {"/MediaBox [ 0 0 595 842 ] /Rotate 90 ", "[ 0 0 595 842 ]", "90"},
      {"", "[ 0 0 612 792 ]", "0"},  // no box anywhere
  };
  for (const auto& c : cases) {
    TOpenDoc d(TwoLevelTree(c.rootExtra));
    d.Doc.FixPages();
    for (int n = 5; n <= 10; ++n) {
      TPDFDictionary* page = ToDictionary(d.Doc.Recorded(n));
      ASSERT_TRUE(page) << n;
      EXPECT_EQ(page->FindValueByKeyName("MediaBox")->Output(), c.box);
      EXPECT_EQ(page->FindValueByKeyName("CropBox")->Output(), c.box);
      EXPECT_EQ(page->FindValueByKeyName("Rotate")->Output(), c.rotate);
    }
  }
}

// The page's own CropBox [1 1 9 9] must survive, while the Rotate 180 it lacks is copied down from
// its parent.
TEST(SmartPDFDocument, PageWithItsOwnBoxesGetsOnlyTheInheritedRotation) {
  TOpenDoc d(MakeFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /Rotate 180 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 20 ] /CropBox [ 1 1 9 9 ] >>"}));
  d.Doc.FixPages();
  TPDFDictionary* page = ToDictionary(d.Doc.Recorded(3));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->FindValueByKeyName("CropBox")->Output(), "[ 1 1 9 9 ]");
  EXPECT_EQ(page->FindValueByKeyName("Rotate")->Output(), "180");
}

// The catalog's Pages points straight at a page. FixPages must add exactly one object, number 4,
// as the next free number, list the page in its Kids, set the page's Parent to 4 and repoint the
// catalog's Pages to 4.
TEST(SmartPDFDocument, RootThatIsAPageIsWrappedIntoANewNode) {
  TOpenDoc d(
      MakeFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Page /Contents 3 0 R /MediaBox [ 0 0 100 100 ] >>",
                "<< /Length 0 >>\nstream\n\nendstream"}));
  d.Doc.FixPages();
  EXPECT_EQ(d.Doc.PagesRef().Num, 4);
  EXPECT_EQ(d.Doc.ObjectCount(), 4);
  TPDFDictionary* node = ToDictionary(d.Doc.Recorded(4));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->FindValueByKeyName("Kids")->Output(), "[ 2 0 R ]");
  EXPECT_EQ(ToIndRef(ToDictionary(d.Doc.Recorded(2))->FindValueByKeyName("Parent"))->ObjNum(), 4);
  EXPECT_EQ(ToIndRef(d.Doc.RootDict()->FindValueByKeyName("Pages"))->ObjNum(), 4);
}

// The four files cover: a node listing itself with an enormous Count, nodes 3 and 4 listing each
// other, a Parent loop between 2 and 3, and Kids holding a number. The only demand is that
// FixPages returns and the tree root can still be read.
TEST(SmartPDFDocument, HostileTreesEndTheWalk) {
  const std::vector<std::vector<std::string>> files = {
      // A node whose kid is itself, and a "Count" far beyond the objects.
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R 2 0 R ] /Count 2000000000 >>",
       "<< /Type /Page /Parent 2 0 R >>"},
      // Two nodes that hold each other.
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 5 >>",
       "<< /Type /Pages /Parent 2 0 R /Kids [ 4 0 R ] /Count 5 >>",
       "<< /Type /Pages /Parent 3 0 R /Kids [ 3 0 R ] /Count 5 >>"},
      // A "Parent" chain that loops, and "Kids" that is not an array.
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /Parent 3 0 R >>",
       "<< /Type /Page /Parent 2 0 R >>"},
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 7 /Count 3 >>"},
  };
  for (const auto& f : files) {
    TOpenDoc d(MakeFile(f));
    d.Doc.FixPages();  // must return, and leave the tree's root readable
    EXPECT_NE(d.Doc.PagesDict(), nullptr);
  }
  // Despite the self-listing node and its Count of 2000000000, the single real page is still
  // reached and given a MediaBox.
  TOpenDoc d(MakeFile(files[0]));
  d.Doc.FixPages();
  ASSERT_TRUE(d.Doc.Recorded(3));  // the one real page still got its attributes
  EXPECT_TRUE(ToDictionary(d.Doc.Recorded(3))->HasKey("MediaBox"));
}

// The catalog has no AcroForm, so the form dictionary becomes object 3, one past the existing two.
// ObjectCount staying at 3 shows the second call added nothing.
TEST(SmartPDFDocument, AddAcroFormAddsOneObjectWithTheThreeKeys) {
  TOpenDoc d(MakeFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ ] /Count 0 >>"}));
  EXPECT_FALSE(d.Doc.HasFields());
  d.Doc.AddAcroForm();
  d.Doc.AddAcroForm();  // a second call changes nothing
  EXPECT_EQ(d.Doc.ObjectCount(), 3);
  const TPDFDictionary* form = ToDictionary(d.Doc.Recorded(3));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Count(), 3);
  EXPECT_EQ(form->FindValueByKeyName("NeedAppearances")->Output(), "false");
  EXPECT_EQ(ToIndRef(d.Doc.RootDict()->FindValueByKeyName("AcroForm"))->ObjNum(), 3);
}

// The field references {2,0} and {3,1} are offset by 10 and appended as 12 0 R and 13 1 R: numbers
// shift, generations stay. Because Fields is an indirect array (object 4), that array object
// itself is changed. The true argument sets NeedAppearances on form object 3.
TEST(SmartPDFDocument, AddFieldsRecordsAnIndirectFieldsArray) {
  TOpenDoc d(MakeFile({"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Kids [ ] /Count 0 >>",
                       "<< /Fields 4 0 R >>", "[ 5 0 R ]", "<< /FT /Tx /T (a) >>"}));
  d.Doc.AddFields(std::vector<TObjRef>{{2, 0}, {3, 1}}, std::vector<TObjRef>{}, 10, true);
  const TPDFArray* fields = ToArray(d.Doc.Recorded(4));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->Output(), "[ 5 0 R 12 0 R 13 1 R ]");
  EXPECT_EQ(ToDictionary(d.Doc.Recorded(3))->FindValueByKeyName("NeedAppearances")->Output(), "true");
}

// Items A and B name each other as Next, so the walk yields 4 and 5 and stops when 4 comes round
// again.
TEST(SmartPDFDocument, OutlineWalkStopsAtARepeatedItem) {
  TOpenDoc d(
      MakeFile({"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>", "<< /Type /Pages /Kids [ ] /Count 0 >>",
                "<< /First 4 0 R /Last 5 0 R >>", "<< /Title (A) /Next 5 0 R >>", "<< /Title (B) /Next 4 0 R >>"}));
  EXPECT_TRUE(d.Doc.HasOutline());
  const auto items = d.Doc.GetTopLevelOutlines();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].Num, 5);
}

}  // namespace

// What names no object, told from the table and an object's first bytes: the merge asks it of
// every resource a page uses, images included, without reading their data.
TEST(SmartReader, NamesNoObject) {
  // The image carries a million bytes of data, which NamesNoObject has to step past without
  // reading, going by its header alone.
  const std::string image =
      "<< /Type /XObject /Subtype /Image /Width 1000 /Height 1000 /BitsPerComponent 8 "
      "/ColorSpace /DeviceGray /Length 1000000 >>\nstream\n" +
      std::string(1000000, 'x') + "\nendstream";
  // Object 3 is null and 4 is empty. Object 7 is null behind whitespace and a comment. Object 8
  // only begins with the letters of null.
  std::string data = MakeFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "null", "",
                               "<< /A 1 >>", image, "  % note\n  null", "nullity", "<< /Listed /AtZero >>"});
  // Object 9 listed in use at offset 0.
  const size_t table = data.rfind("\nxref\n") + 1;
  const size_t line = data.find('\n', table) + 1;
  const size_t ninth = data.find('\n', line) + 1 + 9 * 20;
  data.replace(ninth, 20, "0000000000 00000 n \n");
  TMemoryByteSource source{std::string(data)};
  TSmartPDFReader reader(source);
  const struct {
    int32_t Num;
    bool Nothing;
  } cases[] = {{0, true}, {3, true}, {4, true}, {5, false}, {6, false}, {7, true}, {8, false}, {9, true}, {10, true}};
  for (const auto& c : cases) EXPECT_EQ(reader.NamesNoObject(c.Num), c.Nothing) << c.Num;
}
