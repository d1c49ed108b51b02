#include "access/XRefReader.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "access/ByteSource.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PDFParser.h"

namespace tovel {

namespace {

constexpr int64_t kStreamDictStep = 20480;
// No cross-reference stream dictionary comes near this; a damaged file
// without a "stream" keyword must not be read whole into memory.
constexpr size_t kMaxStreamDictWindow = 32u << 20;

// A whole text as a signed decimal number; nullopt when it is not one
// (empty, stray bytes, out of range).
bool ParseInt64(std::string_view Text, int64_t& Value) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32) Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32) Text.remove_suffix(1);
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty()) return false;
  auto [p, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return ec == std::errc() && p == Text.data() + Text.size();
}

int64_t NumberOr(std::string_view Text, int64_t Default) {
  int64_t v = 0;
  return ParseInt64(Text, v) ? v : Default;
}

const TPDFNumeric* NumericEntry(const TPDFDictionary* Dict, std::string_view Key) {
  return ToNumeric(Dict->FindValueByKeyName(Key));
}

}  // namespace

std::string TPDFXRefReader::ReadBytes(int64_t Pos, int64_t Count) { return FStream.Read(Pos + FOffset, Count); }

void TPDFXRefReader::Warn(std::string Text) {
  // A hostile file could otherwise grow the list without bound.
  if (FWarnings.size() < 100) FWarnings.push_back(std::move(Text));
}

void TPDFXRefReader::Item(int64_t O, int64_t N, int32_t G, char T) {
  // Numbers outside the format's range are dropped: one entry numbered in
  // the billions must not make the owner allocate a table that large.
  if (O < 0 || O > kPDFMaxObjectNumber) {
    if (!FWarnedBigNumber) Warn("object number " + std::to_string(O) + " is out of range; entry ignored");
    FWarnedBigNumber = true;
    return;
  }
  if (FOnXRefItem) FOnXRefItem(static_cast<int32_t>(O), N, G, T);
}

int64_t TPDFXRefReader::FindXRefPos() {
  const int64_t size = FStream.Size();
  int64_t endPos = -1;
  std::string last = FStream.Read(size - 10, 10);
  size_t e = last.find("%%E");
  if (e != std::string::npos && last.compare(e, 5, "%%EOF") != 0) {
    // A file cut inside its last end marker: the marker's start ends the search.
    int64_t at = FindBackward(FStream, size - 3, "%%E", size - 10);
    if (at >= 0) endPos = at - 1;
  }
  if (endPos < 0) {
    endPos = FindBackward(FStream, size - 5, "%%EOF");
    if (endPos < 0) return 0;
  }
  int64_t sx = FindBackward(FStream, endPos - 9, "startxref");
  if (sx < 0) return 0;
  std::string tail = FStream.Read(sx + 9, endPos - (sx + 9));
  size_t i = 0;
  while (i < tail.size() && (tail[i] == '\r' || tail[i] == '\n' || tail[i] == '\0')) ++i;
  size_t j = i;
  while (j < tail.size() && tail[j] != '\r' && tail[j] != '\n' && tail[j] != '\0') ++j;
  std::string_view line(tail.data() + i, j - i);
  if (size_t pct = line.find('%'); pct != std::string_view::npos) line = line.substr(0, pct);
  return NumberOr(line, 0);
}

bool TPDFXRefReader::ReadXRef(int64_t Start) {
  // An explicit work list instead of recursion: a "Prev" or "XRefStm" adds a
  // section to read.  The "XRefStm" chain goes on top so that, as in the file
  // format's precedence, the hybrid stream's entries come right after its
  // table's trailer and before the older sections.
  std::vector<TPending> todo{{Start, true}};
  while (!todo.empty()) {
    TPending next = todo.back();
    todo.pop_back();
    if (next.Fail) {
      if (FOnXRefRead) FOnXRefRead(-next.Pos);
      if (next.Main) return false;
      continue;
    }
    if (FOnXRefRead) FOnXRefRead(next.Pos);
    bool ok;
    if (!FVisited.insert(next.Pos).second) {
      Warn("cross-reference chain loops back to offset " + std::to_string(next.Pos));
      ok = false;
    } else {
      ok = ReadSection(next.Pos, next.Main, todo);
    }
    if (!ok) {
      if (FOnXRefRead) FOnXRefRead(-next.Pos);
      if (next.Main) return false;
    }
  }
  return true;
}

bool TPDFXRefReader::ReadSection(int64_t Start, bool Main, std::vector<TPending>& Todo) {
  // A section can only start inside the file; this also keeps every
  // position computed from Start far from the 64-bit limits.
  if (Start < 0 || Start > FStream.Size()) {
    Warn("cross-reference offset " + std::to_string(Start) + " lies outside the file");
    return false;
  }
  const int64_t w = std::max<int64_t>(Start - 10, 0);
  std::string head = ReadBytes(w, 40);
  size_t t = head.find("txref");
  size_t x = head.find("xref");
  size_t o = head.find(" obj");
  // The "xref" of a "startxref" is not a table.
  if (t != std::string::npos && x == t + 1) x = std::string::npos;
  if (x == std::string::npos && o != std::string::npos) return ReadStream(w + static_cast<int64_t>(o) + 4, Main, Todo);
  if (x != std::string::npos && (o == std::string::npos || x < o))
    return ReadTable(Start, w + static_cast<int64_t>(x) + 4, Main, Todo);
  Warn("no cross-reference section at offset " + std::to_string(Start));
  return false;
}

// ---------------------------------------------------------------------------
// Classic tables

bool TPDFXRefReader::ReadTable(int64_t Start, int64_t P, bool Main, std::vector<TPending>& Todo) {
  for (;;) {
    std::string hdr = ReadBytes(P, 20);
    if (hdr.substr(0, 3).find('%') != std::string::npos || hdr.find("trailer") != std::string::npos) break;
    const size_t n = hdr.size();
    size_t i = 0;
    while (i < n && !IsPDFDigit(hdr[i])) ++i;
    size_t s = i;
    while (i < n && IsPDFDigit(hdr[i])) ++i;
    std::string_view firstText(hdr.data() + s, i - s);
    if (i >= n) break;
    ++i;  // at least one separator
    while (i < n && !IsPDFDigit(hdr[i])) ++i;
    if (i >= n) break;  // the bytes ran out before the count
    s = i;
    while (i < n && IsPDFDigit(hdr[i])) ++i;
    std::string_view countText(hdr.data() + s, i - s);
    if (i < n) {
      ++i;
      while (i < n && !IsPDFDigit(hdr[i])) ++i;
    }
    const int64_t first = NumberOr(firstText, -1);
    const int64_t count = NumberOr(countText, 0);
    if (first < 0 || count <= 0) break;
    P += static_cast<int64_t>(i);

    // Read at most what the file holds: the count is capped by the bytes
    // left (an entry is at least 18 bytes), so a forged count cannot make a
    // huge allocation; running out of entries still fails the section.
    // Entries may be 21 bytes long (" \r\n"), so 21 per entry are read: with
    // only 20, the type byte of every entry from the fourth on would lie past
    // the bytes read.
    const int64_t left = std::max<int64_t>(0, FStream.Size() - (P + FOffset));
    const int64_t readCount = std::min(count, left / 18 + 1);
    std::string buf = ReadBytes(P, readCount * 21);
    buf += "trailer";
    size_t c = 0;
    for (int64_t k = 0; k < count; ++k) {
      if (c + 18 > buf.size()) {
        Warn("cross-reference subsection at " + std::to_string(P) + " is cut short");
        return false;
      }
      const int64_t offset = NumberOr(std::string_view(buf).substr(c, 10), 0);
      const int64_t gen = NumberOr(std::string_view(buf).substr(c + 11, 5), 0);
      Item(first + k, offset, static_cast<int32_t>(gen), buf[c + 17]);
      c += 18;
      while (c < buf.size() && (buf[c] == '\n' || buf[c] == '\r' || buf[c] == ' ')) ++c;
    }
    P += static_cast<int64_t>(c);
  }
  return ReadTrailerAfterTable(Start, P, Main, Todo);
}

bool TPDFXRefReader::ReadTrailerAfterTable(int64_t Start, int64_t P, bool Main, std::vector<TPending>& Todo) {
  int64_t at = FindForward(FStream, P + FOffset, "trailer");
  if (at < 0) {
    Warn("no trailer after the cross-reference table at " + std::to_string(P));
    return false;
  }
  P = at - FOffset;
  // A trailer larger than the first window gets a larger one; once a
  // dictionary was read the result is final (retrying after a failed older
  // section would re-read the rest of the chain up to five times per level).
  for (int k = 1; k <= 5; ++k) {
    std::string win = ReadBytes(P, 2048 * k);
    std::string_view rest(win);
    if (size_t t = rest.find("trailer"); t != std::string_view::npos) rest.remove_prefix(t + 7);
    if (rest.find("<<") == std::string_view::npos || rest.find(">>") == std::string_view::npos) continue;
    TPDFStructure scratch;
    const TPDFDictionary* dict = ToDictionary(scratch.Decode(rest));
    if (!dict) continue;
    if (FOnXRefTrailer) FOnXRefTrailer(dict->Output());
    // The "XRefStm" chain goes on top of "Prev" (or of the failure that a
    // repeated "Prev" causes), so its entries are read first either way.
    if (const TPDFNumeric* prev = NumericEntry(dict, "Prev")) {
      const int64_t p = prev->AsInteger();
      if (p == FLastStartPos) {
        Warn("trailer's Prev repeats the previous one");
        Todo.push_back({Start, Main, true});
      } else {
        FLastStartPos = p;
        Todo.push_back({p, Main});
      }
    }
    if (const TPDFNumeric* stm = NumericEntry(dict, "XRefStm")) {
      FHybrid = true;
      Todo.push_back({stm->AsInteger(), false});
    }
    return true;
  }
  Warn("unreadable trailer at " + std::to_string(P));
  return false;
}

// ---------------------------------------------------------------------------
// Cross-reference streams

// The window grows by reading forward, never by re-reading from the start,
// and each test only looks at the bytes it has not seen: a damaged file
// without a "stream" keyword costs one pass, not one pass per step.
std::string TPDFXRefReader::ReadStreamDictWindow(int64_t P) {
  constexpr size_t npos = std::string::npos;
  std::string win;
  // First "<<", first "/Index", the "[" after it and the "]" after that;
  // each search resumes where it stopped when the window grows.
  size_t open = npos, idx = npos, lb = npos, rb = npos, stream = npos;
  size_t openFrom = 0, idxFrom = 0, lbFrom = 0, rbFrom = 0, streamFrom = 0;
  auto resume = [&](size_t& found, size_t& from, std::string_view what, size_t after) {
    if (found != npos) return;
    from = std::max(from, after);
    found = win.find(what, from);
    if (found == npos && win.size() >= what.size()) from = std::max(from, win.size() - what.size() + 1);
  };
  const int64_t end = FStream.Size() - FOffset;
  while (true) {
    std::string more = ReadBytes(P + static_cast<int64_t>(win.size()), kStreamDictStep);
    win += more;
    const bool atEnd =
        more.size() < static_cast<size_t>(kStreamDictStep) || P + static_cast<int64_t>(win.size()) >= end;
    resume(open, openFrom, "<<", 0);
    resume(idx, idxFrom, "/Index", 0);
    if (idx != npos) resume(lb, lbFrom, "[", idx);
    if (lb != npos) resume(rb, rbFrom, "]", lb);
    // Held: a "stream" keyword after "<<" and, when the dictionary has an
    // "Index", after the "]" that closes it.
    for (;;) {
      resume(stream, streamFrom, "stream", 0);
      if (stream == npos) break;
      const bool indexBefore = idx != npos && idx < stream;
      if (open != npos && open < stream && (!indexBefore || (open < idx && rb != npos && rb < stream))) return win;
      streamFrom = stream + 1;
      stream = npos;
    }
    if (atEnd || more.empty() || win.size() >= kMaxStreamDictWindow) return win;
  }
}

bool TPDFXRefReader::ReadStream(int64_t P, bool Main, std::vector<TPending>& Todo) {
  FHasXRefStream = true;
  std::string win = ReadStreamDictWindow(P);
  TPDFStructure scratch;
  size_t dictLen = 0;
  TPDFDictionary* dict = ToDictionary(scratch.DecodeWithLength(win, dictLen));
  if (!dict || dict->DictType() != "XRef") {
    Warn("no cross-reference stream at " + std::to_string(P));
    return false;
  }

  // Own object number and header position, from the text before "obj".
  int64_t ownNum = 0, ownPos = -1;
  {
    const int64_t lo = std::max<int64_t>(P - 20, 0);
    std::string h = ReadBytes(P - 20, 21);
    auto endsWith = [&](std::string_view s) {
      return h.size() >= s.size() && h.compare(h.size() - s.size(), s.size(), s) == 0;
    };
    while (!h.empty() && !endsWith("obj")) h.pop_back();
    while (!h.empty() && !endsWith("0")) h.pop_back();
    while (!h.empty() && !endsWith(" ")) h.pop_back();
    while (!h.empty() && endsWith(" ")) h.pop_back();
    size_t d = h.size();
    while (d > 0 && IsPDFDigit(h[d - 1])) --d;
    if (d < h.size()) {
      ownNum = NumberOr(std::string_view(h).substr(d), 0);
      ownPos = lo + static_cast<int64_t>(d);
    }
  }

  const TPDFNumeric* size = NumericEntry(dict, "Size");
  if (!size) {
    Warn("cross-reference stream at " + std::to_string(P) + " has no Size");
    return false;
  }
  std::vector<std::pair<int64_t, int64_t>> ranges;
  if (const TPDFArray* index = ToArray(dict->FindValueByKeyName("Index"))) {
    for (int32_t k = 0; k + 1 < index->Count(); k += 2) {
      const TPDFNumeric* a = ToNumeric(index->Item(k));
      const TPDFNumeric* b = ToNumeric(index->Item(k + 1));
      ranges.emplace_back(a ? a->AsInteger() : 0, b ? b->AsInteger() : 0);
    }
  } else {
    ranges.emplace_back(0, size->AsInteger());
  }
  const TPDFNumeric* prevNum = NumericEntry(dict, "Prev");
  const int64_t prev = prevNum ? prevNum->AsInteger() : 0;

  int64_t widths[3] = {0, 0, 0};
  bool haveW = false;
  if (const TPDFArray* w = ToArray(dict->FindValueByKeyName("W")); w && w->Count() >= 3) {
    haveW = true;
    for (int k = 0; k < 3; ++k) {
      const TPDFNumeric* n = ToNumeric(w->Item(k));
      widths[k] = n ? n->AsInteger() : 0;
      // Fields are read into 64 bits; anything wider (or negative) cannot be
      // an offset or a number in this file and is refused.
      if (widths[k] < 0 || widths[k] > 8) {
        Warn("cross-reference stream field width " + std::to_string(widths[k]) + " refused");
        return false;
      }
    }
  }

  if (haveW) {
    // Locate the data after the dictionary.
    std::string decoded;
    // The window was read only up to a step past the first "stream" keyword
    // that can be this dictionary's, so the keyword is looked for in all of it.
    const std::optional<size_t> start = FindPDFStreamDataStart(win, dictLen, win.size());
    const int64_t dataPos = start ? P + static_cast<int64_t>(*start) : -1;
    // An indirect "Length" is not resolved here: reading another object
    // needs the table this very section is building.
    std::optional<int64_t> length =
        ReadPDFStreamLength(*dict, [](const TPDFIndRef&) -> TPDFObject* { return nullptr; });
    if (dataPos >= 0 && !(length && *length >= 0 && PDFStreamEndsHere(ReadBytes(dataPos + *length, 16)))) {
      // A Length that is missing, indirect or wrong: "endstream" ends the data, as for every
      // other stream (PDFStreamData.h).
      length.reset();
      const int64_t end = FindForward(FStream, dataPos + FOffset, "endstream",
                                      dataPos + FOffset + static_cast<int64_t>(kMaxStreamDictWindow));
      if (end >= 0) {
        int64_t n = end - FOffset - dataPos;
        // Without the end of line before the keyword.
        const std::string before = ReadBytes(dataPos + std::max<int64_t>(n - 2, 0), std::min<int64_t>(n, 2));
        size_t k = before.size();
        if (k > 0 && before[k - 1] == '\n') --k;
        if (k > 0 && before[k - 1] == '\r') --k;
        length = n - static_cast<int64_t>(before.size() - k);
      }
    }
    if (dataPos >= 0 && length && *length > 0) {
      std::string raw = ReadBytes(dataPos, *length);
      TPDFStream* stm = scratch.NewStreamWithDict(std::move(raw), dict);
      decoded = stm->GetDecodedStream();
    } else {
      Warn("cross-reference stream at " + std::to_string(P) + " has no readable data");
    }

    const size_t entrySize = static_cast<size_t>(widths[0] + widths[1] + widths[2]);
    size_t cur = 0;
    auto field = [&](int64_t width) {
      uint64_t v = 0;
      for (int64_t b = 0; b < width; ++b) v = (v << 8) | static_cast<unsigned char>(decoded[cur++]);
      return v;
    };
    bool shortData = false;
    for (const auto& [first, count] : ranges) {
      if (entrySize == 0 || shortData) break;
      for (int64_t k = 0; k < count; ++k) {
        // Data shorter than the ranges announce: the missing entries are dropped.
        if (cur + entrySize > decoded.size()) {
          shortData = true;
          break;
        }
        const int64_t j = first + k;
        uint64_t type = widths[0] == 0 ? 1 : field(widths[0]);
        const int64_t f2 = static_cast<int64_t>(field(widths[1]));
        const int32_t f3 = static_cast<int32_t>(field(widths[2]));
        switch (type) {
          case 0: Item(j, f2, f3, 'f'); break;
          case 1: {
            int64_t offset = f2;
            // Some producers write the stream's own number where its offset
            // belongs; the header found just before "obj" is the real start.
            if (ownNum > 0 && j == ownNum && f2 == j && ownPos >= 0) {
              const std::string digits = std::to_string(j);
              if (ReadBytes(j, static_cast<int64_t>(digits.size())) != digits) offset = ownPos;
            }
            Item(j, offset, widths[2] > 0 ? f3 : 0, 'n');
            break;
          }
          case 2: Item(j, f2, f3, 'c'); break;
          default: Item(j, 0, 0, ' '); break;
        }
      }
    }
    if (shortData) Warn("cross-reference stream at " + std::to_string(P) + " holds fewer entries than announced");
  }

  if (FOnXRefTrailer) FOnXRefTrailer(dict->Output());
  if (prev > 0) Todo.push_back({prev, Main});
  return true;
}

}  // namespace tovel
