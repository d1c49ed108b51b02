#pragma once
// The in-memory PDF object model: nine object kinds under TPDFObject and the
// table TPDFStructure that creates and owns every one of them.
//
// Rules every caller may rely on:
// - Accessors never throw. A missing key, an index out of range or an object
//   of the wrong kind gives nil (nullptr), -1, an empty text or the default
//   the caller passed. Index operations outside the range do nothing.
// - Ownership: the TPDFStructure owns every object it made (an arena of
//   unique_ptr freed when the table is cleared or destroyed). Arrays,
//   dictionaries and streams hold plain non-owning pointers, so one object may
//   be linked from several places. Removing an object only detaches it; its
//   memory lives until the table is cleared, so nothing is ever freed behind
//   a live pointer.
// - Links between numbered objects are TPDFIndRef numbers, never pointers;
//   no pointer crosses from one table to another.
// - Every walk over nested objects (Output, ShiftIndRef, HasChanged, the
//   parser) is bounded by kPDFMaxNesting levels, so hostile or cyclic input
//   cannot exhaust the stack.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "objects/PDFText.h"

namespace tovel {

class TPDFStructure;
class TPDFObject;
class TPDFBoolean;
class TPDFNumeric;
class TPDFString;
class TPDFName;
class TPDFArray;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;
class TPDFNull;

// Nesting bound for arrays and dictionaries, far above what real files use.
inline constexpr int kPDFMaxNesting = 256;

// Type tag of an object, the character the file format's own tooling uses.
enum class TPDFSpyType : char {
  None = 0,
  Boolean = 'B',
  Numeric = 'n',
  String = 's',
  Name = 'N',
  Array = 'A',
  Dictionary = 'D',
  Stream = 'S',
  IndRef = 'I',
  Null = '0',
};

enum TPDFStringMode : uint8_t { smLiteral = 0, smHex = 1 };

// Resolves an indirect reference to its object (or nullptr).
using TPDFRefLookup = std::function<TPDFObject*(const TPDFIndRef& Ref)>;

class TPDFObject {
public:
  virtual ~TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  TPDFSpyType SpyType() const { return FSpyType; }
  TPDFStructure* Owner() const { return FOwner; }
  bool IsIndirect() const { return FIsIndirect; }
  int32_t IndObjNum() const { return FIndObjNum; }
  int32_t IndGenNum() const { return FIndGenNum; }
  // Set once the table has detached the object (RemoveObject); such objects
  // are unreachable and never written.
  bool IsRemoved() const { return FRemoved; }

  // Binds the object to an object number.
  void Own(int32_t ObjNum, int32_t GenNum);
  void SetChanged(bool Flag) { FChanged = Flag; }
  virtual bool HasChanged() const;

  // The object's PDF text (see the serialisation rules in the writer's docs).
  std::string Output() const;
  // Appends the object's text to Out.
  void OutputTo(std::string& Out) const;

  // Asks the owner to remove this object; containers purge their children first.
  virtual void Purge();
  // Adds Offset to the object number of every reference reachable inside.
  virtual void ShiftIndRef(int32_t Offset);
  // Whether AObject is linked directly from this object.
  virtual bool HasChild(const TPDFObject* AObject) const;

  // Internal: bounded-depth forms of the walks above.
  virtual void WriteTo(std::string& Out, int Depth) const = 0;
  virtual bool HasChangedAt(int Depth) const;
  virtual void ShiftIndRefAt(int32_t Offset, int Depth);

protected:
  TPDFObject(TPDFStructure* AOwner, TPDFSpyType ASpy) : FOwner(AOwner), FSpyType(ASpy) {}

  TPDFStructure* FOwner = nullptr;
  bool FIsIndirect = false;
  int32_t FIndObjNum = 0;
  int32_t FIndGenNum = 0;
  bool FChanged = false;
  bool FRemoved = false;
  TPDFSpyType FSpyType = TPDFSpyType::None;

  friend class TPDFStructure;
};

class TPDFBoolean final : public TPDFObject {
public:
  bool AsBoolean() const { return FValue; }
  void SetTo(bool Value) { FValue = Value; }  // deliberately leaves FChanged alone
  void WriteTo(std::string& Out, int Depth) const override;

private:
  explicit TPDFBoolean(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFSpyType::Boolean) {}
  bool FValue = false;
  friend class TPDFStructure;
};

class TPDFNumeric final : public TPDFObject {
public:
  double AsDouble() const { return FValue; }
  // Nearest integer, ties to even, saturated at the int64 range (NaN gives 0).
  int64_t AsInteger() const { return RoundPDFInteger(FValue); }
  void SetTo(double Value) {
    FValue = Value;
    FAsRead = false;
    FChanged = true;
  }
  // A number read from a file is written back as the parser read it (AppendExactPDFNumber): rounded to
  // the table's precision, a font matrix of 1/2048 would become 1/2000 and every glyph after it
  // would move. A number the program sets is written at the table's precision.
  bool IsAsRead() const { return FAsRead; }
  void WriteTo(std::string& Out, int Depth) const override;

private:
  explicit TPDFNumeric(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFSpyType::Numeric) {}
  double FValue = 0;
  bool FAsRead = false;
  friend class TPDFStructure;
};

class TPDFString final : public TPDFObject {
public:
  const std::string& AsString() const { return FValue; }
  std::u16string AsTextString() const { return DecodeTextString(FValue); }
  TPDFStringMode StringMode() const { return FMode; }
  void SetStringMode(TPDFStringMode Mode) { FMode = Mode; }
  void SetTo(std::string Value) {
    FValue = std::move(Value);
    FChanged = true;
  }
  void SetToTextString(std::u16string_view Value) {
    FValue = EncodeTextString(Value);
    FMode = smLiteral;
    FChanged = true;
  }
  // Direct access for in-place work on the bytes (encryption).
  std::string& Bytes() { return FValue; }
  void WriteTo(std::string& Out, int Depth) const override;

private:
  explicit TPDFString(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFSpyType::String) {}
  std::string FValue;
  TPDFStringMode FMode = smLiteral;
  friend class TPDFStructure;
};

class TPDFName final : public TPDFObject {
public:
  // The name bytes without the leading solidus, #xx escapes decoded.
  const std::string& Value() const { return FValue; }
  const std::string& AsString() const { return FValue; }
  bool IsCommon() const { return FCommon; }
  void SetTo(std::string Value) {
    FValue = std::move(Value);
    FChanged = true;
  }
  void WriteTo(std::string& Out, int Depth) const override;

private:
  explicit TPDFName(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFSpyType::Name) {}
  std::string FValue;
  bool FCommon = false;
  friend class TPDFStructure;
};

class TPDFArray final : public TPDFObject {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // nil outside 0..Count-1.
  TPDFObject* Item(int32_t Index) const;
  TPDFObject* operator[](int32_t Index) const { return Item(Index); }
  std::span<TPDFObject* const> Items() const { return FItems; }

  void Add(TPDFObject* Value);
  void Insert(int32_t Index, TPDFObject* Value);       // 0..Count, else ignored
  void Replace(int32_t Index, TPDFObject* Obj);        // asks removal of the old item
  void ReplaceNoKill(int32_t Index, TPDFObject* Obj);  // leaves the old item alone
  void Delete(int32_t Index);                          // asks removal of the item
  void DeleteObj(const TPDFObject* Obj, bool ByOutput);
  void Move(int32_t Index, int32_t NewPos);
  void Clear();
  void ReserveItems(int32_t Count);
  void Purge() override;
  bool HasMatchingChild(std::string_view Test) const;
  int32_t ItemIndexMatch(const TPDFObject* AObject) const;
  bool AllItemsNumeric() const;

  bool HasChanged() const override { return HasChangedAt(0); }
  bool HasChangedAt(int Depth) const override;
  void ShiftIndRefAt(int32_t Offset, int Depth) override;
  bool HasChild(const TPDFObject* AObject) const override;
  void WriteTo(std::string& Out, int Depth) const override;

private:
  explicit TPDFArray(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFSpyType::Array) {}
  std::vector<TPDFObject*> FItems;
  friend class TPDFStructure;
};

struct TPDFEntry {
  TPDFName* Key = nullptr;
  TPDFObject* Value = nullptr;
};

class TPDFDictionary final : public TPDFObject {
public:
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
  // Both nil outside the range.
  TPDFEntry Entry(int32_t Index) const;
  TPDFName* Key(int32_t Index) const { return Entry(Index).Key; }
  TPDFObject* Value(int32_t Index) const { return Entry(Index).Value; }
  std::span<const TPDFEntry> Entries() const { return FEntries; }

  // Sets KeyName to Value (in place when the key exists). Linking a
  // dictionary into itself is refused.
  void Add(std::string_view KeyName, TPDFObject* Value);
  // Convenience forms that create the value in the owner table.
  void AddName(std::string_view KeyName, std::string_view NameValue);
  void AddNumber(std::string_view KeyName, double Value);
  void AddRef(std::string_view KeyName, int32_t ObjNum, int32_t GenNum = 0);

  int32_t FindIndexByKeyName(std::string_view KeyName) const;
  // With FollowRef a reference value is resolved one level.
  TPDFObject* FindValueByKeyName(std::string_view KeyName, bool FollowRef = false) const;
  bool HasKey(std::string_view KeyName) const { return FindIndexByKeyName(KeyName) >= 0; }
  int64_t IntValue(std::string_view KeyName, int64_t Default) const;
  std::string StringValue(std::string_view KeyName) const;
  std::string DictType() const;

  void DeleteEntryByKeyName(std::string_view KeyName);
  void PurgeKey(std::string_view KeyName);
  void RenameKey(std::string_view OldName, std::string_view NewName);
  void Assign(const TPDFDictionary* Dict);
  void AddDict(const TPDFDictionary* Dict);
  void RemoveKeys() {
    FEntries.clear();
    FChanged = true;
  }
  void Clear();
  void Purge() override;

  bool HasChanged() const override { return HasChangedAt(0); }
  bool HasChangedAt(int Depth) const override;
  void ShiftIndRefAt(int32_t Offset, int Depth) override;
  bool HasChild(const TPDFObject* AObject) const override;
  void WriteTo(std::string& Out, int Depth) const override;

  // Internal (parser): sets an entry with a ready key object (in place when
  // the key exists), overwrites entry Index, or appends without a key check.
  void SetEntry(TPDFName* Key, TPDFObject* Value);
  void SetEntryAt(int32_t Index, TPDFName* Key, TPDFObject* Value);
  void AppendEntry(TPDFName* Key, TPDFObject* Value);

private:
  explicit TPDFDictionary(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFSpyType::Dictionary) {}
  void TakeEntriesFrom(const TPDFDictionary* Dict, bool OnlyMissing);
  std::vector<TPDFEntry> FEntries;
  friend class TPDFStructure;
};

class TPDFStream final : public TPDFObject {
public:
  TPDFDictionary* Dictionary() const { return FDictionary; }
  // The data as stored (still encoded by its filters).
  const std::string& Data() const { return FStream; }
  std::string& MutableData() { return FStream; }

  // Stores the bytes and sets "Length" to their count.
  void SetStream(std::string Value);
  // With Compress the bytes are deflated and "Filter" becomes /FlateDecode;
  // without it they are stored as given and "Filter" is removed.
  void SetTo(std::string NewStream, bool Compress);
  void SetToTextString(std::u16string_view Text, bool Compress);
  // Reads the whole stream from position 0.
  void ReadFromStream(std::istream& Stream, bool Deflate);
  // Asks removal of the old dictionary and adopts the new one.
  void SetDict(TPDFDictionary* NewDictionary);

  // Decoded data through the filter chain. Never throws; damaged data gives
  // the bytes decoded before the damage (Damaged, when given, is set).
  std::string GetDecodedStream(bool* Damaged = nullptr) const;
  std::string GetDecodedStreamWithLookup(const TPDFRefLookup& Lookup, bool* Damaged = nullptr) const;
  std::u16string GetDecodedTextStream() const;

  // Back-link for higher layers (the image or font that produced the stream).
  void* LinkedObject() const { return FLinkedObject; }
  void SetLinkedObject(void* Obj) { FLinkedObject = Obj; }

  void Purge() override;
  void ShiftIndRefAt(int32_t Offset, int Depth) override;
  bool HasChild(const TPDFObject* AObject) const override;
  void WriteTo(std::string& Out, int Depth) const override;

private:
  explicit TPDFStream(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFSpyType::Stream) {}
  TPDFDictionary* FDictionary = nullptr;
  std::string FStream;
  void* FLinkedObject = nullptr;
  friend class TPDFStructure;
};

class TPDFIndRef final : public TPDFObject {
public:
  int32_t ObjNum() const { return FObjNum; }
  int32_t GenNum() const { return FGenNum; }
  void SetObjNum(int32_t Value) {
    FObjNum = Value;
    FChanged = true;
  }
  void SetGenNum(int32_t Value) {
    FGenNum = Value;
    FChanged = true;
  }
  // Resolves through the owner's lookup event; nil without a handler.
  TPDFObject* Obj() const;
  void CopyRef(const TPDFIndRef* Source);
  void ShiftIndRefAt(int32_t Offset, int Depth) override;
  void WriteTo(std::string& Out, int Depth) const override;

private:
  explicit TPDFIndRef(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFSpyType::IndRef) {}
  int32_t FGenNum = 0;
  int32_t FObjNum = 0;
  friend class TPDFStructure;
};

class TPDFNull final : public TPDFObject {
public:
  void WriteTo(std::string& Out, int Depth) const override;

private:
  explicit TPDFNull(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFSpyType::Null) {}
  friend class TPDFStructure;
};

// Null-tolerant casts: nil in, or the wrong kind, gives nil.
#define TOVEL_PDF_CAST(Name, Type, Spy)                                                         \
  inline Type* Name(TPDFObject* Obj) {                                                          \
    return Obj && Obj->SpyType() == TPDFSpyType::Spy ? static_cast<Type*>(Obj) : nullptr;       \
  }                                                                                             \
  inline const Type* Name(const TPDFObject* Obj) {                                              \
    return Obj && Obj->SpyType() == TPDFSpyType::Spy ? static_cast<const Type*>(Obj) : nullptr; \
  }
TOVEL_PDF_CAST(ToBoolean, TPDFBoolean, Boolean)
TOVEL_PDF_CAST(ToNumeric, TPDFNumeric, Numeric)
TOVEL_PDF_CAST(ToPDFString, TPDFString, String)
TOVEL_PDF_CAST(ToName, TPDFName, Name)
TOVEL_PDF_CAST(ToArray, TPDFArray, Array)
TOVEL_PDF_CAST(ToDictionary, TPDFDictionary, Dictionary)
TOVEL_PDF_CAST(ToStream, TPDFStream, Stream)
TOVEL_PDF_CAST(ToIndRef, TPDFIndRef, IndRef)
TOVEL_PDF_CAST(ToNull, TPDFNull, Null)
#undef TOVEL_PDF_CAST

// The dictionary of a dictionary, or of a stream; nil otherwise.
inline TPDFDictionary* DictionaryOf(TPDFObject* Obj) {
  if (auto* S = ToStream(Obj)) return S->Dictionary();
  return ToDictionary(Obj);
}
inline const TPDFDictionary* DictionaryOf(const TPDFObject* Obj) {
  if (auto* S = ToStream(Obj)) return S->Dictionary();
  return ToDictionary(Obj);
}
// The name value of a name object, else empty.
inline std::string NameValue(const TPDFObject* Obj) {
  const TPDFName* N = ToName(Obj);
  return N ? N->Value() : std::string();
}

// Whether Name is one of the shared key names of the common-name list.
bool IsCommonName(std::string_view Name);

// The XMP packet of a catalog's metadata stream: its decoded data when it is one (/Type
// /Metadata, /Subtype /XML, or the /SubType some writers use), else empty.
std::string MetadataPacketOf(const TPDFStream& Stream);
// Makes Stream the metadata stream holding Packet, stored unfiltered.
void SetMetadataPacket(TPDFStream& Stream, const std::string& Packet);

// Calls the visitors for every string and stream reachable inside Root
// (through arrays, dictionaries and stream dictionaries, never through
// references), each at most once. Used by encryption and decryption.
void VisitStringsAndStreams(TPDFObject* Root, const std::function<void(TPDFString&)>& OnString,
                            const std::function<void(TPDFStream&)>& OnStream);

class TPDFStructure {
public:
  // Resolve object number and generation to the parsed object, or nil.
  using TIndObjLookupEvent = std::function<TPDFObject*(TPDFIndRef* Sender, int32_t ObjNum, int32_t GenNum)>;
  // Make Obj an indirect object of the owning document; returns false when
  // it could not, else the number and generation assigned.
  using TNewIndObjEvent = std::function<bool(TPDFObject* Obj, int32_t& ObjNum, int32_t& GenNum)>;

  TPDFStructure();
  ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  // Factories: each creates, stores and returns a new object.
  TPDFNull* NewNull();
  TPDFBoolean* NewBoolean(bool Value);
  TPDFNumeric* NewNumeric(double Value);
  TPDFNumeric* NewNumericAsRead(double Value);  // a number the parser read (see TPDFNumeric)
  TPDFName* NewName(std::string_view Value);
  TPDFName* NewCommonName(std::string_view Value);
  TPDFString* NewString(std::string_view Value, TPDFStringMode Mode = smLiteral);
  TPDFString* NewTextString(std::u16string_view Value);
  TPDFArray* NewArray();
  TPDFArray* NewArray(std::span<TPDFObject* const> Objects);
  TPDFArray* NewIntArray(std::span<const int64_t> Values);
  TPDFArray* NewDoubleArray(std::span<const double> Values);
  TPDFDictionary* NewDictionary();
  TPDFStream* NewStream(std::string_view Value, bool Compress);
  TPDFStream* NewStream(std::span<const uint8_t> Value, bool Compress);
  TPDFStream* NewTextStream(std::u16string_view Value, bool Compress);
  TPDFStream* NewStreamWithDict(std::string Value, TPDFDictionary* StreamDict);
  TPDFIndRef* NewIndirectRef(int32_t ObjNum, int32_t GenNum);

  // Detaches Obj from the table (refused for shared key names and for
  // objects of another table). A detached object is unreachable by contract
  // and never written; its memory is kept until Clear, so a pointer someone
  // still holds never dangles.
  void RemoveObject(TPDFObject* Obj);
  int32_t GetObjectCount() const { return static_cast<int32_t>(FObjects.size()); }
  int32_t ObjectCount() const { return GetObjectCount(); }
  TPDFObject* GetObject(int32_t Index) const;
  void ReserveObjects(int32_t Count);
  // The first live name object with that value, or nil.
  TPDFName* FindName(std::string_view Name);
  // Frees every object; precision back to 4 decimals.
  void Clear();
  // Every reference of the table: object number += Offset; generation 0 when ZeroGen.
  void ShiftIndRef(int32_t Offset, bool ZeroGen);

  // Parsing (see PDFParser.h for the rules).
  TPDFObject* Decode(std::string_view Source);
  TPDFObject* DecodeWithLength(std::string_view Source, size_t& ObjectLength);
  TPDFString* DecodeString(std::string_view Source);
  TPDFString* DecodeHex(std::string_view Source);

  // Precision used by Output for numbers.
  int32_t PDFPrecNum() const { return FPDFPrecNum; }
  void SetPDFPrecNum(int32_t Value);
  const std::string& PDFPrecision() const { return FPDFPrecision; }
  bool OldFormat() const { return FOldFormat; }

  const TIndObjLookupEvent& OnIndObjLookup() const { return FOnIndObjLookup; }
  void SetOnIndObjLookup(TIndObjLookupEvent Event) { FOnIndObjLookup = std::move(Event); }
  const TNewIndObjEvent& OnNewIndObj() const { return FOnNewIndObj; }
  void SetOnNewIndObj(TNewIndObjEvent Event) { FOnNewIndObj = std::move(Event); }
  // Fires OnNewIndObj; false when no handler is attached or it refused.
  bool MakeIndirect(TPDFObject* Obj, int32_t& ObjNum, int32_t& GenNum);

private:
  template <class T>
  T* Make();

  std::vector<std::unique_ptr<TPDFObject>> FObjects;
  std::unordered_map<std::string, TPDFName*> FCommonNames;
  std::unordered_map<std::string, TPDFName*> FNameIndex;  // lazily built for FindName
  size_t FNameIndexed = 0;
  TIndObjLookupEvent FOnIndObjLookup;
  TNewIndObjEvent FOnNewIndObj;
  bool FOldFormat = true;
  std::string FPDFPrecision = "0.0000";
  int32_t FPDFPrecNum = kPDFDefaultPrecision;
};

}  // namespace tovel
