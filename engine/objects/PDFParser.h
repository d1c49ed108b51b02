#pragma once
// Lexer and object parser: PDF object syntax in a byte string -> objects of
// a TPDFStructure. Single pass, never raises: what cannot be read ends the
// enclosing container and is left in place.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objects/PDFObjects.h"
#include "objects/PDFStreamData.h"

namespace tovel {

// Character classes of the syntax.
inline bool IsPDFWhiteSpace(unsigned char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }
// Name terminators; the closing brace is deliberately not one of them.
inline bool IsPDFDelimiter(unsigned char C) {
  return C == '%' || C == '(' || C == ')' || C == '/' || C == '<' || C == '>' || C == '[' || C == ']' || C == '{';
}
inline bool IsPDFDigit(unsigned char C) { return C >= '0' && C <= '9'; }
inline bool IsPDFHexDigit(unsigned char C) { return IsPDFDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }
// The same classes for the bytes of a string, whatever the signedness of char.
inline bool IsPDFWhiteSpace(char C) { return IsPDFWhiteSpace(static_cast<unsigned char>(C)); }
inline bool IsPDFDelimiter(char C) { return IsPDFDelimiter(static_cast<unsigned char>(C)); }
inline bool IsPDFDigit(char C) { return IsPDFDigit(static_cast<unsigned char>(C)); }
inline bool IsPDFHexDigit(char C) { return IsPDFHexDigit(static_cast<unsigned char>(C)); }
// The value of a hex digit (either case); -1 for any other byte.
inline int PDFHexDigitValue(unsigned char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}
inline int PDFHexDigitValue(char C) { return PDFHexDigitValue(static_cast<unsigned char>(C)); }

// A name's bytes after the slash with its #xx escapes decoded; an incomplete or bad escape stays
// as written.
std::string DecodePDFNameEscapes(std::string_view Raw);

// Skips white space and comments from Pos; returns the new position.
size_t SkipPDFWhiteSpace(std::string_view Text, size_t Pos);

// Reads a PDF number token's text to a value by the parser's rules
// (integers, decimals, an "E" exponent). Unreadable text gives 0.
double ParsePDFNumberText(std::string_view Token);

// Header "N G obj" at the start of an indirect object's text.
struct TPDFObjHeader {
  bool Valid = false;  // two numbers and the keyword obj were read
  int32_t ObjNum = 0;
  int32_t GenNum = 0;
  size_t BodyStart = 0;  // offset just after "obj"
};
TPDFObjHeader ReadPDFObjHeader(std::string_view Text);

// Parses the body of an indirect object (the text after "obj"): the object
// and, when it is a dictionary followed by stream data, the stream built
// from the located bytes (stored as found, "Length" set to the bytes taken).
// Never returns nil: unreadable text gives a TPDFNull.
TPDFObject* DecodePDFObjBody(TPDFStructure& Table, std::string_view Body, const TPDFRefLookup& Lookup = nullptr);

// The engine's general byte cursor over a string, memory block, byte array
// or stream. Reads past the end return 0 / empty; nothing throws.
enum TFPLBufferSource : uint8_t { bsAnsiString, bsPointer, bsByteArray, bsStream };

class TFPLBuffer {
public:
  TFPLBuffer() = default;
  ~TFPLBuffer();
  TFPLBuffer(const TFPLBuffer&) = delete;
  TFPLBuffer& operator=(const TFPLBuffer&) = delete;

  void SetAnsiStringSource(std::string Source);
  void SetByteArraySource(std::span<const uint8_t> ByteArray);  // copies
  void SetStreamSource(std::istream* Stream);                   // not owned
  void SetPointerSource(const void* Data, uint64_t Length);     // not owned
  bool SetFileSource(const std::string& FileName);              // owned stream

  uint64_t Position() const { return FPosition; }
  void SetPosition(uint64_t Position);  // ignored when beyond the length
  uint64_t BufferLength() const { return FBufferLength; }
  void SetBufferLength(uint64_t Length);
  TFPLBufferSource SourceType() const { return FSourceType; }

  std::vector<uint8_t> ReadByteArray(uint64_t Count);
  std::string ReadAnsiString(uint64_t Length);
  uint8_t ReadByte();
  uint32_t ReadCardinal();  // 4 bytes little-endian, 0 when fewer are left
  int32_t ReadInteger();

  // Distance from the cursor to the first byte that equals Value / is one of
  // Values / differs from Value / is none of Values, within the next 1024
  // bytes; -1 when none qualifies. The cursor does not move.
  int64_t DistanceToByte(uint8_t Value);
  int64_t DistanceToAnyByte(std::string_view Values);
  int64_t DistanceToOtherByte(uint8_t Value);
  int64_t DistanceToOtherBytes(std::string_view Values);

private:
  void Reset();
  uint64_t ReadAt(uint64_t Pos, uint8_t* Dest, uint64_t Count);
  template <class Pred>
  int64_t Distance(Pred P);

  uint64_t FPosition = 0;
  uint64_t FBufferLength = 0;
  TFPLBufferSource FSourceType = bsAnsiString;
  std::string FAnsiStringSource;
  std::vector<uint8_t> FByteArraySource;
  std::istream* FStreamSource = nullptr;
  const uint8_t* FPointerSource = nullptr;
  uint64_t FPointerMax = 0;
  bool FFreeStream = false;
  std::unique_ptr<std::istream> FOwnedStream;
};

}  // namespace tovel
