// TPDFIndObj: parse on first use, decrypt once, recode to text on request.
#include "objects/PDFIndObj.h"

#include "objects/PDFParser.h"

namespace tovel {

TPDFIndObj::TPDFIndObj(TPDFIndObjHost* AParent) : FParent(AParent) {}

// For an object made in memory, marking it decoded and decrypted keeps GetObj from parsing or
// decrypting. Own stamps it with the current numbers, so SetNumbers must be called first.
void TPDFIndObj::SetNewObject(TPDFObject* Obj) {
  FObj = Obj;
  FDecoded = true;
  FDecrypted = true;
  FPosition = 0;
  FLength = 0;
  FDecodeError = false;
  if (Obj) Obj->Own(FObjNum, FGenNum);
}

void TPDFIndObj::SetObj(TPDFObject* Obj) {
  // The old object is purged only when it differs, so setting the same one again keeps it.
  if (FObj && FObj != Obj) FObj->Purge();
  FObj = Obj;
  FDecoded = true;
  FDecrypted = true;
  if (Obj) Obj->Own(FObjNum, FGenNum);
}

TPDFObject* TPDFIndObj::GetObj() {
  // Decoding comes first because decryption works on the parsed object.
  if (!FDecoded) DoDecode();
  if (!FDecrypted) Decrypt();
  return FObj;
}

bool TPDFIndObj::Source(std::string& Text) {
  Text.clear();
  // The text comes from the loaded file until the object is recoded, then from the spool or from
  // FNewSource.
  if (!FRecoded) return FParent && FParent->ReadIndObjSource(*this, Text);
  if (FSpooled) return FParent && FParent->ReadSpooledIndObjSource(FObjNum, Text);
  Text = FNewSource;
  return true;
}

namespace {

bool HeaderMatches(const TPDFObjHeader& H, int32_t ObjNum, int32_t GenNum) {
  return H.Valid && H.ObjNum == ObjNum && H.GenNum == GenNum;
}

}  // namespace

void TPDFIndObj::DoDecode() {
  // Set first, so a failed parse is not retried on every GetObj.
  FDecoded = true;
  FDecodeError = false;
  if (!FParent) {
    FDecodeError = true;
    return;
  }
  TPDFStructure& Table = FParent->IndObjStructure();
  std::string Text;
  bool Have = Source(Text);
  if (FCompact) FDecrypted = true;  // decrypted together with its object stream
  TPDFObjHeader H = Have ? ReadPDFObjHeader(Text) : TPDFObjHeader{};
  if (Have && FCompact && !H.Valid) {
    // Objects inside object streams carry no header of their own.
    H.Valid = true;
    H.ObjNum = FObjNum;
    H.GenNum = FGenNum;
    H.BodyStart = 0;
  }
  // Example: object 123 read one byte late shows header 23 0. "123" minus its first digit is "23",
  // so Source is read again one byte earlier, and the old position comes back if that header does
  // not match either.
  if (Have && !FRecoded && !FCompact && H.Valid && H.ObjNum != FObjNum && H.GenNum == FGenNum && FPosition > 0) {
    // A recorded offset one byte too far loses the first digit of the number.
    std::string Num = std::to_string(FObjNum);
    if (Num.size() > 1 && Num.substr(1) == std::to_string(H.ObjNum)) {
      --FPosition;
      std::string Again;
      TPDFObjHeader H2 = Source(Again) ? ReadPDFObjHeader(Again) : TPDFObjHeader{};
      if (HeaderMatches(H2, FObjNum, FGenNum)) {
        Text = std::move(Again);
        H = H2;
      } else {
        ++FPosition;
      }
    }
  }
  // A missing or mismatched header gives a null object from the table and sets the error flag.
  if (!Have || !HeaderMatches(H, FObjNum, FGenNum)) {
    FObj = Table.NewNull();
    FDecodeError = true;
    return;
  }
  FObj = DecodePDFObjBody(Table, std::string_view(Text).substr(H.BodyStart));
  FObj->Own(H.ObjNum, H.GenNum);
}

std::string TPDFIndObj::Output() {
  if (!FDecoded) DoDecode();
  std::string Out = std::to_string(FObjNum) + " " + std::to_string(FGenNum) + " obj\n";
  if (FObj)
    FObj->OutputTo(Out);
  else
    Out.append("null");
  if (Out.back() != '\n') Out.push_back('\n');
  Out.append("endobj\n");
  return Out;
}

// Serialises the object into FNewSource and drops the parsed object. FDecoded false makes the next
// GetObj parse the new text. Dictionary output already ends in a newline.
void TPDFIndObj::Recode() {
  if (!FDecoded) DoDecode();
  if (!FObj) return;
  FNewSource = std::to_string(FObjNum) + " " + std::to_string(FGenNum) + " obj\n";
  FObj->OutputTo(FNewSource);
  if (!ToDictionary(FObj)) FNewSource.push_back('\n');
  FNewSource.append("endobj\n");
  FObj->Purge();
  FObj = nullptr;
  FDecoded = false;
  FRecoded = true;
  FSpooled = false;
  // Texts over 1024 bytes go to the host's spool when it accepts them, freeing the memory.
  if (FNewSource.size() > 1024 && FParent && FParent->SpoolIndObjSource(FObjNum, FNewSource)) {
    FNewSource.clear();
    FNewSource.shrink_to_fit();
    FSpooled = true;
  }
}

void TPDFIndObj::Decrypt() {
  // FDecrypted is set before the host call, so decryption runs at most once even when no key
  // applies.
  if (!FObj || FDecrypted || !FParent || !FParent->CanDecrypt()) return;
  FDecrypted = true;
  FParent->DecryptIndObj(*this);
}

void TPDFIndObj::Encrypt() {
  if (!FDecrypted || !FObj) return;
  if (FParent) FParent->EncryptIndObj(*this);
  // Clearing the flag makes the next GetObj decrypt again.
  FDecrypted = false;
}

// An object never parsed counts as unchanged.
bool TPDFIndObj::HasChanged() const { return FDecoded && FObj && FObj->HasChanged(); }

}  // namespace tovel
