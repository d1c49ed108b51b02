#pragma once
// TPDFIndObj: one numbered object of a document, parsed on first use.
// The document side (where the source text lives, how objects are
// decrypted, where large texts are spooled) is reached through
// TPDFIndObjHost so this layer does not depend on the document model.

#include <cstdint>
#include <string>

#include "objects/PDFObjects.h"

namespace tovel {

class TPDFIndObj;

class TPDFIndObjHost {
public:
  virtual ~TPDFIndObjHost() = default;
  // The table that receives parsed objects.
  virtual TPDFStructure& IndObjStructure() = 0;
  // The object's text as stored in the loaded file (from "N G obj" on, or
  // for an object inside an object stream its bare text). False on failure.
  virtual bool ReadIndObjSource(const TPDFIndObj& Obj, std::string& Text) = 0;
  // Whether the document carries a security handler able to decrypt.
  virtual bool CanDecrypt() const { return false; }
  // Decrypt / encrypt every string and stream of Obj.GetParsed() in place
  // with the object key of (ObjNum, GenNum). Return false when no key applies.
  virtual bool DecryptIndObj(TPDFIndObj&) { return false; }
  virtual bool EncryptIndObj(TPDFIndObj&) { return false; }
  // Spooling of large recoded texts to the document's temporary file.
  virtual bool SpoolIndObjSource(int32_t, const std::string&) { return false; }
  virtual bool ReadSpooledIndObjSource(int32_t, std::string&) { return false; }
};

class TPDFIndObj {
public:
  explicit TPDFIndObj(TPDFIndObjHost* AParent);

  int32_t ObjNum() const { return FObjNum; }
  int32_t GenNum() const { return FGenNum; }
  bool Decoded() const { return FDecoded; }
  bool Decrypted() const { return FDecrypted; }
  bool Recoded() const { return FRecoded; }
  bool Compact() const { return FCompact; }
  bool Spooled() const { return FSpooled; }
  bool DecodeError() const { return FDecodeError; }
  int64_t Position() const { return FPosition; }
  int64_t Length() const { return FLength; }
  int32_t ObjStrNum() const { return FObjStrNum; }
  int32_t ObjStrIndex() const { return FObjStrIndex; }
  TPDFIndObjHost* Parent() const { return FParent; }

  // Setup by the document.
  void SetNumbers(int32_t ObjNum, int32_t GenNum) {
    FObjNum = ObjNum;
    FGenNum = GenNum;
  }
  void SetLocation(int64_t Position, int64_t Length) {
    FPosition = Position;
    FLength = Length;
  }
  void SetCompact(int32_t ObjStrNum, int32_t ObjStrIndex) {
    FCompact = true;
    FObjStrNum = ObjStrNum;
    FObjStrIndex = ObjStrIndex;
  }
  // A new object made by the document: decoded and decrypted, no source.
  void SetNewObject(TPDFObject* Obj);
  // Replaces the parsed object (the old one is purged).
  void SetObj(TPDFObject* Obj);
  void SetDecrypted(bool Value) { FDecrypted = Value; }

  // Parse on first use, then decrypt once.
  TPDFObject* GetObj();
  // The parsed object without decoding or decrypting (may be nil).
  TPDFObject* GetParsed() const { return FObj; }

  // "N G obj\n" + text + "\nendobj\n".
  std::string Output();
  bool Source(std::string& Text);
  void Recode();
  void Decrypt();
  void Encrypt();
  bool HasChanged() const;

private:
  void DoDecode();

  TPDFIndObjHost* FParent = nullptr;
  int32_t FObjNum = 0;
  int32_t FGenNum = 0;
  bool FDecoded = false;
  TPDFObject* FObj = nullptr;
  int64_t FPosition = 0;
  int64_t FLength = 0;
  bool FDecrypted = false;
  bool FRecoded = false;
  std::string FNewSource;
  bool FSpooled = false;
  bool FCompact = false;
  int32_t FObjStrNum = 0;
  int32_t FObjStrIndex = 0;
  bool FDecodeError = false;
};

}  // namespace tovel
