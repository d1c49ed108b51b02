// What a compact merge does to the streams it copies (see TMergeListRules::Compact).
#pragma once

#include <string>
#include <string_view>

namespace tovel {

class TPDFDictionary;

// The header version of a compact output: object streams and cross-reference streams need 1.5.
inline constexpr const char* kCompactVersion = "1.5";

// A stream stored without a filter gets Flate: when Dict has no "Filter" (nor "DecodeParms", which
// would then describe a filter the data never had), is not an XMP packet, and deflating Data makes it smaller, Deflated
// holds the result, Dict's "Filter" is /FlateDecode and the result is true. A filtered stream is
// never touched: its data is not decoded and encoded again.
bool DeflateUnfiltered(TPDFDictionary& Dict, std::string_view Data, std::string& Deflated);

}  // namespace tovel
