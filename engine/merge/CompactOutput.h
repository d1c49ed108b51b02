// What a compact merge does to the streams it copies (see TMergeListRules::Compact).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tovel {

class TPDFDictionary;
class TPDFWriteSink;

// The header version of a compact output: object streams and cross-reference streams need 1.5.
inline constexpr const char* kCompactVersion = "1.5";

// Whether a stream with this dictionary may get Flate: no "Filter" (nor "DecodeParms", which
// would then describe a filter the data never had), no data held outside the file ("F"), and not
// an XMP packet (PDF/A wants those readable as text).
bool MayDeflate(const TPDFDictionary& Dict);

// A stream stored without a filter gets Flate: when MayDeflate(Dict) and deflating Data makes it
// smaller, Deflated holds the result, Dict's "Filter" is /FlateDecode and the result is true. A
// filtered stream is never touched: its data is not decoded and encoded again.
bool DeflateUnfiltered(TPDFDictionary& Dict, std::string_view Data, std::string& Deflated);

// Large streams are deflated as they are copied, so whether Flate pays is judged on their first
// kDeflateSample bytes: deflated, the sample must shrink to at most 7/8 of itself (already
// compressed or noisy pictures are copied as they are, at no cost beyond the sample).
inline constexpr std::size_t kDeflateSample = 64u << 10;
bool WorthDeflating(std::string_view Sample);

// Up to Count bytes of the data from Pos (a view of a mapping, or of Buffer after reading into
// it); empty when nothing can be read there.
using TPieceReader = std::function<std::string_view(std::int64_t Pos, std::size_t Count, std::string& Buffer)>;

// Deflates Length bytes read in pieces into Sink, holding one piece and one output buffer at a
// time. Returns the bytes written, or -1 when the data could not be read whole.
std::int64_t DeflateInPieces(std::int64_t Length, const TPieceReader& Read, TPDFWriteSink& Sink);

}  // namespace tovel
