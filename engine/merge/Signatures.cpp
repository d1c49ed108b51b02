/*
 * Turns a merge's signed inputs into unsigned ones that still look the same. FindSignatures walks
 * the form's field tree once and collects each terminal "Sig" field that holds a value, with its
 * widgets, its parent and its dotted full name. It also collects the catalog's "Perms" keys and
 * the objects to be written as null. Its result feeds the other two functions:
 * ForgetSignatureFields drops those fields from a field list read for joining, and
 * KeepSignatureAppearances edits the document itself, recording each object it changes.
 */
#include "merge/Signatures.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "merge/TreeWalk.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// Reads "Subtype" as stored in the dictionary itself.
bool IsWidget(const TPDFDictionary& d) { return NameValue(d.FindValueByKeyName("Subtype")) == "Widget"; }

// Keys that make a widget part of a field, or that only a field's widget reads.
constexpr const char* kFieldKeys[] = {"FT",   "T",  "TU", "TM", "Ff", "V", "DV", "Lock", "SV", "Parent",
                                      "Kids", "AA", "DA", "DS", "RV", "Q", "MK", "Opt",  "AS"};

// Removes every reference to object Num from the array at Key of object Holder (held there or an
// object of its own) and records what changed.
void RemoveFromArray(TSmartPDFDocument& doc, int32_t holder, std::string_view key, int32_t num) {
  TPDFObject* holderObj = doc.Fetch(holder);
  const TPDFDictionary* d = DictionaryOf(holderObj);
  if (!d) return;
  TPDFObject* value = d->FindValueByKeyName(key);
  const TPDFIndRef* own = ToIndRef(value);
  // An indirect array is its own object, so that object is what changes and gets recorded; a
  // direct array changes its holder.
  TPDFObject* changedObj = own ? doc.Fetch(own->ObjNum()) : holderObj;
  TPDFArray* items = ToArray(own ? changedObj : value);
  if (!items) return;
  bool changed = false;
  // Walks backwards so a deletion never shifts an item not yet visited; every matching reference
  // goes, duplicates included.
  for (int32_t k = items->Count() - 1; k >= 0; --k)
    if (const TPDFIndRef* r = ToIndRef(items->Item(k)); r && r->ObjNum() == num) {
      items->Delete(k);
      changed = true;
    }
  // Nothing is recorded when the number was not in the array.
  if (changed) doc.RecordChangedObject(own ? own->ObjNum() : holder, changedObj);
}

// A widget becomes a stamp showing what the widget showed: a stamp has one normal appearance, so
// a widget's appearance states are resolved to the state it was in.
void MakeStamp(TSmartPDFDocument& doc, TObjRef widget) {
  TPDFObject* obj = doc.Fetch(widget.Num);
  TPDFDictionary* d = DictionaryOf(obj);
  if (!d) return;
  if (TPDFDictionary* ap = ToDictionary(doc.Fetch(d->FindValueByKeyName("AP")))) {
    if (const TPDFDictionary* states = ToDictionary(doc.Fetch(ap->FindValueByKeyName("N")))) {
      const std::string shown = NameValue(doc.Fetch(d->FindValueByKeyName("AS")));
      // An empty "AS" looks nothing up. A state that is missing, or held directly rather than by
      // reference, leaves the stamp with no appearance.
      const TPDFIndRef* state = ToIndRef(shown.empty() ? nullptr : states->FindValueByKeyName(shown));
      TPDFStructure& owner = *d->Owner();
      if (state) {
        // The new "AP" is built in the widget's own structure and refers to the same appearance
        // stream the chosen state did.
        TPDFDictionary* single = owner.NewDictionary();
        single->Add("N", owner.NewIndirectRef(state->ObjNum(), state->GenNum()));
        d->Add("AP", single);
      } else {
        d->DeleteEntryByKeyName("AP");
      }
    }
  }
  // "AS" is among these keys: with a single normal appearance there is no state left to choose.
  for (const char* key : kFieldKeys) d->DeleteEntryByKeyName(key);
  d->AddName("Type", "Annot");
  d->AddName("Subtype", "Stamp");
  doc.RecordChangedObject(widget.Num, obj);
}

}  // namespace

TSignatures FindSignatures(TSmartPDFDocument& Doc) {
  TSignatures found;
  // Only indirect values are nulled; a direct value lives inside its holder and leaves with it.
  auto nullIfObject = [&](const TPDFObject* v) {
    if (const TPDFIndRef* r = ToIndRef(v)) found.Nulls.push_back(r->ObjNum());
  };
  if (const TPDFDictionary* root = Doc.RootDict())
    if (const TPDFDictionary* perms = ToDictionary(Doc.Fetch(root->FindValueByKeyName("Perms"))))
      for (const TPDFEntry& e : perms->Entries()) {
        found.Permissions.push_back(e.Key->Value());
        nullIfObject(e.Value);
      }

  const TPDFDictionary* form = Doc.AcroFormDict();
  const TPDFArray* fields = form ? ToArray(Doc.Fetch(form->FindValueByKeyName("Fields"))) : nullptr;
  // A file without a form still returns its "Perms" values, sorted and once each.
  if (!fields) {
    std::sort(found.Nulls.begin(), found.Nulls.end());
    found.Nulls.erase(std::unique(found.Nulls.begin(), found.Nulls.end()), found.Nulls.end());
    return found;
  }

  // The field type and the value are inherited from the field's ancestors.
  struct TInherited {
    bool IsSignature = false;
    const TPDFObject* Value = nullptr;
  };
  std::unordered_set<int32_t> seen;
  int64_t nodes = 0;
  std::function<void(const TPDFObject*, TObjRef, const std::string&, TInherited, int)> walk =
      [&](const TPDFObject* item, TObjRef parent, const std::string& prefix, TInherited inherited, int depth) {
        const TPDFIndRef* ref = ToIndRef(item);
        // Each reference is visited once (guarding against cycles and shared kids). Nodes past
        // kMaxTreeDepth or beyond kMaxTreeNodes visits are skipped.
        if (!ref || depth > kMaxTreeDepth || ++nodes > kMaxTreeNodes || !seen.insert(ref->ObjNum()).second) return;
        const TPDFDictionary* d = Doc.FetchDict(ref->ObjNum());
        if (!d) return;
        const TObjRef self{ref->ObjNum(), ref->GenNum()};
        // The full name joins partial names with dots: "A" above "B" gives "A.B". A kid without
        // "T" keeps its parent's name.
        std::string name = prefix;
        if (const TPDFString* t = ToPDFString(Doc.Fetch(d->FindValueByKeyName("T")))) {
          if (!name.empty()) name += '.';
          name += Utf16ToUtf8(DecodeTextString(t->AsString()));
        }
        // A node's own "FT" replaces the inherited one, so a non-"Sig" type below a "Sig" ancestor
        // clears the flag.
        if (const TPDFObject* type = d->FindValueByKeyName("FT"))
          inherited.IsSignature = NameValue(Doc.Fetch(type)) == "Sig";
        if (const TPDFObject* value = d->FindValueByKeyName("V")) inherited.Value = value;

        // Kids without a name that are widgets belong to this field; the others are fields.
        std::vector<TObjRef> widgets;
        std::vector<const TPDFObject*> children;
        if (const TPDFArray* kids = ToArray(Doc.Fetch(d->FindValueByKeyName("Kids"))))
          for (const TPDFObject* kid : kids->Items()) {
            const TPDFIndRef* kidRef = ToIndRef(kid);
            const TPDFDictionary* k = kidRef ? Doc.FetchDict(kidRef->ObjNum()) : nullptr;
            if (!k) continue;
            // A widget that carries "T" is walked as a field of its own.
            if (IsWidget(*k) && !k->HasKey("T"))
              widgets.push_back({kidRef->ObjNum(), kidRef->GenNum()});
            else
              children.push_back(kid);
          }
        if (!children.empty()) {
          // inherited is passed by value, so what one branch sets never reaches its siblings.
          for (const TPDFObject* child : children) walk(child, self, name, inherited, depth + 1);
          return;
        }
        // An empty signature field (no value) is a place to sign: it stays a field.
        if (!inherited.IsSignature || !inherited.Value || ToNull(Doc.Fetch(inherited.Value))) return;
        // A field that is its own widget leads its widget list. Otherwise the field object itself
        // is nulled, since only its widgets stay.
        if (IsWidget(*d))
          widgets.insert(widgets.begin(), self);
        else
          found.Nulls.push_back(self.Num);
        nullIfObject(inherited.Value);
        found.Fields.push_back({self, parent, std::move(name), std::move(widgets)});
      };
  // Top-level fields get an invalid parent, which KeepSignatureAppearances reads as membership in
  // "Fields".
  for (const TPDFObject* item : fields->Items()) walk(item, {}, {}, {}, 0);
  std::sort(found.Nulls.begin(), found.Nulls.end());
  found.Nulls.erase(std::unique(found.Nulls.begin(), found.Nulls.end()), found.Nulls.end());
  return found;
}

void ForgetSignatureFields(const TSignatures& Found, TFieldRefs& Refs) {
  // An unreadable list (nullopt) has nothing to forget.
  if (!Refs) return;
  std::erase_if(*Refs, [&](const TObjRef& r) {
    // Fields are matched by TObjRef equality with the collected field references.
    return std::any_of(Found.Fields.begin(), Found.Fields.end(), [&](const auto& f) { return f.Field == r; });
  });
}

void KeepSignatureAppearances(TSmartPDFDocument& Doc, const TSignatures& Found) {
  if (!Found.Signed()) return;
  // A non-positive number means there is no form object to edit.
  const int32_t form = Doc.AcroFormRef().Num;
  for (const TSignatures::TField& f : Found.Fields) {
    for (const TObjRef& widget : f.Widgets) MakeStamp(Doc, widget);
    // A field leaves only the array that holds it: its parent's "Kids", or the form's "Fields" for
    // a top-level field.
    if (f.Parent.Valid())
      RemoveFromArray(Doc, f.Parent.Num, "Kids", f.Field.Num);
    else if (form > 0)
      RemoveFromArray(Doc, form, "Fields", f.Field.Num);
    if (form > 0) RemoveFromArray(Doc, form, "CO", f.Field.Num);
  }
  // "Perms" goes only when it was found, and only if the catalog has an object number to record.
  if (!Found.Permissions.empty() && Doc.RootRef().Valid()) Doc.RemoveKey(Doc.RootRef().Num, "Perms");
  if (form > 0 && Doc.AcroFormDict() && Doc.AcroFormDict()->HasKey("SigFlags")) Doc.RemoveKey(form, "SigFlags");
}

}  // namespace tovel
