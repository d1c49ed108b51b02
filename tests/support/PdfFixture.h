#pragma once
// Small hand-made PDF files for tests: objects written as text, the
// cross-reference table and trailer computed, and hooks to damage exactly
// one thing (an offset, a table line, the bytes before the header, an
// incremental update written at the wrong place).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovel::testsupport {

struct TFixtureObject {
  int Num = 0;
  std::string Body;  // the text between "N 0 obj\n" and "\nendobj"
  int Gen = 0;
};

class TPdfFixture {
public:
  std::vector<TFixtureObject> Objects;
  std::string Version = "1.4";
  std::string Junk;                   // bytes before the header (offsets still count from the file start)
  std::optional<std::string> Header;  // the first line instead of "%PDF-" + Version ("" for none)
  std::string TrailerExtra;           // more trailer entries, e.g. "/Info 6 0 R"
  std::string Root = "1 0 R";
  std::string Trailer;                 // when set, the whole trailer dictionary written instead of the computed one
  std::map<int, int64_t> OffsetShift;  // added to an object's table offset
  std::map<int, std::string> EntryOverride;  // a whole 20-byte table line, by object number

  // The whole file.
  std::string Build() const {
    const std::string header = Header ? *Header : "%PDF-" + Version;
    return Write(Junk + (header.empty() ? "" : header + "\n") + "%\xE2\xE3\xCF\xD3\n", -1);
  }

  // Base with these objects appended as an incremental update whose table
  // points back at Base's table.
  std::string Update(const std::string& Base) const {
    const size_t sx = Base.rfind("startxref");
    const int64_t prev = std::stoll(Base.substr(sx + 9));
    std::string text = Base;
    if (text.back() != '\n') text += '\n';
    return Write(text, prev);
  }

private:
  std::string Write(std::string Out, int64_t Prev) const {
    std::map<int, int64_t> offsets;
    std::map<int, int> gens;
    for (const TFixtureObject& o : Objects) {
      offsets[o.Num] = static_cast<int64_t>(Out.size());
      gens[o.Num] = o.Gen;
      Out += std::to_string(o.Num) + " " + std::to_string(o.Gen) + " obj\n" + o.Body + "\nendobj\n";
    }
    const int64_t xref = static_cast<int64_t>(Out.size());
    int size = 1;
    for (const auto& [num, pos] : offsets) size = std::max(size, num + 1);
    char line[32];
    auto entry = [&](int num) {
      if (auto it = EntryOverride.find(num); it != EntryOverride.end()) return it->second;
      auto shift = OffsetShift.find(num);
      std::snprintf(line, sizeof line, "%010lld %05d n \n",
                    static_cast<long long>(offsets.at(num) + (shift == OffsetShift.end() ? 0 : shift->second)),
                    gens.at(num));
      return std::string(line);
    };
    Out += "xref\n";
    if (Prev < 0 && size > 100000) {
      // Numbers far apart: the free head, then one subsection per object.
      Out += "0 1\n0000000000 65535 f \n";
      for (const auto& [num, pos] : offsets) Out += std::to_string(num) + " 1\n" + entry(num);
    } else if (Prev < 0) {
      // One subsection from 0; numbers without an object are free.
      Out += "0 " + std::to_string(size) + "\n0000000000 65535 f \n";
      for (int n = 1; n < size; ++n) Out += offsets.count(n) ? entry(n) : "0000000000 00000 f \n";
    } else {
      // An update lists only its own objects, one subsection each.
      for (const auto& [num, pos] : offsets) Out += std::to_string(num) + " 1\n" + entry(num);
    }
    if (Trailer.empty()) {
      Out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + Root;
      if (Prev >= 0) Out += " /Prev " + std::to_string(Prev);
      if (!TrailerExtra.empty()) Out += " " + TrailerExtra;
      Out += " >>";
    } else {
      Out += "trailer\n" + Trailer;
    }
    Out += "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Out;
  }
};

// A content stream that writes Text in 18-point Helvetica (font resource F1) at X, Y, with a
// correct Length.
inline std::string TextContent(const std::string& Text, int X = 20, int Y = 40) {
  const std::string data = "BT /F1 18 Tf " + std::to_string(X) + " " + std::to_string(Y) + " Td (" + Text + ") Tj ET";
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Catalog 1, page tree 2, font 3, then one page per content body: page
// objects 4, 6, 8, ... with their content in 5, 7, 9, ...
inline TPdfFixture PagesDocument(const std::vector<std::string>& Contents, const std::string& Count = "") {
  TPdfFixture f;
  std::string kids;
  for (size_t i = 0; i < Contents.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  f.Objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  f.Objects.push_back({2, "<< /Type /Pages /Kids [ " + kids + "] /Count " +
                              (Count.empty() ? std::to_string(Contents.size()) : Count) + " >>"});
  f.Objects.push_back({3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  for (size_t i = 0; i < Contents.size(); ++i) {
    const int page = static_cast<int>(4 + 2 * i);
    f.Objects.push_back(
        {page,
         "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 80 ] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
             std::to_string(page + 1) + " 0 R >>"});
    f.Objects.push_back({page + 1, Contents[i]});
  }
  return f;
}

}  // namespace tovel::testsupport
