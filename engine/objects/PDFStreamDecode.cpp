// The filter chain of a stream: "Filter" names applied in order, each with
// its parameter dictionary from "DecodeParms" (or "DP").
#include "objects/PDFObjects.h"

#include <vector>

#include "objects/PDFFilters.h"

namespace tovel {

namespace {

// With no dictionary the defaults of TPDFFlateParms stand. With one, each missing key gives 1,
// except BitsPerComponent, which gives 8.
TPDFFlateParms ReadFlateParms(const TPDFDictionary* D) {
  TPDFFlateParms P;
  if (!D) return P;
  P.Colors = D->IntValue("Colors", 1);
  P.BitsPerComponent = D->IntValue("BitsPerComponent", 8);
  P.Columns = D->IntValue("Columns", 1);
  P.Predictor = D->IntValue("Predictor", 1);
  return P;
}

}  // namespace

std::string TPDFStream::GetDecodedStream(bool* Damaged) const { return GetDecodedStreamWithLookup(nullptr, Damaged); }

std::string TPDFStream::GetDecodedStreamWithLookup(const TPDFRefLookup& Lookup, bool* Damaged) const {
  // The flag is cleared first; only a decoder called below can set it.
  if (Damaged) *Damaged = false;
  // Without a dictionary there are no filters, so the stored bytes are returned.
  if (!FDictionary) return FStream;
  // A resolver that fails (or raises) counts as a missing object.
  auto Resolve = [&](TPDFObject* O) -> TPDFObject* {
    const TPDFIndRef* R = ToIndRef(O);
    if (!R) return O;
    try {
      // The caller's Lookup is used when given; otherwise the reference resolves through its own
      // Obj().
      return Lookup ? Lookup(*R) : R->Obj();
    } catch (...) {
      return nullptr;
    }
  };
  std::vector<std::string> Filters;
  TPDFObject* F = Resolve(FDictionary->FindValueByKeyName("Filter"));
  if (const TPDFName* N = ToName(F)) {
    Filters.push_back(N->Value());
  } else if (const TPDFArray* A = ToArray(F)) {
    // Array items that are not names, even after resolving, add no filter.
    for (TPDFObject* Item : A->Items())
      if (const TPDFName* IN = ToName(Resolve(Item))) Filters.push_back(IN->Value());
  }
  // No usable filter name: the stored bytes are returned undecoded.
  if (Filters.empty()) return FStream;

  std::vector<const TPDFDictionary*> Parms(Filters.size(), nullptr);
  // If "DecodeParms" is present it is used, even when its value is unusable; "DP" is read only
  // when that key is absent.
  TPDFObject* P = FDictionary->HasKey("DecodeParms") ? FDictionary->FindValueByKeyName("DecodeParms")
                                                     : FDictionary->FindValueByKeyName("DP");
  P = Resolve(P);
  if (const TPDFDictionary* PD = ToDictionary(P)) {
    // A single dictionary applies to the first filter only.
    Parms[0] = PD;
  } else if (const TPDFArray* PA = ToArray(P)) {
    // Extra entries are ignored, and a missing or non-dictionary entry leaves that filter's
    // parameters at the defaults.
    for (size_t I = 0; I < Filters.size() && I < static_cast<size_t>(PA->Count()); ++I)
      Parms[I] = ToDictionary(Resolve(PA->Item(static_cast<int32_t>(I))));
  }

  std::string Data = FStream;
  // Each filter decodes the output of the one before it, in the order listed.
  for (size_t I = 0; I < Filters.size(); ++I) {
    const std::string& Name = Filters[I];
    const TPDFFlateParms FP = ReadFlateParms(Parms[I]);
    if (Name == "FlateDecode" || Name == "Fl") {
      Data = FlateDecode(Data, Damaged);
      // A predictor is undone only when its value is 2 or more; the value 1 is the default.
      if (FP.Predictor >= 2) Data = ApplyPredictor(Data, FP);
    } else if (Name == "LZWDecode" || Name == "LZW") {
      TPDFLZWParms LP;
      // Copies the shared fields into the base part of the LZW parameters.
      static_cast<TPDFFlateParms&>(LP) = FP;
      // EarlyChange defaults to 1 when there is no parameter dictionary or the key is missing.
      LP.EarlyChange = Parms[I] ? Parms[I]->IntValue("EarlyChange", 1) : 1;
      Data = TPDFLZWDecompressor().Decompress(Data, LP, Damaged);
    } else if (Name == "ASCII85Decode" || Name == "A85") {
      Data = ASCII85Decode(Data, Damaged);
    } else if (Name == "ASCIIHexDecode" || Name == "AHx") {
      Data = ASCIIHexDecode(Data, Damaged);
    } else if (Name == "RunLengthDecode" || Name == "RL") {
      Data = RunLengthDecode(Data, Damaged);
    }
    // Any other filter (image codecs) passes the data on to its consumer.
  }
  return Data;
}

std::u16string TPDFStream::GetDecodedTextStream() const { return DecodeTextString(GetDecodedStream()); }

std::string MetadataPacketOf(const TPDFStream& Stream) {
  const TPDFDictionary* d = Stream.Dictionary();
  // Either spelling of the subtype key is accepted: "Subtype" first, "SubType" if that is empty.
  std::string sub = NameValue(d->FindValueByKeyName("Subtype"));
  if (sub.empty()) sub = NameValue(d->FindValueByKeyName("SubType"));
  // Anything but a Metadata stream with XML subtype gives an empty string, not its data.
  if (d->DictType() != "Metadata" || sub != "XML") return {};
  return Stream.GetDecodedStream();
}

void SetMetadataPacket(TPDFStream& Stream, const std::string& Packet) {
  TPDFDictionary* d = Stream.Dictionary();
  d->AddName("Type", "Metadata");
  // Only the "Subtype" spelling is kept, and the parameters of an earlier filter are removed
  // before the packet replaces the data.
  d->PurgeKey("SubType");
  d->AddName("Subtype", "XML");
  d->PurgeKey("DecodeParms");
  Stream.SetTo(Packet, false);
}

}  // namespace tovel
