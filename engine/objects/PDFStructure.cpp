// TPDFStructure: the object table of one document.
#include "objects/PDFObjects.h"

#include <algorithm>

namespace tovel {

namespace {

// Keys shared by every dictionary of a table: one name object each.
constexpr std::string_view kCommonNameList =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents]"
    "[BaseFont][PDF][Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1]"
    "[TrueType][WinAnsiEncoding][Filter][FlateDecode][Annot][URI][Goto][XYZ][vCFP][Folio]";

}  // namespace

bool IsCommonName(std::string_view Name) {
  // The name must be a whole bracketed item; "[" and "]" cannot occur inside
  // one, so a name containing them never matches across items.
  if (Name.find('[') != std::string_view::npos || Name.find(']') != std::string_view::npos) return false;
  size_t Pos = 0;
  while ((Pos = kCommonNameList.find(Name, Pos)) != std::string_view::npos) {
    if (Pos > 0 && kCommonNameList[Pos - 1] == '[' && Pos + Name.size() < kCommonNameList.size() &&
        kCommonNameList[Pos + Name.size()] == ']')
      return true;
    ++Pos;
  }
  return false;
}

TPDFStructure::TPDFStructure() { FObjects.reserve(1000); }

TPDFStructure::~TPDFStructure() {
  // Freed in list order; destructors of the kinds do not throw.
  for (auto& O : FObjects) O.reset();
}

template <class T>
T* TPDFStructure::Make() {
  T* Obj = new T(this);
  FObjects.emplace_back(Obj);
  return Obj;
}

TPDFNull* TPDFStructure::NewNull() { return Make<TPDFNull>(); }

TPDFBoolean* TPDFStructure::NewBoolean(bool Value) {
  auto* O = Make<TPDFBoolean>();
  O->FValue = Value;
  O->FChanged = true;
  return O;
}

TPDFNumeric* TPDFStructure::NewNumeric(double Value) {
  auto* O = Make<TPDFNumeric>();
  O->FValue = Value;
  O->FChanged = true;
  return O;
}

TPDFNumeric* TPDFStructure::NewNumericAsRead(double Value) {
  TPDFNumeric* O = NewNumeric(Value);
  O->FAsRead = true;
  return O;
}

TPDFName* TPDFStructure::NewName(std::string_view Value) {
  auto* O = Make<TPDFName>();
  O->FValue.assign(Value);
  O->FChanged = true;
  return O;
}

TPDFName* TPDFStructure::NewCommonName(std::string_view Value) {
  bool Listed = IsCommonName(Value);
  if (Listed) {
    auto It = FCommonNames.find(std::string(Value));
    // A shared name that was renamed by a caller no longer stands for the key.
    if (It != FCommonNames.end() && It->second->FValue == Value && !It->second->FRemoved) return It->second;
  }
  TPDFName* N = NewName(Value);
  N->FCommon = true;
  if (Listed) FCommonNames[std::string(Value)] = N;
  return N;
}

TPDFString* TPDFStructure::NewString(std::string_view Value, TPDFStringMode Mode) {
  auto* O = Make<TPDFString>();
  O->FValue.assign(Value);
  O->FMode = Mode;
  O->FChanged = true;
  return O;
}

TPDFString* TPDFStructure::NewTextString(std::u16string_view Value) {
  return NewString(EncodeTextString(Value), smLiteral);
}

TPDFArray* TPDFStructure::NewArray() { return Make<TPDFArray>(); }

TPDFArray* TPDFStructure::NewArray(std::span<TPDFObject* const> Objects) {
  TPDFArray* A = NewArray();
  A->FItems.assign(Objects.begin(), Objects.end());
  A->FChanged = true;
  return A;
}

TPDFArray* TPDFStructure::NewIntArray(std::span<const int64_t> Values) {
  TPDFArray* A = NewArray();
  A->FItems.reserve(Values.size());
  for (int64_t V : Values) A->FItems.push_back(NewNumeric(static_cast<double>(V)));
  A->FChanged = true;
  return A;
}

TPDFArray* TPDFStructure::NewDoubleArray(std::span<const double> Values) {
  TPDFArray* A = NewArray();
  A->FItems.reserve(Values.size());
  for (double V : Values) A->FItems.push_back(NewNumeric(V));
  A->FChanged = true;
  return A;
}

TPDFDictionary* TPDFStructure::NewDictionary() { return Make<TPDFDictionary>(); }

TPDFStream* TPDFStructure::NewStream(std::string_view Value, bool Compress) {
  auto* S = Make<TPDFStream>();
  S->FDictionary = NewDictionary();
  S->SetTo(std::string(Value), Compress);
  return S;
}

TPDFStream* TPDFStructure::NewStream(std::span<const uint8_t> Value, bool Compress) {
  return NewStream(std::string_view(reinterpret_cast<const char*>(Value.data()), Value.size()), Compress);
}

TPDFStream* TPDFStructure::NewTextStream(std::u16string_view Value, bool Compress) {
  auto* S = Make<TPDFStream>();
  S->FDictionary = NewDictionary();
  S->SetToTextString(Value, Compress);
  return S;
}

TPDFStream* TPDFStructure::NewStreamWithDict(std::string Value, TPDFDictionary* StreamDict) {
  auto* S = Make<TPDFStream>();
  S->FDictionary = StreamDict ? StreamDict : NewDictionary();
  S->FStream = std::move(Value);
  return S;
}

TPDFIndRef* TPDFStructure::NewIndirectRef(int32_t ObjNum, int32_t GenNum) {
  auto* R = Make<TPDFIndRef>();
  R->FObjNum = ObjNum;
  R->FGenNum = GenNum;
  R->FChanged = true;
  return R;
}

void TPDFStructure::RemoveObject(TPDFObject* Obj) {
  if (!Obj || Obj->FOwner != this || Obj->FRemoved) return;
  if (auto* N = ToName(Obj); N && N->FCommon) return;
  // Detaching is enough: a removed object is unreachable by contract and is
  // never written, and keeping its memory until Clear means a caller that
  // still links it (which the table cannot know cheaply) never sees it freed.
  Obj->FRemoved = true;
}

TPDFObject* TPDFStructure::GetObject(int32_t Index) const {
  if (Index < 0 || Index >= GetObjectCount()) return nullptr;
  return FObjects[static_cast<size_t>(Index)].get();
}

void TPDFStructure::ReserveObjects(int32_t Count) {
  if (Count > 0) FObjects.reserve(FObjects.size() + static_cast<size_t>(Count));
}

TPDFName* TPDFStructure::FindName(std::string_view Name) {
  // Names are indexed lazily, first one per value; the index is checked on
  // every hit because names can be renamed or detached after indexing.
  for (; FNameIndexed < FObjects.size(); ++FNameIndexed) {
    TPDFObject* O = FObjects[FNameIndexed].get();
    if (O->FSpyType == TPDFSpyType::Name)
      FNameIndex.try_emplace(static_cast<TPDFName*>(O)->FValue, static_cast<TPDFName*>(O));
  }
  auto It = FNameIndex.find(std::string(Name));
  if (It != FNameIndex.end() && It->second->FValue == Name && !It->second->FRemoved) return It->second;
  // Stale entry: fall back to a scan and repair the index.
  for (auto& P : FObjects) {
    if (P->FSpyType != TPDFSpyType::Name || P->FRemoved) continue;
    auto* N = static_cast<TPDFName*>(P.get());
    if (N->FValue == Name) {
      FNameIndex[std::string(Name)] = N;
      return N;
    }
  }
  return nullptr;
}

void TPDFStructure::Clear() {
  FPDFPrecNum = kPDFDefaultPrecision;
  FPDFPrecision = "0.0000";
  FOldFormat = true;
  FCommonNames.clear();
  FNameIndex.clear();
  FNameIndexed = 0;
  for (auto& O : FObjects) O.reset();
  FObjects.clear();
}

void TPDFStructure::ShiftIndRef(int32_t Offset, bool ZeroGen) {
  for (auto& P : FObjects) {
    if (P->FSpyType != TPDFSpyType::IndRef) continue;
    auto* R = static_cast<TPDFIndRef*>(P.get());
    R->FObjNum = static_cast<int32_t>(static_cast<uint32_t>(R->FObjNum) + static_cast<uint32_t>(Offset));
    if (ZeroGen) R->FGenNum = 0;
    R->FChanged = true;
  }
}

void TPDFStructure::SetPDFPrecNum(int32_t Value) {
  FPDFPrecNum = std::clamp<int32_t>(Value, 0, 40);
  FPDFPrecision = FPDFPrecNum > 0 ? "0." + std::string(static_cast<size_t>(FPDFPrecNum), '0') : "0";
}

bool TPDFStructure::MakeIndirect(TPDFObject* Obj, int32_t& ObjNum, int32_t& GenNum) {
  ObjNum = 0;
  GenNum = 0;
  if (!Obj || !FOnNewIndObj) return false;
  return FOnNewIndObj(Obj, ObjNum, GenNum);
}

}  // namespace tovel
