#pragma once
// Where a stream's data starts and ends. Every reader of stream data asks
// here, whether it holds the whole object text, a window read in steps, or
// only the few bytes around data it copies in pieces, so that the rule that
// delimits stream data is written once:
//  - the "stream" keyword is the next token after the dictionary (white
//    space and comments may come between) and starts within
//    kPDFStreamKeywordWindow bytes after it; after it come any NUL, tab,
//    form feed or space, then an end of line (CR LF, LF or CR alone); the
//    data starts after that line end, or right after the padding when there
//    is none;
//  - "Length" (direct, or indirect through a lookup) is the data's size when
//    "endstream" follows it at once (after at most one NUL, tab, form feed
//    or space and an end of line): the data is confirmed;
//  - otherwise (no Length, one that is not a number, too short or too long)
//    the first "endstream" after the data's start ends the data, without the
//    end of line before it; with no "endstream" at all, a Length that fits
//    the text is taken as it stands.
// Nothing here throws, except what a caller's lookup throws.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "objects/PDFObjects.h"

namespace tovel {

// The "stream" keyword must start within this many bytes after the
// dictionary (real files put only a line break there).
inline constexpr size_t kPDFStreamKeywordWindow = 1024;

// Offset of the first data byte in Text (the text that follows "obj", whose
// first DictLength bytes are the dictionary); nullopt when the next token
// after the dictionary is not a "stream" keyword starting within
// KeywordWindow bytes after it.
std::optional<size_t> FindPDFStreamDataStart(std::string_view Text, size_t DictLength,
                                             size_t KeywordWindow = kPDFStreamKeywordWindow);

// The stream's stored "Length". An indirect one is resolved through Lookup,
// else through the owning table's lookup event; nullopt when it is not a
// number.
std::optional<int64_t> ReadPDFStreamLength(const TPDFDictionary& Dict, const TPDFRefLookup& Lookup = nullptr);

// True when After, the bytes that follow "Length" bytes of data, close the
// stream at once: the stored Length is right and the data can be taken as
// it stands (or copied in pieces) without reading up to "endstream".
bool PDFStreamEndsHere(std::string_view After);

// Where the raw data of a stream lies inside the text that follows "obj".
struct TPDFStreamSpan {
  size_t Start = 0;   // 0-based offset of the first data byte
  size_t Length = 0;  // bytes taken (up to "endstream" when Length is not confirmed)
};
// The whole rule over a text that holds the stream up to its "endstream".
// DictLength is the byte count of the parsed dictionary (DecodeWithLength).
// Nothing when no "stream" keyword opens data, or no "endstream" ends it and
// the stored Length does not fit the text.
std::optional<TPDFStreamSpan> LocatePDFStreamData(std::string_view Text, size_t DictLength, const TPDFDictionary& Dict,
                                                  const TPDFRefLookup& Lookup = nullptr);

// Makes the stored "Length" of Dict say Size, the byte count of the data
// taken, unless it already does (directly or through Lookup): a copy of a
// stream whose data was delimited by "endstream" must not carry the wrong
// or missing Length of its input.
void MatchPDFStreamLength(TPDFDictionary& Dict, size_t Size, const TPDFRefLookup& Lookup = nullptr);

}  // namespace tovel
