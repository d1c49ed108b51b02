#include "access/XRefTable.h"

#include <algorithm>

#include "access/ByteSource.h"
#include "access/XRefReader.h"
#include "objects/PDFParser.h"

namespace tovel {

// ---------------------------------------------------------------------------
// TPDFXRefTable

void TPDFXRefTable::Grow(int32_t Count) {
  if (Count <= FLength) return;
  FLength = Count;
  size_t pages = (static_cast<size_t>(Count) + kPageSize - 1) >> kPageBits;
  if (FPages.size() < pages) FPages.resize(pages);
}

const TPDFXRefEntry& TPDFXRefTable::operator[](int32_t Index) const {
  static const TPDFXRefEntry kUnset{};
  if (Index < 0 || Index >= FLength) return kUnset;
  const auto& page = FPages[static_cast<size_t>(Index) >> kPageBits];
  return page ? page[Index & (kPageSize - 1)] : kUnset;
}

TPDFXRefEntry& TPDFXRefTable::At(int32_t Index) {
  auto& page = FPages[static_cast<size_t>(Index) >> kPageBits];
  if (!page) page = std::make_unique<TPDFXRefEntry[]>(kPageSize);
  return page[Index & (kPageSize - 1)];
}

void TPDFXRefTable::Clear() {
  FPages.clear();
  FLength = 0;
}

void TPDFXRefTable::ForEach(const std::function<void(int32_t, const TPDFXRefEntry&)>& Visit) const {
  for (size_t p = 0; p < FPages.size(); ++p) {
    if (!FPages[p]) continue;
    const int32_t base = static_cast<int32_t>(p << kPageBits);
    const int32_t count = std::min(kPageSize, FLength - base);
    for (int32_t i = 0; i < count; ++i) {
      const TPDFXRefEntry& e = FPages[p][static_cast<size_t>(i)];
      if (e.T != 0) Visit(base + i, e);
    }
  }
}

// ---------------------------------------------------------------------------
// Header

namespace {

std::string VersionRun(std::string_view Text) {
  size_t n = 0;
  while (n < Text.size() && ((Text[n] >= '0' && Text[n] <= '9') || Text[n] == '.')) ++n;
  return std::string(Text.substr(0, n));
}

}  // namespace

TPDFHeader ReadPDFHeader(std::string_view Head) {
  TPDFHeader h;
  Head = Head.substr(0, static_cast<size_t>(kPDFHeaderWindow));
  // "%PDF-1.7", and what careless writers make of it: "%PDF-" without a version, "%PDF1.4"
  // without the dash. Readers take both; the version is then the one PDF 1.4 writers stated.
  size_t a = std::string_view::npos;
  size_t versionAt = 0;
  for (size_t p = Head.find("%PDF"); p != std::string_view::npos; p = Head.find("%PDF", p + 4)) {
    if (p + 4 < Head.size() && Head[p + 4] == '-') {
      a = p;
      versionAt = p + 5;
      break;
    }
    if (p + 4 < Head.size() && IsPDFDigit(Head[p + 4])) {
      a = p;
      versionAt = p + 4;
      break;
    }
  }
  const size_t b = Head.find("%!PS-Adobe-");
  if (a == std::string_view::npos && b == std::string_view::npos) return h;
  if (a != std::string_view::npos) {
    h.Position = static_cast<int64_t>(a);
    h.Version = VersionRun(Head.substr(versionAt, 10));
  }
  if (b != std::string_view::npos) {
    const size_t p = Head.substr(b + 11, 20).find("PDF-");
    if (p != std::string_view::npos)
      h.Version = VersionRun(Head.substr(b + 11 + p + 4, 10));
    else if (a == std::string_view::npos)
      return h;  // PostScript that names no PDF version
  }
  if (h.Version.empty() || h.Version.find_first_of("0123456789") == std::string::npos) h.Version = kPDFAssumedVersion;
  h.Found = true;
  return h;
}

// ---------------------------------------------------------------------------
// TPDFXRefLoader

TPDFXRefLoader::TPDFXRefLoader(TPDFByteSource& Source, bool KeepOffsets) : FSource(Source), FKeepOffsets(KeepOffsets) {
  FSize = FSource.Size();
  FTable.Grow(1);
  FHeader = ReadPDFHeader(FSource.Read(0, kPDFHeaderWindow));
  // Without a header the chain is still read: a file whose table and objects are sound is a
  // PDF file whatever its first line says, and its readers decide by what the chain leads to.
  {
    TPDFXRefReader finder(FSource);
    FStartXRef = finder.FindXRefPos();
  }
  if (FStartXRef == 0) {
    Warn("no startxref");
  } else {
    FChainRead = ReadChain(0);
    // Bytes before the header: offsets may count from the header instead. Read again from
    // there when the first reading found nothing, or found objects only from the header on.
    if (FHeader.Position > 0 && (!FRecorded || OffsetsCountFromHeader())) {
      // The first reading is kept should the second find no entry either.
      TPDFXRefTable table = std::move(FTable);
      std::vector<std::string> trailers = std::move(FTrailers);
      std::vector<int64_t> starts = std::move(FSectionStarts);
      std::vector<int64_t> offsets = std::move(FAllOffsets);
      const bool chainRead = ReadChain(FHeader.Position);
      if (FRecorded) {
        FShift = FHeader.Position;
        FChainRead = chainRead;
      } else {
        FTable = std::move(table);
        FTrailers = std::move(trailers);
        FSectionStarts = std::move(starts);
        FAllOffsets = std::move(offsets);
      }
    }
  }
  RenumberFromOne();
}

void TPDFXRefLoader::Warn(std::string Text) {
  if (FWarnings.size() < 200) FWarnings.push_back(std::move(Text));
}

bool TPDFXRefLoader::ReadChain(int64_t Offset) {
  // A second reading replaces the first: what was read with the wrong offsets belongs to no
  // section.
  FRecorded = false;
  FTable.Clear();
  FTable.Grow(1);
  FTrailers.clear();
  FSectionStarts.clear();
  FAllOffsets.clear();
  TPDFXRefReader reader(FSource);
  reader.SetOffset(Offset);
  reader.SetOnXRefItem([this](int32_t O, int64_t N, int32_t G, char T) {
    FRecorded = true;
    if (O < 0) return;
    FTable.Grow(O + 1);
    // An offset past the end cannot be read; it is treated as pointing nowhere. Only offsets:
    // for an object stream's number or the next free number, a value above the file size is
    // normal in a small file with sparse numbering.
    if (T == 'n' && N > FSize) {
      N = 0;
      G = 0;
    }
    if (T == 'n' && FKeepOffsets) FAllOffsets.push_back(N);
    TPDFXRefEntry& e = FTable.At(O);
    if (e.O == O) return;  // the newest definition was reported first; a free entry included
    e = TPDFXRefEntry{N, O, G, T};
  });
  reader.SetOnXRefTrailer([this](const std::string& Trailer) { FTrailers.push_back(Trailer); });
  reader.SetOnXRefRead([this](int64_t Pos) {
    if (Pos > 0) {
      FSectionStarts.push_back(Pos);
    } else {
      for (auto& p : FSectionStarts)
        if (p == -Pos) p = 0;
    }
  });
  const bool ok = reader.ReadXRef(FStartXRef);
  FHasXRefStream = reader.HasXRefStream();
  for (const auto& w : reader.Warnings()) Warn(w);
  return ok;
}

// Whether the objects of the table read with offsets from the file's start are found only when
// the offsets count from the header: a few in-use entries are checked for their "N G obj".
bool TPDFXRefLoader::OffsetsCountFromHeader() const {
  int fromStart = 0;
  int fromHeader = 0;
  int checked = 0;
  auto headerAt = [this](int64_t Pos, int32_t Num) {
    const TPDFObjHeader h = ReadPDFObjHeader(FSource.Read(Pos, 32));
    return h.Valid && h.ObjNum == Num;
  };
  FTable.ForEach([&](int32_t Num, const TPDFXRefEntry& e) {
    if (checked >= 4 || e.T != 'n' || e.N <= 0) return;
    ++checked;
    if (headerAt(e.N, Num)) ++fromStart;
    if (headerAt(e.N + FHeader.Position, Num)) ++fromHeader;
  });
  return fromHeader > fromStart;
}

// A table whose only subsection starts at 1 although its first line is the
// head of the free list: every number is one too high.
void TPDFXRefLoader::RenumberFromOne() {
  const int32_t len = FTable.Length();
  if (len < 3 || FTable[0].T != 0) return;
  const TPDFXRefEntry& e1 = FTable[1];
  if (e1.O != 1 || e1.N != 0 || e1.G != 65535) return;
  if (FSource.Read(FTable[2].N + FShift, 7) != "1 0 obj") return;
  TPDFXRefTable moved;
  moved.Grow(len - 1);
  for (int32_t i = 1; i < len; ++i) {
    TPDFXRefEntry e = FTable[i];
    if (e.T == 0 && e.O == 0) continue;
    if (e.O != 0) e.O -= 1;
    if (i - 1 > 0) moved.At(i - 1) = e;
  }
  FTable = std::move(moved);
  Warn("cross-reference numbering starts at 1; renumbered");
}

}  // namespace tovel
