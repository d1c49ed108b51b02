/*
 * Reads a standard-handler encryption dictionary into a TSmartPDFEncryption record, and writes one
 * back from a record the handler has set up. ReadEncryptionDictionary checks /Filter, /V, /R,
 * /EncryptMetadata and /P. It then sends the pair (V, R) to one of three readers: RC4 revisions,
 * revision 4 crypt filters, or AES-256. Each reader fills the methods, key length and extra
 * strings, or returns a problem that makes Unknown clear the record. All lookups go through
 * TReadContext, which resolves one level of references. On the writing side, StrengthOf,
 * BuildEncryptionDictionary, VersionNeededFor and AnnounceExtensionOf work from the strength and
 * need no dictionary.
 */
#include "security/EncryptionDictionary.h"

#include <cmath>
#include <optional>

namespace tovel {

namespace {

using TProblem = TEncryptionProblem;

// Holds only a reference to the caller's lookup, so a context must not outlive the Lookup it was
// built with.
struct TReadContext {
  const TPDFRefLookup& Lookup;

  // One level of indirection: an encryption dictionary never needs more, and a chain of
  // references is one of the ways a hostile file loops.
  const TPDFObject* Resolve(const TPDFObject* Obj) const {
    const TPDFIndRef* Ref = ToIndRef(Obj);
    if (!Ref) return Obj;
    // With no lookup given, the reference resolves itself through Obj().
    return Lookup ? Lookup(*Ref) : Ref->Obj();
  }
  const TPDFObject* Value(const TPDFDictionary* Dict, std::string_view Key) const {
    return Dict ? Resolve(Dict->FindValueByKeyName(Key)) : nullptr;
  }
  std::optional<double> Number(const TPDFDictionary* Dict, std::string_view Key) const {
    const TPDFNumeric* N = ToNumeric(Value(Dict, Key));
    // A non-numeric entry, NaN or an infinity all read as absent, so the callers never compare
    // against a non-finite value.
    if (!N || !std::isfinite(N->AsDouble())) return std::nullopt;
    return N->AsDouble();
  }
  std::optional<int> SmallInt(const TPDFDictionary* Dict, std::string_view Key) const {
    auto N = Number(Dict, Key);
    // The ±1e6 bound keeps the int conversion from overflowing; inside it lround rounds half away
    // from zero, so 3.5 reads as 4.
    if (!N || *N < -1e6 || *N > 1e6) return std::nullopt;
    return static_cast<int>(std::lround(*N));
  }
  const TPDFString* String(const TPDFDictionary* Dict, std::string_view Key) const {
    return ToPDFString(Value(Dict, Key));
  }
};

// The value of a string entry cut to `Size` bytes; false when missing or shorter than `Least`
// (by default `Size`).
bool TakeString(const TReadContext& Ctx, const TPDFDictionary* Dict, std::string_view Key, std::size_t Size,
                std::string& Out, std::size_t Least = 0) {
  const TPDFString* S = Ctx.String(Dict, Key);
  // Least 0 means "use Size". A /U of 20 bytes with Size 32 and Least 16 is accepted and kept
  // whole, because substr only cuts strings longer than Size.
  if (!S || S->AsString().size() < (Least ? Least : Size)) return false;
  Out = S->AsString().substr(0, Size);
  return true;
}

// P is a 32-bit signed word, but some producers write it as an unsigned number.
bool ReadP(const TReadContext& Ctx, const TPDFDictionary* Dict, TSmartPDFEncryption& Rec) {
  auto P = Ctx.Number(Dict, "P");
  // Accepts -2^31 up to 2^32 - 1, covering both the signed and the unsigned reading of the same 32
  // bits.
  if (!P || *P < -2147483648.0 || *P >= 4294967296.0) return false;
  const auto Unsigned =
      static_cast<std::uint32_t>(static_cast<std::int64_t>(*P >= 0 ? std::nearbyint(*P) : std::trunc(*P)));
  Rec.P = static_cast<std::int32_t>(Unsigned);
  // True when bits 16..31 are all zero, e.g. P written as 65532.
  Rec.MalformedPermKey = Unsigned < 0x10000;
  return true;
}

// A key length given in bits (40 and up) or in bytes (5 to 16), in bytes; nothing otherwise.
// Both handlers use this one rule, so the crypt filter's /Length cannot mean bits to one and bytes
// to the other.
std::optional<int> KeyBytesFromLength(double Length) {
  // Bits are truncated before dividing: 128 gives 16, 128.9 gives 16, 41 gives 5, 256 gives 32.
  // Values from 17 to 39 fall in neither range.
  if (Length >= 40 && Length <= 256) return std::min(static_cast<int>(Length) / 8, 32);
  if (Length >= 5 && Length <= 16) return static_cast<int>(Length);
  return std::nullopt;
}

// RC4 key length rule for revisions 2..4: 40 bits gives 5 bytes, 41..127 bits their bytes, and
// anything from 128 bits on the 16 bytes the algorithms can use.
int RC4KeyBytes(int Bits) { return Bits <= 40 ? 5 : (Bits < 128 ? Bits / 8 : 16); }

struct TCryptFilterResult {
  TCryptMethod Method = TCryptMethod::cmIdentity;
  int RC4Bytes = 0;
  TProblem Problem = TProblem::epNone;
};

// One crypt filter dictionary of /CF.
TCryptFilterResult ReadFilterDict(const TReadContext& Ctx, const TPDFDictionary* Filter, int DefaultRC4Bits) {
  TCryptFilterResult Out;
  // A name in /StmF or /StrF whose /CF entry is missing or not a dictionary arrives here as null.
  if (!Filter) return {TCryptMethod::cmIdentity, 0, TProblem::epBadCryptFilter};
  const TPDFObject* CFMObj = Ctx.Value(Filter, "CFM");
  if (CFMObj && !ToName(CFMObj)) return {TCryptMethod::cmIdentity, 0, TProblem::epBadCryptFilter};
  const std::string CFM = NameValue(CFMObj);
  // An absent /CFM or /None is Identity with no problem, not an error.
  if (CFM.empty() || CFM == "None") return Out;
  if (CFM == "AESV2") {
    Out.Method = TCryptMethod::cmAESV2;
  } else if (CFM == "AESV3") {
    Out.Method = TCryptMethod::cmAESV3;
  } else if (CFM == "V2") {
    Out.Method = TCryptMethod::cmRC4;
    int Bits = DefaultRC4Bits;
    if (const TPDFObject* L = Ctx.Value(Filter, "Length")) {
      const TPDFNumeric* N = ToNumeric(L);
      auto Bytes = N ? KeyBytesFromLength(N->AsDouble()) : std::nullopt;
      // /Length 5 gives 5 bytes, then 40 bits, then RC4KeyBytes gives 5. /Length 256 gives 32
      // bytes, which RC4 cannot use, so it is refused.
      if (!Bytes || *Bytes > 16) return {TCryptMethod::cmIdentity, 0, TProblem::epBadLength};
      Bits = *Bytes * 8;
    }
    Out.RC4Bytes = RC4KeyBytes(Bits);
  } else {
    // An unknown method reports the problem but keeps Identity as its method.
    Out.Problem = TProblem::epBadCryptFilter;
  }
  return Out;
}

// Resolves /StmF, /StrF or /EFF through /CF.
TCryptFilterResult ReadCryptFilter(const TReadContext& Ctx, const TPDFDictionary* Encrypt, std::string_view Key,
                                   int DefaultRC4Bits) {
  const TPDFObject* NameObj = Ctx.Value(Encrypt, Key);
  if (!NameObj) return {};  // absent: Identity
  const TPDFName* Name = ToName(NameObj);
  if (!Name) return {TCryptMethod::cmIdentity, 0, TProblem::epBadCryptFilter};
  // Identity is built in and is never looked up in /CF, even when /CF has an entry of that name.
  if (Name->Value() == "Identity") return {};
  const TPDFDictionary* CF = ToDictionary(Ctx.Value(Encrypt, "CF"));
  return ReadFilterDict(Ctx, ToDictionary(CF ? Ctx.Resolve(CF->FindValueByKeyName(Name->Value())) : nullptr),
                        DefaultRC4Bits);
}

// /EFF (the stream method when absent) and every readable filter of /CF by name. A filter that
// cannot be read is left out: only a stream that names it needs it, and it then gets the stream
// method, as a reader that ignores the name would give it.
TProblem ReadOtherFilters(const TReadContext& Ctx, const TPDFDictionary* Encrypt, int DefaultRC4Bits,
                          TSmartPDFEncryption& Rec) {
  // Callers must set StreamMethod before calling, since it is the default for embedded files.
  Rec.EmbeddedFileMethod = Rec.StreamMethod;
  if (Ctx.Value(Encrypt, "EFF")) {
    const TCryptFilterResult Eff = ReadCryptFilter(Ctx, Encrypt, "EFF", DefaultRC4Bits);
    if (Eff.Problem != TProblem::epNone) return Eff.Problem;
    Rec.EmbeddedFileMethod = Eff.Method;
  }
  if (const TPDFDictionary* CF = ToDictionary(Ctx.Value(Encrypt, "CF"))) {
    for (const TPDFEntry& E : CF->Entries()) {
      if (!E.Key || E.Key->Value() == "Identity") continue;
      const TCryptFilterResult F = ReadFilterDict(Ctx, ToDictionary(Ctx.Resolve(E.Value)), DefaultRC4Bits);
      // Unreadable filters are skipped without a problem. The list is capped at 64 names, and
      // entries with no key are skipped.
      if (F.Problem == TProblem::epNone && Rec.NamedMethods.size() < 64)
        Rec.NamedMethods.emplace_back(E.Key->Value(), F.Method);
    }
  }
  return TProblem::epNone;
}

TProblem ReadRC4Revisions(const TReadContext& Ctx, const TPDFDictionary* Encrypt, TSmartPDFEncryption& Rec) {
  int Bits = 40;
  // V1 R2 always uses 40 bits and ignores any /Length.
  if (Rec.V > 1 || Rec.R == 3) {
    if (const TPDFObject* L = Ctx.Value(Encrypt, "Length")) {
      const TPDFNumeric* N = ToNumeric(L);
      if (!N || N->AsDouble() < 40 || N->AsDouble() > 256) return TProblem::epBadLength;
      Bits = static_cast<int>(N->AsDouble());
    }
  }
  Rec.Length = Bits;
  // Length keeps the bits as written while the key is capped: /Length 256 gives Length 256 and
  // KeyBytes 16.
  Rec.KeyBytes = RC4KeyBytes(Bits);
  Rec.StreamMethod = Rec.StringMethod = Rec.EmbeddedFileMethod = TCryptMethod::cmRC4;
  return TProblem::epNone;
}

TProblem ReadCryptFilterRevision4(const TReadContext& Ctx, const TPDFDictionary* Encrypt, TSmartPDFEncryption& Rec) {
  int DefaultBits = 40;
  if (const TPDFObject* L = Ctx.Value(Encrypt, "Length")) {
    const TPDFNumeric* N = ToNumeric(L);
    if (!N || N->AsDouble() < 40 || N->AsDouble() > 256) return TProblem::epBadLength;
    DefaultBits = static_cast<int>(N->AsDouble());
  }
  // Both filters are read before either is checked, and a StmF problem is reported ahead of a StrF
  // one.
  const TCryptFilterResult Stm = ReadCryptFilter(Ctx, Encrypt, "StmF", DefaultBits);
  const TCryptFilterResult Str = ReadCryptFilter(Ctx, Encrypt, "StrF", DefaultBits);
  if (Stm.Problem != TProblem::epNone) return Stm.Problem;
  if (Str.Problem != TProblem::epNone) return Str.Problem;
  if (Stm.Method == TCryptMethod::cmAESV3 || Str.Method == TCryptMethod::cmAESV3)
    return TProblem::epBadCryptFilter;  // AES-256 needs the revision 5/6 key algorithms
  const bool AnyAES = Stm.Method == TCryptMethod::cmAESV2 || Str.Method == TCryptMethod::cmAESV2;
  // Zero when neither filter is RC4. For example, StmF V2 with /Length 40 next to StrF AESV2 gives
  // 5, which the next check refuses.
  const int RC4Bytes = std::max(Stm.RC4Bytes, Str.RC4Bytes);
  // One file key serves both filters: AES-128 fixes it at 16 bytes.
  if (AnyAES && RC4Bytes != 0 && RC4Bytes != 16) return TProblem::epBadCryptFilter;
  if (Stm.RC4Bytes && Str.RC4Bytes && Stm.RC4Bytes != Str.RC4Bytes) return TProblem::epBadCryptFilter;
  Rec.StreamMethod = Stm.Method;
  Rec.StringMethod = Str.Method;
  if (const TProblem P = ReadOtherFilters(Ctx, Encrypt, DefaultBits, Rec); P != TProblem::epNone) return P;
  // When both filters are Identity, the key size comes from the dictionary /Length: 128 gives 16
  // bytes and Length 128, and Algorithm keeps its default.
  Rec.KeyBytes = AnyAES ? 16 : (RC4Bytes ? RC4Bytes : RC4KeyBytes(DefaultBits));
  Rec.Length = AnyAES ? 128 : Rec.KeyBytes * 8;
  if (AnyAES) Rec.Algorithm = TSmartPDFAlgorithm::eaAES;
  return TProblem::epNone;
}

TProblem ReadAES256Revisions(const TReadContext& Ctx, const TPDFDictionary* Encrypt, TSmartPDFEncryption& Rec) {
  const TCryptFilterResult Stm = ReadCryptFilter(Ctx, Encrypt, "StmF", 256);
  const TCryptFilterResult Str = ReadCryptFilter(Ctx, Encrypt, "StrF", 256);
  if (Stm.Problem != TProblem::epNone) return Stm.Problem;
  if (Str.Problem != TProblem::epNone) return Str.Problem;
  // A V2 filter gives cmRC4 here and is refused, so only AESV3 or Identity get through.
  for (TCryptMethod M : {Stm.Method, Str.Method})
    if (M != TCryptMethod::cmAESV3 && M != TCryptMethod::cmIdentity) return TProblem::epBadCryptFilter;
  if (!TakeString(Ctx, Encrypt, "OE", 32, Rec.OE) || !TakeString(Ctx, Encrypt, "UE", 32, Rec.UE))
    return TProblem::epBadValue;
  // /Perms is optional, but when present it must hold at least 16 bytes; /OE and /UE are required
  // at 32.
  if (Ctx.Value(Encrypt, "Perms") && !TakeString(Ctx, Encrypt, "Perms", 16, Rec.Perms)) return TProblem::epBadValue;
  Rec.StreamMethod = Stm.Method;
  Rec.StringMethod = Str.Method;
  if (const TProblem P = ReadOtherFilters(Ctx, Encrypt, 256, Rec); P != TProblem::epNone) return P;
  Rec.Algorithm = TSmartPDFAlgorithm::eaAES;
  Rec.KeyBytes = 32;
  Rec.Length = 256;
  return TProblem::epNone;
}

TEncryptionReadResult Unknown(TSmartPDFEncryption& Rec, TProblem Problem) {
  // Clears fields the earlier steps may already have filled.
  Rec = TSmartPDFEncryption{};
  return {spUnknownEncryption, Problem};
}

}  // namespace

TEncryptionReadResult ReadEncryptionDictionary(const TPDFDictionary* Encrypt, TSmartPDFEncryption& Rec,
                                               const TPDFRefLookup& Lookup) {
  Rec = TSmartPDFEncryption{};
  // A null dictionary returns the default result: not encrypted, no problem.
  if (!Encrypt) return {};
  const TReadContext Ctx{Lookup};
  if (NameValue(Ctx.Value(Encrypt, "Filter")) != "Standard") return Unknown(Rec, TProblem::epNotStandard);
  const auto V = Ctx.SmallInt(Encrypt, "V");
  const auto R = Ctx.SmallInt(Encrypt, "R");
  if (!V || !R) return Unknown(Rec, TProblem::epUnsupportedRevision);
  Rec.V = *V;
  Rec.R = *R;
  if (const TPDFObject* EM = Ctx.Value(Encrypt, "EncryptMetadata")) {
    // A non-boolean /EncryptMetadata is refused rather than read as a default.
    if (!ToBoolean(EM)) return Unknown(Rec, TProblem::epBadValue);
    Rec.EncryptMetadata = ToBoolean(EM)->AsBoolean();
  }
  if (!ReadP(Ctx, Encrypt, Rec)) return Unknown(Rec, TProblem::epBadValue);

  TProblem Problem = TProblem::epNone;
  // V1 and V2 both pair with R2 or R3. Any other pair, such as V4 R3, is unsupported.
  const bool RC4Revisions = (Rec.V == 1 || Rec.V == 2) && (Rec.R == 2 || Rec.R == 3);
  const bool Revision4 = Rec.V == 4 && Rec.R == 4;
  const bool AES256 = Rec.V == 5 && (Rec.R == 5 || Rec.R == 6);
  if (RC4Revisions || Revision4) {
    // Only revision 4 may leave metadata in the clear.
    if (!Revision4) Rec.EncryptMetadata = true;
    // Revisions 3 and 4 compare only the first 16 bytes of U: producers that store just those
    // write files every reader opens.
    const std::size_t LeastU = Rec.R >= 3 ? 16 : 32;
    // /O must always hold 32 bytes; only /U gets the shorter minimum.
    if (!TakeString(Ctx, Encrypt, "O", 32, Rec.O) || !TakeString(Ctx, Encrypt, "U", 32, Rec.U, LeastU))
      return Unknown(Rec, TProblem::epBadValue);
    Problem = RC4Revisions ? ReadRC4Revisions(Ctx, Encrypt, Rec) : ReadCryptFilterRevision4(Ctx, Encrypt, Rec);
  } else if (AES256) {
    // Revisions 5 and 6 need 48-byte /O and /U: a 32-byte hash followed by two 8-byte salts.
    if (!TakeString(Ctx, Encrypt, "O", 48, Rec.O) || !TakeString(Ctx, Encrypt, "U", 48, Rec.U))
      return Unknown(Rec, TProblem::epBadValue);
    Problem = ReadAES256Revisions(Ctx, Encrypt, Rec);
  } else {
    Problem = TProblem::epUnsupportedRevision;
  }
  if (Problem != TProblem::epNone) return Unknown(Rec, Problem);
  return {spEncrypted, TProblem::epNone};
}

TSmartPDFEncryptionStrength StrengthOf(const TSmartPDFEncryption& Rec) {
  if (Rec.Algorithm == TSmartPDFAlgorithm::eaAES) {
    // Only a 32-byte AES key counts as 256-bit. R6 picks the variant that AnnounceExtensionOf
    // announces.
    if (Rec.KeyBytes == 32) return Rec.R == 6 ? ssAES256BitAcroX : ssAES256Bit;
    return ssAES128Bit;
  }
  if (Rec.Length == 40) return ssStd;
  if (Rec.Length > 40 && Rec.Length < 128) return ssVariable;
  // Covers RC4 lengths of 128 and above, including 256.
  return ss128Bit;
}

namespace {

void AddHex(TPDFStructure& Table, TPDFDictionary* Dict, std::string_view Key, const std::string& Value) {
  // Every string entry is written in hex form.
  Dict->Add(Key, Table.NewString(Value, smHex));
}

TPDFDictionary* StdCF(TPDFStructure& Table, int Length, std::string_view CFM) {
  TPDFDictionary* Filter = Table.NewDictionary();
  Filter->AddName("AuthEvent", "DocOpen");
  // The length is written in bytes (16 or 32). ReadFilterDict only reads /Length for V2, so these
  // AES entries are never read back through it.
  Filter->AddNumber("Length", Length);
  Filter->AddName("CFM", CFM);
  TPDFDictionary* CF = Table.NewDictionary();
  CF->Add("StdCF", Filter);
  return CF;
}

}  // namespace

TPDFDictionary* BuildEncryptionDictionary(TPDFStructure& Table, const TSmartPDFEncryption& Rec,
                                          TSmartPDFEncryptionStrength Strength) {
  TPDFDictionary* Dict = Table.NewDictionary();
  Dict->AddName("Filter", "Standard");
  // V and R are copied from the record; the strength only chooses which optional entries are
  // written.
  Dict->AddNumber("V", Rec.V);
  Dict->AddNumber("R", Rec.R);
  const bool AES = Strength == ssAES128Bit || Strength == ssAES256Bit || Strength == ssAES256BitAcroX;
  // The 40-bit strength is the only one written without /Length.
  if (Strength != ssStd) Dict->AddNumber("Length", Rec.Length);
  if (AES) {
    const bool AES256 = Strength != ssAES128Bit;
    Dict->AddName("StrF", "StdCF");
    Dict->AddName("StmF", "StdCF");
    Dict->Add("CF", StdCF(Table, AES256 ? 32 : 16, AES256 ? "AESV3" : "AESV2"));
  }
  AddHex(Table, Dict, "O", Rec.O);
  AddHex(Table, Dict, "U", Rec.U);
  if (Strength == ssAES256Bit || Strength == ssAES256BitAcroX) {
    AddHex(Table, Dict, "OE", Rec.OE);
    AddHex(Table, Dict, "UE", Rec.UE);
    AddHex(Table, Dict, "Perms", Rec.Perms);
  }
  Dict->AddNumber("P", Rec.P);
  return Dict;
}

const char* VersionNeededFor(TSmartPDFEncryptionStrength Strength) {
  switch (Strength) {
    case ssAES128Bit: return "1.6";
    case ssAES256Bit:
    case ssAES256BitAcroX: return "1.7";
    default: return "";
  }
}

void AnnounceExtensionOf(TSmartPDFEncryptionStrength Strength, TPDFStructure& Table, TPDFDictionary& Root) {
  if (Strength != ssAES256BitAcroX) return;
  // Revision 6 is announced as extension level 8 of version 1.7.
  TPDFDictionary* adbe = Table.NewDictionary();
  adbe->AddName("BaseVersion", "1.7");
  adbe->AddNumber("ExtensionLevel", 8);
  TPDFDictionary* extensions = Table.NewDictionary();
  extensions->Add("ADBE", adbe);
  // Removes the catalog's whole /Extensions, along with any other extension entries it held.
  Root.PurgeKey("Extensions");
  Root.Add("Extensions", extensions);
}

}  // namespace tovel
