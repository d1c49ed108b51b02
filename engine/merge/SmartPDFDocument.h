// Direct-access document: a thin document layer over one direct-access reader.
//
// It finds the catalog, the information dictionary, the page-tree root and the interactive form of
// a file and offers what a merge needs to join files without loading them: walking the pages in
// order, pushing inherited page attributes down, hanging another file's page tree under this one,
// joining form fields and outlines.
//
// It never writes the file it reads. Every object it changes or creates is recorded in an overlay
// keyed by object number; whoever copies the file asks the document (not the reader) for each object.
// Reads for changing go through the overlay first, so a change never gets lost when the reader's
// cache drops an object; recorded objects stay alive as long as the reader (its table only grows).
//
// References that point into another file's objects are stored with the number they will have after
// that file's shift minus this file's shift: the later shift of this file's objects makes them right.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "access/EngineFailure.h"
#include "objects/CorvidPDFLibraryStructure.h"

namespace tovel {

class TSmartPDFReader;

// An object number and generation; a number of 0 or less names nothing.
struct TObjRef {
  int32_t Num = 0;
  int32_t Gen = 0;
  bool Valid() const { return Num > 0; }
  bool operator==(const TObjRef&) const = default;
};

// Raised by operations that need a part of the file that is missing (a page-tree root without
// "Kids", a missing root node): an engine failure with the "error while writing the output" code,
// naming the file when the raiser knows it.
class TMergeFailure : public TEngineFailure {
public:
  explicit TMergeFailure(const std::string& Reason, std::string File = {})
      : TEngineFailure(eecWriteFailed, Reason, std::move(File)) {}
};

// The references of a form's "Fields" or "CO" array, read without changing the file. Absent when the
// entry exists but is not an array; empty when the entry is missing.
using TFieldRefs = std::optional<std::vector<TObjRef>>;

class TSmartPDFDocument {
public:
  explicit TSmartPDFDocument(TSmartPDFReader& Reader);
  TSmartPDFDocument(const TSmartPDFDocument&) = delete;
  TSmartPDFDocument& operator=(const TSmartPDFDocument&) = delete;

  TSmartPDFReader& Reader() { return FReader; }

  // ---- Object access -------------------------------------------------------------------------
  int32_t ObjectCount() const;
  // With a Structure: a recorded object that is not a stream comes back as a copy parsed into
  // Structure; a recorded stream as the recorded object itself; else the reader's object parsed into
  // Structure. Without: the recorded object, else the reader's cached object.
  TPDFObject* GetObject(int32_t ObjectNumber, TPDFStructure* Structure);
  // The object to read or change: the recorded one, else the reader's cached one.
  TPDFObject* Fetch(int32_t ObjectNumber);
  TPDFObject* Fetch(const TPDFObject* RefOrValue);  // resolves one reference level
  TPDFDictionary* FetchDict(int32_t ObjectNumber) { return ToDictionary(Fetch(ObjectNumber)); }
  int32_t GetGenNum(int32_t ObjectNumber) const;
  void RecordChangedObject(int32_t ObjNum, TPDFObject* Obj);
  TObjRef RecordNewObject(TPDFObject* Obj);
  TPDFObject* Recorded(int32_t ObjNum) const;
  TPDFStructure& LocalStructure() { return FLocalStructure; }

  TObjRef RootRef() const { return FRootRef; }
  TPDFDictionary* RootDict() const { return FRootDict; }
  TObjRef InfoRef() const { return FInfoRef; }
  TObjRef PagesRef() const { return FPagesRef; }
  TPDFDictionary* PagesDict() const { return FPagesDict; }
  TObjRef AcroFormRef() const { return FAcroFormRef; }
  TPDFDictionary* AcroFormDict() const { return FAcroFormDict; }

  // ---- Pages ---------------------------------------------------------------------------------
  // The root's "Count" as stored (1 without one); after FixPageTree the pages really found.
  int32_t PageCount();
  // Walks the page tree (each node once, at most kMaxParentDepth deep, within the walk budget)
  // and mends what the output would otherwise carry over, recording every object it changes:
  // - every "Pages" node whose "Count" differs from the pages found below it gets the number
  //   found: a "Count" that lies (2147483647, or 3 for 5 pages) would otherwise end in the
  //   output's root, and viewers would show the wrong number of pages or none;
  // - what has kids is written as "/Type /Pages", a page (a kid without kids) as "/Type /Page",
  //   whatever the file said;
  // - references to objects the file lacks where a dictionary is required are dropped: a kid
  //   that names nothing, a "Resources" that names nothing (a page left with no resources at
  //   all gets an empty dictionary), a resource kind ("Font", "XObject", ...) or an entry of one
  //   that names nothing.
  // Returns the pages found under the root (1 for a root that is itself a page).
  int32_t FixPageTree();
  TPDFArray* PageKids();
  // Appends Ref (already in this file's numbering) to the root's "Kids", or puts it at index At
  // when At is not negative; "Count" := Count + old.
  void AddPages(TObjRef Ref, int32_t Count, int32_t At = -1);
  void SetPagesParent(int32_t ObjNum, int32_t GenNum);
  // The page after PrevRef in document order; Page is its 1-based number.
  TObjRef GetNextPageRef(int32_t Page, TObjRef PrevRef);
  bool IsPage(TObjRef Ref);
  TPDFObject* GetInheritedValue(TPDFDictionary* Dict, std::string_view Key);
  // Calls Visit for every page in document order (each page object read through the overlay),
  // within the walk budget.
  void ForEachPage(const std::function<void(TObjRef, TPDFDictionary&)>& Visit);
  // Gives every page explicit "MediaBox", "CropBox" and "Rotate", and "Resources" (empty) to a
  // page that inherits none.
  void FixPages();
  // A root that is itself a page is wrapped into a new one-kid "Pages" node (done by page walks).
  void WrapPageRoot();

  // ---- Forms ---------------------------------------------------------------------------------
  bool HasFields() const { return FAcroFormDict != nullptr; }
  bool FormNeedAppearances();
  TPDFArray* GetFieldsArray() { return FormArray("Fields"); }
  TPDFArray* GetCOArray() { return FormArray("CO"); }
  TFieldRefs ReadFieldRefs(std::string_view Key);
  void AddAcroForm();
  void AddFields(const TFieldRefs& SourceFields, const TFieldRefs& SourceCO, int32_t Offset, bool NeedAppearances);

  // ---- Outlines ------------------------------------------------------------------------------
  bool HasOutline();
  TObjRef GetOutlineRef();
  TPDFDictionary* GetOutlineDict();
  // References of the top-level items, following "Next" from the root's "First"; a repeated item
  // ends the walk (cycles).
  std::vector<TObjRef> GetTopLevelOutlines();
  void SetOutline(TObjRef OutlineRef, int32_t Offset);

  // Sets Key of object ObjNum (changed through the overlay) and records the object; false when it
  // is not a dictionary or a stream.
  bool SetRefKey(int32_t ObjNum, std::string_view Key, int32_t RefNum, int32_t RefGen);
  bool SetNumberKey(int32_t ObjNum, std::string_view Key, double Value);
  bool SetStringKey(int32_t ObjNum, std::string_view Key, const std::string& Value);
  // Key set to the object Text spells (a direct dictionary, say); false when Text is not one.
  bool SetObjectKey(int32_t ObjNum, std::string_view Key, std::string_view Text);
  bool RemoveKey(int32_t ObjNum, std::string_view Key);

  // Budget of page-tree object reads for one FixPages: hostile trees (huge "Count" values, deep
  // chains) end the walk instead of running for hours.
  void SetPageWalkBudget(int64_t Reads) { FWalkBudget = Reads; }

private:
  TPDFArray* FormArray(std::string_view Key);
  TObjRef PageRefByIndex(int32_t Page, bool& BeyondTree);
  int32_t KidPageCount(TPDFObject* Kid, bool& IsLeaf, TPDFDictionary*& KidDict);
  TPDFObject* Resolve(TPDFObject* Value);
  TPDFObject* CloneInto(TPDFStructure& Target, const TPDFObject* Obj);
  // Page-tree mending of FixPageTree.
  bool NamesNothing(const TPDFObject* Value);  // a missing object, a reference to one, or null
  static bool SetNodeType(TPDFDictionary& Node, std::string_view Type);
  void FixPageDict(TObjRef Ref, TPDFDictionary& Page, bool ResourcesGoneAbove);
  // Drops the kinds and entries of Holder's resource dictionary that name nothing; Changed is
  // set when Holder itself (a dictionary held directly) changed.
  void DropMissingResources(TPDFDictionary& Holder, bool& Changed);

  TSmartPDFReader& FReader;
  TPDFStructure FLocalStructure;
  TObjRef FRootRef, FInfoRef, FPagesRef, FAcroFormRef;
  TPDFDictionary* FRootDict = nullptr;
  TPDFDictionary* FInfoDict = nullptr;
  TPDFDictionary* FPagesDict = nullptr;
  TPDFDictionary* FAcroFormDict = nullptr;
  std::unordered_map<int32_t, TPDFObject*> FNewObjects;  // the overlay
  int32_t FMaxRecorded = 0;
  // Sibling stepping of GetNextPageRef: the parent last used and the index of the previous page
  // in its "Kids", so walking a flat tree costs one look per page.
  TObjRef FLastParentRef;
  int32_t FLastKidIndex = -1;
  int64_t FWalkBudget = -1;  // < 0: not limited
  bool FWalkExhausted = false;
  std::unordered_set<int32_t> FCheckedResources;     // shared resource dictionaries already mended
  std::unordered_map<int32_t, bool> FNamesNoObject;  // the reader's answer, by object number
};

}  // namespace tovel
