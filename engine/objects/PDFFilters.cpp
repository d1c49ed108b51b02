// Stream filter codecs. Output buffers grow geometrically and every decoder
// stops at the decoded-size cap, so hostile data cannot make them quadratic
// or exhaust memory.
#include "objects/PDFFilters.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "objects/ByteSpan.h"
#include "objects/PDFParser.h"

namespace tovel {

namespace {

// A decoded-size cap shared by all decoders and threads. Relaxed order suffices because each
// decode reads it once at its start, so a change affects only decodes that begin afterwards.
std::atomic<uint64_t> GMaxDecoded{kPDFDefaultMaxDecodedSize};

// Every decoder reports damage through an optional flag pointer, which is only ever set, never
// cleared.
void Flag(bool* Damaged) {
  if (Damaged) *Damaged = true;
}

// Converts the cap to size_t, clamped to SIZE_MAX / 2 so it fits on any platform.
size_t CapSize() {
  uint64_t C = GMaxDecoded.load(std::memory_order_relaxed);
  return C > SIZE_MAX / 2 ? SIZE_MAX / 2 : static_cast<size_t>(C);
}

// Output buffer with geometric growth and the size cap.
class TOut {
public:
  // Reserves the hint but never more than the cap, so a huge input cannot preallocate past it.
  explicit TOut(size_t Hint) : FCap(CapSize()) { FData.reserve(std::min(Hint, FCap)); }
  // False once the cap is reached (the write is truncated to the cap).
  bool Put(const char* P, size_t N) {
    // Room cannot underflow because FData never grows past FCap. Example: cap 10, size 8 and N 5
    // write 2 bytes and return false.
    size_t Room = FCap - FData.size();
    if (N > Room) {
      FData.append(P, Room);
      return false;
    }
    FData.append(P, N);
    return true;
  }
  bool PutByte(char C) {
    if (FData.size() >= FCap) return false;
    FData.push_back(C);
    return true;
  }
  // Appends as many copies as fit and returns false if any were cut.
  bool PutRepeat(char C, size_t N) {
    size_t Room = FCap - FData.size();
    bool Ok = N <= Room;
    FData.append(std::min(N, Room), C);
    return Ok;
  }
  std::string Take() { return std::move(FData); }
  size_t Size() const { return FData.size(); }

private:
  std::string FData;
  size_t FCap;
};

}  // namespace

uint64_t MaxDecodedStreamSize() { return GMaxDecoded.load(std::memory_order_relaxed); }
void SetMaxDecodedStreamSize(uint64_t Bytes) { GMaxDecoded.store(Bytes, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Flate

std::string FlateDecode(std::string_view Input, bool* Damaged) {
  // Empty input gives an empty result without setting the damage flag.
  if (Input.empty()) return {};
  z_stream Z{};
  if (inflateInit(&Z) != Z_OK) {
    Flag(Damaged);
    return {};
  }
  const size_t Cap = CapSize();
  std::string Out;
  size_t Produced = 0;
  size_t InLeft = Input.size();
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Input.data()));
  bool Failed = false;
  for (;;) {
    // zlib's counters are 32-bit uInt, so input is handed over in chunks of at most UINT_MAX
    // bytes. InLeft counts what has not been handed over yet.
    if (Z.avail_in == 0 && InLeft > 0) {
      Z.avail_in = static_cast<uInt>(std::min<size_t>(InLeft, UINT_MAX));
      InLeft -= Z.avail_in;
    }
    // The buffer grows only when it is full. Each step adds the largest of the current size
    // (doubling), twice the input size and 16 KiB, capped at Cap. Example: 1000 input bytes grow
    // the buffer 0, 16384, 32768, 65536.
    if (Produced == Out.size()) {
      // A full buffer at the cap means more output would pass it, so decoding stops and keeps what
      // was produced.
      if (Out.size() >= Cap) {
        Flag(Damaged);  // past the cap: what was decoded so far
        break;
      }
      size_t Grow = std::max<size_t>({Out.size(), Input.size() * 2, 16384});
      Out.resize(std::min(Cap, Out.size() + Grow));
    }
    Z.next_out = reinterpret_cast<Bytef*>(Out.data() + Produced);
    Z.avail_out = static_cast<uInt>(std::min<size_t>(Out.size() - Produced, UINT_MAX));
    uInt Before = Z.avail_out;
    int R = inflate(&Z, Z_NO_FLUSH);
    // Produced counts the bytes zlib really wrote, since the buffer is sized ahead of them.
    Produced += Before - Z.avail_out;
    if (R == Z_STREAM_END) break;
    if (R == Z_NEED_DICT || R == Z_DATA_ERROR) {
      Flag(Damaged);  // damaged: keep the bytes decoded before the damage
      break;
    }
    // Z_BUF_ERROR means no progress was possible. With the output full, the loop grows it and
    // tries again; otherwise the input ran out.
    if (R == Z_BUF_ERROR) {
      if (Z.avail_out == 0) continue;
      Flag(Damaged);  // input exhausted before the end: truncated stream
      break;
    }
    // Other codes, such as memory or stream errors, discard all output.
    if (R != Z_OK) {
      Failed = true;
      break;
    }
    // Z_OK with all input consumed and output room left means the end marker never came: the
    // stream is truncated.
    if (Z.avail_in == 0 && InLeft == 0 && Z.avail_out > 0) {
      Flag(Damaged);  // all input used and no end marker
      break;
    }
  }
  // The zlib state is freed on every path before returning.
  inflateEnd(&Z);
  if (Failed) {
    Flag(Damaged);
    return {};
  }
  Out.resize(Produced);
  return Out;
}

std::string FlateEncode(std::string_view Input) {
  if (Input.empty()) return {};
  z_stream Z{};
  if (deflateInit(&Z, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
  std::string Out;
  // Starts from zlib's worst-case bound for the input. The doubling at the top of the loop still
  // grows the buffer should it fill.
  Out.resize(deflateBound(&Z, static_cast<uLong>(std::min<size_t>(Input.size(), ULONG_MAX))) + 64);
  size_t InLeft = Input.size();
  size_t Produced = 0;
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Input.data()));
  int R = Z_OK;
  do {
    if (Z.avail_in == 0 && InLeft > 0) {
      Z.avail_in = static_cast<uInt>(std::min<size_t>(InLeft, UINT_MAX));
      InLeft -= Z.avail_in;
    }
    if (Produced == Out.size()) Out.resize(Out.size() * 2);
    Z.next_out = reinterpret_cast<Bytef*>(Out.data() + Produced);
    Z.avail_out = static_cast<uInt>(std::min<size_t>(Out.size() - Produced, UINT_MAX));
    uInt Before = Z.avail_out;
    // Z_FINISH is requested only once all input has been handed over. deflate keeps returning Z_OK
    // or Z_BUF_ERROR while it has more to write, and Z_STREAM_END when done.
    R = deflate(&Z, InLeft > 0 ? Z_NO_FLUSH : Z_FINISH);
    Produced += Before - Z.avail_out;
  } while (R == Z_OK || R == Z_BUF_ERROR);
  deflateEnd(&Z);
  // Any other ending gives an empty result rather than partial data.
  if (R != Z_STREAM_END) return {};
  Out.resize(Produced);
  return Out;
}

// ---------------------------------------------------------------------------
// Predictors

namespace {

// Limits Colors, BitsPerComponent and Columns to 0..2^20 each, so their product stays below 2^60
// in the 64-bit row arithmetic. Negative values become 0.
int64_t ClampParm(int64_t V) { return std::clamp<int64_t>(V, 0, int64_t(1) << 20); }

// PNG's Paeth choice: the neighbour closest to A + B - C, with ties going to A, then B. Example: A
// 10, B 20, C 15 gives P 15 and distances 5, 5, 0, so C.
uint8_t Paeth(int A, int B, int C) {
  int P = A + B - C;
  int PA = std::abs(P - A), PB = std::abs(P - B), PC = std::abs(P - C);
  if (PA <= PB && PA <= PC) return static_cast<uint8_t>(A);
  if (PB <= PC) return static_cast<uint8_t>(B);
  return static_cast<uint8_t>(C);
}

// Undoes TIFF predictor 2 on one row of R bytes in place: each sample gets the same-colour sample
// one pixel to its left added. At 8 bits this is a byte add modulo 256.
void TiffRow(uint8_t* Row, size_t R, int64_t Bpc, int64_t Colors, int64_t Columns) {
  if (Bpc == 8) {
    for (size_t I = static_cast<size_t>(Colors); I < R; ++I)
      Row[I] = static_cast<uint8_t>(Row[I] + Row[I - static_cast<size_t>(Colors)]);
    return;
  }
  // 16-bit samples are big-endian and add modulo 65536.
  if (Bpc == 16) {
    size_t Stride = static_cast<size_t>(Colors) * 2;
    for (size_t I = Stride; I + 1 < R; I += 2) {
      unsigned V = (unsigned(Row[I]) << 8 | Row[I + 1]) + (unsigned(Row[I - Stride]) << 8 | Row[I - Stride + 1]);
      Row[I] = static_cast<uint8_t>(V >> 8);
      Row[I + 1] = static_cast<uint8_t>(V);
    }
    return;
  }
  if (Bpc != 1 && Bpc != 2 && Bpc != 4) return;  // other sizes stay as stored
  const unsigned Mask = (1u << Bpc) - 1;
  // For 1, 2 and 4 bits, samples are unpacked high bits first, added to the previous same-colour
  // sample modulo 2^Bpc and packed back. Example: Bpc 4, one colour, byte 0x12 holds 1 and 2,
  // which become 1 and 3, so 0x13.
  const uint64_t Samples = static_cast<uint64_t>(Colors) * static_cast<uint64_t>(Columns);
  std::vector<unsigned> Prev(static_cast<size_t>(Colors), 0);
  for (uint64_t S = 0; S < Samples; ++S) {
    uint64_t Bit = S * static_cast<uint64_t>(Bpc);
    size_t Byte = static_cast<size_t>(Bit / 8);
    if (Byte >= R) break;
    // Shift is the sample's distance from the low end of its byte: for 4-bit samples, Bit 0 gives
    // 4 and Bit 4 gives 0.
    unsigned Shift = static_cast<unsigned>(8 - static_cast<uint64_t>(Bpc) - Bit % 8);
    unsigned V = (Row[Byte] >> Shift) & Mask;
    size_t C = static_cast<size_t>(S % static_cast<uint64_t>(Colors));
    V = (V + Prev[C]) & Mask;
    Prev[C] = V;
    Row[Byte] = static_cast<uint8_t>((Row[Byte] & ~(Mask << Shift)) | (V << Shift));
  }
}

}  // namespace

std::string ApplyPredictor(std::string_view Input, const TPDFFlateParms& Parms) {
  const int64_t P = Parms.Predictor;
  // Predictor 1 or less, or empty input, returns the data unchanged.
  if (P < 2 || Input.empty()) return std::string(Input);
  const int64_t Colors = ClampParm(Parms.Colors), Bpc = ClampParm(Parms.BitsPerComponent),
                Columns = ClampParm(Parms.Columns);
  // Row sizes in 64 bits (each factor is at most 2^20), capped at the data.
  const uint64_t RowBits = static_cast<uint64_t>(Bpc) * static_cast<uint64_t>(Colors) * static_cast<uint64_t>(Columns);
  uint64_t R64 = (RowBits + 7) / 8;
  if (R64 == 0) return std::string(Input);  // an empty row: data back unchanged
  // R is capped at the input size, so a huge Columns cannot allocate more than the data could
  // fill. Example: 3 colours, 8 bits and 100 columns give RowBits 2400 and R 300.
  const size_t R = static_cast<size_t>(std::min<uint64_t>(R64, Input.size()));
  // Each PNG row carries one leading filter-type byte, so a stored row is R + 1 bytes. Continuing
  // the example, 602 input bytes give Stored 301, Rows 2 and 600 output bytes.
  const bool Png = P >= 10;
  const size_t Stored = Png ? R + 1 : R;
  const size_t Rows = (Input.size() + Stored - 1) / Stored;
  std::string Out(Rows * R, '\0');  // missing bytes of a short last row read as 0
  auto* O = reinterpret_cast<uint8_t*>(Out.data());
  const auto* In = reinterpret_cast<const uint8_t*>(Input.data());
  // TIFF-style data has no tag bytes and is copied as it is. Only predictor 2 changes it; values 3
  // to 9 leave the rows as stored. Colors 0 is raised to 1, so TiffRow never takes a remainder by
  // zero.
  if (!Png) {
    std::memcpy(O, In, Input.size());
    if (P == 2)
      for (size_t Row = 0; Row < Rows; ++Row) TiffRow(O + Row * R, R, Bpc, std::max<int64_t>(Colors, 1), Columns);
    return Out;
  }
  const uint64_t BppBits = static_cast<uint64_t>(Bpc) * static_cast<uint64_t>(Colors);
  // Bpp is the byte distance to the matching byte of the previous pixel. It is at least 1, even
  // for sub-byte pixels, and at most R.
  const size_t Bpp = static_cast<size_t>(std::clamp<uint64_t>((BppBits + 7) / 8, 1, R));
  std::vector<uint8_t> Zero(R, 0);
  // Each row picks its own filter by its tag byte. Rows decode in place from left to right, so
  // Cur[I - Bpp] and the row above (Up) are already decoded. The first row uses zeros as its row
  // above.
  for (size_t Row = 0; Row < Rows; ++Row) {
    const size_t Off = Row * Stored;
    const uint8_t Type = In[Off];
    // Off stays below the input size because Rows is rounded up, so only the last row can be
    // short.
    const size_t Have = std::min(R, Input.size() - Off - 1);
    uint8_t* Cur = O + Row * R;
    std::memcpy(Cur, In + Off + 1, Have);
    const uint8_t* Up = Row ? Cur - R : Zero.data();
    switch (Type) {
      case 1:
        for (size_t I = Bpp; I < R; ++I) Cur[I] = static_cast<uint8_t>(Cur[I] + Cur[I - Bpp]);
        break;
      case 2:
        for (size_t I = 0; I < R; ++I) Cur[I] = static_cast<uint8_t>(Cur[I] + Up[I]);
        break;
      case 3:
        for (size_t I = 0; I < R; ++I) {
          unsigned Left = I >= Bpp ? Cur[I - Bpp] : 0;
          Cur[I] = static_cast<uint8_t>(Cur[I] + ((Left + Up[I]) >> 1));
        }
        break;
      case 4:
        for (size_t I = 0; I < R; ++I) {
          int A = I >= Bpp ? Cur[I - Bpp] : 0;
          int C = I >= Bpp ? Up[I - Bpp] : 0;
          Cur[I] = static_cast<uint8_t>(Cur[I] + Paeth(A, Up[I], C));
        }
        break;
      default: break;  // None, or unknown: the row as stored
    }
  }
  return Out;
}

// ---------------------------------------------------------------------------
// LZW

std::string LZWDecode(std::string_view Input, bool EarlyChange, bool* Damaged) {
  // Three zero bytes of padding let every code be read from a 24-bit window
  // without a bounds test per bit.
  std::vector<uint8_t> Buf(Input.size() + 3, 0);
  std::memcpy(Buf.data(), Input.data(), Input.size());
  const uint64_t Bits = static_cast<uint64_t>(Input.size()) * 8;

  // The tables are thread_local, so concurrent decodes do not share them. Only the 256 single-byte
  // entries are reset per call. Entries from 258 on are rewritten before they are read, since only
  // codes below Next are looked up.
  static thread_local uint16_t Prefix[4096];
  static thread_local uint8_t Suffix[4096];
  static thread_local uint8_t First[4096];
  static thread_local uint16_t Length[4096];
  for (unsigned I = 0; I < 256; ++I) {
    Prefix[I] = 0;
    Suffix[I] = static_cast<uint8_t>(I);
    First[I] = static_cast<uint8_t>(I);
    Length[I] = 1;
  }
  // With early change the width grows one code sooner: 10 bits start when Next reaches 511 instead
  // of 512.
  const unsigned Early = EarlyChange ? 1 : 0;
  TOut Out(Input.size() * 3);
  unsigned Width = 9;
  unsigned Next = 258;
  int Prev = -1;
  uint64_t BitPos = 0;
  char Tmp[4096];
  for (;;) {
    // Stops at the last whole code; leftover padding bits are ignored.
    if (BitPos + Width > Bits) break;  // no whole code left
    const size_t B = static_cast<size_t>(BitPos >> 3);
    // Codes are packed high bits first. A code of at most 12 bits starting at any of a byte's 8
    // bit offsets fits in this 24-bit window. Example: BitPos 0 and Width 9 shift right by 15.
    const uint32_t Window = uint32_t(Buf[B]) << 16 | uint32_t(Buf[B + 1]) << 8 | Buf[B + 2];
    const unsigned Code = (Window >> (24 - (BitPos & 7) - Width)) & ((1u << Width) - 1);
    BitPos += Width;
    // 256 is the clear code: the table and the width return to their start, and the next code
    // begins a new string.
    if (Code == 256) {
      Width = 9;
      Next = 258;
      Prev = -1;
      continue;
    }
    // 257 ends the data without the damage flag.
    if (Code == 257) break;
    unsigned Entry;
    // The first code after the start or after a clear must be a single byte, and it adds no entry.
    if (Prev < 0) {
      if (Code > 255) {
        Flag(Damaged);
        break;
      }
      Entry = Code;
    } else if (Code < Next) {
      // A known code adds the previous string plus this entry's first byte. Once the table holds
      // 4096 entries, codes are still decoded but add nothing.
      Entry = Code;
      if (Next < 4096) {
        Prefix[Next] = static_cast<uint16_t>(Prev);
        Suffix[Next] = First[Code];
        First[Next] = First[Prev];
        Length[Next] = static_cast<uint16_t>(Length[Prev] + 1);
        ++Next;
      }
    } else if (Code == Next && Next < 4096) {
      // A code equal to Next is the entry being defined right now: the previous string plus its
      // own first byte.
      Prefix[Next] = static_cast<uint16_t>(Prev);
      Suffix[Next] = First[Prev];
      First[Next] = First[Prev];
      Length[Next] = static_cast<uint16_t>(Length[Prev] + 1);
      Entry = Next++;
    } else {
      Flag(Damaged);  // a code above the next free code ends the data
      break;
    }
    // The width grows only for a code that followed another, never right after a clear, and stops
    // at 12 bits.
    if (Prev >= 0 && Next + Early >= (1u << Width) && Width < 12) ++Width;
    // Write the entry back to front through its prefix chain.
    const unsigned Len = Length[Entry];
    // Len stays below 4096 because each entry is one byte longer than an older one, so Tmp always
    // holds it.
    unsigned C = Entry;
    for (unsigned I = Len; I-- > 0;) {
      Tmp[I] = static_cast<char>(Suffix[C]);
      C = Prefix[C];
    }
    // Output past the cap stops decoding and keeps the truncated data, with the damage flag set.
    if (!Out.Put(Tmp, Len)) {
      Flag(Damaged);
      break;
    }
    Prev = static_cast<int>(Code);
  }
  return Out.Take();
}

// Only EarlyChange 1 selects early change; any other value, 0 included, decodes without it. The
// predictor then runs on the decoded bytes.
std::string TPDFLZWDecompressor::Decompress(std::string_view Input, const TPDFLZWParms& Parms, bool* Damaged) {
  std::string Out = LZWDecode(Input, Parms.EarlyChange == 1, Damaged);
  if (Parms.Predictor >= 2) return ApplyPredictor(Out, Parms);
  return Out;
}

// ---------------------------------------------------------------------------
// ASCII85, ASCIIHex, RunLength

std::string ASCII85Decode(std::string_view Input, bool* Damaged) {
  // Every five digits give four bytes.
  TOut Out(Input.size() / 5 * 4 + 4);
  uint64_t Acc = 0;
  int Count = 0;
  bool Ended = false;
  bool Full = false;
  // Emit writes the first N bytes of a group, high byte first. Five digits can reach 85^5 - 1,
  // which is above 2^32 - 1, so such values become zero.
  auto Emit = [&](uint64_t V, int N) {
    char B[4];
    if (V > 0xFFFFFFFFull) V = 0;  // an impossible group gives zero bytes
    B[0] = static_cast<char>(V >> 24);
    B[1] = static_cast<char>(V >> 16);
    B[2] = static_cast<char>(V >> 8);
    B[3] = static_cast<char>(V);
    if (!Out.Put(B, static_cast<size_t>(N))) Full = true;
  };
  auto Feed = [&](unsigned D) {
    Acc = Acc * 85 + D;
    if (++Count == 5) {
      Emit(Acc, 4);
      Acc = 0;
      Count = 0;
    }
  };
  const size_t N = Input.size();
  for (size_t I = 0; I < N && !Full; ++I) {
    const unsigned char C = static_cast<unsigned char>(Input[I]);
    // Digits '!' to 'u' stand for 0 to 84. Bytes no branch handles, such as whitespace, are
    // skipped.
    if (C >= '!' && C <= 'u') {
      Feed(C - 33u);
    } else if (C == 'z') {
      // 'z' counts as five zero digits, that is four zero bytes, even in the middle of a group.
      for (int K = 0; K < 5; ++K) Feed(0);
    } else if (C == '~') {
      // Only '~' followed by '>' ends the data; a lone '~' is fed as digit 93.
      if (I + 1 < N && Input[I + 1] == '>') {
        Ended = true;
        break;
      }
      Feed('~' - 33u);
    }
  }
  // A single leftover digit gives no bytes. Example: two digits padded with three 'u' digits give
  // one byte.
  if (!Full && Count >= 2) {
    // A final group of n digits is padded with "u" and gives n - 1 bytes.
    const int Have = Count;
    for (int K = Count; K < 5; ++K) Acc = Acc * 85 + 84;
    Emit(Acc, Have - 1);
  }
  // Data without "~>" is decoded all the same, but reported as damaged.
  if (!Ended || Full) Flag(Damaged);
  return Out.Take();
}

std::string ASCIIHexDecode(std::string_view Input, bool* Damaged) {
  (void)Damaged;
  TOut Out(Input.size() / 2 + 1);
  auto IsAlnum = [](unsigned char C) {
    return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
  };
  int Hi = -2;  // -2: no pending digit; -1: pending invalid digit
  for (unsigned char C : ByteSpan(Input)) {
    // Only letters and digits are read; whitespace and every other byte, '>' included, are
    // skipped.
    if (!IsAlnum(C)) continue;
    int V = PDFHexDigitValue(C);
    if (Hi == -2) {
      Hi = V;
      continue;
    }
    // A pair that holds a letter that is no hex digit gives byte 0; 4A gives 0x4A.
    char Byte = (Hi < 0 || V < 0) ? 0 : static_cast<char>(Hi << 4 | V);
    if (!Out.PutByte(Byte)) {
      Flag(Damaged);
      return Out.Take();
    }
    Hi = -2;
  }
  if (Hi != -2) Out.PutByte(Hi < 0 ? 0 : static_cast<char>(Hi << 4));  // odd count: a final "0"
  return Out.Take();
}

std::string RunLengthDecode(std::string_view Input, bool* Damaged) {
  TOut Out(Input.size() * 2);
  const size_t N = Input.size();
  size_t I = 0;
  while (I < N) {
    // For a length byte L, values below 128 copy the next L + 1 bytes, 128 ends the data, and
    // values above 128 repeat the next byte 257 - L times. Example: 254 gives 3 copies.
    const unsigned L = static_cast<unsigned char>(Input[I++]);
    bool Ok = true;
    if (L < 128) {
      // A literal run cut short by the end of input copies only what is there.
      size_t Take = std::min<size_t>(L + 1, N - I);
      Ok = Out.Put(Input.data() + I, Take);
      I += Take;
    } else if (L == 128) {
      break;
    } else {
      // A repeat whose byte is missing at the end stops decoding without the damage flag.
      if (I >= N) break;
      Ok = Out.PutRepeat(Input[I++], 257 - L);
    }
    if (!Ok) {
      Flag(Damaged);
      break;
    }
  }
  return Out.Take();
}

}  // namespace tovel
