#pragma once
// Number text and text strings: the two byte-level encodings every writer of
// PDF text shares (objects, content streams, document information).

#include <cstdint>
#include <string>
#include <string_view>

namespace tovel {

// Default count of decimal places for numbers written into PDF text.
inline constexpr int kPDFDefaultPrecision = 4;

// Writes `Value` with at most `Precision` decimals: the value times 10^P is
// rounded to an integer (ties to even) and printed with the point put back,
// trailing zeros and a bare point trimmed. Never writes an exponent.
// Values too large for that 64-bit product are written as their exact decimal
// expansion with P places (trimmed the same way); NaN and infinities write "0".
std::string FormatPDFNumber(double Value, int Precision = kPDFDefaultPrecision);
// Appends instead of returning, for writers that build large buffers.
void AppendPDFNumber(std::string& Out, double Value, int Precision = kPDFDefaultPrecision);
// Writes `Value` as the shortest text without an exponent that reads back as the same double:
// a number read from a file comes back as it was written, up to its spelling ("1.50" as "1.5",
// ".5" as "0.5"). Negative zero, NaN and infinities write "0".
void AppendExactPDFNumber(std::string& Out, double Value);

// Bytes as hex digits, two per byte, upper case: the one hex form the writers use.
void AppendPDFHex(std::string& Out, std::string_view Bytes);
// A string object's hex form: <48656C6C6F>.
void AppendPDFHexString(std::string& Out, std::string_view Bytes);
// A name object's form: a slash, then the name with white space, delimiters, '#' and bytes
// outside printable ASCII written as #XX.
void AppendPDFName(std::string& Out, std::string_view Name);

// Round to nearest, ties to even, saturating at the int64 range; NaN gives 0.
int64_t RoundPDFInteger(double Value);
// The same, saturating at the int32 range (object numbers, counts).
int32_t RoundPDFInt32(double Value);

// PDFDocEncoding: code point of a byte (unmapped bytes give U+FFFD).
char16_t PDFDocToUnicode(uint8_t Byte);
// Byte for a UTF-16 code unit, or -1 when the unit has no PDFDocEncoding byte.
int UnicodeToPDFDoc(char16_t Unit);

// Text string encoding: PDFDocEncoding bytes when every unit maps, otherwise
// FE FF followed by UTF-16BE (unpaired surrogates become U+FFFD).
std::string EncodeTextString(std::u16string_view Text);
// Text string decoding: FE FF -> UTF-16BE, FF FE -> UTF-16LE, else PDFDocEncoding.
std::u16string DecodeTextString(std::string_view Bytes);

// UTF-8 <-> UTF-16 helpers for the edges (command line, file names, tests).
// Malformed input becomes U+FFFD; never throws.
std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);

}  // namespace tovel
