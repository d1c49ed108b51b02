#include "fonts/CodePages.h"

#include <iconv.h>

#include <array>
#include <mutex>

#include "fonts/FontDataTables.h"

namespace tovel {

namespace {

using namespace fontdata;

struct TCharsetPair {
  int CodePage;
  int Charset;
};

// Code page -> Windows character set. The first code page of a character set is its reverse.
constexpr TCharsetPair kCharsets[] = {
    {437, 255},  {850, 255}, {852, 255},  {874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},  {1250, 238},
    {1251, 204}, {1252, 0},  {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186}, {1258, 163}, {1361, 130},
};

const TCodePageTable* SingleByteTable(int codePage) {
  for (const TCodePageTable& table : kCodePageTables)
    if (table.CodePage == codePage) return &table;
  return nullptr;
}

// The C library's name for a double-byte code page; nullptr for others.
const char* IconvName(int codePage) {
  switch (codePage) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1361: return "JOHAB";
    default: return nullptr;
  }
}

// Decodes one byte through iconv into UTF-16; 0 when the converter is missing or the byte does not
// stand alone (a lead byte is an incomplete sequence).
char16_t IconvByte(const char* name, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  std::size_t inLeft = 1, outLeft = sizeof out;
  std::size_t converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  // Flush: a stateful converter may hold the byte back until the end of input.
  if (converted != static_cast<std::size_t>(-1)) iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  iconv_close(cd);
  if (converted == static_cast<std::size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 2) return 0;
  return static_cast<char16_t>(out[0] | (out[1] << 8));
}

// Lone-byte tables of the double-byte code pages, built once on first use.
const std::array<char16_t, 256>& DoubleByteTable(int index, const char* name) {
  static std::array<std::array<char16_t, 256>, 5> tables{};
  static std::once_flag once[5];
  auto& table = tables[static_cast<size_t>(index)];
  std::call_once(once[index], [&] {
    for (size_t b = 0; b < 256; ++b) table[b] = IconvByte(name, static_cast<uint8_t>(b));
  });
  return table;
}

int DoubleByteIndex(int codePage) {
  switch (codePage) {
    case 932: return 0;
    case 936: return 1;
    case 949: return 2;
    case 950: return 3;
    case 1361: return 4;
    default: return -1;
  }
}

}  // namespace

int CodePageCharset(int codePage) {
  for (const TCharsetPair& pair : kCharsets)
    if (pair.CodePage == codePage) return pair.Charset;
  return 1;
}

int CharsetCodePage(int charset) {
  for (const TCharsetPair& pair : kCharsets)
    if (pair.Charset == charset) return pair.CodePage;
  return 0;
}

std::string_view CodePageDifferences(int codePage) {
  const TCodePageTable* table = SingleByteTable(codePage);
  return table ? table->Differences : std::string_view{};
}

char16_t CodePageByteToUnicode(int codePage, uint8_t byte) {
  if (codePage == 0) codePage = 1252;
  if (const TCodePageTable* table = SingleByteTable(codePage)) return table->Unicodes[byte];
  int index = DoubleByteIndex(codePage);
  if (index < 0) return 0;
  return DoubleByteTable(index, IconvName(codePage))[byte];
}

bool IsDoubleByteCodePage(int codePage) { return DoubleByteIndex(codePage) >= 0; }

}  // namespace tovel
