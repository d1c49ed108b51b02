#pragma once
// TPDFPageTree: the document's pages. It numbers the pages of the PDF page tree, keeps one page
// selected, answers the selected page's size and resources, and binds the engine's own editable
// content stream of the selected page (its layer), where drawing goes.
//
// The page index is built once per tree by one bounded walk: every node is entered at most once
// (a visited set), so loops, "Kids" that point upwards and absurd "Count" values cannot make a
// walk repeat or run away, and looking up page N costs a binary search instead of a walk from
// the root for every page.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "objects/PDFObjects.h"
#include "objects/PageSize.h"

namespace tovel {

class TPDFDocument;

class TPDFPageTree {
public:
  TPDFPageTree(TPDFDocument& Doc, TPDFDictionary* Pages);

  // Pages of the tree. With consistent "Count" values this is the root's "Count"; where the
  // counts disagree with the pages the tree holds, the pages actually found.
  int GetPageCount();
  // Page dictionary of a 1-based number, or nil.
  TPDFDictionary* GetPage(int PageNum);
  // Selects a page (an out-of-range number keeps the current one). Selecting changes nothing in
  // the page: its layer is made when something is first drawn (BindLayer).
  void SetPage(int Page);
  int Page() const { return FPage; }
  TPDFDictionary* PageDict() const { return FPageDict; }

  // ---- Editing the tree ---------------------------------------------------------------------
  // The tree's counts are made right after every edit (each node's "Count" becomes the pages
  // below it), and the page index is built again on next use. Pending drawing must be stored
  // (the document's extension flushed) before an edit.
  // A new page of Width x Height points at the end of the document, under the root; its number,
  // 0 when the document has no page tree.
  int AppendPage(double Width, double Height);
  // Puts Pages (indirect page dictionaries of this document) at the end, under the root.
  bool AppendPageObjects(const std::vector<TPDFDictionary*>& Pages);
  // Takes pages First..Last (1-based, inside 1..page count, First <= Last) out of the tree. The
  // page objects stay in the document, unreferenced. Selects no page: the caller selects one.
  bool DeletePages(int First, int Last);
  TPDFDictionary* Root() const { return FPagesDict; }

  double GetPageWidth();
  double GetPageHeight();
  // Sets the selected page's media box to [0 0 Width Height] (points).
  bool SetPageSize(double Width, double Height);

  // The selected page's resources: its own, else those it inherits from the nearest node above
  // (shared with the pages below that node), else a new empty dictionary of its own.
  TPDFDictionary* GetResources();
  // Enters a resource reference under Category/Key of the selected page's resources.
  void UseResource(const std::string& Category, const std::string& Key, int32_t ObjNum, int32_t GenNum);

  // The layer: the engine's own last content stream of the selected page, where drawing goes.
  // BindLayer decides which: a marked layer of ours that already restores the graphics state is
  // taken again; otherwise a new one is made when StoreLayer first stores content, and the page's
  // content is then wrapped in q ... Q (a shared "q" stream first, the layer, starting with "Q",
  // last) in a Contents array of the page's own. False when no page is selected.
  bool BindLayer();
  bool CanDraw() const { return FCanDraw; }
  // The stored layer stream; nullptr until content was stored.
  TPDFStream* Layer() const;
  // The layer's current (decoded) content text.
  const std::string& LayerSource() const { return FLayerSource; }
  // Stores the layer's full content text, uncompressed.
  void StoreLayer(const std::string& Text);

  bool FUseUnsafeLayers = false;
  bool LayersCombined = false;
  double DefaultPageWidth = kLetterPage.Width;
  double DefaultPageHeight = kLetterPage.Height;

private:
  struct TPageRef {
    TPDFDictionary* Page;
    TPDFDictionary* Parent;  // the node whose Kids hold the page
    TPDFArray* Kids;         // the array holding the page's reference, and where
    int32_t KidIndex;
  };
  void BuildIndex();
  // Every node's "Count" := the pages the index walk finds below it.
  void Recount();
  // The root's Kids array, made when missing.
  TPDFArray* RootKids();
  bool GetMediaBox(double& Width, double& Height);
  TPDFStream* NewLayerStream();
  void UnbindLayer();
  TPDFArray* OwnContentsArray();
  int32_t SaveStateStream();

  TPDFDocument& FDoc;
  TPDFDictionary* FPagesDict = nullptr;
  std::vector<TPageRef> FKnownPages;  // index built once, by page number - 1
  bool FIndexed = false;
  int FPage = 0;
  TPDFDictionary* FPageDict = nullptr;
  TPDFDictionary* FParentNode = nullptr;
  int32_t FLayerObj = 0;  // the bound layer's object; 0 while a new one is not stored yet
  bool FCanDraw = false;
  std::unordered_map<std::string, int32_t> FNewLayers;  // layers made here, by content
  std::string FLayerSource;
  int32_t FSaveStateObj = 0;
  double FPageWidth = 0, FPageHeight = 0;
  bool GotPageWidth = false, GotPageHeight = false;
};

}  // namespace tovel
