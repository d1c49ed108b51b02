// Checks of a direct-access reader's table against the file it describes.
//
// The direct reader takes every offset of a cross-reference table as it
// stands. A table that parses but whose offsets are wrong (a file edited
// without updating it, an incremental update written at the wrong place)
// makes it read the wrong bytes for an object, or nothing, and a page
// drawn from nothing is a blank page. These checks tell such a file apart
// before it is used, so that it can take the repair scan instead; and they
// tell a file whose object numbers are spread far apart (a damaged entry
// numbered in the millions), which costs output and time for objects that
// do not exist unless it is numbered anew.
//
// Nothing here throws; every check only reads.
#pragma once

#include <cstdint>

namespace tovel {

class TPDFByteSource;
class TSmartPDFReader;

// Whether the header "ObjNum G obj" of object ObjNum starts at Pos (after
// white space and comments), any generation.
bool PDFObjectHeaderAt(TPDFByteSource& Source, int64_t Pos, int32_t ObjNum);

// The lowest number whose in-use entry does not lead to its own header; 0
// when every one does. Entries with offset 0 count only with ZeroIsMisplaced
// (some producers list objects they never wrote that way; they read as
// missing, which is what they are).
int32_t FirstMisplacedObject(const TSmartPDFReader& Reader, TPDFByteSource& Source, bool ZeroIsMisplaced);

// Numbers the file defines: in-use entries and entries inside object streams.
int32_t DefinedObjectCount(const TSmartPDFReader& Reader);

// True when the numbers run far past the objects defined: more than
// kSparseGapLimit unused numbers, and more unused numbers than defined ones.
inline constexpr int32_t kSparseGapLimit = 1024;
bool HasSparseNumbering(const TSmartPDFReader& Reader);

}  // namespace tovel
