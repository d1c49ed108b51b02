/*
 * Writes numbers, names and hex strings as PDF text, rounds doubles into saturated integers, and
 * converts between PDFDocEncoding, UTF-16 and UTF-8. A number goes through AppendPDFNumber, which
 * scales it by a power of ten, rounds it and puts the point back, or hands it to AppendExact when
 * the scaled value is too large for an int64. Text strings go through EncodeTextString and
 * DecodeTextString, which share the compile-time table kDocTable with PDFDocToUnicode and
 * UnicodeToPDFDoc. The conversion functions replace malformed input with U+FFFD instead of
 * failing.
 */
#include "objects/PDFText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "objects/ByteSpan.h"

namespace tovel {

namespace {

// Largest magnitude whose product with 10^P still rounds into an int64.
constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63

// Every power up to 10^18 is exact in a double, so for P of 0 to 18 the scale factor adds no
// error; larger P falls back to std::pow.
constexpr std::array<double, 19> kPow10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                           1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// Removes trailing zeros after a point, and then the point itself.
void TrimFraction(std::string& Out, size_t Start) {
  // Without this check, an integer such as "100" would lose its real zeros and become "1". With a
  // point present, "12.500" becomes "12.5" and "3.000" becomes "3".
  if (Out.find('.', Start) == std::string::npos) return;
  while (!Out.empty() && Out.back() == '0') Out.pop_back();
  if (!Out.empty() && Out.back() == '.') Out.pop_back();
}

// 24 bytes hold the 20 characters of the most negative int64.
void AppendInt64(std::string& Out, int64_t V) {
  char Buf[24];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  Out.append(Buf, R.ptr);
}

// Exact decimal expansion with P places, for values out of the int64 rule.
void AppendExact(std::string& Out, double Value, int P) {
  char Buf[400];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, P);
  // A failed conversion writes "0" so the output is never left without a number.
  if (R.ec != std::errc()) {
    Out.push_back('0');
    return;
  }
  size_t Start = Out.size();
  Out.append(Buf, R.ptr);
  TrimFraction(Out, Start);
  // A result of just "-0" loses its sign, so zero is always written as "0".
  if (Out.compare(Start, std::string::npos, "-0") == 0) Out.erase(Start, 1);
}

// PDFDocEncoding, bytes 0x00..0xFF -> UTF-16 code unit.
constexpr std::array<char16_t, 256> MakeDocTable() {
  std::array<char16_t, 256> T{};
  // The table starts as the identity, and the assignments below override single bytes and two
  // ranges.
  for (size_t I = 0; I < 256; ++I) T[I] = static_cast<char16_t>(I);
  T[0x16] = 0x0017;
  const char16_t Low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  for (size_t I = 0; I < 8; ++I) T[0x18 + I] = Low[I];
  T[0x7F] = 0xFFFD;
  const char16_t High[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
                             0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
                             0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
  for (size_t I = 0; I < 33; ++I) T[0x80 + I] = High[I];
  T[0xAD] = 0xFFFD;
  return T;
}
// The table is built at compile time, so lookups cost nothing at startup.
constexpr std::array<char16_t, 256> kDocTable = MakeDocTable();

void PutUtf16BE(std::string& Out, char16_t U) {
  Out.push_back(static_cast<char>(U >> 8));
  Out.push_back(static_cast<char>(U & 0xFF));
}

// Replaces unpaired surrogates by U+FFFD.
std::u16string FixSurrogates(std::u16string S) {
  for (size_t I = 0; I < S.size(); ++I) {
    char16_t U = S[I];
    if (U >= 0xD800 && U <= 0xDBFF) {
      // A high surrogate followed by a low one is a valid pair: both units are kept and the loop
      // skips past the low one.
      if (I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) {
        ++I;
        continue;
      }
      S[I] = 0xFFFD;
    } else if (U >= 0xDC00 && U <= 0xDFFF) {
      S[I] = 0xFFFD;
    }
  }
  return S;
}

}  // namespace

void AppendPDFHex(std::string& Out, std::string_view Bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  Out.reserve(Out.size() + 2 * Bytes.size());
  for (unsigned char C : ByteSpan(Bytes)) {
    Out.push_back(kDigits[C >> 4]);
    Out.push_back(kDigits[C & 15]);
  }
}

void AppendPDFHexString(std::string& Out, std::string_view Bytes) {
  Out.push_back('<');
  AppendPDFHex(Out, Bytes);
  Out.push_back('>');
}

void AppendPDFName(std::string& Out, std::string_view Name) {
  Out.push_back('/');
  for (unsigned char C : ByteSpan(Name)) {
    // Control bytes, space, DEL and non-ASCII bytes are escaped, as are the delimiters below. For
    // example, "A B" is written "/A#20B".
    bool Escape = C <= 32 || C >= 127;
    switch (C) {
      case '#':
      case '%':
      case '(':
      case ')':
      case '/':
      case '<':
      case '>':
      case '[':
      case ']':
      case '{':
      case '}': Escape = true; break;
      default: break;
    }
    if (Escape) {
      Out.push_back('#');
      AppendPDFHex(Out, std::string_view(reinterpret_cast<const char*>(&C), 1));
    } else {
      Out.push_back(static_cast<char>(C));
    }
  }
}

int64_t RoundPDFInteger(double Value) {
  if (std::isnan(Value)) return 0;
  // std::nearbyint uses the current rounding mode, which defaults to ties-to-even, so 2.5 gives 2
  // and 3.5 gives 4.
  double R = std::nearbyint(Value);
  // -2^63 is exact and still fits an int64, but +2^63 does not; so only R >= 2^63 saturates high,
  // while anything below -2^63 saturates low.
  if (R >= kInt64Limit) return std::numeric_limits<int64_t>::max();
  if (R < -kInt64Limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(R);
}

int32_t RoundPDFInt32(double Value) {
  int64_t V = RoundPDFInteger(Value);
  if (V > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (V < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(V);
}

void AppendPDFNumber(std::string& Out, double Value, int P) {
  if (!std::isfinite(Value)) {
    Out.push_back('0');
    return;
  }
  if (P > 40) P = 40;  // far past a double's precision; keeps the text bounded
  if (P <= 0) {
    double R = std::nearbyint(Value);
    // With P of 0 or less the value is rounded to an integer, so 2.5 is written as "2". Values
    // past the int64 range get the exact integer expansion.
    if (R < kInt64Limit && R >= -kInt64Limit) {
      AppendInt64(Out, R == 0 ? 0 : static_cast<int64_t>(R));
    } else {
      AppendExact(Out, R, 0);
    }
    return;
  }
  // Value = -0.05 with P = 4 scales to -500.
  double Scaled =
      P < static_cast<int>(kPow10.size()) ? Value * kPow10[static_cast<size_t>(P)] : Value * std::pow(10.0, P);
  double M = std::nearbyint(Scaled);
  // This is written as a negated comparison so that a product that overflowed to infinity also
  // takes the exact path.
  if (!(std::fabs(M) < kInt64Limit)) {
    AppendExact(Out, Value, P);
    return;
  }
  int64_t I = static_cast<int64_t>(M);
  // A value that rounds to zero at this precision, such as -0.00001 with P = 4, is written as "0"
  // and never as "-0".
  if (I == 0) {
    Out.push_back('0');
    return;
  }
  char Digits[24];
  // The magnitude is negated in unsigned arithmetic, which cannot overflow.
  uint64_t Mag = I < 0 ? uint64_t(0) - static_cast<uint64_t>(I) : static_cast<uint64_t>(I);
  auto R = std::to_chars(Digits, Digits + sizeof Digits, Mag);
  size_t N = static_cast<size_t>(R.ptr - Digits);
  // |m| left-padded with zeros to at least P + 1 digits, point before the last P.
  char Padded[96];
  // Trace for -500 with P = 4: N = 3, Need = 5 and Pad = 2 give "00500", so IntDigits = 1. The
  // text is "-0.0500", which trims to "-0.05".
  size_t Need = static_cast<size_t>(P) + 1;
  size_t Pad = N < Need ? Need - N : 0;
  std::memset(Padded, '0', Pad);
  std::memcpy(Padded + Pad, Digits, N);
  size_t Total = Pad + N;
  size_t IntDigits = Total - static_cast<size_t>(P);
  size_t Start = Out.size();
  if (I < 0) Out.push_back('-');
  Out.append(Padded, IntDigits);
  Out.push_back('.');
  Out.append(Padded + IntDigits, static_cast<size_t>(P));
  TrimFraction(Out, Start);
}

void AppendExactPDFNumber(std::string& Out, double Value) {
  if (!std::isfinite(Value) || Value == 0) {
    Out.push_back('0');
    return;
  }
  // The longest such text, of the smallest subnormal, is 327 characters.
  char Text[400];
  const auto R = std::to_chars(Text, Text + sizeof Text, Value, std::chars_format::fixed);
  if (R.ec != std::errc()) {
    // If the shortest form does not fit, the value falls back to 40 rounded places.
    AppendPDFNumber(Out, Value, 40);
    return;
  }
  Out.append(Text, static_cast<size_t>(R.ptr - Text));
}

std::string FormatPDFNumber(double Value, int Precision) {
  std::string S;
  AppendPDFNumber(S, Value, Precision);
  return S;
}

char16_t PDFDocToUnicode(uint8_t Byte) { return kDocTable[Byte]; }

int UnicodeToPDFDoc(char16_t Unit) {
  // Same low byte first: the table is the identity for most codes.
  if (kDocTable[Unit & 0xFF] == Unit) return Unit & 0xFF;
  // When the fast path misses, every table entry is scanned; -1 means no byte maps to this unit.
  for (int I = 0; I < 256; ++I)
    if (kDocTable[static_cast<size_t>(I)] == Unit) return I;
  return -1;
}

std::string EncodeTextString(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  // The first pass tries one PDFDocEncoding byte per unit and stops at the first unit with no
  // byte.
  bool AllMap = true;
  for (char16_t U : Text) {
    int B = UnicodeToPDFDoc(U);
    if (B < 0) {
      AllMap = false;
      break;
    }
    Out.push_back(static_cast<char>(B));
  }
  if (AllMap) return Out;
  // The second pass starts over as FE FF followed by big-endian units, so U+4E2D becomes FE FF 4E
  // 2D.
  std::u16string Fixed = FixSurrogates(std::u16string(Text));
  Out.clear();
  Out.reserve(2 + 2 * Fixed.size());
  Out.push_back(static_cast<char>(0xFE));
  Out.push_back(static_cast<char>(0xFF));
  for (char16_t U : Fixed) PutUtf16BE(Out, U);
  return Out;
}

std::u16string DecodeTextString(std::string_view Bytes) {
  std::u16string Out;
  // Reads past the end return 0, so an odd trailing byte becomes the high byte of a final unit: FE
  // FF 00 41 00 decodes to U+0041 followed by U+0000.
  auto B = [&](size_t I) -> unsigned { return I < Bytes.size() ? static_cast<unsigned char>(Bytes[I]) : 0u; };
  if (Bytes.size() >= 2 && B(0) == 0xFE && B(1) == 0xFF) {
    Out.reserve(Bytes.size() / 2);
    for (size_t I = 2; I < Bytes.size(); I += 2) Out.push_back(static_cast<char16_t>(B(I) << 8 | B(I + 1)));
    return FixSurrogates(std::move(Out));
  }
  if (Bytes.size() >= 2 && B(0) == 0xFF && B(1) == 0xFE) {
    Out.reserve(Bytes.size() / 2);
    for (size_t I = 2; I < Bytes.size(); I += 2) Out.push_back(static_cast<char16_t>(B(I) | B(I + 1) << 8));
    return FixSurrogates(std::move(Out));
  }
  Out.reserve(Bytes.size());
  // Without either byte-order mark, each byte is decoded through the table, one unit per byte.
  for (unsigned char C : ByteSpan(Bytes)) Out.push_back(kDocTable[C]);
  return Out;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string Out;
  Out.reserve(Text.size());
  size_t I = 0;
  while (I < Text.size()) {
    unsigned char C = static_cast<unsigned char>(Text[I]);
    uint32_t Cp;
    size_t Extra;
    // Lead bytes C0 and C1, which could only start overlong forms, and F5 and above fall into the
    // else branch and become U+FFFD.
    if (C < 0x80) {
      Cp = C;
      Extra = 0;
    } else if (C >= 0xC2 && C < 0xE0) {
      Cp = C & 0x1F;
      Extra = 1;
    } else if (C >= 0xE0 && C < 0xF0) {
      Cp = C & 0x0F;
      Extra = 2;
    } else if (C >= 0xF0 && C < 0xF5) {
      Cp = C & 0x07;
      Extra = 3;
    } else {
      Out.push_back(0xFFFD);
      ++I;
      continue;
    }
    // A sequence cut off at the end of the input gives one U+FFFD, and decoding stops there.
    if (I + Extra >= Text.size()) {  // truncated sequence at the end
      Out.push_back(0xFFFD);
      break;
    }
    bool Ok = true;
    for (size_t K = 1; K <= Extra; ++K) {
      unsigned char D = static_cast<unsigned char>(Text[I + K]);
      if ((D & 0xC0) != 0x80) {
        Ok = false;
        break;
      }
      Cp = Cp << 6 | (D & 0x3F);
    }
    // Bad continuation bytes, overlong 3- and 4-byte forms, code points above U+10FFFF and encoded
    // surrogates are all rejected.
    if (!Ok || (Extra == 2 && Cp < 0x800) || (Extra == 3 && (Cp < 0x10000 || Cp > 0x10FFFF)) ||
        (Cp >= 0xD800 && Cp <= 0xDFFF)) {
      Out.push_back(0xFFFD);
      // Only the lead byte is skipped; its continuation bytes are then read one by one, and each
      // becomes its own U+FFFD.
      ++I;
      continue;
    }
    I += Extra + 1;
    // U+1F600 minus 0x10000 is 0xF600, which splits into D83D and DE00.
    if (Cp >= 0x10000) {
      Cp -= 0x10000;
      Out.push_back(static_cast<char16_t>(0xD800 + (Cp >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (Cp & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(Cp));
    }
  }
  return Out;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    uint32_t Cp = Text[I];
    // A high surrogate followed by a low surrogate is combined into one code point above U+FFFF.
    if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    } else if (Cp >= 0xD800 && Cp <= 0xDFFF) {
      // A lone surrogate is written as U+FFFD, which is the three bytes EF BF BD.
      Cp = 0xFFFD;
    }
    // U+00E9, for example, needs two bytes: C3 A9.
    if (Cp < 0x80) {
      Out.push_back(static_cast<char>(Cp));
    } else if (Cp < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | Cp >> 6));
      Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    } else if (Cp < 0x10000) {
      Out.push_back(static_cast<char>(0xE0 | Cp >> 12));
      Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xF0 | Cp >> 18));
      Out.push_back(static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    }
  }
  return Out;
}

}  // namespace tovel
