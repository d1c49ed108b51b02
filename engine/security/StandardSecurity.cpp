/*
 * Implements the standard security handler on PDF objects. Load reads the encryption dictionary
 * into FEncryption and sets the state. SetPassword authenticates a password through the
 * StandardKeys algorithms and, on acceptance, copies the file key into FIndObjEncKey, which every
 * encrypt or decrypt call needs to be non-empty. Apply picks the key for a crypt method. Walk
 * visits an object's strings and streams and chooses each stream's method from its type and any
 * /Crypt filter. SetupEncryption resets the handler and builds the writing state, and SecurityInfo
 * answers numbered queries while restoring the key and permission word that its checks can
 * disturb.
 */
#include "security/StandardSecurity.h"

#include "security/Crypto.h"
#include "security/EncryptionDictionary.h"
#include "security/PasswordText.h"
#include "security/Permissions.h"
#include "security/StandardKeys.h"

namespace tovel {

using namespace tovel::security;

void TStandardSecurity::Load(const TPDFDictionary* EncryptDict, std::int32_t EncryptObjNum, std::string FileID,
                             const TPDFRefLookup& Lookup) {
  // Nothing from an earlier file survives, including keys and accepted flags, so the password must
  // be offered again after each Load.
  Reset();
  const TEncryptionReadResult Result = ReadEncryptionDictionary(EncryptDict, FEncryption, Lookup);
  FState = Result.State;
  FProblem = Result.Problem;
  FStrength = StrengthOf(FEncryption);
  FEncryptObjNum = EncryptObjNum;
  FFileID = std::move(FileID);
  // FPermKey starts as the dictionary's P; for revision 5 and later CheckBytes may replace it with
  // the value held in Perms.
  FPermKey = FEncryption.P;
}

// Assigning a default-built handler clears every field at once.
void TStandardSecurity::Reset() { *this = TStandardSecurity(); }

void TStandardSecurity::SetUnknown(TEncryptionProblem Problem) {
  Reset();
  // The state alone makes CheckOne and SetPassword refuse every password, Walk do nothing and
  // SecurityInfo answer 9.
  FState = spUnknownEncryption;
  FProblem = Problem;
}

// ---- Passwords -----------------------------------------------------------------------------------

bool TStandardSecurity::CheckBytes(const std::string& Password, TKind Kind) {
  // On success the file key is left in FEncryptionKey, not yet in FIndObjEncKey, so a caller that
  // only wants a yes or no must restore the key it had.
  const TSmartPDFEncryption& E = FEncryption;
  std::optional<std::string> Key;
  if (E.R >= 5) {
    Key = Kind == TKind::User ? AuthenticateUserPasswordV5(E.R, Password, E.U, E.UE)
                              : AuthenticateOwnerPasswordV5(E.R, Password, E.O, E.OE, E.U);
  } else {
    // Revisions 2 to 4 rebuild the key on every check from O, P, the file ID, the key length and
    // the metadata flag.
    TRC4KeyInput In;
    In.R = E.R;
    In.KeyLength = E.KeyBytes;
    In.O = E.O;
    In.P = E.P;
    In.FileID = FFileID;
    In.EncryptMetadata = E.EncryptMetadata;
    Key = Kind == TKind::User ? AuthenticateUserPassword(Password, In, E.U)
                              : AuthenticateOwnerPassword(Password, In, E.U);
  }
  if (!Key) return false;
  FEncryptionKey = *Key;
  // A Perms that does not decrypt or lacks its marker leaves FPermKey at P; the password is still
  // accepted.
  if (E.R >= 5) {
    // Perms repeats P under the file key; when it checks out it is the value that counts.
    if (auto P = ReadPermsValue(FEncryptionKey, E.Perms)) FPermKey = *P;
  }
  return true;
}

bool TStandardSecurity::CheckOne(std::u16string_view Password, TKind Kind) {
  // An unencrypted file accepts only the empty password, and an unknown handler accepts none.
  if (FState == spDecrypted) return Password.empty();
  if (FState != spEncrypted) return false;
  // Each byte form the password may take for this revision is tried in turn, and the first that
  // authenticates wins.
  for (const std::string& Bytes : PasswordCandidates(Password, FEncryption.R))
    if (CheckBytes(Bytes, Kind)) return true;
  return false;
}

bool TStandardSecurity::IsUserPassword(std::u16string_view Password) { return CheckOne(Password, TKind::User); }

bool TStandardSecurity::IsOwnerPassword(std::u16string_view Password) { return CheckOne(Password, TKind::Owner); }

bool TStandardSecurity::SetPassword(std::u16string_view Password) {
  // Everything from the previous password is cleared first, so a rejected password leaves the
  // handler unable to decrypt instead of keeping the old key.
  FAcceptedAsOwner = FAcceptedAsUser = false;
  FIndObjEncKey.clear();
  FPassword.clear();
  if (FState != spEncrypted) return FState == spDecrypted && Password.empty();
  // Owner first, so that a password that is both grants owner rights.
  FAcceptedAsOwner = IsOwnerPassword(Password);
  // IsUserPassword overwrites FEncryptionKey when it succeeds, so the key from the owner check is
  // put back when the password passed as owner.
  const std::string OwnerKey = FEncryptionKey;
  FAcceptedAsUser = IsUserPassword(Password);
  if (FAcceptedAsOwner) FEncryptionKey = OwnerKey;
  if (!PasswordAccepted()) return false;
  // From here on Apply and Walk work; FPassword is kept so that SecurityInfo item 2 can check it
  // again.
  FIndObjEncKey = FEncryptionKey;
  FPassword = Password;
  return true;
}

bool TStandardSecurity::AssemblyAllowed() const {
  // An unencrypted file can always be assembled. Otherwise a password must have been accepted, and
  // owner rights override the permission bits.
  if (FState == spDecrypted) return true;
  if (!PasswordAccepted()) return false;
  return FAcceptedAsOwner || AllowsAssembly(FPermKey, FEncryption.R);
}

// ---- Objects -------------------------------------------------------------------------------------

std::string TStandardSecurity::KeyFor(TCryptMethod Method, std::int32_t ObjNum, std::int32_t GenNum) const {
  // AES-256 uses the file key itself, while AESV2 and RC4 derive a key per object and generation,
  // AESV2 with the salt suffix. Identity gets an empty key, which goes unused because Apply
  // returns early for it.
  switch (Method) {
    case TCryptMethod::cmAESV3: return FIndObjEncKey;
    case TCryptMethod::cmAESV2:
      return ObjectKey(FIndObjEncKey, static_cast<std::uint32_t>(ObjNum), static_cast<std::uint32_t>(GenNum), true);
    case TCryptMethod::cmRC4:
      return ObjectKey(FIndObjEncKey, static_cast<std::uint32_t>(ObjNum), static_cast<std::uint32_t>(GenNum), false);
    default: return {};
  }
}

std::string TStandardSecurity::Apply(bool Encrypt, TCryptMethod Method, std::string_view Data, std::int32_t ObjNum,
                                     std::int32_t GenNum) const {
  // Data passes through unchanged for Identity, before any password is accepted, and for the
  // encryption dictionary's own object, whose O and U strings are stored in clear.
  if (Method == TCryptMethod::cmIdentity || FIndObjEncKey.empty() || (FEncryptObjNum != 0 && ObjNum == FEncryptObjNum))
    return std::string(Data);
  const std::string Key = KeyFor(Method, ObjNum, GenNum);
  // RC4 is symmetric, so one call serves both directions; AES needs to be told the direction.
  if (Method == TCryptMethod::cmRC4) return crypto::RC4(Key, Data);
  return Encrypt ? crypto::AesEncryptObject(Key, Data) : crypto::AesDecryptObject(Key, Data);
}

// These helpers use the dictionary's default string and stream methods and do not look at a
// stream's type or /Crypt filter, as StreamMethodFor does.
std::string TStandardSecurity::DecryptString(std::string_view Data, std::int32_t ObjNum, std::int32_t GenNum) const {
  return Apply(false, FEncryption.StringMethod, Data, ObjNum, GenNum);
}

std::string TStandardSecurity::EncryptString(std::string_view Data, std::int32_t ObjNum, std::int32_t GenNum) const {
  return Apply(true, FEncryption.StringMethod, Data, ObjNum, GenNum);
}

std::string TStandardSecurity::DecryptStreamData(std::string_view Data, std::int32_t ObjNum,
                                                 std::int32_t GenNum) const {
  return Apply(false, FEncryption.StreamMethod, Data, ObjNum, GenNum);
}

std::string TStandardSecurity::EncryptStreamData(std::string_view Data, std::int32_t ObjNum,
                                                 std::int32_t GenNum) const {
  return Apply(true, FEncryption.StreamMethod, Data, ObjNum, GenNum);
}

namespace {

// The first filter of a stream and its parameters, when it is /Crypt.
bool FirstFilterIsCrypt(const TPDFDictionary* Dict, std::string* Name) {
  const TPDFObject* Filter = Dict->FindValueByKeyName("Filter");
  const TPDFObject* Parms = Dict->FindValueByKeyName("DecodeParms");
  // With an array /Filter only the first filter counts, paired with the first /DecodeParms entry;
  // a missing parameter dictionary or /Name leaves the name empty.
  if (const TPDFArray* A = ToArray(Filter)) {
    Filter = A->Item(0);
    const TPDFArray* P = ToArray(Parms);
    Parms = P ? P->Item(0) : nullptr;
  }
  if (NameValue(Filter) != "Crypt") return false;
  const TPDFDictionary* P = ToDictionary(Parms);
  *Name = P ? NameValue(P->FindValueByKeyName("Name")) : std::string();
  return true;
}

// Takes the /Crypt filter off a decrypted stream: the file it goes to has no encryption
// dictionary for the filter's name to refer to.
void RemoveCryptFilter(TPDFStream& Stream) {
  TPDFDictionary* Dict = Stream.Dictionary();
  TPDFArray* Filters = ToArray(Dict->FindValueByKeyName("Filter"));
  // A single /Filter that is not an array can only be the Crypt filter here, so both entries go.
  // In an array the first filter and its parameters are dropped, and both entries are removed once
  // nothing is left.
  if (!Filters) {
    Dict->DeleteEntryByKeyName("Filter");
    Dict->DeleteEntryByKeyName("DecodeParms");
    return;
  }
  Filters->Delete(0);
  if (TPDFArray* Parms = ToArray(Dict->FindValueByKeyName("DecodeParms"))) Parms->Delete(0);
  if (Filters->Count() == 0) {
    Dict->DeleteEntryByKeyName("Filter");
    Dict->DeleteEntryByKeyName("DecodeParms");
  }
}

}  // namespace

TCryptMethod TStandardSecurity::StreamMethodFor(const TPDFStream& Stream) const {
  const TPDFDictionary* Dict = Stream.Dictionary();
  if (!Dict) return FEncryption.StreamMethod;
  // Order matters: XRef streams and unencrypted Metadata are exempt before any filter is looked
  // at, and an explicit /Crypt filter wins over /EFF. An /EmbeddedFile stream whose first filter
  // is /Crypt with /Name /StdCF uses StdCF's method, not EmbeddedFileMethod.
  const std::string Type = NameValue(Dict->FindValueByKeyName("Type"));
  if (Type == "XRef") return TCryptMethod::cmIdentity;
  if (Type == "Metadata" && !FEncryption.EncryptMetadata) return TCryptMethod::cmIdentity;
  // A stream that names a crypt filter as its first filter is encrypted with that filter, plain
  // with Identity (or no name).
  if (std::string Name; FirstFilterIsCrypt(Dict, &Name)) {
    if (Name.empty() || Name == "Identity") return TCryptMethod::cmIdentity;
    for (const auto& [Named, Method] : FEncryption.NamedMethods)
      if (Named == Name) return Method;
    // A filter name not found among the /CF entries falls back to the default stream method.
    return FEncryption.StreamMethod;
  }
  if (Type == "EmbeddedFile") return FEncryption.EmbeddedFileMethod;
  return FEncryption.StreamMethod;
}

bool TStandardSecurity::StreamExempt(const TPDFStream& Stream) const {
  return StreamMethodFor(Stream) == TCryptMethod::cmIdentity;
}

void TStandardSecurity::Walk(bool Encrypt, TPDFObject* Obj, std::int32_t ObjNum, std::int32_t GenNum) const {
  // Nothing happens until a password is accepted, or when the file is unencrypted or not
  // understood; the encryption dictionary's own object is skipped.
  if (!Obj || FIndObjEncKey.empty() || FState != spEncrypted) return;
  if (FEncryptObjNum != 0 && ObjNum == FEncryptObjNum) return;
  // A cross-reference stream is never encrypted, its dictionary's strings (/ID) included.
  if (const TPDFStream* S = ToStream(Obj); S && NameValue(DictionaryOf(S)->FindValueByKeyName("Type")) == "XRef")
    return;
  // Strings always take the string method, and each stream takes its own. On decryption a leading
  // /Crypt filter is removed even when the method is Identity, because the output has no /CF for
  // its name to refer to.
  VisitStringsAndStreams(
      Obj, [&](TPDFString& S) { S.SetTo(Apply(Encrypt, FEncryption.StringMethod, S.AsString(), ObjNum, GenNum)); },
      [&](TPDFStream& S) {
        std::string Name;
        const bool Crypt = !Encrypt && S.Dictionary() && FirstFilterIsCrypt(S.Dictionary(), &Name);
        const TCryptMethod Method = StreamMethodFor(S);
        if (Method != TCryptMethod::cmIdentity) S.SetStream(Apply(Encrypt, Method, S.Data(), ObjNum, GenNum));
        if (Crypt) RemoveCryptFilter(S);
      });
}

void TStandardSecurity::DecryptObject(TPDFObject* Obj, std::int32_t ObjNum, std::int32_t GenNum) const {
  Walk(false, Obj, ObjNum, GenNum);
}

void TStandardSecurity::EncryptObject(TPDFObject* Obj, std::int32_t ObjNum, std::int32_t GenNum) const {
  Walk(true, Obj, ObjNum, GenNum);
}

void TStandardSecurity::DecryptObjectStream(TPDFStream& Stream, std::int32_t ObjNum) const {
  if (!CanDecrypt()) return;
  const TCryptMethod Method = StreamMethodFor(Stream);
  if (Method == TCryptMethod::cmIdentity) return;
  // Object streams are always handled as generation 0; the Identity check above leaves exempt
  // streams untouched.
  Stream.SetStream(Apply(false, Method, Stream.Data(), ObjNum, 0));
}

// ---- Writing -------------------------------------------------------------------------------------

bool TStandardSecurity::SetupEncryption(std::u16string_view OwnerPassword, std::u16string_view UserPassword,
                                        const security::TPermissions& Permissions, TSmartPDFEncryptionStrength Strength,
                                        int VariableBits) {
  // Only the file ID and the dictionary's object number survive the reset, so callers must set
  // both beforehand.
  const std::string FileID = FFileID;
  const std::int32_t EncryptObjNum = FEncryptObjNum;
  Reset();
  FFileID = FileID;
  FEncryptObjNum = EncryptObjNum;
  TSmartPDFEncryption& E = FEncryption;
  const bool AES256 = Strength == ssAES256Bit || Strength == ssAES256BitAcroX;
  // Version, revision, key length in bits and in bytes of each strength.
  struct TParameters {
    std::int32_t V, R, Length, KeyBytes;
  } p{};
  switch (Strength) {
    case ssStd: p = {1, 2, 40, 5}; break;
    case ss128Bit: p = {2, 3, 128, 16}; break;
    case ssVariable:
      // Only 41 to 127 bits are accepted, in whole bytes: 100 bits gives 12 key bytes and a Length
      // of 96.
      if (VariableBits <= 40 || VariableBits >= 128) return false;
      p = {2, 3, VariableBits / 8 * 8, VariableBits / 8};
      break;
    case ssAES128Bit: p = {4, 4, 128, 16}; break;
    // 256-bit keys are always written with revision 6: revision 5 checks a password with one
    // SHA-256, which is fast to guess, and some readers do not open it at all. It is still read.
    case ssAES256Bit:
    case ssAES256BitAcroX: p = {5, 6, 256, 32}; break;
    default: return false;
  }
  E.V = p.V;
  E.R = p.R;
  E.Length = p.Length;
  E.KeyBytes = p.KeyBytes;
  E.Algorithm = (Strength == ssAES128Bit || AES256) ? TSmartPDFAlgorithm::eaAES : TSmartPDFAlgorithm::eaRC4;
  E.StreamMethod = E.StringMethod = AES256                    ? TCryptMethod::cmAESV3
                                    : Strength == ssAES128Bit ? TCryptMethod::cmAESV2
                                                              : TCryptMethod::cmRC4;
  E.EmbeddedFileMethod = E.StreamMethod;
  E.EncryptMetadata = true;
  // Only ssStd builds the revision 2 word, which keeps just the first four flags.
  E.P = PermissionWord(Permissions, Strength == ssStd);

  // The first byte form is the one every reader tries first (PasswordText.h).
  const std::string User = PasswordCandidates(UserPassword, E.R).front();
  std::string Owner = PasswordCandidates(OwnerPassword, E.R).front();
  // With no owner password the user password's bytes serve as both, so O still opens with the user
  // password.
  if (Owner.empty()) Owner = User;
  // AES-256 draws a random 32-byte file key and wraps it in UE and OE; O is hashed with the U just
  // made, so U must come first.
  if (AES256) {
    FEncryptionKey = crypto::RandomBytes(32);
    ComputeUserValuesV5(E.R, User, FEncryptionKey, E.U, E.UE);
    ComputeOwnerValuesV5(E.R, Owner, FEncryptionKey, E.U, E.O, E.OE);
    E.Perms = ComputePermsValue(FEncryptionKey, E.P, E.EncryptMetadata);
  } else {
    // For RC4 and AES-128 the file key is hashed from O, so O is computed first, then the key from
    // the user password, then U from the key.
    E.O = ComputeOwnerValue(Owner, User, E.R, E.KeyBytes);
    TRC4KeyInput In{E.R, E.KeyBytes, E.O, E.P, FFileID, E.EncryptMetadata};
    FEncryptionKey = ComputeFileKey(User, In);
    E.U = ComputeUserValue(FEncryptionKey, E.R, FFileID);
  }
  FState = spEncrypted;
  FStrength = Strength;
  FPermKey = E.P;
  FIndObjEncKey = FEncryptionKey;
  // The writer holds owner rights; it also counts as user when there is no user password or both
  // passwords have the same bytes.
  FAcceptedAsOwner = true;
  FAcceptedAsUser = UserPassword.empty() || Owner == User;
  // Kept so that SecurityInfo item 2 can check it again as the owner password.
  FPassword = OwnerPassword.empty() ? UserPassword : OwnerPassword;
  return true;
}

TPDFDictionary* TStandardSecurity::BuildDictionary(TPDFStructure& Table) const {
  return BuildEncryptionDictionary(Table, FEncryption, FStrength);
}

// ---- Queries -------------------------------------------------------------------------------------

// Item: 0 encrypted; 1 the empty password is the user password; 2 the empty or accepted password
// is the owner password; 3 printing; 4..9 change, copy, notes, fill forms, accessibility, assemble;
// 10 strength; 11, 12 the accepted password is the user / owner password; 13 variable key length.
std::int32_t TStandardSecurity::SecurityInfo(std::int32_t Item) {
  // Unknown encryption answers 9 to every item. An unencrypted file answers 0 to item 0, 2 to
  // items 1 and 2, 4 to item 3, 6 to items 4 to 10 and 11 to anything else.
  if (FState == spUnknownEncryption) return 9;
  if (FState == spDecrypted) {
    switch (Item) {
      case 0: return 0;
      case 1:
      case 2: return 2;
      case 3: return 4;
      case 4:
      case 5:
      case 6:
      case 7:
      case 8:
      case 9:
      case 10: return 6;
      default: return 11;
    }
  }
  // The index is Item - 4, so item 8 tests kPermAccessibility (0x200).
  static constexpr std::int32_t kItemBits[] = {kPermModify,    kPermCopy,          kPermAnnotate,
                                               kPermFillForms, kPermAccessibility, kPermAssemble};
  // Checking passwords moves the file key; the key in use must not change under a query.
  const std::string SavedKey = FEncryptionKey;
  const std::int32_t SavedPermKey = FPermKey;
  std::int32_t Answer = 11;
  switch (Item) {
    case 0: Answer = 1; break;
    // Item 1 tries the empty string as the user password and item 2 checks the stored password as
    // owner; either check can replace FEncryptionKey and FPermKey, which are restored below.
    case 1: Answer = IsUserPassword(u"") ? 2 : 3; break;
    case 2: Answer = IsOwnerPassword(FPassword) ? 2 : 3; break;
    case 3:
      // 5 means printing is forbidden, 4 full printing, and 10 low quality only. Revision 2 has no
      // quality bit, so ssStd prints fully. At 128-bit, a P with 0x4 set and 0x800 clear gives 10.
      if (!(FPermKey & kPermPrint))
        Answer = 5;
      else if (FStrength == ssStd || (FPermKey & kPermPrintHigh))
        Answer = 4;
      else
        Answer = 10;
      break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: Answer = (FPermKey & kItemBits[Item - 4]) ? 6 : 5; break;
    case 10:
      switch (FStrength) {
        case ssStd: Answer = 7; break;
        case ss128Bit: Answer = 8; break;
        case ssAES128Bit: Answer = 12; break;
        case ssAES256Bit: Answer = 13; break;
        case ssAES256BitAcroX: Answer = 15; break;
        case ssVariable: Answer = 14; break;
        default: Answer = 11; break;
      }
      break;
    case 11: Answer = FAcceptedAsUser ? 3 : 2; break;
    case 12: Answer = FAcceptedAsOwner ? 3 : 2; break;
    // Only a key length strictly between 40 and 128 bits is reported, such as 96; 40 and 128 give
    // 0.
    case 13: Answer = FEncryption.Length > 40 && FEncryption.Length < 128 ? FEncryption.Length : 0; break;
    default: break;
  }
  FEncryptionKey = SavedKey;
  FPermKey = SavedPermKey;
  return Answer;
}

}  // namespace tovel
