/*
 * Walks the reader's entries from 1 to ObjectCount, reading each in-use offset back from the
 * source to confirm that the object's own header lies there, and counts the defined entries to
 * judge how sparse the numbering is.
 */
#include "access/ObjectPlacement.h"

#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"
#include "objects/PDFParser.h"

namespace tovel {

bool PDFObjectHeaderAt(TPDFByteSource& Source, int64_t Pos, int32_t ObjNum) {
  if (Pos < 0) return false;
  // White space and a comment or two fit easily; a header is a few dozen bytes.
  const std::string head = Source.Read(Pos, 256);
  const TPDFObjHeader h = ReadPDFObjHeader(head);
  return h.Valid && h.ObjNum == ObjNum;
}

int32_t FirstMisplacedObject(const TSmartPDFReader& Reader, TPDFByteSource& Source, bool ZeroIsMisplaced) {
  // A shifted header moves every table offset by its position: with the header at 12, an entry at
  // 500 is looked for at 512.
  const int64_t shift = Reader.ShiftedHeader() ? Reader.HeaderPosition() : 0;
  const int32_t count = Reader.ObjectCount();
  for (int32_t n = 1; n <= count; ++n) {
    const TPDFXRefEntry& e = Reader.Entry(n);
    if (e.T != 'n') continue;
    if (e.N <= 0) {
      if (ZeroIsMisplaced) return n;
      continue;
    }
    if (!PDFObjectHeaderAt(Source, e.N + shift, n)) return n;
  }
  return 0;
}

int32_t DefinedObjectCount(const TSmartPDFReader& Reader) {
  int32_t defined = 0;
  const int32_t count = Reader.ObjectCount();
  for (int32_t n = 1; n <= count; ++n)
    if (const char t = Reader.Entry(n).T; t == 'n' || t == 'c') ++defined;
  return defined;
}

bool HasSparseNumbering(const TSmartPDFReader& Reader) {
  const int32_t count = Reader.ObjectCount();
  if (count <= kSparseGapLimit) return false;
  const int32_t defined = DefinedObjectCount(Reader);
  const int32_t unused = count - defined;
  // Example: a count of 5000 with 1000 defined leaves 4000 unused, which is more than 1024 and
  // more than 1000, so the numbering is sparse.
  return unused > kSparseGapLimit && unused > defined;
}

}  // namespace tovel
