// The standard security handler: one implementation of the rules, shared by the file-level
// handler (TSmartPDFCrypt, SmartPDFInfo.h) and the document model's handler.
//
// It reads an encryption dictionary, checks user and owner passwords, keeps the file key, makes
// per-object keys, decrypts and encrypts the strings and streams of one object, sets encryption up
// for writing and builds the new encryption dictionary. Per-object keys are computed on the fly
// and handed to the ciphers; objects never store keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objects/PDFObjects.h"
#include "security/Permissions.h"
#include "security/SecurityTypes.h"

namespace tovel {

class TStandardSecurity {
public:
  TStandardSecurity() = default;

  // ---- Reading ---------------------------------------------------------------------------------

  // Reads `EncryptDict` (nil: not encrypted). `EncryptObjNum` is the encryption dictionary's own
  // object number (0 when it is direct), an object that is never decrypted or encrypted. `FileID`
  // is the first element of the trailer's /ID, empty when there is none.
  void Load(const TPDFDictionary* EncryptDict, std::int32_t EncryptObjNum, std::string FileID,
            const TPDFRefLookup& Lookup = nullptr);
  // Back to "not encrypted", no password.
  void Reset();
  // Marks the file as encrypted in a way we cannot open (for example an /Encrypt reference that
  // leads nowhere).
  void SetUnknown(TEncryptionProblem Problem);

  TSmartPDFEncryptionState State() const { return FState; }
  TEncryptionProblem Problem() const { return FProblem; }
  const TSmartPDFEncryption& Encryption() const { return FEncryption; }
  TSmartPDFEncryptionStrength Strength() const { return FStrength; }
  const std::string& FileID() const { return FFileID; }
  // A new identifier changes the keys of passwords checked from now on, not the key in use.
  void SetFileID(std::string FileID) { FFileID = std::move(FileID); }
  std::int32_t EncryptionDictObjNum() const { return FEncryptObjNum; }
  void SetEncryptionDictObjNum(std::int32_t ObjNum) { FEncryptObjNum = ObjNum; }

  // ---- Passwords -------------------------------------------------------------------------------
  // A password is wide text; every byte form of it worth trying is tried (PasswordText.h).
  // For a file that is not encrypted, exactly the empty password passes both checks.

  bool IsUserPassword(std::u16string_view Password);
  bool IsOwnerPassword(std::u16string_view Password);
  bool CheckPassword(std::u16string_view Password) { return IsOwnerPassword(Password) || IsUserPassword(Password); }
  // Offers a password: when it is the owner or user password the file key becomes the key for
  // objects and the kind is remembered; otherwise the accepted password and key are cleared.
  bool SetPassword(std::u16string_view Password);

  bool PasswordAccepted() const { return FAcceptedAsOwner || FAcceptedAsUser; }
  bool AcceptedAsOwner() const { return FAcceptedAsOwner; }
  bool AcceptedAsUser() const { return FAcceptedAsUser; }
  const std::u16string& AcceptedPassword() const { return FPassword; }
  // Objects can be decrypted: encrypted with an understood handler and a password accepted.
  bool CanDecrypt() const { return FState == spEncrypted && !FIndObjEncKey.empty(); }

  // The permission word in use (revisions 5 and 6: the one inside Perms when it checks out).
  std::int32_t PermKey() const { return FPermKey; }
  // Merging pages into another document is document assembly: allowed to the owner, else by P.
  bool AssemblyAllowed() const;

  // ---- Objects ---------------------------------------------------------------------------------

  // Decrypts (or encrypts) every string and stream of `Obj` in place with the key of
  // (ObjNum, GenNum). Left alone: the encryption dictionary's own object, cross-reference streams,
  // metadata streams when the dictionary says /EncryptMetadata false, streams whose crypt filter
  // is Identity, and everything when no key is set.
  void DecryptObject(TPDFObject* Obj, std::int32_t ObjNum, std::int32_t GenNum) const;
  void EncryptObject(TPDFObject* Obj, std::int32_t ObjNum, std::int32_t GenNum) const;
  // An object stream handed over by the reader before it decodes it (its objects' strings are
  // not encrypted separately). Generation 0, as object streams always have.
  void DecryptObjectStream(TPDFStream& Stream, std::int32_t ObjNum) const;

  // The bytes of one string or stream of object (ObjNum, GenNum).
  std::string DecryptString(std::string_view Data, std::int32_t ObjNum, std::int32_t GenNum) const;
  std::string EncryptString(std::string_view Data, std::int32_t ObjNum, std::int32_t GenNum) const;
  std::string DecryptStreamData(std::string_view Data, std::int32_t ObjNum, std::int32_t GenNum) const;
  std::string EncryptStreamData(std::string_view Data, std::int32_t ObjNum, std::int32_t GenNum) const;

  // ---- Writing ---------------------------------------------------------------------------------

  // Prepares the keys, O, U (and OE, UE, Perms) for writing with these passwords and
  // permissions. `VariableBits` is the key length of ssVariable (41..127). An empty owner password is
  // replaced by the user password, so that an owner-less file never grants owner rights to the
  // empty password. The handler then holds the new state with the owner password accepted.
  bool SetupEncryption(std::u16string_view OwnerPassword, std::u16string_view UserPassword,
                       const security::TPermissions& Permissions, TSmartPDFEncryptionStrength Strength,
                       int VariableBits = 64);
  // The encryption dictionary for the state set up by SetupEncryption.
  TPDFDictionary* BuildDictionary(TPDFStructure& Table) const;

  // ---- Queries ---------------------------------------------------------------------------------

  // The handler's answer to a security question as a small number (see the .cpp for the table).
  std::int32_t SecurityInfo(std::int32_t Item);

  // The file key (tests and diagnostics).
  const std::string& EncryptionKey() const { return FEncryptionKey; }

private:
  enum class TKind { Owner, User };
  bool CheckOne(std::u16string_view Password, TKind Kind);
  bool CheckBytes(const std::string& Password, TKind Kind);
  std::string KeyFor(TCryptMethod Method, std::int32_t ObjNum, std::int32_t GenNum) const;
  std::string Apply(bool Encrypt, TCryptMethod Method, std::string_view Data, std::int32_t ObjNum,
                    std::int32_t GenNum) const;
  void Walk(bool Encrypt, TPDFObject* Obj, std::int32_t ObjNum, std::int32_t GenNum) const;
  bool StreamExempt(const TPDFStream& Stream) const;
  // The method a stream is encrypted with: Identity for exempt streams, a /Crypt filter's own,
  // /EFF for embedded files, else the stream method.
  TCryptMethod StreamMethodFor(const TPDFStream& Stream) const;

  TSmartPDFEncryption FEncryption;
  TSmartPDFEncryptionState FState = spDecrypted;
  TEncryptionProblem FProblem = TEncryptionProblem::epNone;
  TSmartPDFEncryptionStrength FStrength = ssStd;
  std::string FFileID;
  std::int32_t FEncryptObjNum = 0;
  std::int32_t FPermKey = 0;
  std::string FEncryptionKey;  // key of the last password that checked out
  std::string FIndObjEncKey;   // key objects are decrypted and encrypted with
  std::u16string FPassword;    // the accepted password
  bool FAcceptedAsOwner = false;
  bool FAcceptedAsUser = false;
};

}  // namespace tovel
