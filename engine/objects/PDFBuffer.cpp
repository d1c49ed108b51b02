// TFPLBuffer: a read cursor over a string, memory block, byte array or stream.
#include "objects/PDFParser.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>

namespace tovel {

// Reset also releases an owned file stream, so a buffer set up by SetFileSource closes its file
// here.
TFPLBuffer::~TFPLBuffer() { Reset(); }

// Empties every source field and puts the cursor at zero. FSourceType is left as it was, so each
// Set...Source call sets it after calling Reset.
void TFPLBuffer::Reset() {
  FOwnedStream.reset();
  FFreeStream = false;
  FStreamSource = nullptr;
  FPointerSource = nullptr;
  FPointerMax = 0;
  FAnsiStringSource.clear();
  FByteArraySource.clear();
  FPosition = 0;
  FBufferLength = 0;
}

// The buffer reads its own string, and the length is the string's size, so embedded zero bytes
// count as data.
void TFPLBuffer::SetAnsiStringSource(std::string Source) {
  Reset();
  FSourceType = bsAnsiString;
  FAnsiStringSource = std::move(Source);
  FBufferLength = FAnsiStringSource.size();
}

// The bytes are copied, so the caller's span need not outlive the buffer.
void TFPLBuffer::SetByteArraySource(std::span<const uint8_t> ByteArray) {
  Reset();
  FSourceType = bsByteArray;
  FByteArraySource.assign(ByteArray.begin(), ByteArray.end());
  FBufferLength = FByteArraySource.size();
}

// The length is found by seeking to the end, and a failed tellg gives -1, which becomes 0. The
// stream is left at its end, which is harmless because ReadAt seeks before every read. Stream is
// only pointed to; Reset drops the pointer without closing it.
void TFPLBuffer::SetStreamSource(std::istream* Stream) {
  Reset();
  FSourceType = bsStream;
  FStreamSource = Stream;
  if (Stream) {
    Stream->clear();
    Stream->seekg(0, std::ios::end);
    std::streamoff End = Stream->tellg();
    FBufferLength = End > 0 ? static_cast<uint64_t>(End) : 0;
    Stream->clear();
  }
}

// A null Data forces length 0, so ReadAt never copies from it. The memory is not copied and must
// stay valid while the buffer reads it.
void TFPLBuffer::SetPointerSource(const void* Data, uint64_t Length) {
  Reset();
  FSourceType = bsPointer;
  FPointerSource = static_cast<const uint8_t*>(Data);
  FPointerMax = Data ? Length : 0;
  FBufferLength = FPointerMax;
}

// Order matters: SetStreamSource calls Reset, which would destroy FOwnedStream, so ownership is
// taken only after that call. If the file cannot be opened, the buffer is emptied and false is
// returned.
bool TFPLBuffer::SetFileSource(const std::string& FileName) {
  auto File = std::make_unique<std::ifstream>(FileName, std::ios::binary);
  if (!*File) {
    Reset();
    return false;
  }
  SetStreamSource(File.get());
  FOwnedStream = std::move(File);
  FFreeStream = true;
  return true;
}

// A position past the length is ignored, not clamped. The length itself is accepted and means end
// of data.
void TFPLBuffer::SetPosition(uint64_t Position) {
  if (Position <= FBufferLength) FPosition = Position;
}

void TFPLBuffer::SetBufferLength(uint64_t Length) {
  // Never past what the source really holds.
  uint64_t Max = FBufferLength;
  // In-memory sources cap the length at their real size: a 100-byte string asked for 150 gets 100.
  // For a stream Max is at least Length, so the requested length is taken as given.
  switch (FSourceType) {
    case bsAnsiString: Max = FAnsiStringSource.size(); break;
    case bsByteArray: Max = FByteArraySource.size(); break;
    case bsPointer: Max = FPointerMax; break;
    case bsStream: Max = std::max(Max, Length); break;
  }
  FBufferLength = std::min(Length, Max);
  // Pulls the cursor back inside a shrunk length, so later reads start at the new end.
  if (FPosition > FBufferLength) FPosition = FBufferLength;
}

// Copies up to Count bytes from Pos without moving the cursor and returns how many were copied, or
// 0 at or past the end. A stream is cleared and sought on every call, so an earlier EOF does not
// block the read, and gcount reports a short read.
uint64_t TFPLBuffer::ReadAt(uint64_t Pos, uint8_t* Dest, uint64_t Count) {
  if (Pos >= FBufferLength) return 0;
  Count = std::min(Count, FBufferLength - Pos);
  switch (FSourceType) {
    case bsAnsiString: std::memcpy(Dest, FAnsiStringSource.data() + Pos, Count); return Count;
    case bsByteArray: std::memcpy(Dest, FByteArraySource.data() + Pos, Count); return Count;
    case bsPointer: std::memcpy(Dest, FPointerSource + Pos, Count); return Count;
    case bsStream: {
      if (!FStreamSource) return 0;
      FStreamSource->clear();
      FStreamSource->seekg(static_cast<std::streamoff>(Pos));
      FStreamSource->read(reinterpret_cast<char*>(Dest), static_cast<std::streamsize>(Count));
      std::streamsize Got = FStreamSource->gcount();
      return Got > 0 ? static_cast<uint64_t>(Got) : 0;
    }
  }
  return 0;
}

std::vector<uint8_t> TFPLBuffer::ReadByteArray(uint64_t Count) {
  // The min keeps the subtraction from wrapping should the position ever exceed the length.
  uint64_t Left = FBufferLength - std::min(FPosition, FBufferLength);
  std::vector<uint8_t> Out(static_cast<size_t>(std::min(Count, Left)));
  // The cursor advances by what was really read, which for a stream can be less than requested.
  uint64_t Got = ReadAt(FPosition, Out.data(), Out.size());
  Out.resize(static_cast<size_t>(Got));
  FPosition += Got;
  return Out;
}

std::string TFPLBuffer::ReadAnsiString(uint64_t Length) {
  std::vector<uint8_t> B = ReadByteArray(Length);
  return std::string(B.begin(), B.end());
}

// At the end of data it returns 0 without moving, so a zero byte and the end differ only in the
// position.
uint8_t TFPLBuffer::ReadByte() {
  uint8_t B = 0;
  if (ReadAt(FPosition, &B, 1) == 1) ++FPosition;
  return B;
}

// Reads four bytes little-endian: 01 02 03 04 gives 0x04030201. With fewer than four bytes left it
// returns 0 and the cursor stays put.
uint32_t TFPLBuffer::ReadCardinal() {
  uint8_t B[4];
  if (FBufferLength - std::min(FPosition, FBufferLength) < 4 || ReadAt(FPosition, B, 4) != 4) return 0;
  FPosition += 4;
  return uint32_t(B[0]) | uint32_t(B[1]) << 8 | uint32_t(B[2]) << 16 | uint32_t(B[3]) << 24;
}

// Reinterprets the bits: FF FF FF FF gives -1.
int32_t TFPLBuffer::ReadInteger() { return static_cast<int32_t>(ReadCardinal()); }

// Looks only at the next 1024 bytes from the cursor and does not move it. Returns the offset of
// the first byte P accepts, or -1 when none does within that window or before the data ends.
// Example: cursor 10, first match at byte 13 gives 3.
template <class Pred>
int64_t TFPLBuffer::Distance(Pred P) {
  uint8_t Window[1024];
  uint64_t Got = ReadAt(FPosition, Window, sizeof Window);
  for (uint64_t I = 0; I < Got; ++I)
    if (P(Window[I])) return static_cast<int64_t>(I);
  return -1;
}

int64_t TFPLBuffer::DistanceToByte(uint8_t Value) {
  return Distance([&](uint8_t B) { return B == Value; });
}
// Values is a set of byte values, and the first byte found in it counts.
int64_t TFPLBuffer::DistanceToAnyByte(std::string_view Values) {
  return Distance([&](uint8_t B) { return Values.find(static_cast<char>(B)) != std::string_view::npos; });
}
int64_t TFPLBuffer::DistanceToOtherByte(uint8_t Value) {
  return Distance([&](uint8_t B) { return B != Value; });
}
// The first byte not found in Values counts.
int64_t TFPLBuffer::DistanceToOtherBytes(std::string_view Values) {
  return Distance([&](uint8_t B) { return Values.find(static_cast<char>(B)) == std::string_view::npos; });
}

}  // namespace tovel
