/*
 * Checks document-level catalog entries of the inputs against one another. ResolvedText turns a
 * value and everything it refers to into text with dictionary keys sorted and references replaced
 * by their targets. Object numbers therefore drop out, and equal content in two files gives equal
 * text. TOutputIntentJoin keeps that text per input and decides afterwards which inputs' intents
 * are dropped. TFormFontJoin keeps the first font under each "DR" font name and reports a clash
 * when a later input uses the name for a font with a different type, base font or encoding.
 * OpenActionPage reads the page reference of the opening destination.
 */
#include "merge/CatalogEntries.h"

#include <algorithm>
#include <utility>

#include "merge/NamedDests.h"
#include "merge/TreeWalk.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// Value as text with every reference replaced by what it names, a stream by its dictionary
// (without "Length") and its data as stored; bounded depth, so a loop ends.
std::string ResolvedText(TSmartPDFDocument& doc, TPDFObject* value, int depth) {
  // Past depth 16 a value becomes "null", so a reference loop ends and still gives the same text
  // each time.
  if (!value || depth > 16) return "null";
  TPDFObject* obj = doc.Fetch(value);
  if (!obj) return "null";
  if (const TPDFStream* s = ToStream(obj)) {
    std::string out = "<<";
    for (const TPDFEntry& e : s->Dictionary()->Entries())
      if (e.Key->Value() != "Length")
        out.append(" /").append(e.Key->Value()).append(" ").append(ResolvedText(doc, e.Value, depth + 1));
    // The data is preceded by its size and ":", so its bytes cannot run into the text that
    // follows; "Length" is left out because this size replaces it.
    return out.append(" >> stream ").append(std::to_string(s->Data().size())).append(":").append(s->Data());
  }
  if (const TPDFDictionary* d = ToDictionary(obj)) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const TPDFEntry& e : d->Entries()) entries.emplace_back(e.Key->Value(), ResolvedText(doc, e.Value, depth + 1));
    // Sorting makes two dictionaries with the same entries in different orders give the same text.
    std::sort(entries.begin(), entries.end());
    std::string out = "<<";
    for (const auto& [key, text] : entries) out.append(" /").append(key).append(" ").append(text);
    return out.append(" >>");
  }
  if (const TPDFArray* a = ToArray(obj)) {
    std::string out = "[";
    for (TPDFObject* item : a->Items()) out.append(" ").append(ResolvedText(doc, item, depth + 1));
    return out.append(" ]");
  }
  return obj->Output();
}

}  // namespace

void TOutputIntentJoin::Gather(size_t Input, TSmartPDFDocument& Doc) {
  TPDFDictionary* root = Doc.RootDict();
  if (root) FIntents[Input] = ResolvedText(Doc, root->FindValueByKeyName("OutputIntents"), 0);
}

std::vector<size_t> TOutputIntentJoin::Dropped(const std::vector<size_t>& Merged) const {
  std::vector<size_t> out;
  if (FIntents.empty()) return out;
  // FIntents is ordered by input, so first is the lowest-numbered input's text. Every merged input
  // must have an entry equal to it. With {0:"A", 2:"A"}, merging {0, 2} drops nothing, while
  // merging {0, 1, 2} drops 0 and 2 because 1 has no entry. An empty Merged drops nothing.
  const std::string& first = FIntents.begin()->second;
  const bool same = std::all_of(Merged.begin(), Merged.end(), [&](size_t i) {
    const auto it = FIntents.find(i);
    return it != FIntents.end() && it->second == first;
  });
  if (!same)
    for (const auto& [input, text] : FIntents) out.push_back(input);
  return out;
}

void TFormFontJoin::Gather(size_t Input, bool Base, TSmartPDFDocument& Doc, int32_t Offset,
                           std::vector<TClash>& Clashes) {
  const TPDFDictionary* form = Doc.AcroFormDict();
  TPDFDictionary* dr = form ? ToDictionary(Doc.Fetch(form->FindValueByKeyName("DR"))) : nullptr;
  if (!dr) return;
  // Only the base's non-font resources are kept; Text writes them ahead of "/Font".
  if (Base)
    for (const TPDFEntry& e : dr->Entries())
      if (e.Value && e.Key->Value() != "Font")
        FBaseOther.append(" /").append(e.Key->Value()).append(" ").append(ShiftedText(e.Value, Offset));
  const TPDFDictionary* fonts = ToDictionary(Doc.Fetch(dr->FindValueByKeyName("Font")));
  if (!fonts) return;
  for (const TPDFEntry& e : fonts->Entries()) {
    if (!e.Value) continue;
    std::string identity;
    if (const TPDFDictionary* font = ToDictionary(Doc.Fetch(e.Value)))
      for (const char* key : {"Subtype", "BaseFont", "Encoding"})
        identity.append(ResolvedText(Doc, font->FindValueByKeyName(key), 14)).append(" ");
    const std::string& name = e.Key->Value();
    // A name seen before is skipped, so the first font stays. It is reported only when what the
    // font is differs; the same font under the same name in two inputs is simply not added twice.
    if (const auto it = FIdentity.find(name); it != FIdentity.end()) {
      if (it->second != identity) Clashes.push_back({Input, name});
      continue;
    }
    FIdentity[name] = identity;
    FFonts.emplace_back(name, ShiftedText(e.Value, Offset));
    if (!Base) FAdded = true;
  }
}

std::string TFormFontJoin::Text() const {
  // With FBaseOther " /ProcSet [ /PDF ]" and one font F1 "12 0 R", this gives "<< /ProcSet [ /PDF
  // ] /Font << /F1 12 0 R >> >>".
  std::string out = "<<" + FBaseOther + " /Font <<";
  for (const auto& [name, value] : FFonts) {
    out.append(" ");
    AppendPDFName(out, name);
    out.append(" ").append(value);
  }
  return out.append(" >> >>");
}

TObjRef OpenActionPage(TSmartPDFDocument& Doc) {
  TPDFDictionary* root = Doc.RootDict();
  TPDFObject* action = root ? Doc.Fetch(root->FindValueByKeyName("OpenAction")) : nullptr;
  // An array "OpenAction" is taken as the destination itself. A dictionary counts only when its
  // "S" is GoTo, and then its "D" is used.
  if (const TPDFDictionary* d = ToDictionary(action))
    action =
        NameValue(Doc.Fetch(d->FindValueByKeyName("S"))) == "GoTo" ? Doc.Fetch(d->FindValueByKeyName("D")) : nullptr;
  const TPDFArray* dest = ToArray(action);
  // Only a destination whose first element is a page reference gives a page; a named destination
  // or a page number gives an invalid TObjRef.
  const TPDFIndRef* page = dest && dest->Count() > 0 ? ToIndRef(dest->Item(0)) : nullptr;
  return page ? TObjRef{page->ObjNum(), page->GenNum()} : TObjRef{};
}

}  // namespace tovel
