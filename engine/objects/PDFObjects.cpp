// Object kinds: accessors, mutators and serialisation (Output).
#include "objects/PDFObjects.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <unordered_set>

#include "objects/PDFFilters.h"

namespace tovel {

namespace {

bool EndsWithLF(const std::string& S) { return !S.empty() && S.back() == '\n'; }

}  // namespace

// ---------------------------------------------------------------------------
// TPDFObject

void TPDFObject::Own(int32_t ObjNum, int32_t GenNum) {
  // Records the numbers of the indirect object this object is the body of.
  FIndObjNum = ObjNum;
  FIndGenNum = GenNum;
  FIsIndirect = true;
}

bool TPDFObject::HasChanged() const { return FChanged; }
// Scalars have no children, so the depth is ignored; arrays and dictionaries walk their children.
bool TPDFObject::HasChangedAt(int) const { return FChanged; }

std::string TPDFObject::Output() const {
  std::string S;
  WriteTo(S, 0);
  return S;
}

void TPDFObject::OutputTo(std::string& Out) const { WriteTo(Out, 0); }

// Removes the object from its owning table; without an owner nothing happens.
void TPDFObject::Purge() {
  if (FOwner) FOwner->RemoveObject(this);
}

void TPDFObject::ShiftIndRef(int32_t Offset) { ShiftIndRefAt(Offset, 0); }
// Scalars hold no references, so shifting does nothing for them.
void TPDFObject::ShiftIndRefAt(int32_t, int) {}
bool TPDFObject::HasChild(const TPDFObject*) const { return false; }

// ---------------------------------------------------------------------------
// Scalars

void TPDFBoolean::WriteTo(std::string& Out, int) const { Out.append(FValue ? "true" : "false"); }

// Numbers kept as read are written exactly. Others are rounded to the owner's precision, or to the
// default precision when there is no owner.
void TPDFNumeric::WriteTo(std::string& Out, int) const {
  if (FAsRead) {
    AppendExactPDFNumber(Out, FValue);
    return;
  }
  AppendPDFNumber(Out, FValue, FOwner ? FOwner->PDFPrecNum() : kPDFDefaultPrecision);
}

// Literal strings escape backspace, tab, newline, form feed, return, both parentheses and
// backslash. Every other byte, control bytes included, is written raw. Example: a(b gives (a\(b).
void TPDFString::WriteTo(std::string& Out, int) const {
  if (FMode == smHex) {
    AppendPDFHexString(Out, FValue);
    return;
  }
  Out.reserve(Out.size() + 2 + FValue.size());
  Out.push_back('(');
  for (char C : FValue) {
    switch (C) {
      case 8: Out.append("\\b"); break;
      case 9: Out.append("\\t"); break;
      case 10: Out.append("\\n"); break;
      case 12: Out.append("\\f"); break;
      case 13: Out.append("\\r"); break;
      case '(': Out.append("\\("); break;
      case ')': Out.append("\\)"); break;
      case '\\': Out.append("\\\\"); break;
      default: Out.push_back(C);
    }
  }
  Out.push_back(')');
}

void TPDFName::WriteTo(std::string& Out, int) const { AppendPDFName(Out, FValue); }

// Resolved on every call through the owner's lookup callback; nil when there is no owner or no
// callback.
TPDFObject* TPDFIndRef::Obj() const {
  if (!FOwner || !FOwner->OnIndObjLookup()) return nullptr;
  return FOwner->OnIndObjLookup()(const_cast<TPDFIndRef*>(this), FObjNum, FGenNum);
}

void TPDFIndRef::CopyRef(const TPDFIndRef* Source) {
  if (!Source) return;
  FObjNum = Source->FObjNum;
  FGenNum = Source->FGenNum;
  // Copying a reference counts as a change.
  FChanged = true;
}

// Example: 10 shifted by 5 gives 15. The reference is not marked changed here; the arrays and
// dictionaries that walk to it mark themselves.
void TPDFIndRef::ShiftIndRefAt(int32_t Offset, int) {
  // Modular on purpose: a hostile offset must not be undefined behaviour.
  FObjNum = static_cast<int32_t>(static_cast<uint32_t>(FObjNum) + static_cast<uint32_t>(Offset));
}

// Written as "12 0 R".
void TPDFIndRef::WriteTo(std::string& Out, int) const {
  Out.append(std::to_string(FObjNum));
  Out.push_back(' ');
  Out.append(std::to_string(FGenNum));
  Out.append(" R");
}

void TPDFNull::WriteTo(std::string& Out, int) const { Out.append("null"); }

// ---------------------------------------------------------------------------
// TPDFArray

TPDFObject* TPDFArray::Item(int32_t Index) const {
  // An out-of-range index gives nil.
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)];
}

void TPDFArray::Add(TPDFObject* Value) {
  FItems.push_back(Value);
  FChanged = true;
}

void TPDFArray::Insert(int32_t Index, TPDFObject* Value) {
  // Index equal to Count appends.
  if (Index < 0 || Index > Count()) return;
  FItems.insert(FItems.begin() + Index, Value);
  FChanged = true;
}

// The old item is still linked when its removal is asked, so the table keeps
// it (it may be linked elsewhere too): Replace and ReplaceNoKill differ only
// in intent.
void TPDFArray::Replace(int32_t Index, TPDFObject* Obj) { ReplaceNoKill(Index, Obj); }

void TPDFArray::ReplaceNoKill(int32_t Index, TPDFObject* Obj) {
  if (Index < 0 || Index >= Count()) return;
  FItems[static_cast<size_t>(Index)] = Obj;
  FChanged = true;
}

void TPDFArray::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  FItems.erase(FItems.begin() + Index);
  FChanged = true;
}

void TPDFArray::DeleteObj(const TPDFObject* Obj, bool ByOutput) {
  if (!Obj) return;
  int32_t Index = -1;
  // ByOutput deletes the first item whose serialised text equals Obj's; otherwise the item that is
  // Obj itself. When nothing matches, Delete(-1) does nothing.
  if (ByOutput) {
    Index = ItemIndexMatch(Obj);
  } else {
    auto It = std::find(FItems.begin(), FItems.end(), Obj);
    if (It != FItems.end()) Index = static_cast<int32_t>(It - FItems.begin());
  }
  Delete(Index);
}

// NewPos is the index after the move: [a b c] with Move(0, 2) gives [b c a].
void TPDFArray::Move(int32_t Index, int32_t NewPos) {
  if (Index < 0 || Index >= Count() || NewPos < 0 || NewPos >= Count()) return;
  TPDFObject* O = FItems[static_cast<size_t>(Index)];
  FItems.erase(FItems.begin() + Index);
  FItems.insert(FItems.begin() + NewPos, O);
  FChanged = true;
}

void TPDFArray::Clear() {
  FItems.clear();
  FChanged = true;
}

void TPDFArray::ReserveItems(int32_t Count) {
  // Reserves room for Count more items beyond the current size.
  if (Count > 0) FItems.reserve(FItems.size() + static_cast<size_t>(Count));
}

// Children are still linked when their removal would be asked, so only the
// array itself leaves the table.
void TPDFArray::Purge() { TPDFObject::Purge(); }

// Serialises every item to compare, so the cost grows with the size of the items.
bool TPDFArray::HasMatchingChild(std::string_view Test) const {
  for (TPDFObject* O : FItems)
    if (O && O->Output() == Test) return true;
  return false;
}

int32_t TPDFArray::ItemIndexMatch(const TPDFObject* AObject) const {
  if (!AObject) return -1;
  std::string Want = AObject->Output();
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I] && FItems[I]->Output() == Want) return static_cast<int32_t>(I);
  return -1;
}

// True for an empty array.
bool TPDFArray::AllItemsNumeric() const {
  return std::all_of(FItems.begin(), FItems.end(), [](const TPDFObject* O) { return ToNumeric(O) != nullptr; });
}

// The depth bound ends the walk even when an array contains itself, answering false past it.
bool TPDFArray::HasChangedAt(int Depth) const {
  if (FChanged) return true;
  if (Depth >= kPDFMaxNesting) return false;
  for (TPDFObject* O : FItems)
    if (O && O->HasChangedAt(Depth + 1)) return true;
  return false;
}

void TPDFArray::ShiftIndRefAt(int32_t Offset, int Depth) {
  // Marked changed even when the array holds no references.
  FChanged = true;
  if (Depth >= kPDFMaxNesting) return;
  for (TPDFObject* O : FItems)
    if (O) O->ShiftIndRefAt(Offset, Depth + 1);
}

// Only direct items count, compared by identity.
bool TPDFArray::HasChild(const TPDFObject* AObject) const {
  return AObject && std::find(FItems.begin(), FItems.end(), AObject) != FItems.end();
}

// LineStart begins at the '[', so the bracket counts toward the first line. After an item carries
// a line past 80 characters, a newline is added. Items that end in a newline, such as
// dictionaries, get no separating space.
void TPDFArray::WriteTo(std::string& Out, int Depth) const {
  Out.append("[ ");
  size_t LineStart = Out.size() - 2;
  for (TPDFObject* O : FItems) {
    // Past the nesting bound an item writes nothing, like a nil item.
    if (O && Depth < kPDFMaxNesting) O->WriteTo(Out, Depth + 1);
    if (!EndsWithLF(Out)) Out.push_back(' ');
    if (Out.size() - LineStart > 80) {
      Out.push_back('\n');
      LineStart = Out.size();
    }
  }
  Out.push_back(']');
}

// ---------------------------------------------------------------------------
// TPDFDictionary

TPDFEntry TPDFDictionary::Entry(int32_t Index) const {
  // An out-of-range index gives an empty entry.
  if (Index < 0 || Index >= Count()) return {};
  return FEntries[static_cast<size_t>(Index)];
}

// An existing key name keeps its position and takes the new key object and value. A value equal to
// the dictionary itself is refused, so it cannot contain itself directly.
void TPDFDictionary::SetEntry(TPDFName* Key, TPDFObject* Value) {
  if (!Key || Value == this) return;
  for (TPDFEntry& E : FEntries) {
    if (E.Key && E.Key->Value() == Key->Value()) {
      E.Key = Key;
      E.Value = Value;
      FChanged = true;
      return;
    }
  }
  FEntries.push_back({Key, Value});
  FChanged = true;
}

void TPDFDictionary::SetEntryAt(int32_t Index, TPDFName* Key, TPDFObject* Value) {
  if (!Key || Value == this || Index < 0 || Index >= Count()) return;
  FEntries[static_cast<size_t>(Index)] = {Key, Value};
  FChanged = true;
}

// Unlike SetEntry there is no key test: a second entry with the same name can appear, and lookups
// find the first.
void TPDFDictionary::AppendEntry(TPDFName* Key, TPDFObject* Value) {
  if (!Key || Value == this) return;
  FEntries.push_back({Key, Value});
  FChanged = true;
}

// Making the key name needs an owner; without one nothing is added.
void TPDFDictionary::Add(std::string_view KeyName, TPDFObject* Value) {
  if (Value == this || !FOwner) return;
  SetEntry(FOwner->NewCommonName(KeyName), Value);
}

void TPDFDictionary::AddName(std::string_view KeyName, std::string_view NameValue) {
  if (FOwner) Add(KeyName, FOwner->NewName(NameValue));
}
void TPDFDictionary::AddNumber(std::string_view KeyName, double Value) {
  if (FOwner) Add(KeyName, FOwner->NewNumeric(Value));
}
void TPDFDictionary::AddRef(std::string_view KeyName, int32_t ObjNum, int32_t GenNum) {
  if (FOwner) Add(KeyName, FOwner->NewIndirectRef(ObjNum, GenNum));
}

// A linear search that returns the first entry with that name.
int32_t TPDFDictionary::FindIndexByKeyName(std::string_view KeyName) const {
  for (size_t I = 0; I < FEntries.size(); ++I)
    if (FEntries[I].Key && FEntries[I].Key->Value() == KeyName) return static_cast<int32_t>(I);
  return -1;
}

// FollowRef resolves one level of reference, and a reference that cannot be resolved gives nil.
TPDFObject* TPDFDictionary::FindValueByKeyName(std::string_view KeyName, bool FollowRef) const {
  int32_t I = FindIndexByKeyName(KeyName);
  if (I < 0) return nullptr;
  TPDFObject* V = FEntries[static_cast<size_t>(I)].Value;
  if (FollowRef)
    if (TPDFIndRef* R = ToIndRef(V)) return R->Obj();
  return V;
}

// A missing or non-numeric value gives Default.
int64_t TPDFDictionary::IntValue(std::string_view KeyName, int64_t Default) const {
  const TPDFNumeric* N = ToNumeric(FindValueByKeyName(KeyName, true));
  return N ? N->AsInteger() : Default;
}

// An array value comes back as its serialised text; other kinds give an empty string.
std::string TPDFDictionary::StringValue(std::string_view KeyName) const {
  const TPDFObject* V = FindValueByKeyName(KeyName, true);
  if (const TPDFName* N = ToName(V)) return N->Value();
  if (const TPDFString* S = ToPDFString(V)) return S->AsString();
  if (const TPDFArray* A = ToArray(V)) return A->Output();
  return {};
}

std::string TPDFDictionary::DictType() const { return NameValue(FindValueByKeyName("Type")); }

void TPDFDictionary::DeleteEntryByKeyName(std::string_view KeyName) {
  int32_t I = FindIndexByKeyName(KeyName);
  if (I < 0) return;
  FEntries.erase(FEntries.begin() + I);
  FChanged = true;
}

// Only dictionary and array values are purged; other values just lose their entry.
void TPDFDictionary::PurgeKey(std::string_view KeyName) {
  int32_t I = FindIndexByKeyName(KeyName);
  if (I < 0) return;
  TPDFEntry E = FEntries[static_cast<size_t>(I)];
  // Value and key are still linked from here while their removal is asked,
  // so like every linked child they stay in the table until it is cleared.
  if (ToDictionary(E.Value) || ToArray(E.Value)) E.Value->Purge();
  FEntries.erase(FEntries.begin() + I);
  FChanged = true;
}

// The key object is replaced rather than renamed in place: key names are
// shared between dictionaries, and renaming the shared object would rename
// the key in every other dictionary too.
void TPDFDictionary::RenameKey(std::string_view OldName, std::string_view NewName) {
  // Every entry with the old name is renamed, not only the first.
  if (!FOwner) return;
  for (TPDFEntry& E : FEntries) {
    if (E.Key && E.Key->Value() == OldName) {
      E.Key = FOwner->NewCommonName(NewName);
      FChanged = true;
    }
  }
}

void TPDFDictionary::TakeEntriesFrom(const TPDFDictionary* Dict, bool OnlyMissing) {
  if (!Dict || Dict == this || !FOwner) return;
  const TPDFDictionary* Src = Dict;
  // Example: a dictionary from another document is written out and parsed into this table, and the
  // copy's entries are taken.
  if (Dict->FOwner != FOwner) {
    // No pointer may cross tables: copy through the text form.
    Src = ToDictionary(FOwner->Decode(Dict->Output()));
    if (!Src) return;
  }
  std::vector<TPDFEntry> Copy = Src->FEntries;
  for (const TPDFEntry& E : Copy) {
    if (!E.Key || E.Value == this) continue;
    // OnlyMissing keeps existing keys; otherwise SetEntry overwrites them. Key and value objects
    // are shared with Src, not duplicated.
    if (OnlyMissing && FindIndexByKeyName(E.Key->Value()) >= 0) continue;
    SetEntry(E.Key, E.Value);
  }
  // Marked changed even when nothing was taken.
  FChanged = true;
}

void TPDFDictionary::Assign(const TPDFDictionary* Dict) {
  if (!Dict || Dict == this) return;
  // Clearing first makes the result an exact copy of Dict's entries.
  FEntries.clear();
  TakeEntriesFrom(Dict, false);
}

void TPDFDictionary::AddDict(const TPDFDictionary* Dict) { TakeEntriesFrom(Dict, true); }

void TPDFDictionary::Clear() {
  FEntries.clear();
  FChanged = true;
}

void TPDFDictionary::Purge() { TPDFObject::Purge(); }

bool TPDFDictionary::HasChangedAt(int Depth) const {
  if (FChanged) return true;
  if (Depth >= kPDFMaxNesting) return false;
  for (const TPDFEntry& E : FEntries)
    if (E.Value && E.Value->HasChangedAt(Depth + 1)) return true;
  return false;
}

// As for arrays, the dictionary is marked changed whether or not it holds references.
void TPDFDictionary::ShiftIndRefAt(int32_t Offset, int Depth) {
  FChanged = true;
  if (Depth >= kPDFMaxNesting) return;
  for (const TPDFEntry& E : FEntries)
    if (E.Value) E.Value->ShiftIndRefAt(Offset, Depth + 1);
}

// Keys count as children as well as values.
bool TPDFDictionary::HasChild(const TPDFObject* AObject) const {
  if (!AObject) return false;
  for (const TPDFEntry& E : FEntries)
    if (E.Key == AObject || E.Value == AObject) return true;
  return false;
}

void TPDFDictionary::WriteTo(std::string& Out, int Depth) const {
  // Every entry ends its own line; nested dictionaries already end in a newline, so none is
  // doubled.
  Out.append("<<\n");
  for (const TPDFEntry& E : FEntries) {
    if (!E.Key || !E.Value || Depth >= kPDFMaxNesting) {
      // An entry that cannot be written is marked and the rest still written.
      Out.append("% bug \n");
      continue;
    }
    E.Key->WriteTo(Out, Depth + 1);
    Out.push_back(' ');
    E.Value->WriteTo(Out, Depth + 1);
    if (!EndsWithLF(Out)) Out.push_back('\n');
  }
  Out.append(">>\n");
}

// ---------------------------------------------------------------------------
// TPDFStream

void TPDFStream::SetStream(std::string Value) {
  // FDictionary must be set. Length is kept in step with the data: an existing numeric Length is
  // updated, otherwise one is added.
  FStream = std::move(Value);
  double N = static_cast<double>(FStream.size());
  if (TPDFNumeric* L = ToNumeric(FDictionary->FindValueByKeyName("Length")))
    L->SetTo(N);
  else
    FDictionary->AddNumber("Length", N);
  FChanged = true;
}

// Compressing replaces any Filter with FlateDecode; storing plain data removes Filter.
void TPDFStream::SetTo(std::string NewStream, bool Compress) {
  if (Compress) {
    SetStream(FlateEncode(NewStream));
    FDictionary->PurgeKey("Filter");
    FDictionary->Add("Filter", FOwner->NewCommonName("FlateDecode"));
  } else {
    SetStream(std::move(NewStream));
    FDictionary->PurgeKey("Filter");
  }
  FChanged = true;
}

void TPDFStream::SetToTextString(std::u16string_view Text, bool Compress) { SetTo(EncodeTextString(Text), Compress); }

// Reads the whole stream from its start whatever its position. Empty data stores an empty stream
// and leaves Filter as it was.
void TPDFStream::ReadFromStream(std::istream& Stream, bool Deflate) {
  Stream.clear();
  Stream.seekg(0);
  std::string Data((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
  if (Data.empty()) {
    SetStream(std::string());
    return;
  }
  SetTo(std::move(Data), Deflate);
}

// A nil dictionary is replaced by a new empty one, so the stream always keeps a dictionary; the
// old one leaves the table.
void TPDFStream::SetDict(TPDFDictionary* NewDictionary) {
  if (NewDictionary == FDictionary) return;
  if (!NewDictionary) NewDictionary = FOwner->NewDictionary();
  if (FDictionary) FOwner->RemoveObject(FDictionary);
  FDictionary = NewDictionary;
  FChanged = true;
}

void TPDFStream::Purge() {
  // The dictionary is no child of the stream for HasChild, so it goes too.
  if (FDictionary && FOwner) FOwner->RemoveObject(FDictionary);
  TPDFObject::Purge();
}

// Only the dictionary can hold references.
void TPDFStream::ShiftIndRefAt(int32_t Offset, int Depth) {
  FChanged = true;
  if (FDictionary && Depth < kPDFMaxNesting) FDictionary->ShiftIndRefAt(Offset, Depth + 1);
}

bool TPDFStream::HasChild(const TPDFObject* AObject) const { return FDictionary && FDictionary->HasChild(AObject); }

// The dictionary's output ends in a newline, so "stream" starts its own line. A missing
// dictionary, or one past the nesting bound, is written as an empty one.
void TPDFStream::WriteTo(std::string& Out, int Depth) const {
  if (FDictionary && Depth < kPDFMaxNesting)
    FDictionary->WriteTo(Out, Depth + 1);
  else
    Out.append("<<\n>>\n");
  Out.reserve(Out.size() + FStream.size() + 18);
  Out.append("stream\n");
  Out.append(FStream);
  Out.append("\nendstream");
}

// ---------------------------------------------------------------------------

void VisitStringsAndStreams(TPDFObject* Root, const std::function<void(TPDFString&)>& OnString,
                            const std::function<void(TPDFStream&)>& OnStream) {
  // The walk is iterative with an explicit stack, so deep nesting cannot overflow the call stack,
  // and Seen visits shared or cyclic objects once. Only dictionary values are walked, not keys,
  // and references are not followed.
  std::vector<TPDFObject*> Work{Root};
  std::unordered_set<TPDFObject*> Seen;
  while (!Work.empty()) {
    TPDFObject* O = Work.back();
    Work.pop_back();
    if (!O || !Seen.insert(O).second) continue;
    switch (O->SpyType()) {
      case TPDFSpyType::String:
        if (OnString) OnString(*static_cast<TPDFString*>(O));
        break;
      case TPDFSpyType::Stream: {
        auto* S = static_cast<TPDFStream*>(O);
        // The stream's dictionary is pushed before OnStream runs but visited after it.
        Work.push_back(S->Dictionary());
        if (OnStream) OnStream(*S);
        break;
      }
      case TPDFSpyType::Array:
        for (TPDFObject* I : static_cast<TPDFArray*>(O)->Items()) Work.push_back(I);
        break;
      case TPDFSpyType::Dictionary:
        for (const TPDFEntry& E : static_cast<TPDFDictionary*>(O)->Entries()) Work.push_back(E.Value);
        break;
      default: break;
    }
  }
}

}  // namespace tovel
