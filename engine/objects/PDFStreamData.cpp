#include "objects/PDFStreamData.h"

#include <algorithm>

#include "objects/PDFParser.h"

namespace tovel {

namespace {

// Bytes that may pad the line after "stream" and the one before "endstream".
bool IsStreamPad(char C) { return C == 0 || C == 9 || C == 12 || C == 32; }

// Past an end of line at Pos (CR LF, LF or CR alone); Pos when there is none.
size_t SkipLineEnd(std::string_view Text, size_t Pos) {
  if (Pos < Text.size() && Text[Pos] == '\r') ++Pos;
  if (Pos < Text.size() && Text[Pos] == '\n') ++Pos;
  return Pos;
}

constexpr std::string_view kStream = "stream";
constexpr std::string_view kEndStream = "endstream";

}  // namespace

std::optional<size_t> FindPDFStreamDataStart(std::string_view Text, size_t DictLength, size_t KeywordWindow) {
  const size_t N = Text.size();
  if (DictLength > N) return std::nullopt;
  // The keyword is looked for near the dictionary only: a caller may hand
  // over the whole rest of a file, and a scan to its end for every object
  // without a stream would make reading a file quadratic.
  const size_t Limit = KeywordWindow >= N - DictLength ? N : DictLength + KeywordWindow;
  // The keyword is the next token after the dictionary: white space and
  // comments come between them, as anywhere else. The word inside a comment
  // ("% Object stream: ...", which qpdf writes into object streams) or a
  // later object's keyword is not it.
  size_t P = SkipPDFWhiteSpace(Text.substr(0, Limit), DictLength);
  if (Text.substr(P, kStream.size()) != kStream || P + kStream.size() > Limit) return std::nullopt;
  P += kStream.size();
  while (P < N && IsStreamPad(Text[P])) ++P;
  // Without an end of line the data starts right there (a comment or the
  // data itself glued to the keyword): readers take such files, and
  // refusing the stream would lose the page's content.
  return SkipLineEnd(Text, P);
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

std::optional<TPDFStreamSpan> LocatePDFStreamData(std::string_view Text, size_t DictLength, const TPDFDictionary& Dict,
                                                  const TPDFRefLookup& Lookup) {
  const size_t N = Text.size();
  if (DictLength > N) return std::nullopt;
  const std::optional<size_t> Start = FindPDFStreamDataStart(Text, DictLength);
  if (!Start) return std::nullopt;
  const size_t P = *Start;
  const std::optional<int64_t> L64 = ReadPDFStreamLength(Dict, Lookup);
  // A negative Length counts as 0; a huge one is clamped to the text, so
  // positions never overflow.
  const size_t L = !L64 || *L64 <= 0 ? 0 : static_cast<size_t>(std::min<int64_t>(*L64, static_cast<int64_t>(N - P)));
  const size_t E = P + L;
  if (L64 && *L64 <= static_cast<int64_t>(N - P) && PDFStreamEndsHere(Text.substr(E))) return TPDFStreamSpan{P, L};

  // The stored Length is missing, not a number, too short or too long: the
  // first "endstream" after the data's start ends the data. (Searching on
  // from the end of a short Length instead would keep data that holds the
  // keyword, but a Length that reaches into the next object would then take
  // that object's data too.)
  const size_t Found = Text.find(kEndStream, P);
  if (Found == std::string_view::npos) {
    // No "endstream" at all: a Length that stays inside the text is taken
    // as it stands, anything else is not a stream that can be read.
    if (L64 && *L64 >= 0 && *L64 <= static_cast<int64_t>(N - P)) return TPDFStreamSpan{P, L};
    return std::nullopt;
  }
  // The end of line that belongs to the keyword is not data.
  size_t End = Found;
  if (End > P && Text[End - 1] == '\n') --End;
  if (End > P && Text[End - 1] == '\r') --End;
  return TPDFStreamSpan{P, End - P};
}

void MatchPDFStreamLength(TPDFDictionary& Dict, size_t Size, const TPDFRefLookup& Lookup) {
  const std::optional<int64_t> stored = ReadPDFStreamLength(Dict, Lookup);
  if (stored && *stored == static_cast<int64_t>(Size)) return;
  Dict.AddNumber("Length", static_cast<double>(Size));
}

}  // namespace tovel
