#include "access/ObjectStreamIndex.h"

#include <algorithm>
#include <cmath>

#include "access/XRefReader.h"
#include "objects/PDFParser.h"

namespace tovel {

namespace {

// The value of a number token; NaN for anything else.
double NumberToken(std::string_view Token) {
  for (char c : Token)
    if (!(IsPDFDigit(c) || c == '.' || c == '-' || c == '+')) return std::nan("");
  return ParsePDFNumberText(Token);
}

}  // namespace

bool TPDFObjectStreamIndex::Read(std::string_view Data, int64_t First, int64_t N) {
  FNumbers.clear();
  FOffsets.clear();
  FComplete = false;
  FFirst = First;
  if (First <= 0 || N <= 0) return false;
  const std::string_view text =
      Data.substr(0, static_cast<size_t>(std::min<int64_t>(First, static_cast<int64_t>(Data.size()))));
  // Each pair takes at least four bytes ("1 0 "): no index reserves more than its text holds.
  const auto wanted = static_cast<size_t>(std::min<int64_t>(N, static_cast<int64_t>(text.size()) / 4 + 1));
  FNumbers.reserve(wanted);
  FOffsets.reserve(wanted);
  size_t p = 0;
  bool numberTurn = true;
  double number = 0;
  while (FNumbers.size() < static_cast<size_t>(N)) {
    p = SkipPDFWhiteSpace(text, p);
    if (p >= text.size()) break;
    size_t e = p;
    while (e < text.size() && !IsPDFWhiteSpace(text[e]) && !IsPDFDelimiter(text[e])) ++e;
    const double v = e == p ? std::nan("") : NumberToken(text.substr(p, e - p));
    p = e == p ? p + 1 : e;
    if (numberTurn) {
      number = v;
    } else {
      FNumbers.push_back(number >= 1 && number <= kPDFMaxObjectNumber ? static_cast<int32_t>(number) : 0);
      FOffsets.push_back(v >= 0 && v < 9e18 ? static_cast<int64_t>(v) : kNoOffset);
    }
    numberTurn = !numberTurn;
  }
  FComplete = static_cast<int64_t>(FNumbers.size()) == N && First <= static_cast<int64_t>(Data.size());
  return FComplete;
}

int32_t TPDFObjectStreamIndex::Number(int64_t K) const {
  return K >= 0 && K < Count() ? FNumbers[static_cast<size_t>(K)] : 0;
}

std::optional<std::string_view> TPDFObjectStreamIndex::Member(std::string_view Data, int32_t ObjNum,
                                                              int64_t Index) const {
  if (!FComplete || Index < 0 || Index >= Count() || FNumbers[static_cast<size_t>(Index)] != ObjNum)
    return std::nullopt;
  const int64_t size = static_cast<int64_t>(Data.size());
  // Offsets that point outside the data read as nothing. (Compared before adding: an offset
  // can be anything up to 2^63.)
  auto at = [&](int64_t Offset) -> int64_t {
    if (Offset == kNoOffset || FFirst > size || Offset > size - FFirst) return -1;
    return FFirst + Offset;
  };
  const int64_t start = at(FOffsets[static_cast<size_t>(Index)]);
  if (start < 0) return std::nullopt;
  int64_t end = size;
  if (Index + 1 < Count()) {
    end = at(FOffsets[static_cast<size_t>(Index + 1)]);
    if (end < 0) end = size;  // the next member lies past the data: this one runs to its end
  }
  if (end < start) return std::nullopt;
  return Data.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

}  // namespace tovel
