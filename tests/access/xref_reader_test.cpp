#include <gtest/gtest.h>

#include <tuple>

#include "TestTools.h"
#include "access/ByteSource.h"
#include "access/XRefReader.h"

using namespace tovel;

using namespace tovel::testsupport;

namespace {

struct TItem {
  int32_t O;
  int64_t N;
  int32_t G;
  char T;
  bool operator==(const TItem&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TItem& i) {
  return os << "(" << i.O << "," << i.N << "," << i.G << ",'" << i.T << "')";
}

// Records the three events, and one log line per event in order.
struct TRecorder {
  std::vector<TItem> Items;
  std::vector<std::string> Trailers;
  std::vector<int64_t> Reads;
  std::vector<std::string> Log;
  void Attach(TPDFXRefReader& R) {
    R.SetOnXRefItem([this](int32_t O, int64_t N, int32_t G, char T) {
      Items.push_back({O, N, G, T});
      Log.push_back("item " + std::to_string(O) + T);
    });
    R.SetOnXRefTrailer([this](const std::string& T) {
      Trailers.push_back(T);
      Log.push_back("trailer");
    });
    R.SetOnXRefRead([this](int64_t P) { Reads.push_back(P); });
  }
};

struct TWalk {
  explicit TWalk(std::string Bytes) : Source(std::move(Bytes)), Reader(Source) { Rec.Attach(Reader); }
  bool Read() { return Reader.ReadXRef(Reader.FindXRefPos()); }
  TMemoryByteSource Source;
  TPDFXRefReader Reader;
  TRecorder Rec;
};

int64_t OffsetOf(const std::string& Pdf, const std::string& Header) { return static_cast<int64_t>(Pdf.find(Header)); }

}  // namespace

// The number after the last "startxref", however the end of the file looks.
TEST(XRefReaderFindPos, EndOfFileForms) {
  const std::string body = "%PDF-1.4\n1 0 obj null endobj\n";
  struct {
    const char* Tail;
    int64_t Want;
  } cases[] = {
      {"startxref\n123\n%%EOF\n", 123},                       // line feed after the marker
      {"startxref\n123\n%%EOF", 123},                         // nothing after it
      {"startxref\r\n123\r\n%%EOF\r\n", 123},                 // CR LF lines
      {"startxref\n123\n%%E", 123},                           // cut inside the marker
      {"startxref\n\n  456 % a comment\n%%EOF\n", 456},       // blank line and a comment
      {"startxref\n1\n%%EOF\nstartxref\n789\n%%EOF\n", 789},  // the last of two
      {"startxref\n99999999999\n%%EOF\n", 99999999999},       // 64-bit
      {"startxref\nabc\n%%EOF\n", 0},                         // not a number
      {"xref\n%%EOF\n", 0},                                   // no startxref
      {"startxref\n123\n", 0},                                // no end marker
  };
  for (const auto& c : cases) {
    TMemoryByteSource src(body + c.Tail);
    TPDFXRefReader r(src);
    EXPECT_EQ(r.FindXRefPos(), c.Want) << c.Tail;
  }
}

// The marker search reads windows backwards; a marker far from the end is found.
TEST(XRefReaderFindPos, MarkerFarFromTheEnd) {
  std::string pdf = "%PDF-1.4\nstartxref\n42\n%%EOF\n" + std::string(5000, ' ');
  TMemoryByteSource src(pdf);
  EXPECT_EQ(TPDFXRefReader(src).FindXRefPos(), 42);
}

// Every entry form of a classic table: 20-byte entries ending in " \n",
// "\r\n" or " \r", 19-byte ones ending in "\n" or "\r", 21-byte " \r\n".
TEST(XRefReaderTable, EntryLineEnds) {
  for (const char* eol : {"sp-lf", "crlf", "sp-cr", "lf", "cr", "sp-crlf"}) {
    std::string pdf = TemplatePdf(std::string(R"({{header 1.4}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} (two) endobj
{{object 3 5}} (three) endobj
{{xref eol=)") + eol + R"(}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
)");
    TWalk w(pdf);
    ASSERT_TRUE(w.Read()) << eol;
    std::vector<TItem> want = {{0, 0, 65535, 'f'},
                               {1, OffsetOf(pdf, "1 0 obj"), 0, 'n'},
                               {2, OffsetOf(pdf, "2 0 obj"), 0, 'n'},
                               {3, OffsetOf(pdf, "3 5 obj"), 5, 'n'}};
    EXPECT_EQ(w.Rec.Items, want) << eol;
    ASSERT_EQ(w.Rec.Trailers.size(), 1u);
    EXPECT_NE(w.Rec.Trailers[0].find("/Root 1 0 R"), std::string::npos);
    EXPECT_FALSE(w.Reader.HasXRefStream());
  }
}

// A subsection header with count 0, a "%" in its first bytes, or text
// holding "trailer", ends the table.
TEST(XRefReaderTable, SubsectionEnds) {
  const std::string head = "%PDF-1.4\n1 0 obj null endobj\n";
  const std::string entry = "0000000009 00000 n \n";
  for (const std::string& second : {std::string("5 0\n"), std::string(""), std::string("% 2 1\n")}) {
    std::string pdf = head + "xref\n1 1\n" + entry + second + "trailer\n<< /Size 2 >>\nstartxref\n" +
                      std::to_string(head.size()) + "\n%%EOF\n";
    TWalk w(pdf);
    EXPECT_TRUE(w.Read());
    EXPECT_EQ(w.Rec.Items, (std::vector<TItem>{{1, 9, 0, 'n'}}));
    EXPECT_EQ(w.Rec.Trailers.size(), 1u);
  }
}

// A table whose entries run out before the announced count fails, keeping the
// entries read so far; a forged count does not make the reader read or
// allocate more than the file holds.
TEST(XRefReaderTable, CountLargerThanTheFile) {
  const std::string head = "%PDF-1.4\n1 0 obj null endobj\n";
  std::string pdf =
      head + "xref\n1 999999999999\n0000000009 00000 n \n" + "startxref\n" + std::to_string(head.size()) + "\n%%EOF\n";
  TWalk w(pdf);
  EXPECT_FALSE(w.Read());
  ASSERT_FALSE(w.Rec.Items.empty());
  EXPECT_EQ(w.Rec.Items[0], (TItem{1, 9, 0, 'n'}));
  EXPECT_EQ(w.Rec.Reads.back(), -static_cast<int64_t>(head.size()));
}

// Object numbers above the format's limit are not reported (the owner would
// otherwise size its table by them).
TEST(XRefReaderTable, NumbersAboveTheLimitIgnored) {
  const std::string head = "%PDF-1.4\n1 0 obj null endobj\n";
  std::string pdf = head + "xref\n8388607 2\n0000000009 00000 n \n0000000009 00000 n \ntrailer\n<< /Size 2 >>\n" +
                    "startxref\n" + std::to_string(head.size()) + "\n%%EOF\n";
  TWalk w(pdf);
  EXPECT_TRUE(w.Read());
  EXPECT_EQ(w.Rec.Items, (std::vector<TItem>{{8388607, 9, 0, 'n'}}));
  EXPECT_FALSE(w.Reader.Warnings().empty());
}

// Incremental updates: newest section first, then the older one through "Prev".
TEST(XRefReaderChain, IncrementalUpdateNewestFirst) {
  std::string pdf = TemplatePdf(R"({{header 1.4}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} (old) endobj
{{xref}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
{{object 2}} (new) endobj
{{free 3}}
{{xref}}
trailer << /Size 4 /Root 1 0 R {{prev}} >>
{{startxref}}
%%EOF
)");
  TWalk w(pdf);
  ASSERT_TRUE(w.Read());
  const int64_t newer = static_cast<int64_t>(pdf.rfind("2 0 obj"));
  const int64_t older = OffsetOf(pdf, "2 0 obj");
  std::vector<TItem> want = {{2, newer, 0, 'n'},
                             {3, 0, 1, 'f'},
                             {0, 0, 65535, 'f'},
                             {1, OffsetOf(pdf, "1 0 obj"), 0, 'n'},
                             {2, older, 0, 'n'}};
  EXPECT_EQ(w.Rec.Items, want);
  EXPECT_EQ(w.Rec.Trailers.size(), 2u);
  EXPECT_EQ(w.Reader.LastStartPos(), static_cast<int64_t>(pdf.find("xref")));
}

// Hybrid file: the table's entries, its trailer, the "XRefStm" stream's
// entries and dictionary, then the older sections.
TEST(XRefReaderChain, HybridOrder) {
  std::string pdf = TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{xref}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
{{object 2}} << /Type /Pages /Kids [] /Count 0 >> endobj
{{objstm 3}}
{{member 4}} (in a stream)
{{endobjstm}}
{{xrefstream 5 hybrid}}
{{xref}}
trailer << /Size {{size}} /Root 1 0 R {{prev}} {{xrefstm}} >>
{{startxref}}
%%EOF
)");
  TWalk w(pdf);
  ASSERT_TRUE(w.Read());
  EXPECT_TRUE(w.Reader.Hybrid());
  EXPECT_TRUE(w.Reader.HasXRefStream());
  std::vector<std::string> want = {"item 2n", "item 3n", "item 5n", "trailer", "item 4c",
                                   "trailer", "item 0f", "item 1n", "trailer"};
  EXPECT_EQ(w.Rec.Log, want);
  EXPECT_EQ(w.Rec.Items[3], (TItem{4, 3, 0, 'c'}));
}

// A "Prev" that points at its own section, and two sections pointing at each
// other, end the walk with failure instead of looping.
TEST(XRefReaderChain, PrevLoopsEnd) {
  const std::string head = "%PDF-1.4\n1 0 obj null endobj\n";
  const std::string table = "xref\n1 1\n0000000009 00000 n \ntrailer\n<< /Size 2 /Prev ";
  {
    const int64_t at = static_cast<int64_t>(head.size());
    std::string pdf = head + table + std::to_string(at) + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    TWalk w(pdf);
    EXPECT_FALSE(w.Read());
    EXPECT_EQ(w.Rec.Reads.back(), -at);
  }
  {
    // Offsets written with leading zeros keep every length fixed.
    auto pad = [](int64_t v) {
      std::string t = std::to_string(v);
      return std::string(6 - t.size(), '0') + t;
    };
    const int64_t a = static_cast<int64_t>(head.size());
    const int64_t b = a + static_cast<int64_t>(table.size() + 6 + 4);
    std::string pdf = head + table + pad(b) + " >>\n" + table + pad(a) + " >>\n";
    ASSERT_EQ(pdf.find("xref", static_cast<size_t>(a) + 1), static_cast<size_t>(b));
    pdf += "startxref\n" + std::to_string(a) + "\n%%EOF\n";
    TWalk w(pdf);
    EXPECT_FALSE(w.Read());
    EXPECT_LE(w.Rec.Trailers.size(), 3u);
  }
}

// A long chain is walked without recursion, every section once.
TEST(XRefReaderChain, LongChain) {
  std::string tpl = "{{header 1.4}}\n{{object 1}} << /Type /Catalog >> endobj\n";
  tpl += "{{xref}}\ntrailer << /Size 2 >>\n";
  for (int i = 0; i < 300; ++i)
    tpl += "{{object 1}} << /Type /Catalog /V " + std::to_string(i) +
           " >> endobj\n{{xref}}\ntrailer << /Size 2 {{prev}} >>\n";
  tpl += "{{startxref}}\n%%EOF\n";
  std::string pdf = TemplatePdf(tpl);
  TWalk w(pdf);
  ASSERT_TRUE(w.Read());
  EXPECT_EQ(w.Rec.Trailers.size(), 301u);
  ASSERT_FALSE(w.Rec.Items.empty());
  EXPECT_EQ(w.Rec.Items[0].N, static_cast<int64_t>(pdf.rfind("1 0 obj")));
}

// Cross-reference stream fields: type bytes 0, 1, 2 give 'f', 'n', 'c';
// without "Index" the stream covers 0 .. Size-1; an unknown type gives ' '.
TEST(XRefReaderStream, FieldTypes) {
  std::string pdf = TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{object 5}} << /Type /XRef /Size 5 /W [1 2 1] /Root 1 0 R /Length {{length}} >>
{{stream hex}}
00 0000 FF
01 000F 00
02 0005 03
01 0000 00
07 1234 56
{{endstream}}
endobj
startxref
{{offset 5}}
%%EOF
)");
  TWalk w(pdf);
  ASSERT_TRUE(w.Read());
  EXPECT_TRUE(w.Reader.HasXRefStream());
  std::vector<TItem> want = {{0, 0, 255, 'f'}, {1, 15, 0, 'n'}, {2, 5, 3, 'c'}, {3, 0, 0, 'n'}, {4, 0, 0, ' '}};
  EXPECT_EQ(w.Rec.Items, want);
  ASSERT_EQ(w.Rec.Trailers.size(), 1u);
  EXPECT_NE(w.Rec.Trailers[0].find("/XRef"), std::string::npos);
}

// W1 = 0 makes every entry type 1; "Index" pairs pick the numbers; fields
// up to 8 bytes wide are read whole; wider ones are refused.
TEST(XRefReaderStream, WidthsAndIndex) {
  std::string pdf = TemplatePdf(R"({{header 1.5}}
{{object 5}} << /Type /XRef /Size 30 /W [0 8 1] /Index [10 2 20 1] /Length {{length}} >>
{{stream hex}}
0000000123456789 02
0000000000000010 00
0000000000000011 00
{{endstream}}
endobj
startxref
{{offset 5}}
%%EOF
)");
  TWalk w(pdf);
  ASSERT_TRUE(w.Read());
  // 0x123456789 does not fit 32 bits and stays whole; it lies past the end
  // of the file, which is the owner's business.
  std::vector<TItem> want = {{10, 0x123456789LL, 2, 'n'}, {11, 16, 0, 'n'}, {20, 17, 0, 'n'}};
  EXPECT_EQ(w.Rec.Items, want);

  std::string wide = pdf;
  size_t at = wide.find("/W [0 8 1]");
  wide.replace(at, 10, "/W [0 9 1]");
  TWalk w2(wide);
  EXPECT_FALSE(w2.Read());
  EXPECT_TRUE(w2.Rec.Items.empty());
}

// Data shorter than "Index" announces: the missing entries are dropped, and
// "Size" in the billions costs nothing.
TEST(XRefReaderStream, ShortData) {
  std::string pdf = TemplatePdf(R"({{header 1.5}}
{{object 5}} << /Type /XRef /Size 4000000000 /W [1 2 1] /Length {{length}} >>
{{stream hex}}
01 0010 00
01 00
{{endstream}}
endobj
startxref
{{offset 5}}
%%EOF
)");
  TWalk w(pdf);
  EXPECT_TRUE(w.Read());
  EXPECT_EQ(w.Rec.Items, (std::vector<TItem>{{0, 16, 0, 'n'}}));
}

// An indirect "Length" is not resolved (the table it needs is being built):
// "endstream" delimits the data; the dictionary is reported and "Prev"
// followed.
TEST(XRefReaderStream, IndirectLengthFollowsPrev) {
  std::string pdf = TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{xref}}
trailer << /Size 2 /Root 1 0 R >>
{{object 6}} 7 endobj
{{object 5}} << /Type /XRef /Size 7 /W [1 2 1] /Prev {{lastxref}} /Length 6 0 R >>
stream
0123456
endstream
endobj
startxref
{{offset 5}}
%%EOF
)");
  TWalk w(pdf);
  ASSERT_TRUE(w.Read());
  ASSERT_EQ(w.Rec.Trailers.size(), 2u);
  EXPECT_NE(w.Rec.Trailers[0].find("/XRef"), std::string::npos);
  // "0123" is one entry of type 0x30: unknown.
  EXPECT_EQ(w.Rec.Items,
            (std::vector<TItem>{{0, 0, 0, ' '}, {0, 0, 65535, 'f'}, {1, OffsetOf(pdf, "1 0 obj"), 0, 'n'}}));
}

// A Length that is missing or wrong: the entries up to "endstream" are read.
TEST(XRefReaderStream, LengthMissingOrWrong) {
  for (const std::string length : {"", "/Length 2", "/Length 400"}) {
    SCOPED_TRACE(length);
    std::string pdf = TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{object 5}} << /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R )" +
                                  length + R"( >>
stream
)" + std::string("\x01\x00\x0F\x00\x01\x00\x20\x00", 8) +
                                  R"(
endstream
endobj
startxref
{{offset 5}}
%%EOF
)");
    TWalk w(pdf);
    ASSERT_TRUE(w.Read());
    EXPECT_EQ(w.Rec.Items, (std::vector<TItem>{{0, 15, 0, 'n'}, {1, 32, 0, 'n'}}));
  }
}

// A dictionary larger than the first window is read by growing the window.
TEST(XRefReaderStream, LargeDictionary) {
  std::string filler;
  for (int i = 0; i < 6000; ++i) filler += std::to_string(i) + " ";
  std::string pdf = TemplatePdf(
      "{{header 1.5}}\n{{object 1}} << /Type /Catalog >> endobj\n"
      "{{xrefstream 2 extra=/Filler_[" +
      std::string() + "]}}\n{{startxref}}\n%%EOF\n");
  // Put the filler into the dictionary by hand: the stream object is last.
  size_t at = pdf.find("/Filler [");
  ASSERT_NE(at, std::string::npos);
  pdf.insert(at + 9, filler);
  size_t sx = pdf.rfind("startxref\n");
  pdf = pdf.substr(0, sx) + "startxref\n" + std::to_string(pdf.find("2 0 obj")) + "\n%%EOF\n";
  TWalk w(pdf);
  ASSERT_TRUE(w.Read());
  EXPECT_EQ(w.Rec.Items.size(), 3u);
}

// A damaged section: " obj" without a "stream" keyword anywhere in a large
// file.  The dictionary is still read (one forward pass over the file) but
// there is no data, so no entries.
TEST(XRefReaderStream, NoStreamKeyword) {
  std::string pdf = "%PDF-1.5\n5 0 obj << /Type /XRef /Size 3 /W [1 2 1] >>\n" + std::string(3 << 20, ' ') +
                    "\nstartxref\n9\n%%EOF\n";
  TWalk w(pdf);
  EXPECT_TRUE(w.Read());
  EXPECT_TRUE(w.Rec.Items.empty());
  EXPECT_EQ(w.Rec.Trailers.size(), 1u);
}

// The stream's own entry given as its number instead of its offset is
// pointed at the object's header.
TEST(XRefReaderStream, OwnNumberInsteadOfOffset) {
  std::string pdf = TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} << /Type /XRef /Size 3 /W [1 2 1] /Length {{length}} >>
{{stream hex}}
00 0000 FF
01 000F 00
01 0002 00
{{endstream}}
endobj
startxref
{{offset 2}}
%%EOF
)");
  TWalk w(pdf);
  ASSERT_TRUE(w.Read());
  ASSERT_EQ(w.Rec.Items.size(), 3u);
  EXPECT_EQ(w.Rec.Items[2], (TItem{2, OffsetOf(pdf, "2 0 obj"), 0, 'n'}));
}

// Bytes before the header: with Offset set, positions count from the header.
TEST(XRefReaderChain, OffsetShiftsEveryRead) {
  std::string pdf = TemplatePdf(R"({{junk 300}}{{origin}}{{header 1.4}}
{{object 1}} << /Type /Catalog >> endobj
{{xref}}
trailer << /Size 2 /Root 1 0 R >>
{{startxref}}
%%EOF
)");
  TMemoryByteSource src(pdf);
  TPDFXRefReader r(src);
  TRecorder rec;
  rec.Attach(r);
  int64_t start = r.FindXRefPos();
  r.SetOffset(300);
  ASSERT_TRUE(r.ReadXRef(start));
  EXPECT_EQ(rec.Items.back(), (TItem{1, OffsetOf(pdf, "1 0 obj") - 300, 0, 'n'}));
}
