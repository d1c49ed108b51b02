#pragma once
// Stream filters: decoders for the standard PDF filters and the Flate
// encoder the engine writes with. Decoders never throw; damaged input gives
// the bytes decoded before the damage and sets *Damaged to true when a flag
// is passed (it is never cleared, so one flag can collect a whole chain).

#include <cstdint>
#include <string>
#include <string_view>

namespace tovel {

// Cap on the decoded size of a single stream (per filter step). Output past
// it counts as damage: the first MaxDecodedStreamSize bytes are returned.
inline constexpr uint64_t kPDFDefaultMaxDecodedSize = uint64_t(1) << 30;  // 1 GiB
uint64_t MaxDecodedStreamSize();
void SetMaxDecodedStreamSize(uint64_t Bytes);

struct TPDFFlateParms {
  int64_t Colors = 1;
  int64_t BitsPerComponent = 8;
  int64_t Columns = 1;
  int64_t Predictor = 1;
};

struct TPDFLZWParms : TPDFFlateParms {
  int64_t EarlyChange = 1;
};

// zlib stream (with header) -> bytes. Empty input or a zlib failure before
// any output gives an empty result.
std::string FlateDecode(std::string_view Input, bool* Damaged = nullptr);
// bytes -> zlib stream at zlib's default level. Empty input gives empty output.
std::string FlateEncode(std::string_view Input);

// Undoes a TIFF (2) or PNG (>= 10) predictor; other values leave the rows as
// stored. Parameters that make a row empty return the data unchanged.
std::string ApplyPredictor(std::string_view Input, const TPDFFlateParms& Parms);

// LZW decoding with or without the early code-width change.
std::string LZWDecode(std::string_view Input, bool EarlyChange, bool* Damaged = nullptr);

// LZW decode plus the TIFF predictor (also for the TIFF and GIF readers).
class TPDFLZWDecompressor {
public:
  std::string Decompress(std::string_view Input, const TPDFLZWParms& Parms, bool* Damaged = nullptr);
};

std::string ASCII85Decode(std::string_view Input, bool* Damaged = nullptr);
std::string ASCIIHexDecode(std::string_view Input, bool* Damaged = nullptr);
std::string RunLengthDecode(std::string_view Input, bool* Damaged = nullptr);

}  // namespace tovel
