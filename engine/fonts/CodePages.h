// Windows code pages as simple fonts use them: character sets, Differences arrays over WinAnsi,
// and bytes to Unicode. Pure lookups; nothing here throws.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovel {

// The Windows character set of a code page (0 ANSI for 1252, 204 Russian for 1251, 255 OEM for
// 437 850 852, ...); 1 (default) for any other number.
int CodePageCharset(int codePage);

// The reverse, for the code pages of that table (OEM 255 gives 437); 0 when none.
int CharsetCodePage(int charset);

// The Differences text naming the upper half of 437 850 852 874 1250..1258 by glyph names; empty
// for any other code page.
std::string_view CodePageDifferences(int codePage);

// Unicode of one byte of a code page: built-in tables for the 13 single-byte code pages, the C
// library's converters for the double-byte ones 932 936 949 950 1361 where a lone byte decodes.
// 0 when the byte has no character (a lead byte, an undefined code) or the code page is unknown.
// Code page 0 means the system code page, taken as 1252.
char16_t CodePageByteToUnicode(int codePage, uint8_t byte);

bool IsDoubleByteCodePage(int codePage);  // 932 936 949 950 1361

}  // namespace tovel
