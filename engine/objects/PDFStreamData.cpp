#include "objects/PDFStreamData.h"

#include <algorithm>

namespace {

// Bytes that may pad the line after "stream" and the one before "endstream".
bool IsStreamPad(char C) { return C == 0 || C == 9 || C == 12 || C == 32; }

// Past an end of line at Pos (CR LF, LF or CR alone); Pos when there is none.
size_t SkipLineEnd(std::string_view Text, size_t Pos) {
  if (Pos < Text.size() && Text[Pos] == '\r') ++Pos;
  if (Pos < Text.size() && Text[Pos] == '\n') ++Pos;
  return Pos;
}

constexpr std::string_view kEndStream = "endstream";
// How far before the end of a text "endstream" is looked for when Length
// runs past the text.
constexpr size_t kEndLookBack = 20;

}  // namespace

std::optional<size_t> FindPDFStreamDataStart(std::string_view Text, size_t DictLength, size_t KeywordWindow) {
  const size_t N = Text.size();
  if (DictLength > N) return std::nullopt;
  // The keyword is looked for near the dictionary only: a caller may hand
  // over the whole rest of a file, and a scan to its end for every object
  // without a stream would make reading a file quadratic.
  const size_t Limit = KeywordWindow >= N - DictLength ? N : DictLength + KeywordWindow;
  size_t P = Text.substr(0, Limit).find("stream", DictLength);
  if (P == std::string_view::npos) return std::nullopt;
  P += 6;
  while (P < N && IsStreamPad(Text[P])) ++P;
  const size_t Start = SkipLineEnd(Text, P);
  if (Start == P) return std::nullopt;
  return Start;
}

std::optional<int64_t> ReadPDFStreamLength(const TPDFDictionary& Dict, const TPDFRefLookup& Lookup) {
  TPDFObject* LenObj = Dict.FindValueByKeyName("Length");
  if (const TPDFIndRef* R = ToIndRef(LenObj)) LenObj = Lookup ? Lookup(*R) : R->Obj();
  const TPDFNumeric* LenNum = ToNumeric(LenObj);
  if (!LenNum) return std::nullopt;
  return LenNum->AsInteger();
}

bool PDFStreamEndsHere(std::string_view After) {
  size_t P = !After.empty() && IsStreamPad(After[0]) ? 1 : 0;
  P = SkipLineEnd(After, P);
  return After.substr(P, kEndStream.size()) == kEndStream;
}

std::optional<TPDFStreamSpan> LocatePDFStreamData(std::string_view Text, size_t DictLength,
                                                  const TPDFDictionary& Dict, const TPDFRefLookup& Lookup) {
  const size_t N = Text.size();
  if (DictLength > N || N - DictLength < 14) return std::nullopt;
  const std::optional<size_t> Start = FindPDFStreamDataStart(Text, DictLength);
  if (!Start) return std::nullopt;
  const size_t P = *Start;
  const std::optional<int64_t> L64 = ReadPDFStreamLength(Dict, Lookup);
  if (!L64) return std::nullopt;
  // A negative Length counts as 0; a huge one is clamped to the text, so
  // positions never overflow.
  size_t L = *L64 <= 0 ? 0 : static_cast<size_t>(std::min<int64_t>(*L64, static_cast<int64_t>(N)));

  size_t E = P + L;
  if (E >= N) {
    size_t From = N >= kEndLookBack ? N - kEndLookBack : 0;
    size_t Q = Text.substr(From).rfind(kEndStream);
    E = Q != std::string_view::npos ? From + Q : (N >= kEndLookBack + 1 ? N - kEndLookBack - 1 : 0);
  }
  if (E < N && IsStreamPad(Text[E])) ++E;
  // A Length one too long ends on the "n" of "endstream".
  if (E < N && Text[E] == 'n' && E > 0) --E;
  E = SkipLineEnd(Text, E);

  size_t Found = Text.find(kEndStream, E);
  if (Found == std::string_view::npos) {
    for (size_t K = 1; K <= kEndLookBack && K <= E; ++K) {
      if (Text.substr(E - K, kEndStream.size()) == kEndStream) {
        Found = E - K;
        E = Found;
        break;
      }
    }
  }
  if (Found == std::string_view::npos) return std::nullopt;
  size_t Len = L + (Found > E ? Found - E : 0);
  // The data never runs into the endstream keyword (a Length that is too
  // long, or one moved back from beyond the end, would otherwise take it).
  size_t Limit = Found > P ? Found - P : 0;
  if (Len > Limit) Len = Limit;
  return TPDFStreamSpan{P, Len};
}
