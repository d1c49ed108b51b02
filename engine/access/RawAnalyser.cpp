#include "access/RawAnalyser.h"

#include <algorithm>
#include <charconv>

#include "access/ByteSource.h"
#include "objects/PDFParser.h"

namespace tovel {

namespace {

constexpr int64_t kBlock = 2048;
// The header window ends 3 bytes after the "o" of "obj" and starts 47 bytes
// before it.
constexpr int64_t kLookBehind = 47;

// Reads a run of digits as a number; -1 when it does not fit 32 bits.
int32_t DigitsValue(std::string_view Digits) {
  int32_t v = 0;
  auto [p, ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), v);
  if (ec != std::errc() || p != Digits.data() + Digits.size()) return -1;
  return v;
}

// Checks the header that ends with the "o" at Win[O] ("obj" follows, already
// checked).  Reading backwards: one white-space byte, any further white space,
// the generation digits, one white-space byte, any further white space, the
// object number digits, one white-space byte.  Leaving the window fails.
bool MatchHeader(std::string_view Win, int64_t O, int64_t& NumStart, int32_t& Num, int32_t& Gen) {
  int64_t i = O - 1;
  auto at = [&](int64_t k) { return Win[static_cast<size_t>(k)]; };
  auto white = [&](bool atLeastOne) {
    if (atLeastOne) {
      if (i < 0 || !IsPDFWhiteSpace(at(i))) return false;
      --i;
    }
    while (i >= 0 && IsPDFWhiteSpace(at(i))) --i;
    return i >= 0;
  };
  auto digits = [&](int64_t& start, int64_t& end) {
    end = i + 1;
    while (i >= 0 && IsPDFDigit(at(i))) --i;
    start = i + 1;
    return start < end && i >= 0;
  };
  int64_t gs, ge, ns, ne;
  if (!white(true) || !digits(gs, ge)) return false;
  if (!white(true) || !digits(ns, ne)) return false;
  if (!IsPDFWhiteSpace(at(i))) return false;
  NumStart = ns;
  Num = DigitsValue(Win.substr(static_cast<size_t>(ns), static_cast<size_t>(ne - ns)));
  int32_t g = DigitsValue(Win.substr(static_cast<size_t>(gs), static_cast<size_t>(ge - gs)));
  Gen = g < 0 ? 0 : g;
  return true;
}

}  // namespace

void TFPLRawAnalyser::LoadFromStream(TPDFByteSource& Input) {
  FDebug.clear();
  FObjectCount = 0;
  FObjNumList.clear();
  FGenNumList.clear();
  FLocationList.clear();
  FObjNumList.reserve(1024);
  FGenNumList.reserve(1024);
  FLocationList.reserve(1024);
  FTrailer.clear();

  // One pass in blocks; each block keeps the 47 bytes before it so a header
  // that straddles two blocks is seen whole.  Headers are checked as soon as
  // their "o" is met, in file order, without a list of every "o" in the file.
  const int64_t size = Input.Size();
  int64_t oCount = 0;
  std::string log;
  std::string buf;
  for (int64_t pos = 0;; pos += kBlock) {
    int64_t lo = std::max<int64_t>(0, pos - kLookBehind);
    // 2 bytes past the block so "bj" after an "o" at its end is present.
    buf = Input.Read(lo, pos - lo + kBlock + 2);
    int64_t blockEnd = std::min<int64_t>(pos + kBlock, size);
    for (int64_t q = pos; q < blockEnd; ++q) {
      if (buf[static_cast<size_t>(q - lo)] != 'o') continue;
      ++oCount;
      if (q + 3 > size) continue;  // the window must be read whole
      if (buf[static_cast<size_t>(q - lo + 1)] != 'b' || buf[static_cast<size_t>(q - lo + 2)] != 'j') continue;
      int64_t wlo = std::max<int64_t>(0, q - kLookBehind);
      std::string_view win(buf.data() + (wlo - lo), static_cast<size_t>(q + 3 - wlo));
      int64_t numStart = 0;
      int32_t num = 0, gen = 0;
      if (!MatchHeader(win, q - wlo, numStart, num, gen)) continue;
      int64_t at = wlo + numStart;
      FObjNumList.push_back(num);
      FGenNumList.push_back(gen);
      FLocationList.push_back(at);
      log += "Object (" + std::to_string(num) + " " + std::to_string(gen) + " obj) found at " + std::to_string(at) +
             "\r\n";
    }
    if (pos + kBlock >= size) break;
  }
  FObjectCount = static_cast<int32_t>(FObjNumList.size());
  FDebug = std::to_string(oCount) + " \"o\" characters in the file\r\n" + log;
  FindTrailer(Input);
  FDebug += std::to_string(FObjectCount) + " \"obj\" tokens in the file\r\n";
}

void TFPLRawAnalyser::FindTrailer(TPDFByteSource& Input) {
  const int64_t size = Input.Size();
  int64_t at = FindBackward(Input, size - 1, "trailer");
  if (at < 0) return;
  // "<<" from one byte after the keyword; a "<<" starting at size - 2 is not
  // looked at, as the scan stops when it reaches that position.
  int64_t open = FindForward(Input, at + 1, "<<", size - 1);
  if (open < 0) return;
  std::string text = Input.Read(open, 2048);
  size_t close = text.find(">>");
  if (close == std::string::npos) return;
  FTrailer = text.substr(0, close + 2);
}

int32_t TFPLRawAnalyser::GetObjNum(int32_t Index) const {
  return Index >= 0 && Index < FObjectCount ? FObjNumList[static_cast<size_t>(Index)] : 0;
}

int32_t TFPLRawAnalyser::GetGenNum(int32_t Index) const {
  return Index >= 0 && Index < FObjectCount ? FGenNumList[static_cast<size_t>(Index)] : 0;
}

int64_t TFPLRawAnalyser::GetLocation(int32_t Index) const {
  return Index >= 0 && Index < FObjectCount ? FLocationList[static_cast<size_t>(Index)] : 0;
}

}  // namespace tovel
