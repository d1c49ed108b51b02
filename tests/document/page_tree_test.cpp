// The page tree: numbering, hostile trees, sizes with inheritance, resources and the layer.
#include <gtest/gtest.h>

#include "PdfFixture.h"
#include "TestTools.h"
#include "document/PageTree.h"
#include "facade/Folio.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

// A page whose content stream says which page it is.
std::string Page(int parent, int contents, const std::string& extra = "") {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Contents " + std::to_string(contents) + " 0 R " +
         extra + " >>";
}

std::string ContentOf(TPDFDocument& doc, TPDFDictionary* page) {
  TPDFObject* c = page->FindValueByKeyName("Contents");
  if (TPDFArray* a = ToArray(doc.Resolve(c))) c = a->Item(0);
  const TPDFStream* s = ToStream(doc.Resolve(c));
  return s ? s->GetDecodedStream() : std::string();
}

}  // namespace

// Three levels with counts 10 / 10 / 1: page 15 lies in the second subtree; numbering follows
// the tree; sizes are inherited from the nearest ancestor with a media box.
TEST(PageTree, DeepTreeNumberingAndInheritedSize) {
  // 1 catalog, 2 root, 3 and 4 intermediate nodes, 5.. pages and their contents.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R 45 0 R] /Count 21 /MediaBox [0 0 595 842] >>",
                                   "", ""};
  std::string kids3, kids4;
  for (int i = 0; i < 20; ++i) {
    const int pageNum = 5 + 2 * i, contentNum = pageNum + 1;
    (i < 10 ? kids3 : kids4) += std::to_string(pageNum) + " 0 R ";
    objs.push_back(Page(i < 10 ? 3 : 4, contentNum, i == 3 ? "/MediaBox [0 0 300 400]" : ""));
    objs.push_back(TextContent(std::string("p").append(std::to_string(i + 1)), 72, 700));
  }
  const std::string node = "<< /Type /Pages /Parent 2 0 R /Kids [";
  objs[2] = node + kids3 + "] /Count 10 >>";
  objs[3] = node + kids4 + "] /Count 10 /MediaBox [0 0 500 500] >>";
  objs.push_back(Page(2, 46));  // 45: the 21st page, directly under the root
  objs.push_back(TextContent("p21", 72, 700));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(ClassicPdf(objs), ""), lrOkay);
  TPDFPageTree* tree = doc.PageTree();
  ASSERT_EQ(tree->GetPageCount(), 21);
  for (int n : {1, 10, 11, 15, 20, 21}) {
    SCOPED_TRACE(n);
    EXPECT_NE(ContentOf(doc, tree->GetPage(n)).find("(p" + std::to_string(n) + ")"), std::string::npos);
  }
  EXPECT_EQ(tree->GetPage(0), nullptr);
  EXPECT_EQ(tree->GetPage(22), nullptr);
  struct Size {
    int Page;
    double W, H;
  } sizes[] = {{1, 595, 842}, {4, 300, 400}, {15, 500, 500}, {21, 595, 842}};
  for (const Size& s : sizes) {
    tree->SetPage(s.Page);
    EXPECT_DOUBLE_EQ(tree->GetPageWidth(), s.W) << s.Page;
    EXPECT_DOUBLE_EQ(tree->GetPageHeight(), s.H) << s.Page;
  }
}

// Loops, kids that point back up, absurd counts and references to missing objects: loading ends,
// every page that can be reached is numbered once, and missing pages become blank letter pages.
TEST(PageTree, HostileTreesStayBounded) {
  struct Case {
    const char* Name;
    std::vector<std::string> Objs;
    int Pages;
  } cases[] = {
      {"loop through a kid",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 5 0 R] /Count 1 >>", Page(2, 6), Page(3, 6),
        TextContent("x", 72, 700)},
       2},
      {"absurd count",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>", Page(2, 4),
        TextContent("x", 72, 700)},
       1},
      {"negative count and self kid",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R 3 0 R] /Count -5 >>", Page(2, 4),
        TextContent("x", 72, 700)},
       2},
      {"missing page object",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 99 0 R] /Count 2 >>", Page(2, 4),
        TextContent("x", 72, 700)},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolio folio;
    std::istringstream in(ClassicPdf(c.Objs));
    ASSERT_EQ(folio.LoadFromStream(in, ""), 1);
    EXPECT_EQ(folio.PageCount(), c.Pages);
    for (int n = 1; n <= folio.PageCount(); ++n) EXPECT_EQ(folio.SelectPage(n), 1);
    EXPECT_EQ(folio.SelectPage(folio.PageCount() + 1), 0);
    EXPECT_EQ(folio.SelectedPage(), c.Pages);
    const fs::path out = ScratchDir("document", "hostile") / "out.pdf";
    ASSERT_EQ(folio.SaveToFile(out.string()), 1);
    TFolio again;
    ASSERT_EQ(again.LoadFromFile(out.string(), ""), 1);
    EXPECT_EQ(again.PageCount(), c.Pages);
  }
  // The missing page became a blank letter-size page with a media box of its own.
  TFolio folio;
  std::istringstream in(ClassicPdf(cases[3].Objs));
  ASSERT_EQ(folio.LoadFromStream(in, ""), 1);
  ASSERT_EQ(folio.SelectPage(2), 1);
  EXPECT_DOUBLE_EQ(folio.PageWidth(), 612);
  EXPECT_DOUBLE_EQ(folio.PageHeight(), 792);
}

// The layer. Selecting a page changes nothing in it; nor does binding a layer: the page changes
// when content is stored. Its content is then wrapped in q ... Q (a shared "q" stream first, the
// layer starting with "Q" last); selecting again reuses that layer; a page whose Contents is an
// array shared with another page gets an array of its own, so the other page is left alone.
TEST(PageTree, LayerBinding) {
  const std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>",
                                         Page(2, 4),
                                         TextContent("first", 72, 700),
                                         Page(2, 6),
                                         "[4 0 R]",
                                         Page(2, 6)};
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(ClassicPdf(objs), ""), lrOkay);
  TPDFPageTree* tree = doc.PageTree();
  ASSERT_EQ(tree->Page(), 1);  // loading selects page 1 ...
  const int untouched = doc.GetObjCount();
  tree->SetPage(2);
  tree->SetPage(1);
  ASSERT_TRUE(tree->BindLayer());
  EXPECT_EQ(tree->LayerSource(), "Q\n");
  EXPECT_EQ(tree->Layer(), nullptr);
  EXPECT_NE(ToIndRef(tree->PageDict()->FindValueByKeyName("Contents")), nullptr);  // ... and changes nothing
  EXPECT_EQ(doc.GetObjCount(), untouched);

  tree->StoreLayer("Q\n1 0 0 RG\n");
  TPDFStream* layer = tree->Layer();
  ASSERT_NE(layer, nullptr);
  TPDFArray* contents = ToArray(tree->PageDict()->FindValueByKeyName("Contents"));
  ASSERT_NE(contents, nullptr);
  ASSERT_EQ(contents->Count(), 3);
  EXPECT_EQ(ToStream(doc.Resolve(contents->Item(0)))->GetDecodedStream(), "q\n");
  EXPECT_EQ(ToIndRef(contents->Item(1))->ObjNum(), 4);
  EXPECT_EQ(NameValue(layer->Dictionary()->FindValueByKeyName("LC")), "vCFP");
  const int objects = doc.GetObjCount();
  tree->SetPage(2);
  tree->SetPage(1);
  ASSERT_TRUE(tree->BindLayer());
  EXPECT_EQ(tree->Layer(), layer);
  EXPECT_EQ(tree->LayerSource(), "Q\n1 0 0 RG\n");
  tree->StoreLayer("Q\n1 0 0 RG\n0 0 1 RG\n");
  EXPECT_EQ(doc.GetObjCount(), objects);
  EXPECT_EQ(ToArray(tree->PageDict()->FindValueByKeyName("Contents"))->Count(), 3);

  // Pages 2 and 3 share the indirect array 6: drawing on page 2 leaves page 3 as it was.
  tree->SetPage(2);
  ASSERT_TRUE(tree->BindLayer());
  tree->StoreLayer("Q\n0 1 0 RG\n");
  EXPECT_EQ(ToArray(tree->PageDict()->FindValueByKeyName("Contents"))->Count(), 3);
  EXPECT_EQ(ToArray(doc.GetObject(6))->Count(), 1);
  tree->SetPage(3);
  EXPECT_EQ(ToIndRef(tree->PageDict()->FindValueByKeyName("Contents"))->ObjNum(), 6);

  // A page without a media box anywhere gets the default one written into it.
  tree->SetPage(3);
  EXPECT_DOUBLE_EQ(tree->GetPageWidth(), 612);
  EXPECT_NE(tree->PageDict()->FindValueByKeyName("MediaBox"), nullptr);
  // Resources: entered once, shared reference; a key moved when it names another object.
  tree->UseResource("Font", "F1", 4, 0);
  tree->UseResource("Font", "F1", 4, 0);
  TPDFDictionary* fonts = ToDictionary(tree->GetResources()->FindValueByKeyName("Font"));
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->Count(), 1);
  tree->UseResource("Font", "F2", 5, 0);
  tree->UseResource("Font", "F1", 6, 0);
  EXPECT_EQ(fonts->Key(1)->Value(), "F1");
  EXPECT_EQ(ToIndRef(fonts->Value(1))->ObjNum(), 6);

  // The saved file shows what was drawn, after the page's own content.
  const fs::path out = ScratchDir("document", "layer") / "out.pdf";
  ASSERT_TRUE(doc.SaveToFile(out.string()));
  EXPECT_EQ(QpdfCheck(out), 0);
}

// Pages drawn alike share one layer object, which then loses its marker: drawing again on one of
// them starts a layer of that page's own and leaves the others as they were.
TEST(PageTree, PagesDrawnAlikeShareOneLayer) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>",
                                   "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
                                   "<< /Type /Page /Parent 2 0 R >>"};
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(ClassicPdf(objs), ""), lrOkay);
  TPDFPageTree* tree = doc.PageTree();
  auto lastOf = [&](int page) {
    tree->SetPage(page);
    const TPDFArray* c = ToArray(tree->PageDict()->FindValueByKeyName("Contents"));
    return c ? ToIndRef(c->Item(c->Count() - 1))->ObjNum() : 0;
  };
  for (int page : {1, 2, 3}) {
    tree->SetPage(page);
    ASSERT_TRUE(tree->BindLayer());
    tree->StoreLayer(page < 3 ? "Q\n/GS1 gs\n" : "Q\n/GS2 gs\n");
  }
  const int32_t shared = lastOf(1);
  EXPECT_EQ(lastOf(2), shared);
  EXPECT_NE(lastOf(3), shared);
  EXPECT_EQ(ToStream(doc.GetObject(shared))->Dictionary()->FindValueByKeyName("LC"), nullptr);

  tree->SetPage(1);
  ASSERT_TRUE(tree->BindLayer());
  EXPECT_EQ(tree->LayerSource(), "Q\n");  // a new layer, not the shared one
  tree->StoreLayer("Q\n/GS3 gs\n");
  EXPECT_NE(lastOf(1), shared);
  EXPECT_EQ(lastOf(2), shared);
  EXPECT_EQ(ToStream(doc.GetObject(shared))->GetDecodedStream(), "Q\n/GS1 gs\n");
  const fs::path out = ScratchDir("document", "shared-layer") / "out.pdf";
  ASSERT_TRUE(doc.SaveToFile(out.string()));
  EXPECT_EQ(QpdfCheck(out), 0);
}
