// The merge engine: a planning pass that decides every join, then a copying pass.
//
// Merging c files pairwise (the first two into a temporary file, each further file onto a copy of the
// result) gives file i's object n the number n + (counts of files 1..i-1), hangs every further
// file's page-tree root under the first root, appends form fields to the first file's form and
// chains outlines in list order. Everything that pairwise merging changes in the accumulated result
// is a handful of objects: the first file's catalog, page-tree root (or its "Kids" array) and form,
// and the outline root and last top-level item of whichever files hold them. The planning pass
// reads only the catalog, page-tree root, form and outline roots of each file and records those
// changes as edits in global numbers; the copying pass reopens each file, redoes its own changes
// (pushing inherited page attributes down, the parent link of its root), applies the edits that fall
// into its numbers and writes its objects shifted by its offset.
#include "merge/FileMerge.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "access/ByteSource.h"
#include "access/ObjectPlacement.h"
#include "access/SmartPDFReader.h"
#include "access/SmartPDFWriter.h"
#include "merge/Attachments.h"
#include "merge/BlankPages.h"
#include "merge/CatalogEntries.h"
#include "merge/CompactOutput.h"
#include "merge/Dedupe.h"
#include "merge/DenseCopy.h"
#include "merge/DrawnPages.h"
#include "merge/Layers.h"
#include "merge/NamedDests.h"
#include "merge/OutlinePrune.h"
#include "merge/OutputExtras.h"
#include "merge/PageLabels.h"
#include "merge/PageRanges.h"
#include "merge/PageShape.h"
#include "merge/Signatures.h"
#include "merge/StructTree.h"
#include "objects/PDFParser.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// One change of a key: to a reference (global numbers), a number, a string or a direct object.
struct TEdit {
  int32_t Num = 0;  // global number of the object to change
  std::string Key;
  bool IsRef = true;
  TObjRef Ref;  // global
  double Number = 0;
  std::optional<std::string> Text;  // a string value instead of a reference or a number
  bool Remove = false;              // the key is removed
  bool IsObject = false;            // Text spells a direct object, not a string's bytes

  static TEdit ToRef(int32_t num, std::string key, TObjRef ref) { return {num, std::move(key), true, ref, 0, {}}; }
  static TEdit ToNumber(int32_t num, std::string key, double value) {
    return {num, std::move(key), false, {}, value, {}};
  }
  static TEdit ToText(int32_t num, std::string key, std::string value) {
    return {num, std::move(key), false, {}, 0, std::move(value)};
  }
  static TEdit Removal(int32_t num, std::string key) { return {num, std::move(key), false, {}, 0, {}, true}; }
  static TEdit ToObject(int32_t num, std::string key, std::string text) {
    return {num, std::move(key), false, {}, 0, std::move(text), false, true};
  }
};

struct TFilePlan {
  bool Skipped = false;  // an input without pages: nothing of it is written
  int32_t Count = 0;     // objects the file contributes
  int32_t Offset = 0;    // added to each of its numbers
  TObjRef Pages;         // its page-tree root, in its own numbers
  int32_t PageCount = 0;
  bool HasFields = false;
  TFieldRefs Fields, CO;
  bool NeedAppearances = false;
  std::vector<TEdit> Edits;
  // The pages taken (1-based, in order), empty for all of them.
  std::vector<int32_t> Taken;
  // The label ranges of its "PageLabels" (none without).
  std::vector<TLabelRange> Labels;
  // Objects (own numbers, sorted) written as null: the base's own label tree, which the output's
  // one tree replaces.
  std::vector<int32_t> Dropped;
  // Structure elements (own numbers) left out with the pages not taken: closed to the walk that
  // finds what the taken pages need.
  std::vector<int32_t> Closed;
  // Its pages (own numbers) and the stamp page of each one's size, when the output is stamped.
  std::vector<std::pair<int32_t, int32_t>> StampPages;
  // The empty page that follows its pages (its text, then its output number), when it gets one.
  std::string Blank;
  int32_t BlankNum = 0;
  // Its pages in output order, when the output's pages are marked; the view of its last page (the
  // blank page's), and its document title (UTF-8, empty without one).
  std::vector<TInputPage> MarkPages;
  std::vector<size_t> MarkIndex;  // the output index of each of them
  std::string Title;
  // With drawn pages (its document title is Title above): its first page taken (output number) and the
  // size that page is seen at, its separator page (0 without) and the pages added before its own.
  int32_t FirstPageNum = 0;
  std::pair<double, double> FirstSize;
  int32_t Separator = 0;
  std::vector<std::pair<int32_t, TPageOrigin>> Before;
  // Its pages taken in output order, and how they are turned and scaled (when they are).
  TShapedInput Shape;
};

struct TOutlineSummary {
  bool Has = false;
  TObjRef Root, First, Last, Tail;
  std::optional<double> Count;
  bool FirstReadable = false, TailReadable = false;
  std::vector<TObjRef> ItemsWithParent;
};

// The outline of everything merged so far, in global numbers.
struct TAccOutline {
  bool Has = false;
  TObjRef Root, Tail;
  TObjRef First;  // the first top-level item
  bool FirstReadable = false;
  std::optional<double> Count;
  bool LastIsRef = false;
  bool TailReadable = false;
};

TObjRef Shift(TObjRef r, int32_t offset) { return {r.Num + offset, r.Gen}; }

std::optional<double> NumberOf(TSmartPDFDocument& doc, TPDFObject* v) {
  if (const TPDFNumeric* n = ToNumeric(doc.Fetch(v))) return n->AsDouble();
  return std::nullopt;
}

TOutlineSummary SummariseOutline(TSmartPDFDocument& doc) {
  TOutlineSummary s;
  if (!doc.HasOutline()) return s;
  s.Has = true;
  s.Root = doc.GetOutlineRef();
  const TPDFDictionary* root = doc.GetOutlineDict();
  auto refOf = [](const TPDFObject* o) {
    const TPDFIndRef* r = ToIndRef(o);
    return r ? TObjRef{r->ObjNum(), r->GenNum()} : TObjRef{};
  };
  s.First = refOf(root->FindValueByKeyName("First"));
  s.Last = refOf(root->FindValueByKeyName("Last"));
  s.Count = NumberOf(doc, root->FindValueByKeyName("Count"));
  const std::vector<TObjRef> items = doc.GetTopLevelOutlines();
  for (const TObjRef& item : items) {
    const TPDFDictionary* d = doc.FetchDict(item.Num);
    if (d && ToIndRef(d->FindValueByKeyName("Parent"))) s.ItemsWithParent.push_back(item);
  }
  s.Tail = items.empty() ? s.First : items.back();
  s.FirstReadable = doc.FetchDict(s.First.Num) != nullptr;
  s.TailReadable = doc.FetchDict(s.Tail.Num) != nullptr;
  return s;
}

// Reads through to a stream the caller owns (MergeStreams works on its caller's streams;
// the engine reads each input from the source its planning opened).
class TBorrowedSource final : public TPDFByteSource {
public:
  explicit TBorrowedSource(TPDFByteSource& s) : FSource(s) {}
  int64_t Size() const override { return FSource.Size(); }
  size_t ReadAt(int64_t Pos, char* Dest, size_t Count) override { return FSource.ReadAt(Pos, Dest, Count); }
  std::string_view InMemory() const override { return FSource.InMemory(); }
  void ReleasePages() override { FSource.ReleasePages(); }

private:
  TPDFByteSource& FSource;
};

class TMergeEngine {
public:
  TMergeEngine(const std::vector<TSourceOpener>& inputs, const std::vector<std::string>& names, TMergeContext& ctx)
      : FInputs(inputs), FNames(names), FCtx(ctx) {
    if (ctx.Extras && (ctx.Extras->ChangesContent() || ctx.Extras->KeepNamedDestinations))
      FExtras = std::make_unique<TOutputExtras>(*ctx.Extras);
  }

  // Returns 0 when every input can be merged, else the 1-based index of the first that cannot,
  // with the code set.
  int32_t Plan();
  void Write(TPDFWriteSink& out);

private:
  struct TOpened {
    std::unique_ptr<TPDFByteSource> Source;
    std::unique_ptr<TSmartPDFReader> Reader;
    std::unique_ptr<TSmartPDFDocument> Doc;
  };
  bool Open(size_t i, TOpened& o);
  // Changes every copy of file i makes to itself, in both passes; false when it cannot be merged.
  bool Prepare(size_t i, TSmartPDFDocument& doc);
  // The input whose catalog, page-tree root and trailer the output takes: the first with pages.
  bool IsBase(size_t i) const { return i == FBase; }
  void JoinOutline(size_t j, const TOutlineSummary& s);
  // The page range asked for input i, empty for all its pages.
  std::string RangeOf(size_t i) const {
    const TMergeExtras* e = FCtx.Extras;
    return e && i < e->PageRanges.size() ? e->PageRanges[i] : std::string();
  }
  static std::vector<TObjRef> PageRefs(TSmartPDFDocument& doc) {
    std::vector<TObjRef> pages;
    doc.ForEachPage([&](TObjRef ref, TPDFDictionary&) { pages.push_back(ref); });
    return pages;
  }
  // Gathers the named destinations of input i, renaming those whose names are taken.
  void GatherNamedDests(size_t i, TSmartPDFDocument& doc);
  // Attached files, scripts and associated files of input i, whose catalog has "Names" or "AF".
  void GatherAttachments(size_t i, TSmartPDFDocument& doc);
  // The output's one "Names" dictionary, on the first catalog, when any tree is joined: the name
  // tree of all inputs' destinations (and no older "Dests" dictionary), their attached files and
  // scripts, and the first input's other trees as they were.
  void PlanNames();
  // The layers of input i, whose catalog has "OCProperties".
  void GatherLayers(size_t i, TSmartPDFDocument& doc);
  // The first input's other catalog entries checked against the others: output intents, the
  // form's fonts and the opening view.
  void GatherCatalogEntries(size_t i, TSmartPDFDocument& doc);
  void PlanCatalogEntries();
  // Renames the top-level fields of input i whose names earlier inputs' fields have.
  void KeepFieldsApart(size_t i, TSmartPDFDocument& doc);
  // The outline item of input i that the output's outline gets in place of the chained outlines.
  // Leaves out the outline items of input i that jump to pages not taken (see OutlinePrune.h).
  void PruneOutlineOf(size_t i, TSmartPDFDocument& doc);
  void PlanBookmark(size_t i, TSmartPDFDocument& doc);
  // Reads the label ranges of input i, whose catalog has "PageLabels".
  void GatherPageLabels(size_t i, TSmartPDFDocument& doc);
  // The output's one label tree, on the first catalog in place of that input's own: every page
  // taken keeps its own file's label.
  void PlanPageLabels();
  // Reads the structure tree of input i (or, without one, its marking and language).
  void GatherStructTree(size_t i, TSmartPDFDocument& doc);
  // The output's one structure tree, on the first catalog, holding every tagged input's elements.
  void PlanStructTree();
  // Finds whether input i is signed and, by the rules, refuses it (its 1-based index returned) or
  // plans keeping only its signatures' appearance (0).
  int32_t PlanSignatures(size_t i, TSmartPDFDocument& doc);
  void AddEdit(TEdit e);
  void Warn(size_t i, const std::string& what);
  // Records for the merge report what input i had renamed (Kind: a kReport* kind) or left out.
  void Renamed(size_t i, const char* kind, std::string from, std::string to);
  void Dropped(size_t i, const char* kind, std::string what, std::string why);
  // The name that labels input i in warnings and failures.
  std::string NameOf(size_t i) const;
  // Records that input i failed: the code and, as its cause, the input's name and Reason.
  int32_t FailAt(size_t i, int32_t code, const std::string& reason);
  void Progress(int64_t done);
  // The empty page after input i, when its number of pages taken is odd (numbered later by
  // NumberBlankPages, which leaves the last input with pages without one).
  void PlanBlankPage(size_t i, TSmartPDFDocument& doc);
  void NumberBlankPages();
  // The marks of every output page, drawn by the caller over the list of output pages; false when
  // they cannot be used.
  bool PlanMarks(std::string& reason);
  // Drawn pages: the title and first page taken of input i; then the drawing, its pages' places
  // in the page tree, their links and outline items (false, with the failure set, when the
  // drawing cannot be used); the contents' outline item at the top of the inputs' outlines.
  bool AddsDrawnPages() const { return FCtx.Extras && FCtx.Extras->AddsDrawnPages(); }
  void NoteFirstPage(size_t i, TSmartPDFDocument& doc);
  bool PlanDrawnPages();
  void PlanContentsOutline(int32_t page);
  // What each output page is, in order (FOutputPages).
  void PlanOutputPages();
  // Turning, reversal, alternation and one page size (PageShape.h). ShapeTaken, in both passes'
  // order: the pages taken from input i in output order, turned, with their shown sizes.
  void ShapeTaken(size_t i, TSmartPDFDocument& doc);
  void PlanShapes();
  void PlanScales();
  void PlanAlternation();
  int32_t RotationOf(size_t i) const;
  bool Alternates() const { return FCtx.Extras && FCtx.Extras->Alternate; }
  // The copying pass's part: the turn before the stamp, the scale after it (the stamp is placed
  // on the page as it was and scales with it).
  void TurnPages(size_t i, TSmartPDFDocument& doc);
  void ScalePages(size_t i, TSmartPDFDocument& doc);
  void ScaleNamedDests(size_t i, TSmartPDFDocument& doc);
  TPageScaleOf ScaleOf(size_t i) const;

  // The copying pass, for input i: reopens it, redoes its own changes (its page tree, the pages
  // asked for, the other inputs' pages and fields on the base, the parent link of its root; the
  // pages to write, empty for all), applies the planned edits in its numbers, edits the base's
  // trailer and catalog for the output, and copies its objects shifted by its offset.
  void Reopen(size_t i, TOpened& o);
  std::vector<bool> RedoOwnChanges(size_t i, TSmartPDFDocument& doc);
  static void ApplyEdits(const TFilePlan& p, TSmartPDFDocument& doc);
  void EditBase(TOpened& o);
  void CopyObjects(size_t i, TOpened& o, const std::vector<bool>& needed, TSmartPDFWriter& writer);
  // A large stream straight from the input; false (nothing written) when it is not one.
  bool CopyLargeStream(TOpened& o, int32_t n, int32_t num, int32_t gen, int32_t offset, TPDFStructure& scratch,
                       TSmartPDFWriter& writer);
  void CopyObject(size_t i, TOpened& o, int32_t n, int32_t num, int32_t gen, TPDFStructure& scratch,
                  TSmartPDFWriter& writer);
  // Up to Count bytes of input k from Pos (a view of its mapping or of Buffer), for the byte
  // comparison of large streams: from its source while it is open, else opened again.
  std::string_view ReadInput(size_t k, int64_t pos, size_t count, std::string& buffer);
  // Lets go of the pages of an earlier input K's mapping that reading brought in (they come back
  // from the page cache if read again), so that comparing a large picture with an earlier input's
  // copy does not keep both in memory.
  void ReleaseInputPages(size_t k);
  // Object n of an input as the copy writes it (Source keeps the text it points into).
  static TObjectSharing::TRead ReadForCopy(TOpened& o, int32_t n, TPDFStructure& scratch, std::string& source);
  // An object the output has as null: left out of a compact output, where a missing object reads
  // as null and costs nothing.
  void WriteNull(TSmartPDFWriter& writer, int32_t num, int32_t gen) const {
    if (!FCompact) writer.AddObject(num, gen, "null");
  }

  const std::vector<TSourceOpener>& FInputs;
  const std::vector<std::string>& FNames;
  TMergeContext& FCtx;
  // Renumbered copies of inputs with sparse numbers, by input; read in place of the input.
  std::vector<std::optional<std::string>> FDense;
  // Each input's source, opened once for planning and copying (released once copied): a list of
  // many small files costs one open and one mapping per file.
  std::vector<std::unique_ptr<TPDFByteSource>> FSources;
  std::vector<TFilePlan> FPlans;
  size_t FPlanned = 0;  // plans filled so far
  static constexpr size_t kNoBase = SIZE_MAX;
  size_t FBase = kNoBase;
  size_t FWriting = 0;  // the input being copied
  TAccOutline FAcc;
  TObjRef FFirstCatalog;
  std::unique_ptr<TOutputExtras> FExtras;
  std::unique_ptr<TPageMarker> FMarker;
  std::unordered_set<std::u16string> FFieldNames;  // top-level field names of the inputs so far
  // Named destinations of all inputs, the renames of each input and the keys taken so far.
  std::vector<TNamedDest> FDests;
  std::vector<TDestRenames> FDestRenames;
  // Keys of the output's one name tree so far: names and strings alike, since a viewer that
  // reads the name tree looks a name up there as the string it spells.
  std::unordered_set<std::string> FDestKeys;
  bool FLaterDests = false;  // an input after the first has named destinations: all are rewritten
  bool FAnyLabels = false;   // some input has page labels: the output gets a label tree
  TStructTreeJoin FStruct;
  // What the new objects of a merge without additions are numbered by (a structure tree's).
  TMergeExtras FNoExtras;
  TNameEntries FFirstNames;  // the base's catalog "Names" entries
  TAttachmentJoin FAttachments;
  TLayerJoin FLayers;
  TOutputIntentJoin FIntents;
  TFormFontJoin FFormFonts;
  TObjRef FFirstForm;                    // the base's form, in its numbers
  std::vector<TSignatures> FSignatures;  // by input, when signatures are looked for
  int64_t FTotal = 0;
  int64_t FDone = 0;  // objects copied (or left out) so far
  int32_t FLastPercent = -1;
  bool FEncrypting = false;
  bool FCompact = false;                     // object streams, a cross-reference stream, unfiltered streams deflated
  std::unique_ptr<TObjectSharing> FSharing;  // a compact output's objects of equal content, once
  // An earlier input opened again to compare a large stream with its copy (one at a time).
  std::unique_ptr<TPDFByteSource> FReopened;
  size_t FReopenedInput = SIZE_MAX;
  // The drawn pages, and those the output begins with (output numbers) before the base's own.
  std::unique_ptr<TDrawnDocument> FDrawn;
  std::vector<std::pair<int32_t, TPageOrigin>> FFront;
  std::vector<TPageOrigin> FOutputPages;
  int32_t FScaleClose = 0;  // the stream that closes every scaled page's content
  // Objects of the input being copied already scaled (annotations, destinations): each once.
  std::unordered_set<int32_t> FShapeDone;
};

bool TMergeEngine::Open(size_t i, TOpened& o) {
  if (FDense.size() <= i) FDense.resize(FInputs.size());
  if (FDense[i]) {
    o.Source = std::make_unique<TMemoryByteSource>(TMemoryByteSource::View(*FDense[i]));
  } else {
    if (FSources.size() <= i) FSources.resize(FInputs.size());
    if (!FSources[i]) FSources[i] = FInputs[i]();
    if (!FSources[i]) return false;
    o.Source = std::make_unique<TBorrowedSource>(*FSources[i]);
  }
  o.Reader = std::make_unique<TSmartPDFReader>(*o.Source);
  if (FCtx.IDSource) o.Reader->SetIDSource(FCtx.IDSource);
  // (A file whose objects are not at their offsets is not copied: Plan refuses it.)
  if (!FDense[i] && o.Reader->ErrorCode() == recNone && !o.Reader->IsEncrypted() && HasSparseNumbering(*o.Reader) &&
      FirstMisplacedObject(*o.Reader, *o.Source, false) == 0) {
    // Numbers far apart: merged as they are, every unused number would be written as an empty
    // object. The renumbered copy is made once and read by both passes.
    if (std::optional<std::string> dense = MakeDenseCopy(*o.Source, FCtx.IDSource)) {
      Warn(i, "its objects were numbered anew (their numbers ran far past the objects it holds)");
      FCtx.Report[i].Repaired = true;
      o.Reader.reset();
      FDense[i] = std::move(dense);
      FSources[i].reset();
      o.Source = std::make_unique<TMemoryByteSource>(TMemoryByteSource::View(*FDense[i]));
      o.Reader = std::make_unique<TSmartPDFReader>(*o.Source);
      if (FCtx.IDSource) o.Reader->SetIDSource(FCtx.IDSource);
    }
  }
  return true;
}

bool TMergeEngine::Prepare(size_t i, TSmartPDFDocument& doc) {
  if (IsBase(i)) {
    if (!doc.RootDict() || !doc.PagesDict()) return false;
    doc.AddAcroForm();
    TPDFArray* kids = ToArray(doc.Fetch(doc.PagesDict()->FindValueByKeyName("Kids")));
    return kids != nullptr;
  }
  // A root that is itself a page gets a node above it before anything else is numbered, so both
  // passes give the new node the same number.
  doc.WrapPageRoot();
  return doc.PagesDict() != nullptr;
}

std::string TMergeEngine::NameOf(size_t i) const {
  return i < FNames.size() && !FNames[i].empty() ? FNames[i] : "input " + std::to_string(i + 1);
}

void TMergeEngine::Warn(size_t i, const std::string& what) { FCtx.Warnings.push_back(NameOf(i) + ": " + what); }

void TMergeEngine::Renamed(size_t i, const char* kind, std::string from, std::string to) {
  FCtx.Report[i].Renamed.push_back({kind, std::move(from), std::move(to)});
}

void TMergeEngine::Dropped(size_t i, const char* kind, std::string what, std::string why) {
  FCtx.Report[i].Dropped.push_back({kind, std::move(what), std::move(why)});
}

int32_t TMergeEngine::FailAt(size_t i, int32_t code, const std::string& reason) {
  Fail(FCtx, code, reason, NameOf(i));
  return static_cast<int32_t>(i + 1);
}

void TMergeEngine::AddEdit(TEdit e) {
  // The file whose numbers contain e.Num: offsets grow with the index.
  const auto planned = FPlans.begin() + static_cast<std::ptrdiff_t>(FPlanned);
  auto it =
      std::upper_bound(FPlans.begin(), planned, e.Num, [](int32_t num, const TFilePlan& p) { return num <= p.Offset; });
  if (it == FPlans.begin()) return;
  --it;
  if (e.Num > it->Offset + it->Count) return;  // a dangling reference: nothing to change
  it->Edits.push_back(std::move(e));
}

void TMergeEngine::JoinOutline(size_t j, const TOutlineSummary& s) {
  const int32_t o = FPlans[j].Offset;
  if (!s.Has) return;
  if (!FAcc.Has) {
    // Nothing before has an outline: the first catalog takes this file's outline root.
    if (!IsBase(j)) AddEdit(TEdit::ToRef(FFirstCatalog.Num, "Outlines", Shift(s.Root, o)));
    FAcc = {true,    Shift(s.Root, o), Shift(s.Tail, o), Shift(s.First, o), s.FirstReadable,
            s.Count, s.Last.Valid(),   s.TailReadable};
    return;
  }
  // A damaged outline is left out rather than failing the whole merge; its pages still merge.
  if (!s.Last.Valid()) {
    Warn(j, "its outline root has no \"Last\" entry; its outline was left out");
    Dropped(j, kReportOutline, {}, "its outline root has no \"Last\" entry");
    return;
  }
  if (!s.FirstReadable || !FAcc.TailReadable) {
    Warn(j, "its outline items cannot be linked; its outline was left out");
    Dropped(j, kReportOutline, {}, "its outline items cannot be linked");
    return;
  }
  for (const TObjRef& item : s.ItemsWithParent) AddEdit(TEdit::ToRef(item.Num + o, "Parent", FAcc.Root));
  const TObjRef first = Shift(s.First, o);
  AddEdit(TEdit::ToRef(first.Num, "Prev", FAcc.Tail));
  AddEdit(TEdit::ToRef(FAcc.Tail.Num, "Next", first));
  const double c = s.Count.value_or(0);
  FAcc.Count = FAcc.Count ? *FAcc.Count + c : c;
  AddEdit(TEdit::ToNumber(FAcc.Root.Num, "Count", *FAcc.Count));
  if (FAcc.LastIsRef) AddEdit(TEdit::ToRef(FAcc.Root.Num, "Last", Shift(s.Last, o)));
  FAcc.Tail = Shift(s.Tail, o);
  FAcc.TailReadable = s.TailReadable;
}

// Reasons of the failures an input can cause, for messages that name it.
constexpr const char* kCannotOpen = "it cannot be opened";
constexpr const char* kEncrypted = "it is encrypted";
constexpr const char* kBadStructure = "its header or cross-reference table cannot be read";

// Why input o cannot be merged as it is although its structure reads; empty when it can.
std::string MisplacedObjects(TSmartPDFReader& reader, TPDFByteSource& source) {
  // Offsets that lead to another object or to nothing would give pages drawn from nothing.
  if (const int32_t n = FirstMisplacedObject(reader, source, false))
    return "object " + std::to_string(n) + " is not where its cross-reference table says";
  return {};
}

int32_t TMergeEngine::Plan() {
  const size_t c = FInputs.size();
  FPlans.assign(c, {});
  FCtx.Report.assign(c, {});
  std::vector<TOpened> firstPair(std::min<size_t>(2, c));
  // The first pair is judged together, in the order a two-file merge refuses: an input that
  // cannot be opened, then encryption of either, then an unreadable structure of either.
  for (size_t i = 0; i < firstPair.size(); ++i)
    if (!Open(i, firstPair[i])) return FailAt(i, mecCannotOpen, kCannotOpen);
  for (size_t i = 0; i < firstPair.size(); ++i)
    if (firstPair[i].Reader->IsEncrypted()) return FailAt(i, mecEncrypted, kEncrypted);
  for (size_t i = 0; i < firstPair.size(); ++i)
    if (firstPair[i].Reader->ErrorCode() != recNone) return FailAt(i, mecBadStructure, kBadStructure);

  int32_t offset = 0;
  for (size_t i = 0; i < c; ++i) {
    TOpened o;
    if (i < firstPair.size()) {
      o = std::move(firstPair[i]);
    } else {
      if (!Open(i, o)) return FailAt(i, mecCannotOpen, kCannotOpen);
      if (o.Reader->IsEncrypted()) return FailAt(i, mecEncrypted, kEncrypted);
      if (o.Reader->ErrorCode() != recNone) return FailAt(i, mecBadStructure, kBadStructure);
    }
    if (const std::string why = MisplacedObjects(*o.Reader, *o.Source); !why.empty())
      return FailAt(i, mecBadStructure, why);
    o.Doc = std::make_unique<TSmartPDFDocument>(*o.Reader);
    TSmartPDFDocument& doc = *o.Doc;
    TFilePlan& p = FPlans[i];
    p.Offset = offset;
    const TObjRef rootBefore = doc.PagesRef();
    // (A catalog without a readable page-tree root is damaged, not empty: refused below.)
    const int32_t pages = doc.RootDict() && doc.PagesDict() ? doc.FixPageTree() : -1;
    if (pages == 0) {
      // Nothing of an input without pages reaches the output: no page to show its outline,
      // fields or destinations on, and a page tree of nothing would hang under the root.
      Warn(i, "it has no pages; nothing of it was merged");
      FCtx.InputsWithoutPages.push_back(i < FNames.size() ? FNames[i] : NameOf(i));
      p.Skipped = true;
      FPlanned = i + 1;
      continue;
    }
    if (FBase == kNoBase) FBase = i;
    if (!Prepare(i, doc)) return FailAt(i, mecWriteFailed, "its catalog or page tree cannot be read");
    p.Count = doc.ObjectCount();
    p.Pages = doc.PagesRef();
    // A root that was a page is under a new node now: walked again from there.
    p.PageCount = p.Pages == rootBefore ? pages : doc.FixPageTree();
    if (const std::string range = RangeOf(i); !range.empty()) {
      std::string reason;
      const auto taken = ParsePageRanges(range, static_cast<int32_t>(PageRefs(doc).size()), reason);
      if (!taken) return FailAt(i, mecWriteFailed, "its pages \"" + range + "\" cannot be taken: " + reason);
      p.Taken = *taken;
      p.PageCount = static_cast<int32_t>(taken->size());
    }
    FCtx.Report[i].PagesTaken = p.PageCount;
    ShapeTaken(i, doc);
    if (IsBase(i)) FFirstCatalog = doc.RootRef();
    FPlanned = i + 1;
    if (!IsBase(i) && doc.HasFields()) {
      p.HasFields = true;
      p.Fields = doc.ReadFieldRefs("Fields");
      p.CO = doc.ReadFieldRefs("CO");
      p.NeedAppearances = doc.FormNeedAppearances();
    }
    if (FCtx.Extras && FCtx.Extras->SeparateFields) KeepFieldsApart(i, doc);
    if (FCtx.Extras && FCtx.Extras->KeepNamedDestinations) GatherNamedDests(i, doc);
    if (doc.RootDict() && doc.RootDict()->HasKey("PageLabels")) GatherPageLabels(i, doc);
    GatherStructTree(i, doc);
    if (doc.RootDict() && (doc.RootDict()->HasKey("Names") || doc.RootDict()->HasKey("AF"))) GatherAttachments(i, doc);
    if (doc.RootDict() && doc.RootDict()->HasKey("OCProperties")) GatherLayers(i, doc);
    GatherCatalogEntries(i, doc);
    if (FCtx.Extras && FCtx.Extras->SignedInputs != TMergeListRules::siCopyAsStored)
      if (const int32_t refused = PlanSignatures(i, doc)) return refused;
    if (!p.Taken.empty() && doc.HasOutline()) PruneOutlineOf(i, doc);
    if (FExtras && FExtras->Bookmarks())
      PlanBookmark(i, doc);
    else
      JoinOutline(i, SummariseOutline(doc));
    if (FCtx.Extras && FCtx.Extras->BlankIfOdd && !Alternates()) PlanBlankPage(i, doc);
    if (FCtx.Extras && FCtx.Extras->MakeMarks) {
      p.MarkPages = OutputPagesOf(doc, p.Taken);
      p.Title = DocumentTitleOf(doc);
    }
    if (AddsDrawnPages()) NoteFirstPage(i, doc);
    if (FExtras && FExtras->Stamps())
      doc.ForEachPage([&](TObjRef ref, TPDFDictionary& page) {
        p.StampPages.emplace_back(ref.Num, FExtras->PlacementFor(doc, page));
      });
    if (static_cast<int64_t>(offset) + p.Count > INT32_MAX - 1)
      return FailAt(i, mecWriteFailed, "the object numbers of the merged files would overflow");
    offset += p.Count;
  }
  if (FBase == kNoBase) {
    Fail(FCtx, mecWriteFailed, kNoPagesToMerge);
    return 1;
  }
  FTotal = offset;
  if (FStruct.AnyTagged() && !FExtras) FExtras = std::make_unique<TOutputExtras>(FNoExtras);
  // The contents' item leads the per-file items, numbered with them.
  if (AddsDrawnPages() && FCtx.Extras->TableOfContents && FExtras->Bookmarks()) {
    TOutputExtras::TFileBookmark contents;
    contents.Title = EncodeTextString(Utf8ToUtf16(FCtx.Extras->ContentsTitle));
    FExtras->AddLeadingBookmark(std::move(contents));
  }
  if (std::string reason; FExtras && !FExtras->Prepare(offset, reason)) {
    Fail(FCtx, mecWriteFailed, reason);
    return 1;
  }
  PlanShapes();
  NumberBlankPages();
  if (AddsDrawnPages() && !PlanDrawnPages()) return 1;
  PlanOutputPages();
  if (std::string reason; FCtx.Extras && FCtx.Extras->MakeMarks && !PlanMarks(reason)) {
    Fail(FCtx, mecWriteFailed, reason);
    return 1;
  }
  PlanNames();
  if (FLayers.Joined()) AddEdit(TEdit::ToObject(FFirstCatalog.Num, "OCProperties", FLayers.Text()));
  PlanCatalogEntries();
  if (FAnyLabels) PlanPageLabels();
  if (FStruct.AnyTagged()) PlanStructTree();
  if (FExtras && FExtras->OutlineRoot()) {
    // The inputs' own items hang under their file's item; the first catalog takes the new root.
    for (const auto& b : FExtras->FileBookmarks())
      for (int32_t item : b.OwnItems) AddEdit(TEdit::ToRef(item, "Parent", {b.Num, 0}));
    AddEdit(TEdit::ToRef(FFirstCatalog.Num, "Outlines", {FExtras->OutlineRoot(), 0}));
  }
  return 0;
}

void TMergeEngine::GatherNamedDests(size_t i, TSmartPDFDocument& doc) {
  if (FDestRenames.size() < FInputs.size()) FDestRenames.resize(FInputs.size());
  std::vector<TNamedDest> dests = ReadNamedDests(doc, FPlans[i].Offset);
  if (!IsBase(i) && !dests.empty()) FLaterDests = true;
  TDestRenames& renames = FDestRenames[i];
  std::unordered_set<std::string> ownStrings;
  for (TNamedDest& d : dests) {
    // A string its own tree lists twice: the first entry stands, as in a lookup of the tree.
    if (!d.IsName && !ownStrings.insert(d.Key).second) continue;
    const std::string key = d.Key;
    // Taken by an earlier input, or by this file's other kind (a name of its "Dests"
    // dictionary and a string of its tree may name different places): renamed.
    d.Key = FreshKey(key, i, FDestKeys);
    if (d.Key != key) Renamed(i, kReportDestination, key, d.Key);
    // Every name becomes the string of its tree entry; a string only when renamed.
    if (d.IsName)
      renames.Names[key] = d.Key;
    else if (d.Key != key)
      renames.Strings[key] = d.Key;
    FDests.push_back(std::move(d));
  }
}

void TMergeEngine::GatherAttachments(size_t i, TSmartPDFDocument& doc) {
  if (IsBase(i)) FFirstNames = NamesDictionaryEntries(doc);
  std::vector<TInputReport::TRename> renamed;
  FAttachments.Gather(i, IsBase(i), doc, FPlans[i].Offset, renamed);
  for (TInputReport::TRename& r : renamed) Renamed(i, r.Kind.c_str(), std::move(r.From), std::move(r.To));
}

void TMergeEngine::GatherLayers(size_t i, TSmartPDFDocument& doc) {
  const std::string name = NameOf(i);
  std::vector<TInputReport::TRename> renamed;
  FLayers.Gather(i, IsBase(i), doc, FPlans[i].Offset, name.substr(name.find_last_of('/') + 1), renamed);
  for (TInputReport::TRename& r : renamed) Renamed(i, r.Kind.c_str(), std::move(r.From), std::move(r.To));
}

void TMergeEngine::GatherCatalogEntries(size_t i, TSmartPDFDocument& doc) {
  TPDFDictionary* root = doc.RootDict();
  if (!root) return;
  if (root->HasKey("OutputIntents")) FIntents.Gather(i, doc);
  if (IsBase(i)) FFirstForm = doc.AcroFormRef();
  if (doc.AcroFormDict() && doc.AcroFormDict()->HasKey("DR")) {
    std::vector<TFormFontJoin::TClash> clashes;
    FFormFonts.Gather(i, IsBase(i), doc, FPlans[i].Offset, clashes);
    for (const TFormFontJoin::TClash& c : clashes) {
      Warn(i, "its form font /" + c.Name + " is another font in an earlier input's form; its fields use that one");
      Dropped(i, kReportField, "form font /" + c.Name, "an earlier input's form has another font of that name");
    }
  }
  // The opening view of the first input stays, unless it shows a page the merge leaves out.
  if (IsBase(i) && !FPlans[i].Taken.empty() && root->HasKey("OpenAction")) {
    const TObjRef page = OpenActionPage(doc);
    const std::vector<TObjRef> pages = PageRefs(doc);
    if (page.Valid() && std::none_of(FPlans[i].Taken.begin(), FPlans[i].Taken.end(),
                                     [&](int32_t k) { return pages[static_cast<size_t>(k - 1)] == page; })) {
      AddEdit(TEdit::Removal(FFirstCatalog.Num, "OpenAction"));
      Warn(i, "its opening view shows a page that was not taken; it was left out");
      Dropped(i, kReportDestination, "opening view", "it shows a page that was not taken");
    }
  }
}

void TMergeEngine::PlanCatalogEntries() {
  std::vector<size_t> merged;
  for (size_t i = 0; i < FPlans.size(); ++i)
    if (!FPlans[i].Skipped) merged.push_back(i);
  const std::vector<size_t> dropped = FIntents.Dropped(merged);
  for (const size_t i : dropped) {
    if (IsBase(i)) AddEdit(TEdit::Removal(FFirstCatalog.Num, "OutputIntents"));
    Warn(i, "its output intents differ from another input's (or another input has none); they were left out");
    Dropped(i, kReportOutputIntents, {}, "the inputs' output intents differ");
  }
  if (FFormFonts.Joined() && FFirstForm.Valid()) AddEdit(TEdit::ToObject(FFirstForm.Num, "DR", FFormFonts.Text()));
}

void TMergeEngine::PlanNames() {
  // A tree is an object of its own where the output adds objects, else written in place.
  auto place = [&](std::string text) {
    return FExtras ? std::to_string(FExtras->AddNewObject(std::move(text))).append(" 0 R") : text;
  };
  TNameEntries joined;
  if (FLaterDests && FExtras) {
    // One name tree of every input's destinations, and no older "Dests" dictionary beside it: a
    // viewer that finds both reads only the tree.
    joined.emplace_back("Dests", place(NameTreeText(std::move(FDests))));
    AddEdit(TEdit::Removal(FFirstCatalog.Num, "Dests"));
  }
  if (FAttachments.FilesJoined()) joined.emplace_back("EmbeddedFiles", place(FAttachments.FilesTree()));
  if (FAttachments.ScriptsJoined()) joined.emplace_back("JavaScript", place(FAttachments.ScriptsTree()));
  if (FAttachments.AssociatedJoined()) AddEdit(TEdit::ToObject(FFirstCatalog.Num, "AF", FAttachments.AssociatedText()));
  if (joined.empty()) return;
  std::string names = NamesDictionaryText(FFirstNames, joined);
  if (FExtras)
    AddEdit(TEdit::ToRef(FFirstCatalog.Num, "Names", {FExtras->AddNewObject(std::move(names)), 0}));
  else
    AddEdit(TEdit::ToObject(FFirstCatalog.Num, "Names", std::move(names)));
}

void TMergeEngine::GatherPageLabels(size_t i, TSmartPDFDocument& doc) {
  FAnyLabels = true;
  TFilePlan& p = FPlans[i];
  bool damaged = false;
  p.Labels = ReadPageLabels(doc, damaged, IsBase(i) ? &p.Dropped : nullptr);
  std::sort(p.Dropped.begin(), p.Dropped.end());
  if (damaged) {
    Warn(i, "its page labels are damaged; pages whose label could not be read show their number");
    Dropped(i, kReportPageLabels, {}, "damaged; pages whose label could not be read show their number");
  }
}

int32_t TMergeEngine::PlanSignatures(size_t i, TSmartPDFDocument& doc) {
  TSignatures found = FindSignatures(doc);
  if (!found.Signed()) return 0;
  const TMergeListRules& rules = *FCtx.Extras;
  if (rules.SignedInputs == TMergeListRules::siRefuse) return FailAt(i, mecWriteFailed, kSignedInput);
  if (rules.ApproveSigned && !rules.ApproveSigned(NameOf(i))) return FailAt(i, mecWriteFailed, kSignedNotApproved);
  for (const TSignatures::TField& f : found.Fields) Dropped(i, kReportSignature, f.Name, kSignatureBroken);
  for (const std::string& key : found.Permissions) Dropped(i, kReportSignature, "Perms " + key, kSignatureBroken);
  TFilePlan& p = FPlans[i];
  ForgetSignatureFields(found, p.Fields);
  ForgetSignatureFields(found, p.CO);
  p.Dropped.insert(p.Dropped.end(), found.Nulls.begin(), found.Nulls.end());
  std::sort(p.Dropped.begin(), p.Dropped.end());
  p.Dropped.erase(std::unique(p.Dropped.begin(), p.Dropped.end()), p.Dropped.end());
  FSignatures.resize(FInputs.size());
  FSignatures[i] = std::move(found);
  return 0;
}

void TMergeEngine::PlanPageLabels() {
  if (Alternates()) {
    // Interleaved, each page's own label would read 1, 1, 2, 2, ...: the output's pages are
    // numbered 1 to N instead.
    AddEdit(TEdit::ToObject(FFirstCatalog.Num, "PageLabels", "<< /Nums [0 << /S /D >>] >>"));
    for (size_t i = 0; i < FPlans.size(); ++i)
      if (!FPlans[i].Skipped && !FPlans[i].Labels.empty())
        Dropped(i, kReportPageLabels, {}, "its pages are mixed with other inputs' pages; the output's are numbered");
    return;
  }
  TPageLabelWriter labels;
  // Added pages: contents pages (and the empty page after them) count in small roman numerals,
  // as front matter does; a separator page (and the empty page after it) shows its input's
  // title, else its file name, alone.
  int64_t contents = 0;
  auto addedLabel = [&](const TPageOrigin& page) {
    if (page.Input < 0) {
      labels.AddPage({{0, "r", "", 1}}, contents++);
      return;
    }
    const TFilePlan& p = FPlans[static_cast<size_t>(page.Input)];
    std::string name = p.Title;
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
      name = NameOf(static_cast<size_t>(page.Input));
      name = name.substr(name.find_last_of('/') + 1);
    }
    labels.AddPage({{0, "", EncodeTextString(Utf8ToUtf16(name)), 1}}, 0);
  };
  for (const auto& front : FFront) addedLabel(front.second);
  for (const TFilePlan& p : FPlans) {
    if (p.Skipped) continue;
    for (const auto& before : p.Before) addedLabel(before.second);
    if (p.Taken.empty())
      for (int32_t k = 0; k < p.PageCount; ++k) labels.AddPage(p.Labels, k);
    else
      for (const int32_t page : p.Taken) labels.AddPage(p.Labels, page - 1);
    // A blank page goes on with its input's labels: the one the page after its last page taken has.
    if (p.BlankNum) labels.AddPage(p.Labels, p.Taken.empty() ? p.PageCount : p.Taken.back());
  }
  AddEdit(TEdit::ToObject(FFirstCatalog.Num, "PageLabels", labels.Text()));
}

void TMergeEngine::GatherStructTree(size_t i, TSmartPDFDocument& doc) {
  TFilePlan& p = FPlans[i];
  if (!doc.RootDict() || !doc.RootDict()->HasKey("StructTreeRoot")) {
    FStruct.ReadUntagged(i, FInputs.size(), doc);
    return;
  }
  FStruct.Read(i, FInputs.size(), doc, p.Offset, PageRefs(doc), p.Taken);
  const TStructInput& s = FStruct.Input(i);
  p.Dropped.insert(p.Dropped.end(), s.Replaced.begin(), s.Replaced.end());
  std::sort(p.Dropped.begin(), p.Dropped.end());
  p.Dropped.erase(std::unique(p.Dropped.begin(), p.Dropped.end()), p.Dropped.end());
  p.Closed = s.LeftOut;
  if (!s.LeftOut.empty())
    Dropped(i, kReportStructureElement,
            std::to_string(s.LeftOut.size()) + (s.LeftOut.size() == 1 ? " element" : " elements"),
            "its pages were not taken");
  if (s.Damaged) Warn(i, "its structure tree is damaged; what could not be read was left as it was");
}

void TMergeEngine::PlanStructTree() {
  const int32_t first = FExtras->LastNumber() + 1;
  TStructJoined tree = FStruct.Join(first, FBase);
  for (size_t k = 0; k < tree.Objects.size(); ++k)
    if (FExtras->AddNewObject(std::move(tree.Objects[k])) != first + static_cast<int32_t>(k))
      throw TMergeFailure("the structure tree's new objects are out of order");
  for (const auto& [i, e] : tree.Edits) {
    const int32_t num = e.Num + FPlans[i].Offset;
    switch (e.Kind) {
      case TStructEdit::skNumber: AddEdit(TEdit::ToNumber(num, e.Key, e.Number)); break;
      case TStructEdit::skRef: AddEdit(TEdit::ToRef(num, e.Key, {e.Ref, 0})); break;
      case TStructEdit::skString: AddEdit(TEdit::ToText(num, e.Key, e.Text)); break;
      case TStructEdit::skObject: AddEdit(TEdit::ToObject(num, e.Key, e.Text)); break;
      case TStructEdit::skRemove: AddEdit(TEdit::Removal(num, e.Key)); break;
    }
  }
  for (TStructJoined::TRename& r : tree.Renames) Renamed(r.Input, r.Kind, std::move(r.From), std::move(r.To));
  AddEdit(TEdit::ToRef(FFirstCatalog.Num, "StructTreeRoot", {tree.Root, 0}));
  if (!tree.MarkInfo.empty()) AddEdit(TEdit::ToObject(FFirstCatalog.Num, "MarkInfo", tree.MarkInfo));
  // A partly tagged file still serves a screen reader better than none; nothing is lost, so it is
  // a warning, not a part left out.
  for (size_t i = 0; i < FPlans.size(); ++i)
    if (!FPlans[i].Skipped && !FStruct.Input(i).Tagged)
      Warn(i, "it is not tagged; its pages are untagged in the merged file");
}

void TMergeEngine::KeepFieldsApart(size_t i, TSmartPDFDocument& doc) {
  const TFieldRefs fields = doc.ReadFieldRefs("Fields");
  if (!fields) return;
  // GCC 12 misreads a literal added to a temporary string (-Wrestrict): appended instead.
  const std::u16string suffix = Utf8ToUtf16(std::string("_").append(std::to_string(i + 1)));
  for (const TObjRef& field : *fields) {
    const TPDFDictionary* d = doc.FetchDict(field.Num);
    const TPDFString* t = d ? ToPDFString(doc.Fetch(d->FindValueByKeyName("T"))) : nullptr;
    if (!t) continue;
    const std::u16string name = DecodeTextString(t->AsString());
    if (FFieldNames.insert(name).second) continue;
    // Taken: the input's number after it, and a count after that should that be taken too.
    std::u16string fresh = name;
    fresh.append(suffix);
    for (int n = 2; !FFieldNames.insert(fresh).second; ++n) {
      fresh = name;
      fresh.append(suffix).append(Utf8ToUtf16(std::string("_").append(std::to_string(n))));
    }
    AddEdit(TEdit::ToText(field.Num + FPlans[i].Offset, "T", EncodeTextString(fresh)));
    Renamed(i, kReportField, Utf16ToUtf8(name), Utf16ToUtf8(fresh));
  }
}

void TMergeEngine::PruneOutlineOf(size_t i, TSmartPDFDocument& doc) {
  TFilePlan& p = FPlans[i];
  const std::vector<TObjRef> pages = PageRefs(doc);
  std::unordered_set<int32_t> all, taken;
  for (const TObjRef& page : pages) all.insert(page.Num);
  for (const int32_t k : p.Taken)
    if (k >= 1 && static_cast<size_t>(k) <= pages.size()) taken.insert(pages[static_cast<size_t>(k - 1)].Num);
  const TOutlinePruning pruning = PruneOutline(doc, all, taken);
  if (pruning.Gone.empty()) return;
  const int32_t o = p.Offset;
  for (const TOutlineEdit& e : pruning.Edits) {
    switch (e.Kind) {
      case TOutlineEdit::okRef: AddEdit(TEdit::ToRef(e.Num + o, e.Key, Shift(e.Ref, o))); break;
      case TOutlineEdit::okNumber: AddEdit(TEdit::ToNumber(e.Num + o, e.Key, e.Number)); break;
      case TOutlineEdit::okRemove: AddEdit(TEdit::Removal(e.Num + o, e.Key)); break;
    }
  }
  p.Dropped.insert(p.Dropped.end(), pruning.Gone.begin(), pruning.Gone.end());
  std::sort(p.Dropped.begin(), p.Dropped.end());
  p.Dropped.erase(std::unique(p.Dropped.begin(), p.Dropped.end()), p.Dropped.end());
  Dropped(i, kReportOutline, std::to_string(pruning.Gone.size()) + " outline items",
          "the pages they jump to are not taken");
}

void TMergeEngine::PlanBookmark(size_t i, TSmartPDFDocument& doc) {
  const int32_t o = FPlans[i].Offset;
  TOutputExtras::TFileBookmark b;
  if (const TPDFDictionary* info = doc.FetchDict(doc.InfoRef().Num))
    if (const TPDFString* title = ToPDFString(doc.Fetch(info->FindValueByKeyName("Title"))))
      b.Title = title->AsString();
  const std::string& name = FCtx.Extras->BookmarkNames[std::min(i, FCtx.Extras->BookmarkNames.size() - 1)];
  b.FileTitle = EncodeTextString(Utf8ToUtf16(name.substr(name.find_last_of('/') + 1)));
  if (DecodeTextString(b.Title).find_first_not_of(u" \t\r\n") == std::u16string::npos) b.Title = b.FileTitle;
  const std::vector<int32_t>& taken = FPlans[i].Taken;
  const TObjRef first =
      taken.empty() ? doc.GetNextPageRef(1, TObjRef{}) : PageRefs(doc)[static_cast<size_t>(taken[0] - 1)];
  if (first.Valid()) b.FirstPage = first.Num + o;
  if (doc.HasOutline()) {
    const std::vector<TObjRef> items = doc.GetTopLevelOutlines();
    if (!items.empty()) {
      b.OwnFirst = items.front().Num + o;
      b.OwnLast = items.back().Num + o;
      for (const TObjRef& item : items) b.OwnItems.push_back(item.Num + o);
      b.OwnCount = NumberOf(doc, doc.GetOutlineDict()->FindValueByKeyName("Count")).value_or(0);
    }
  }
  FExtras->AddFileBookmark(std::move(b));
}

void TMergeEngine::PlanBlankPage(size_t i, TSmartPDFDocument& doc) {
  TFilePlan& p = FPlans[i];
  if (p.PageCount % 2 == 0) return;
  const int32_t last = p.Taken.empty() ? p.PageCount : p.Taken.back();
  const TObjRef root = Shift(FPlans[FBase].Pages, FPlans[FBase].Offset);
  int32_t k = 0;
  doc.ForEachPage([&](TObjRef, TPDFDictionary& page) {
    if (++k == last) p.Blank = BlankPageText(doc, page, root);
  });
}

void TMergeEngine::NumberBlankPages() {
  // Nothing follows the last input with pages, so it needs no blank page.
  size_t last = FPlans.size();
  while (last > 0 && FPlans[last - 1].Skipped) --last;
  for (size_t i = 0; i + 1 < last; ++i) {
    TFilePlan& p = FPlans[i];
    if (p.Skipped || p.Blank.empty()) continue;
    p.BlankNum = FExtras->AddNewObject(std::move(p.Blank));
    p.Blank.clear();
  }
}

bool TMergeEngine::PlanMarks(std::string& reason) {
  std::vector<TOutputPage> pages;
  std::vector<TPageView> views;
  std::vector<std::string> titles(FPlans.size());
  // Contents and separator pages are numbered with the others and carry no marks.
  auto addDrawn = [&](int32_t input) {
    pages.push_back({static_cast<int32_t>(pages.size()) + 1, 0, true, input, 0, 0, 0, 0});
    views.emplace_back();
  };
  auto addTaken = [&](size_t i, size_t k) {
    TFilePlan& p = FPlans[i];
    const TInputPage& page = p.MarkPages[k];
    p.MarkIndex[k] = pages.size();
    pages.push_back({static_cast<int32_t>(pages.size()) + 1, 0, false, static_cast<int32_t>(i), page.OwnPage,
                     page.OwnPages, page.View.Width, page.View.Height});
    views.push_back(page.View);
  };
  for (const auto& front : FFront) addDrawn(front.second.Input);
  for (size_t i = 0; i < FPlans.size(); ++i) {
    titles[i] = FPlans[i].Title;
    FPlans[i].MarkIndex.assign(FPlans[i].MarkPages.size(), 0);
  }
  if (Alternates()) {
    // One page from each input in turn, as PlanAlternation orders them.
    for (size_t k = 0, left = 1; left > 0; ++k) {
      left = 0;
      for (size_t i = 0; i < FPlans.size(); ++i)
        if (!FPlans[i].Skipped && k < FPlans[i].MarkPages.size()) {
          addTaken(i, k);
          ++left;
        }
    }
  }
  for (size_t i = 0; i < FPlans.size() && !Alternates(); ++i) {
    TFilePlan& p = FPlans[i];
    if (p.Skipped) continue;
    for (size_t k = 0; k < p.Before.size(); ++k) addDrawn(static_cast<int32_t>(i));
    for (size_t k = 0; k < p.MarkPages.size(); ++k) addTaken(i, k);
    // An added page is numbered with the others and carries no marks.
    if (p.BlankNum) {
      const TPageView view = p.MarkPages.empty() ? TPageView{} : p.MarkPages.back().View;
      pages.push_back(
          {static_cast<int32_t>(pages.size()) + 1, 0, true, static_cast<int32_t>(i), 0, 0, view.Width, view.Height});
      views.push_back(view);
    }
  }
  for (TOutputPage& page : pages) page.Pages = static_cast<int32_t>(pages.size());
  FMarker = std::make_unique<TPageMarker>();
  if (!FMarker->Prepare(FCtx.Extras->MakeMarks(pages, titles), std::move(views), reason)) return false;
  FMarker->Number(FExtras->ReserveNumbers(FMarker->NumbersNeeded()));
  return true;
}

void TMergeEngine::NoteFirstPage(size_t i, TSmartPDFDocument& doc) {
  TFilePlan& p = FPlans[i];
  if (const TPDFDictionary* info = doc.FetchDict(doc.InfoRef().Num))
    if (const TPDFString* title = ToPDFString(doc.Fetch(info->FindValueByKeyName("Title"))))
      p.Title = Utf16ToUtf8(DecodeTextString(title->AsString()));
  const int32_t first = p.Taken.empty() ? 1 : p.Taken.front();
  int32_t k = 0;
  doc.ForEachPage([&](TObjRef ref, TPDFDictionary& page) {
    if (++k != first) return;
    p.FirstPageNum = ref.Num + p.Offset;
    const TPageView view = ViewOfPage(doc, page);
    p.FirstSize = {view.Width, view.Height};
  });
}

bool TMergeEngine::PlanDrawnPages() {
  const TMergeExtras& rules = *FCtx.Extras;
  auto fail = [&](const char* reason) {
    Fail(FCtx, mecWriteFailed, reason);
    return false;
  };
  // Two-sided printing: whatever the merge adds before an input keeps it on a front side.
  const bool twoSided = rules.BlankIfOdd;
  std::vector<size_t> inputs;
  for (size_t i = 0; i < FPlans.size(); ++i)
    if (!FPlans[i].Skipped) inputs.push_back(i);
  TAddedPagesRequest request;
  request.Contents = rules.TableOfContents;
  request.ContentsTitle = rules.ContentsTitle;
  request.ContentsSize = FPlans[FBase].FirstSize;
  request.Separators = rules.SeparatorPages;
  for (const size_t i : inputs)
    request.Entries.push_back({static_cast<int32_t>(i), FPlans[i].Title, 0, FPlans[i].FirstSize});
  auto numberPages = [&](int32_t contents) {
    int32_t page = contents + (twoSided && contents % 2 ? 1 : 0);
    for (size_t k = 0; k < inputs.size(); ++k) {
      const TFilePlan& p = FPlans[inputs[k]];
      if (request.Separators) page += twoSided ? 2 : 1;
      request.Entries[k].FirstPage = page + 1;
      page += p.PageCount + (p.BlankNum ? 1 : 0);
    }
  };
  // The page numbers listed depend on how many contents pages there are, and that on the
  // drawing: asked again with the count the drawing needed (how many lines fit a page does not
  // depend on the numbers, so the second answer stands).
  TDrawnPages drawn;
  int32_t contents = request.Contents ? 1 : 0;
  for (int attempt = 0;; ++attempt) {
    request.ContentsPages = contents;
    numberPages(contents);
    drawn = rules.DrawAddedPages(request);
    if (drawn.Document.empty()) return fail("the table of contents or separator pages could not be drawn");
    if (!request.Contents || drawn.ContentsPages == contents) break;
    if (attempt == 3 || drawn.ContentsPages < 1) return fail("the table of contents could not be laid out");
    contents = drawn.ContentsPages;
  }
  const size_t count = static_cast<size_t>(contents) + (request.Separators ? inputs.size() : 0);
  FDrawn = std::make_unique<TDrawnDocument>();
  if (!FDrawn->Read(std::move(drawn.Document), count))
    return fail("the table of contents or separator pages could not be read back");
  const int32_t root = Shift(FPlans[FBase].Pages, FPlans[FBase].Offset).Num;
  FDrawn->Place(FExtras->ReserveNumbers(FDrawn->ObjectCount()) - 1, root);

  for (int32_t k = 0; k < contents; ++k)
    FFront.emplace_back(FDrawn->PageNum(static_cast<size_t>(k)), TPageOrigin{TPageOrigin::okContents, -1});
  if (twoSided && contents % 2)
    FFront.emplace_back(FExtras->AddNewObject(EmptyPageText(request.ContentsSize, root)),
                        TPageOrigin{TPageOrigin::okBlank, -1});
  for (size_t k = 0; request.Separators && k < inputs.size(); ++k) {
    TFilePlan& p = FPlans[inputs[k]];
    const auto input = static_cast<int32_t>(inputs[k]);
    auto& before = IsBase(inputs[k]) ? FFront : p.Before;
    p.Separator = FDrawn->PageNum(static_cast<size_t>(contents) + k);
    before.emplace_back(p.Separator, TPageOrigin{TPageOrigin::okSeparator, input});
    if (twoSided)
      before.emplace_back(FExtras->AddNewObject(EmptyPageText(p.FirstSize, root)),
                          TPageOrigin{TPageOrigin::okBlank, input});
  }

  std::vector<std::vector<int32_t>> annots(static_cast<size_t>(contents));
  for (const TDrawnPages::TLink& link : drawn.Links) {
    if (link.Page < 0 || link.Page >= contents || link.Entry < 0 || static_cast<size_t>(link.Entry) >= inputs.size())
      continue;
    const int32_t target = FPlans[inputs[static_cast<size_t>(link.Entry)]].FirstPageNum;
    const auto page = static_cast<size_t>(link.Page);
    if (target)
      annots[page].push_back(FExtras->AddNewObject(LinkAnnotationText(link.Rect, FDrawn->PageNum(page), target)));
  }
  for (size_t k = 0; k < annots.size(); ++k) FDrawn->SetAnnotations(k, std::move(annots[k]));

  const bool bookmarks = FExtras->Bookmarks();
  if (contents > 0) {
    if (bookmarks)
      FExtras->SetBookmarkPage(0, FDrawn->PageNum(0));
    else
      PlanContentsOutline(FDrawn->PageNum(0));
  }
  // A per-file item shows the separator page, where its input begins.
  if (bookmarks && request.Separators)
    for (size_t k = 0; k < inputs.size(); ++k)
      FExtras->SetBookmarkPage(k + (contents > 0 ? 1 : 0), FPlans[inputs[k]].Separator);
  return true;
}

void TMergeEngine::PlanContentsOutline(int32_t page) {
  std::string item = "<< /Title ";
  AppendPDFHexString(item, EncodeTextString(Utf8ToUtf16(FCtx.Extras->ContentsTitle)));
  item.append(" /Dest [").append(std::to_string(page)).append(" 0 R /Fit]");
  if (!FAcc.Has) {
    // No input has an outline: a new one holding this item alone.
    const int32_t root = FExtras->LastNumber() + 1, num = root + 1;
    FExtras->AddNewObject("<< /Type /Outlines /First " + std::to_string(num) + " 0 R /Last " + std::to_string(num) +
                          " 0 R /Count 1 >>");
    FExtras->AddNewObject(item.append(" /Parent ").append(std::to_string(root)).append(" 0 R >>"));
    AddEdit(TEdit::ToRef(FFirstCatalog.Num, "Outlines", {root, 0}));
    return;
  }
  // Before the first item of the inputs' joined outline.
  const bool linked = FAcc.First.Valid() && FAcc.FirstReadable;
  item.append(" /Parent ").append(std::to_string(FAcc.Root.Num)).append(" ").append(std::to_string(FAcc.Root.Gen));
  item.append(" R");
  if (linked)
    item.append(" /Next ")
        .append(std::to_string(FAcc.First.Num))
        .append(" ")
        .append(std::to_string(FAcc.First.Gen))
        .append(" R");
  const int32_t num = FExtras->AddNewObject(item.append(" >>"));
  AddEdit(TEdit::ToRef(FAcc.Root.Num, "First", {num, 0}));
  if (linked)
    AddEdit(TEdit::ToRef(FAcc.First.Num, "Prev", {num, 0}));
  else
    AddEdit(TEdit::ToRef(FAcc.Root.Num, "Last", {num, 0}));
  const double count = FAcc.Count.value_or(0);
  AddEdit(TEdit::ToNumber(FAcc.Root.Num, "Count", count < 0 ? count - 1 : count + 1));
}

void TMergeEngine::PlanOutputPages() {
  FOutputPages.clear();
  for (const auto& front : FFront) FOutputPages.push_back(front.second);
  for (size_t i = 0; i < FPlans.size(); ++i) {
    const TFilePlan& p = FPlans[i];
    if (p.Skipped) continue;
    for (const auto& before : p.Before) FOutputPages.push_back(before.second);
    FOutputPages.insert(FOutputPages.end(), static_cast<size_t>(p.PageCount),
                        TPageOrigin{TPageOrigin::okInput, static_cast<int32_t>(i)});
    if (p.BlankNum) FOutputPages.push_back({TPageOrigin::okBlank, static_cast<int32_t>(i)});
  }
}

int32_t TMergeEngine::RotationOf(size_t i) const {
  const TMergeExtras* e = FCtx.Extras;
  if (!e || i >= e->Rotations.size()) return 0;
  const int32_t turn = ((e->Rotations[i] % 360) + 360) % 360;
  return turn % 90 == 0 ? turn : 0;
}

void TMergeEngine::ShapeTaken(size_t i, TSmartPDFDocument& doc) {
  const TMergeExtras* e = FCtx.Extras;
  if (!e || !e->ShapesPages()) return;
  TFilePlan& p = FPlans[i];
  const std::vector<TObjRef> pages = PageRefs(doc);
  const bool reversed = i < e->Reversed.size() && e->Reversed[i];
  // Pages in an order of their own hang from their root one by one, as a range's do.
  if (p.Taken.empty() && (reversed || e->Alternate))
    for (int32_t k = 1; k <= static_cast<int32_t>(pages.size()); ++k) p.Taken.push_back(k);
  if (reversed) std::reverse(p.Taken.begin(), p.Taken.end());
  TShapedInput& shape = p.Shape;
  shape = {};
  if (p.Taken.empty())
    shape.Pages = pages;
  else
    for (const int32_t k : p.Taken) shape.Pages.push_back(pages[static_cast<size_t>(k - 1)]);
  const int32_t turn = RotationOf(i);
  for (const TObjRef& page : shape.Pages) {
    if (turn) TurnPage(doc, page.Num, turn);
    if (e->PageSize == psKeep) continue;
    TPDFDictionary* d = doc.FetchDict(page.Num);
    const TPageView view = d ? ViewOfPage(doc, *d) : TPageView{};
    shape.Sizes.push_back({view.Width, view.Height});
  }
}

void TMergeEngine::PlanShapes() {
  const TMergeExtras* e = FCtx.Extras;
  if (!e || !e->ShapesPages()) return;
  if (e->PageSize != psKeep) PlanScales();
  if (e->Alternate) PlanAlternation();
}

void TMergeEngine::PlanScales() {
  const TMergeExtras& e = *FCtx.Extras;
  // The first page of the output is the base's first page taken, alternating or not.
  TPageSize first{0, 0}, widest{0, 0};
  if (!FPlans[FBase].Shape.Sizes.empty()) first = FPlans[FBase].Shape.Sizes.front();
  for (const TFilePlan& p : FPlans)
    for (const TPageSize& size : p.Shape.Sizes)
      if (size.Width > widest.Width) widest = size;
  const TPageSize target = TargetSize(static_cast<TPageSizeRule>(e.PageSize), first, widest);
  std::vector<std::pair<double, int32_t>> opens;  // one opening stream per factor
  std::unordered_map<int32_t, double> scaleOf;    // by output number of the page
  for (TFilePlan& p : FPlans) {
    TShapedInput& shape = p.Shape;
    for (size_t k = 0; k < shape.Sizes.size(); ++k) {
      const double s = ShapeScale(shape.Sizes[k], target, e.PageSizeFit);
      shape.Scales.push_back(s);
      int32_t open = 0;
      if (s != 1) {
        auto found = std::find_if(opens.begin(), opens.end(), [&](const auto& o) { return o.first == s; });
        if (found == opens.end()) found = opens.insert(opens.end(), {s, FExtras->AddNewStream(ScalePrefixContent(s))});
        open = found->second;
        if (!FScaleClose) FScaleClose = FExtras->AddNewStream(kScaleSuffixContent);
        scaleOf[shape.Pages[k].Num + p.Offset] = s;
      }
      shape.Opens.push_back(open);
    }
    // A blank page for two-sided printing takes the size of the page before it.
    if (!p.Blank.empty() && !shape.Scales.empty()) p.Blank = ScaleBoxesText(p.Blank, shape.Scales.back());
  }
  // The joined name tree's destinations are in output numbers.
  const TPageScaleOf global = [&scaleOf](int32_t num) {
    const auto it = scaleOf.find(num);
    return it == scaleOf.end() ? 1.0 : it->second;
  };
  for (TNamedDest& d : FDests) d.Value = ScaleDestinationText(d.Value, global);
}

void TMergeEngine::PlanAlternation() {
  std::vector<std::vector<TObjRef>> lists;
  for (const TFilePlan& p : FPlans) {
    if (p.Skipped) continue;
    lists.emplace_back();
    for (const TObjRef& page : p.Shape.Pages) lists.back().push_back(Shift(page, p.Offset));
  }
  // One page from each input in turn; an input that runs out drops out of the turn.
  std::vector<TObjRef> order;
  for (size_t k = 0, left = lists.size(); left > 0; ++k) {
    left = 0;
    for (const std::vector<TObjRef>& list : lists)
      if (k < list.size()) {
        order.push_back(list[k]);
        ++left;
      }
  }
  const TFilePlan& base = FPlans[FBase];
  const TObjRef root = Shift(base.Pages, base.Offset);
  std::string kids = "[";
  for (const TObjRef& page : order)
    kids.append(std::to_string(page.Num - base.Offset)).append(" ").append(std::to_string(page.Gen)).append(" R ");
  kids += "]";
  AddEdit(TEdit::ToObject(root.Num, "Kids", kids));
  AddEdit(TEdit::ToNumber(root.Num, "Count", static_cast<double>(order.size())));
  for (size_t j = 0; j < FPlans.size(); ++j) {
    TFilePlan& p = FPlans[j];
    if (p.Skipped || IsBase(j)) continue;
    for (const TObjRef& page : p.Shape.Pages) AddEdit(TEdit::ToRef(page.Num + p.Offset, "Parent", root));
    // Its own root is left with nothing under it.
    p.Dropped.push_back(p.Pages.Num);
    std::sort(p.Dropped.begin(), p.Dropped.end());
    p.Dropped.erase(std::unique(p.Dropped.begin(), p.Dropped.end()), p.Dropped.end());
  }
}

void TMergeEngine::TurnPages(size_t i, TSmartPDFDocument& doc) {
  if (const int32_t turn = RotationOf(i))
    for (const TObjRef& page : FPlans[i].Shape.Pages) TurnPage(doc, page.Num, turn);
}

TPageScaleOf TMergeEngine::ScaleOf(size_t i) const {
  std::unordered_map<int32_t, double> scales;
  const TShapedInput& shape = FPlans[i].Shape;
  for (size_t k = 0; k < shape.Pages.size() && k < shape.Scales.size(); ++k)
    scales[shape.Pages[k].Num] = shape.Scales[k];
  return [scales = std::move(scales)](int32_t num) {
    const auto it = scales.find(num);
    return it == scales.end() ? 1.0 : it->second;
  };
}

void TMergeEngine::ScaleNamedDests(size_t i, TSmartPDFDocument& doc) {
  FShapeDone.clear();
  if (FPlans[i].Shape.Scales.empty() || !FScaleClose) return;
  // Before the planned edits, while the catalog still has the input's own trees: what the output
  // keeps of them, or (when a joined tree replaces them) the destination objects it points at.
  ScaleNamedDestinations(doc, ScaleOf(i), FShapeDone);
}

void TMergeEngine::ScalePages(size_t i, TSmartPDFDocument& doc) {
  const TFilePlan& p = FPlans[i];
  const TShapedInput& shape = p.Shape;
  if (shape.Scales.empty() || !FScaleClose) return;
  const TPageScaleOf scaleOf = ScaleOf(i);
  std::unordered_set<int32_t>& done = FShapeDone;
  // Pages that keep their size too: their links may show scaled pages.
  for (size_t k = 0; k < shape.Pages.size() && k < shape.Opens.size(); ++k)
    ScalePage(doc, shape.Pages[k].Num, shape.Opens[k] ? shape.Scales[k] : 1, shape.Opens[k] - p.Offset,
              FScaleClose - p.Offset, scaleOf, done);
  ScaleOutlineDestinations(doc, scaleOf, done);
}

void TMergeEngine::Progress(int64_t done) {
  if (!FCtx.OnProgress) return;
  const auto pct = static_cast<int32_t>(FTotal > 0 ? done * 100 / FTotal : 100);
  if (pct == FLastPercent) return;
  FLastPercent = pct;
  FCtx.OnProgress(pct);
}

bool IsCrossReferenceData(const TPDFDictionary* streamDict) {
  // Object streams and cross-reference streams of an input describe where its objects were; the
  // merged file has a classic table and ordinary objects, so they would be dead weight (as large as
  // the objects they hold).
  const std::string type = streamDict->DictType();
  return type == "ObjStm" || type == "XRef";
}

// Large streams are copied from the input to the output in pieces, never held whole: memory stays
// bounded by the piece size whatever the size of an image. Only a stream whose stored "Length" is
// confirmed by "endstream" right after the data takes this path; anything unusual is read the
// ordinary way.
constexpr int64_t kLargeObject = 1 << 20;
constexpr int64_t kHeadWindow = 16 << 10;

struct TLargeStream {
  TPDFDictionary* Dict = nullptr;
  int64_t DataStart = 0;  // in the input
  int64_t DataLength = 0;
};

bool LocateLargeStream(TSmartPDFReader& reader, TPDFByteSource& source, int32_t n, TPDFStructure& scratch,
                       TLargeStream& out) {
  const TPDFXRefEntry& e = reader.Entry(n);
  if (e.T != 'n' || e.N < 0) return false;
  const int64_t pos = e.N + (reader.ShiftedHeader() ? reader.HeaderPosition() : 0);
  const std::string head = source.Read(pos, kHeadWindow);
  // The window must start with this object's own header: "n g obj".
  size_t i = 0;
  const std::string number = std::to_string(n);
  if (head.compare(0, number.size(), number) != 0) return false;
  i = number.size();
  auto blank = [&](size_t k) { return IsPDFWhiteSpace(static_cast<unsigned char>(head[k])); };
  if (i >= head.size() || !blank(i)) return false;
  while (i < head.size() && blank(i)) ++i;
  while (i < head.size() && IsPDFDigit(static_cast<unsigned char>(head[i]))) ++i;
  while (i < head.size() && blank(i)) ++i;
  if (head.compare(i, 3, "obj") != 0) return false;
  i += 3;
  const std::string_view body = std::string_view(head).substr(i);
  size_t dictLength = 0;
  TPDFDictionary* dict = ToDictionary(scratch.DecodeWithLength(body, dictLength));
  if (!dict) return false;
  const std::optional<size_t> start = FindPDFStreamDataStart(body, dictLength);
  if (!start) return false;
  const std::optional<int64_t> length =
      ReadPDFStreamLength(*dict, [&](const TPDFIndRef& r) { return reader.GetObject(r.ObjNum(), &scratch); });
  if (!length || *length < kLargeObject) return false;
  out.Dict = dict;
  out.DataStart = pos + static_cast<int64_t>(i + *start);
  out.DataLength = *length;
  if (out.DataStart + out.DataLength > source.Size()) return false;
  return PDFStreamEndsHere(source.Read(out.DataStart + out.DataLength, 16));
}

bool CopyRange(TPDFByteSource& source, int64_t start, int64_t length, TPDFWriteSink& sink) {
  // A mapped input goes to the output straight from its pages: the kernel copies once, with no
  // buffer in between.
  if (const std::string_view bytes = source.InMemory(); !bytes.empty()) {
    if (start < 0 || length < 0 || start + length > static_cast<int64_t>(bytes.size())) return false;
    sink.Write(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
    return true;
  }
  std::string buffer(static_cast<size_t>(std::min<int64_t>(length, 1 << 20)), '\0');
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(buffer.size())));
    const size_t got = source.ReadAt(start, buffer.data(), want);
    if (got == 0) return false;
    sink.Write(std::string_view(buffer.data(), got));
    start += static_cast<int64_t>(got);
    length -= static_cast<int64_t>(got);
  }
  return true;
}

// Trailer with its "Size" set to Size.
std::string WithSize(const std::string& trailer, int32_t size) {
  TPDFStructure table;
  TPDFDictionary* t = ToDictionary(table.Decode(trailer));
  if (!t) return trailer;
  t->AddNumber("Size", static_cast<double>(size));
  return t->Output();
}

// A failure raised by an input's document without a name gets the name of the input being copied.
void TMergeEngine::Write(TPDFWriteSink& out) try {
  TSmartPDFWriter writer(out);
  FCompact = FCtx.Extras && FCtx.Extras->Compact;
  const char* version = FCompact ? kCompactVersion : "1.4";
  writer.New(FExtras ? FExtras->Version(version) : version);
  FEncrypting = FExtras && FExtras->Encrypts();
  if (FCompact)
    FSharing = std::make_unique<TObjectSharing>(
        [this](int32_t input, int64_t pos, size_t count, std::string& buffer) {
          return ReadInput(static_cast<size_t>(input), pos, count, buffer);
        },
        [this](int32_t input) { ReleaseInputPages(static_cast<size_t>(input)); });
  std::string trailer;
  FDone = 0;
  Progress(0);
  for (size_t i = 0; i < FInputs.size(); ++i) {
    FWriting = i;
    // The previous input is copied and its reader gone: its mapping is let go.
    if (i > 0 && i - 1 < FSources.size()) FSources[i - 1].reset();
    const TFilePlan& p = FPlans[i];
    if (p.Skipped) continue;
    TOpened o;
    Reopen(i, o);
    const std::vector<bool> needed = RedoOwnChanges(i, *o.Doc);
    ScaleNamedDests(i, *o.Doc);
    ApplyEdits(p, *o.Doc);
    TurnPages(i, *o.Doc);
    if (i < FSignatures.size()) KeepSignatureAppearances(*o.Doc, FSignatures[i]);
    if (IsBase(i)) {
      EditBase(o);
      // Object streams are numbered after everything else, the encryption and information
      // dictionaries that EditBase numbers included; the base is the first input written.
      if (FCompact) {
        TStreamEncryptor encrypt;
        if (FEncrypting)
          encrypt = [this](std::string_view data, int32_t num, int32_t gen) {
            return FExtras->EncryptData(data, num, gen);
          };
        writer.PackSmallObjects((FExtras ? FExtras->LastNumber() : static_cast<int32_t>(FTotal)) + 1,
                                std::move(encrypt));
      }
    }
    for (const auto& [page, stamp] : p.StampPages) FExtras->StampPage(*o.Doc, page, stamp, p.Offset);
    if (FMarker) {
      std::unordered_set<int32_t> marked;  // a page taken twice is one object, marked once
      for (size_t k = 0; k < p.MarkPages.size(); ++k)
        if (marked.insert(p.MarkPages[k].Num).second)
          FMarker->MarkPage(*o.Doc, p.MarkPages[k].Num, p.MarkIndex[k], p.Offset);
    }
    ScalePages(i, *o.Doc);
    CopyObjects(i, o, needed, writer);
    if (IsBase(i)) {
      TPDFDictionary* t = o.Reader->TrailerDict();
      t->AddNumber("Size", static_cast<double>(FExtras ? FExtras->LastNumber() : FTotal) + 1);
      trailer = t->Output();
    }
  }
  if (FExtras) FExtras->WriteNewObjects(writer);
  if (FMarker)
    FMarker->WriteObjects(writer, [this](TPDFObject& obj, int32_t num) { FExtras->EncryptObject(obj, num, 0); });
  if (FDrawn) {
    std::function<void(TPDFObject&, int32_t)> encrypt;
    if (FEncrypting) encrypt = [this](TPDFObject& obj, int32_t num) { FExtras->EncryptObject(obj, num, 0); };
    FDrawn->Write(writer, encrypt);
  }
  // Page ranges may leave out the last input's highest numbers: "Size" is one past the highest
  // number written, as the table ends there.
  if (const int32_t high = writer.HighestNumber(); high + 1 < (FExtras ? FExtras->LastNumber() : FTotal) + 1)
    trailer = WithSize(trailer, high + 1);
  writer.AddTrailer(trailer, 0);
  Progress(FTotal);
  if (FCtx.OnProgress && FLastPercent != 100) FCtx.OnProgress(100);
} catch (const TMergeFailure& failure) {
  if (!failure.File().empty()) throw;
  throw TMergeFailure(failure.what(), NameOf(FWriting));
}

void TMergeEngine::Reopen(size_t i, TOpened& o) {
  if (!Open(i, o)) throw TMergeFailure("it could not be opened again");
  o.Doc = std::make_unique<TSmartPDFDocument>(*o.Reader);
  if (!Prepare(i, *o.Doc) || o.Doc->ObjectCount() != FPlans[i].Count)
    throw TMergeFailure("it changed while it was being merged");
}

std::vector<bool> TMergeEngine::RedoOwnChanges(size_t i, TSmartPDFDocument& doc) {
  const TFilePlan& p = FPlans[i];
  // The pages the walk finds, not what the tree claims, so the root's "Count" is the sum of the
  // real pages.
  doc.FixPageTree();
  // Only the pages asked for, and what they use, are written.
  std::vector<bool> needed;
  if (!p.Taken.empty()) needed = TakePages(doc, PageRefs(doc), p.Taken, p.Closed);
  if (IsBase(i)) {
    // Pages the output begins with go before the base's own.
    int32_t at = 0;
    for (const auto& front : FFront) doc.AddPages({front.first - p.Offset, 0}, 1, at++);
    // Blank pages hang under the root, each after the pages of its input.
    if (p.BlankNum) doc.AddPages({p.BlankNum, 0}, 1);
    for (size_t j = i + 1; j < FPlans.size(); ++j) {
      if (FPlans[j].Skipped) continue;
      for (const auto& before : FPlans[j].Before) doc.AddPages({before.first - p.Offset, 0}, 1);
      // Alternating pages hang from the root one by one (PlanAlternation's edits).
      if (!Alternates()) doc.AddPages(Shift(FPlans[j].Pages, FPlans[j].Offset), FPlans[j].PageCount);
      if (FPlans[j].BlankNum) doc.AddPages({FPlans[j].BlankNum, 0}, 1);
      if (FPlans[j].HasFields)
        doc.AddFields(FPlans[j].Fields, FPlans[j].CO, FPlans[j].Offset, FPlans[j].NeedAppearances);
    }
  } else {
    doc.FixPages();
    const TObjRef root = FPlans[FBase].Pages;
    doc.SetPagesParent(root.Num - p.Offset, root.Gen);
  }
  return needed;
}

void TMergeEngine::ApplyEdits(const TFilePlan& p, TSmartPDFDocument& doc) {
  for (const TEdit& e : p.Edits) {
    const int32_t local = e.Num - p.Offset;
    if (e.Remove)
      doc.RemoveKey(local, e.Key);
    else if (e.Text && e.IsObject)
      doc.SetObjectKey(local, e.Key, *e.Text);
    else if (e.Text)
      doc.SetStringKey(local, e.Key, *e.Text);
    else if (e.IsRef)
      doc.SetRefKey(local, e.Key, e.Ref.Num - p.Offset, e.Ref.Gen);
    else
      doc.SetNumberKey(local, e.Key, e.Number);
  }
}

void TMergeEngine::EditBase(TOpened& o) {
  o.Reader->FixTrailer();
  TPDFDictionary* t = o.Reader->TrailerDict();
  if (!t) throw TMergeFailure("it has no trailer");
  if (std::string reason; FExtras && !FExtras->EditFirstInput(*o.Doc, *t, reason))
    throw TEngineFailure(eecWriteFailed, reason);  // the output's, not the input's
}

void TMergeEngine::CopyObjects(size_t i, TOpened& o, const std::vector<bool>& needed, TSmartPDFWriter& writer) {
  const TFilePlan& p = FPlans[i];
  TSmartPDFDocument& doc = *o.Doc;
  // Object windows (up to the next object's start) tell which objects are large.
  std::vector<int64_t> starts;
  for (int32_t n = 1; n <= p.Count; ++n)
    if (const TPDFXRefEntry& e = o.Reader->Entry(n); e.T == 'n' && e.N >= 0) starts.push_back(e.N);
  std::sort(starts.begin(), starts.end());
  auto windowOf = [&](int64_t pos) {
    auto it = std::upper_bound(starts.begin(), starts.end(), pos);
    return (it == starts.end() ? o.Source->Size() : *it) - pos;
  };

  auto notTaken = [&](int32_t n) {
    return !needed.empty() && n < static_cast<int32_t>(needed.size()) && !needed[static_cast<size_t>(n)];
  };
  if (FSharing) {
    // Objects of another generation than 0 are not offered for sharing, since a reference names
    // the generation too. Large streams are offered by where their data lies: it is hashed and
    // compared in pieces, never held.
    const std::function<bool(int32_t)> skip = [&](int32_t n) {
      return notTaken(n) || doc.GetGenNum(n) != 0 ||
             (!p.Dropped.empty() && std::binary_search(p.Dropped.begin(), p.Dropped.end(), n));
    };
    FSharing->PlanInput(p.Count, p.Offset, skip, [&](int32_t n, TPDFStructure& scratch, std::string& source) {
      const TPDFXRefEntry& e = o.Reader->Entry(n);
      if (doc.Recorded(n) || e.T != 'n' || e.N < 0 || windowOf(e.N) <= kLargeObject)
        return ReadForCopy(o, n, scratch, source);
      TObjectSharing::TRead r;
      if (TLargeStream big;
          LocateLargeStream(*o.Reader, *o.Source, n, scratch, big) && !IsCrossReferenceData(big.Dict)) {
        r.Obj = big.Dict;
        r.IsStream = true;
        r.Large = {static_cast<int32_t>(i), big.DataStart, big.DataLength};
      }
      return r;
    });
  }

  TPDFStructure scratch;
  for (int32_t n = 1; n <= p.Count; ++n) {
    const int32_t num = n + p.Offset;
    const int32_t gen = doc.GetGenNum(n);
    if (notTaken(n) || (FSharing && FSharing->Shared(n))) {
      Progress(++FDone);
      continue;
    }
    if (!p.Dropped.empty() && std::binary_search(p.Dropped.begin(), p.Dropped.end(), n)) {
      WriteNull(writer, num, gen);
      Progress(++FDone);
      continue;
    }
    if (const TPDFXRefEntry& e = o.Reader->Entry(n); !FEncrypting && !doc.Recorded(n) && e.T == 'n' && e.N >= 0 &&
                                                     windowOf(e.N) > kLargeObject &&
                                                     CopyLargeStream(o, n, num, gen, p.Offset, scratch, writer)) {
      scratch.Clear();
      Progress(++FDone);
      continue;
    }
    CopyObject(i, o, n, num, gen, scratch, writer);
    if (scratch.ObjectCount() > 100) scratch.Clear();
    Progress(++FDone);
  }
}

bool TMergeEngine::CopyLargeStream(TOpened& o, int32_t n, int32_t num, int32_t gen, int32_t offset,
                                   TPDFStructure& scratch, TSmartPDFWriter& writer) {
  TLargeStream big;
  if (!LocateLargeStream(*o.Reader, *o.Source, n, scratch, big)) return false;
  if (IsCrossReferenceData(big.Dict)) {
    WriteNull(writer, num, gen);
    return true;
  }
  std::vector<std::pair<TPDFIndRef*, int32_t>> mapped;  // a scratch object: nothing to restore
  if (FSharing)
    FSharing->MapReferences(*big.Dict, mapped);
  else if (offset)
    big.Dict->ShiftIndRef(offset);
  // A compact output deflates unfiltered data on its way through; its length, known only at the
  // end, goes into an object of its own written after the stream.
  int32_t length = 0;
  if (FCompact && writer.PacksObjects() && MayDeflate(*big.Dict) &&
      WorthDeflating(o.Source->Read(big.DataStart, static_cast<int64_t>(kDeflateSample)))) {
    length = writer.ReserveNumber();
    big.Dict->AddRef("Length", length);
    big.Dict->AddName("Filter", "FlateDecode");
  }
  const std::string dict = big.Dict->Output();
  int64_t written = 0;
  writer.AddObjectWith(num, gen, [&](TPDFWriteSink& sink) {
    sink.Write(dict);
    sink.Write("stream\n");
    if (length) {
      written = DeflateInPieces(
          big.DataLength,
          [&](int64_t pos, size_t count, std::string& buffer) {
            return ReadInput(FWriting, big.DataStart + pos, count, buffer);
          },
          sink);
      if (written < 0) throw TMergeFailure("it could not be read");
    } else if (!CopyRange(*o.Source, big.DataStart, big.DataLength, sink)) {
      throw TMergeFailure("it could not be read");
    }
    sink.Write("\nendstream");
    return false;
  });
  if (length) writer.AddPackedObject(length, std::to_string(written));
  return true;
}

std::string_view TMergeEngine::ReadInput(size_t k, int64_t pos, size_t count, std::string& buffer) {
  TPDFByteSource* source = k < FSources.size() ? FSources[k].get() : nullptr;
  std::string_view bytes;
  const bool dense = k < FDense.size() && FDense[k];
  if (dense) {
    source = nullptr;
    bytes = *FDense[k];
  } else if (!source && k < FInputs.size()) {
    if (FReopenedInput != k) {
      FReopened.reset();
      FReopened = FInputs[k]();
      FReopenedInput = k;
    }
    source = FReopened.get();
  }
  if (source) bytes = source->InMemory();
  if (pos < 0) return {};
  if (!bytes.empty() || !source) {
    if (pos >= static_cast<int64_t>(bytes.size())) return {};
    return bytes.substr(static_cast<size_t>(pos), count);
  }
  buffer.resize(count);
  return std::string_view(buffer.data(), source->ReadAt(pos, buffer.data(), count));
}

void TMergeEngine::ReleaseInputPages(size_t k) {
  // The input being written keeps its pages: what is not shared is copied from them next.
  if (k == FWriting) return;
  if (k < FSources.size() && FSources[k]) FSources[k]->ReleasePages();
  if (FReopened && FReopenedInput == k) FReopened->ReleasePages();
}

TObjectSharing::TRead TMergeEngine::ReadForCopy(TOpened& o, int32_t n, TPDFStructure& scratch, std::string& source) {
  TObjectSharing::TRead r;
  TSmartPDFDocument& doc = *o.Doc;
  r.Obj = doc.Recorded(n) ? doc.GetObject(n, &scratch) : nullptr;
  if (r.Obj) {
    if (const TPDFStream* s = ToStream(r.Obj)) {
      r.Data = s->Data();
      r.IsStream = true;
    }
    return r;
  }
  // Read as stored, but keep the stream data inside the source text instead of copying it into
  // a stream object: image-heavy files are mostly stream data.
  source = o.Reader->GetObjectSource(n);
  size_t dictLength = 0;
  r.Obj = source.empty() ? nullptr : scratch.DecodeWithLength(source, dictLength);
  if (const TPDFDictionary* d = ToDictionary(r.Obj)) {
    const auto span = LocatePDFStreamData(
        source, dictLength, *d, [&](const TPDFIndRef& ref) { return o.Reader->GetObject(ref.ObjNum(), nullptr); });
    if (span) {
      r.Data = std::string_view(source).substr(span->Start, span->Length);
      r.IsStream = true;
    } else if (FindPDFStreamDataStart(source, dictLength)) {
      // Written as its dictionary alone, a page's content would come out blank.
      throw TMergeFailure("the data of its object " + std::to_string(n) + " has no end");
    }
  }
  return r;
}

void TMergeEngine::CopyObject(size_t i, TOpened& o, int32_t n, int32_t num, int32_t gen, TPDFStructure& scratch,
                              TSmartPDFWriter& writer) {
  const int32_t offset = FPlans[i].Offset;
  std::string source;
  const TObjectSharing::TRead read = ReadForCopy(o, n, scratch, source);
  TPDFObject* obj = read.Obj;
  std::string_view data = read.Data;
  const bool isStream = read.IsStream;
  TPDFDictionary* dict = isStream ? DictionaryOf(obj) : nullptr;
  std::string deflated;
  if (FCompact && dict && !IsCrossReferenceData(dict) && DeflateUnfiltered(*dict, data, deflated)) data = deflated;
  // A packed object's strings are covered by its object stream's encryption.
  const bool packed = FCompact && obj && !isStream && gen == 0;
  std::string encrypted;
  if (FEncrypting && obj && !packed && !(dict && IsCrossReferenceData(dict))) {
    FExtras->EncryptObject(dict ? *dict : *obj, num, gen);
    if (isStream) data = encrypted = FExtras->EncryptData(data, num, gen);
  }
  if (dict)
    MatchPDFStreamLength(*dict, data.size(),
                         [&](const TPDFIndRef& r) { return o.Reader->GetObject(r.ObjNum(), nullptr); });
  if (FLaterDests && obj && i < FDestRenames.size() && !FDestRenames[i].Empty())
    RenameDestReferences(obj, FDestRenames[i]);
  if (!obj || (dict && IsCrossReferenceData(dict))) {
    WriteNull(writer, num, gen);
    return;
  }
  // A recorded object may come back as the recorded object itself: shift it for writing and back
  // again afterwards.
  const bool borrowed = obj->Owner() != &scratch;
  std::vector<std::pair<TPDFIndRef*, int32_t>> undo;
  if (FSharing)
    FSharing->MapReferences(*obj, undo);
  else if (offset)
    obj->ShiftIndRef(offset);
  if (isStream)
    writer.AddObjectParts(num, gen, {dict->Output(), "stream\n", data, "\nendstream"});
  else if (packed)
    writer.AddPackedObject(num, obj->Output());
  else
    writer.AddObject(num, gen, obj->Output());
  if (FSharing)
    TObjectSharing::Restore(undo);
  else if (borrowed && offset)
    obj->ShiftIndRef(-offset);
}

}  // namespace

int32_t MergeSources(const std::vector<TSourceOpener>& Inputs, const std::vector<std::string>& Names,
                     TPDFWriteSink& Output, TMergeContext& Ctx) {
  if (Inputs.empty()) return 0;
  TMergeEngine engine(Inputs, Names, Ctx);
  if (const int32_t failed = engine.Plan(); failed > 0) return failed <= 2 ? 0 : failed - 1;
  engine.Write(Output);
  return static_cast<int32_t>(Inputs.size());
}

bool HasNoPages(TPDFByteSource& Source) {
  TSmartPDFReader reader(Source);
  if (reader.ErrorCode() != recNone || reader.IsEncrypted()) return false;
  TSmartPDFDocument doc(reader);
  return doc.RootDict() && doc.PagesDict() && doc.FixPageTree() == 0;
}

int32_t MergeStreams(TPDFByteSource& First, TPDFByteSource& Second, TPDFWriteSink& Output, TMergeContext& Ctx) {
  std::vector<TSourceOpener> inputs = {[&First] { return std::make_unique<TBorrowedSource>(First); },
                                       [&Second] { return std::make_unique<TBorrowedSource>(Second); }};
  const int32_t saved = Ctx.LastErrorCode;
  Ctx.LastErrorCode = 0;
  const int32_t merged = MergeSources(inputs, {"first file", "second file"}, Output, Ctx);
  if (merged == 2) {
    Ctx.LastErrorCode = saved;
    return 1;
  }
  if (Ctx.LastErrorCode == mecWriteFailed) throw TMergeFailure("the files cannot be joined");
  return 0;
}

}  // namespace tovel
