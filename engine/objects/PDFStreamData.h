#pragma once
// Where a stream's data starts and ends. Every reader of stream data asks
// here, whether it holds the whole object text, a window read in steps, or
// only the few bytes around data it copies in pieces, so that the rule that
// delimits stream data is written once:
//  - the "stream" keyword starts within kPDFStreamKeywordWindow bytes after
//    the dictionary; after it come any NUL, tab, form feed or space, then an
//    end of line (CR LF, LF or CR alone); the data starts after that line end;
//  - "Length" (direct, or indirect through a lookup) is the data's size and
//    must be a number;
//  - the data is confirmed when "endstream" follows it at once (after at most
//    one NUL, tab, form feed or space and an end of line); otherwise a short
//    Length is stretched up to the next "endstream" and a long one is cut
//    back to it.
// Nothing here throws, except what a caller's lookup throws.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "objects/PDFObjects.h"

// The "stream" keyword must start within this many bytes after the
// dictionary (real files put only a line break there).
inline constexpr size_t kPDFStreamKeywordWindow = 1024;

// Offset of the first data byte in Text (the text that follows "obj", whose
// first DictLength bytes are the dictionary); nullopt when no "stream"
// keyword with its end of line starts within KeywordWindow bytes after the
// dictionary.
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
  size_t Length = 0;  // bytes taken (a short "Length" stretched to "endstream")
};
// The whole rule over a text that holds the stream up to its "endstream".
// DictLength is the byte count of the parsed dictionary (DecodeWithLength).
// A "Length" that is not a number gives no stream.
std::optional<TPDFStreamSpan> LocatePDFStreamData(std::string_view Text, size_t DictLength,
                                                  const TPDFDictionary& Dict,
                                                  const TPDFRefLookup& Lookup = nullptr);
