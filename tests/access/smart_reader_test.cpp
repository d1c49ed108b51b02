#include <gtest/gtest.h>

#include "OpenedReader.h"
#include "TestTools.h"
#include "access/SmartPDFReader.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

using namespace tovel::testsupport;

namespace {

// The object's text after "obj", up to and without "endobj" and white space.
std::string Body(TOpened& R, int32_t Num) {
  std::string s = R->GetObjectSource(Num);
  size_t e = s.find("endobj");
  if (e != std::string::npos) s.resize(e);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r')) s.erase(0, 1);
  return s;
}

const char* kSimple = R"({{header 1.4}}
{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj
{{object 2}} << /Type /Pages /Kids [] /Count 0 >> endobj
{{object 3}} (three) endobj
{{xref}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
)";

}  // namespace

TEST(SmartReaderLoad, HeaderAndVersion) {
  TOpened r(TemplatePdf(kSimple));
  EXPECT_EQ(r->ErrorCode(), recNone);
  EXPECT_EQ(r->Version(), "1.4");
  EXPECT_EQ(r->HeaderPosition(), 0);
  EXPECT_EQ(r->ObjectCount(), 3);
  EXPECT_FALSE(r->HasXRefStream());
  EXPECT_FALSE(r->ShiftedHeader());
  EXPECT_EQ(Body(r, 3), "(three)");
  ASSERT_NE(r->TrailerDict(), nullptr);
  EXPECT_EQ(r->FindDictRef("Root")->ObjNum(), 1);
  EXPECT_EQ(r->FindDict("Root")->DictType(), "Catalog");
  EXPECT_EQ(r->FindDict("Info"), nullptr);
}

// What the header check accepts and refuses.
TEST(SmartReaderLoad, Headers) {
  std::string ok = TemplatePdf(kSimple);
  struct {
    std::string Bytes;
    TSmartPDFErrorCode Code;
    std::string Version;
  } cases[] = {
      {"not a pdf at all", recBadHeader, ""},
      {std::string(2000, ' ') + ok, recBadHeader, ""},  // header after the first 1024 bytes
      {"%!PS-Adobe-3.0 PDF-1.3\n" + ok.substr(ok.find('\n') + 1), recBadTrailer, "1.3"},  // offsets now wrong
      {"%!PS-Adobe-3.0\n", recBadHeader, ""},
      {"%PDF-1.7\n", recBadTrailer, "1.7"},                   // no startxref
      {ok.substr(0, ok.find("xref")), recBadTrailer, "1.4"},  // no table
  };
  for (auto& c : cases) {
    TOpened r(c.Bytes);
    EXPECT_EQ(r->ErrorCode(), c.Code) << c.Bytes.substr(0, 40);
    EXPECT_EQ(r->Version(), c.Version);
    if (c.Code == recBadHeader) {
      EXPECT_EQ(r->TrailerDict(), nullptr);
      EXPECT_EQ(r->ObjectCount(), 0);
    }
  }
}

// 300 bytes before the header: offsets counted from the header are read
// shifted; offsets counted from the file start are read as they are.
TEST(SmartReaderLoad, BytesBeforeHeader) {
  const std::string objs = R"({{header 1.4}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} (two) endobj
{{xref}}
trailer << /Size 3 /Root 1 0 R >>
{{startxref}}
%%EOF
)";
  TOpened rel(TemplatePdf("{{junk 300}}{{origin}}" + objs));
  EXPECT_EQ(rel->ErrorCode(), recNone);
  EXPECT_TRUE(rel->ShiftedHeader());
  EXPECT_EQ(rel->HeaderPosition(), 300);
  EXPECT_EQ(Body(rel, 2), "(two)");

  TOpened abs(TemplatePdf("{{junk 300}}" + objs));
  EXPECT_EQ(abs->ErrorCode(), recNone);
  EXPECT_FALSE(abs->ShiftedHeader());
  EXPECT_EQ(Body(abs, 2), "(two)");

  // A few bytes only: the table is still found from the misread "startxref", but its objects
  // start at their offsets only when these count from the header.
  TOpened near(TemplatePdf("{{junk 5}}{{origin}}" + objs));
  EXPECT_EQ(near->ErrorCode(), recNone);
  EXPECT_TRUE(near->ShiftedHeader());
  EXPECT_EQ(near->HeaderPosition(), 5);
  EXPECT_EQ(Body(near, 2), "(two)");
}

// A table that numbers from 1 although its first line is the free-list head.
TEST(SmartReaderLoad, NumberingFromOneRepaired) {
  // A correct file, then its table's first subsection renumbered from 0 to 1.
  std::string pdf = ClassicPdf({"<< /Type /Catalog >>", "(two)"});
  pdf.replace(pdf.rfind("xref\n0 3\n"), 9, "xref\n1 3\n");
  TOpened r(pdf);
  EXPECT_EQ(r->ErrorCode(), recNone);
  EXPECT_EQ(r->ObjectCount(), 2);
  EXPECT_EQ(Body(r, 1), "<< /Type /Catalog >>");
  EXPECT_EQ(Body(r, 2), "(two)");
}

// An update that frees object 3 hides its older definition; a redefined
// object reads its newest text.
TEST(SmartReaderObjects, UpdatesAndFreeEntries) {
  TOpened r(TemplatePdf(std::string(kSimple) + R"({{object 2}} << /Type /Pages /Kids [] /Count 0 /New true >> endobj
{{free 3}}
{{xref}}
trailer << /Size 4 /Root 1 0 R {{prev}} >>
{{startxref}}
%%EOF
)"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  EXPECT_EQ(r->GetObjectSource(3), "");
  EXPECT_EQ(r->GetObject(3), nullptr);
  EXPECT_EQ(Body(r, 2), "<< /Type /Pages /Kids [] /Count 0 /New true >>");
  EXPECT_EQ(r->PreviousTrailers().size(), 2u);
  EXPECT_EQ(r->Entry(3).T, 'f');
}

// Offsets that lie: past the end of the file (empty), a few bytes before the
// previous object's "endobj" (still the right object), and numbers out of range.
TEST(SmartReaderObjects, WrongOffsets) {
  std::string pdf = TemplatePdf(kSimple);
  const size_t o3 = pdf.find("3 0 obj");
  const size_t end2 = pdf.find("endobj", pdf.find("2 0 obj"));
  auto set = [&](std::string& p, int num, size_t value) {
    size_t table = p.find("xref\n");
    size_t entry = p.find('\n', table + 5) + 1 + 20 * static_cast<size_t>(num);
    std::string t = std::to_string(value);
    p.replace(entry, 10, std::string(10 - t.size(), '0') + t);
  };
  std::string early = pdf;
  set(early, 3, end2 - 4);  // inside "...0 >> endobj"
  TOpened r1(early);
  ASSERT_EQ(r1->ErrorCode(), recNone);
  EXPECT_EQ(Body(r1, 3), "(three)");
  ASSERT_EQ(o3 > end2, true);

  std::string beyond = pdf;
  set(beyond, 3, 9999999);
  TOpened r2(beyond);
  EXPECT_EQ(r2->GetObjectSource(3), "");
  EXPECT_EQ(r2->GetObjectSource(0), "");
  EXPECT_EQ(r2->GetObjectSource(4), "");
  EXPECT_EQ(r2->GetObjectSource(-1), "");
}

// Objects in an object stream: the first, a middle and the last entry each
// give exactly their own text; accessors say where they live.
TEST(SmartReaderObjects, ObjectStreamEntries) {
  TOpened r(TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{objstm 2 flate}}
{{member 3}} (first)
{{member 4}} [ 1 2 3 ]
{{member 5}} << /Last true >>
{{endobjstm}}
{{xrefstream 6 extra=/Root_1_0_R}}
{{startxref}}
%%EOF
)"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  EXPECT_TRUE(r->HasXRefStream());
  EXPECT_EQ(r->GetObjectSource(3), "(first)\n");
  EXPECT_EQ(r->GetObjectSource(4), "[ 1 2 3 ]\n");
  EXPECT_EQ(r->GetObjectSource(5), "<< /Last true >>\n");
  EXPECT_TRUE(r->IsCompact(4));
  EXPECT_FALSE(r->IsCompact(2));
  EXPECT_EQ(r->GetGenNum(4), 0);
  EXPECT_EQ(r->GetObjectPosition(4), -1);
  EXPECT_GT(r->GetObjectPosition(2), 0);
  // Asking for the wrong number at an index gives nothing; nothing else is searched.
  EXPECT_EQ(r->GetObjectSourceFromStream(2, 4, 0), "");
  EXPECT_EQ(r->GetObjectSourceFromStream(2, 3, 7), "");
  EXPECT_EQ(r->GetObjectSourceFromStream(2, 3, -1), "");
  EXPECT_EQ(ToArray(r->GetObject(4))->Count(), 3);
}

// An object stream whose N and First are stored as objects of their own.
TEST(SmartReaderObjects, ObjectStreamWithIndirectCountAndStart) {
  TOpened r(TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} << /Type /ObjStm /N 3 0 R /First 4 0 R /Length {{length}} >>
{{stream}}
5 0 6 7 (five) (six)
{{endstream}}
endobj
{{object 3}} 2 endobj
{{object 4}} 8 endobj
{{compressed 5 2 0}}
{{compressed 6 2 1}}
{{xrefstream 7 extra=/Root_1_0_R}}
{{startxref}}
%%EOF
)"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  EXPECT_EQ(r->GetObjectSource(5), "(five) ");
  EXPECT_EQ(r->GetObjectSource(6), "(six)");
}

// Hostile object streams: a header that announces more entries than it has,
// offsets outside the data, a stream that claims to live in an object stream
// (itself), and a stream whose "Length" is stored inside itself.  Each gives
// empty text, never a crash or endless recursion.
TEST(SmartReaderObjects, HostileObjectStreams) {
  TOpened r(TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} << /Type /ObjStm /N 1000000 /First 10 /Length {{length}} >>
{{stream}}
3 0 4 999 (a) (b)
{{endstream}}
endobj
{{compressed 3 2 0}}
{{compressed 4 2 1}}
{{object 7}} << /Type /ObjStm /N 2 /First 12 /Length {{length}} >>
{{stream}}
8 0 9 99999 (c) (d)
{{endstream}}
endobj
{{compressed 8 7 0}}
{{compressed 9 7 1}}
{{compressed 11 11 0}}
{{compressed 12 11 0}}
{{object 13}} << /Type /ObjStm /N 1 /First 4 /Length 14 0 R >>
stream
14 0 5
endstream
endobj
{{compressed 14 13 0}}
{{object 15}} << /Length 15 0 R >>
stream
abc
endstream
endobj
{{xrefstream 10 extra=/Root_1_0_R}}
{{startxref}}
%%EOF
)"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  EXPECT_EQ(r->GetObjectSource(3), "");
  EXPECT_EQ(r->GetObjectSource(4), "");
  // Offsets past the data: the text is clipped to the data, or empty.
  EXPECT_EQ(r->GetObjectSource(8), "(c) (d)");
  EXPECT_EQ(r->GetObjectSource(9), "");
  EXPECT_EQ(r->GetObjectSource(11), "");
  EXPECT_EQ(r->GetObjectSource(12), "");
  // A "Length" stored inside its own object stream, or referring to its own
  // object, is not resolved (no endless re-entry): "endstream" delimits the
  // data instead.
  EXPECT_EQ(r->GetObjectSource(14), " 5");
  const TPDFStream* self = ToStream(r->GetObject(15));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->Data(), "abc");
  EXPECT_FALSE(r->Warnings().empty());
}

// Streams keep their data as stored; a "Length" 3 short is stretched to
// "endstream", an indirect one is resolved.
TEST(SmartReaderObjects, StreamLengths) {
  TOpened r(TemplatePdf(R"({{header 1.4}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} << /Length 7 >>
stream
0123456789
endstream
endobj
{{object 3}} << /Length 4 0 R /Filter /FlateDecode >>
{{stream flate}}
compressed text
{{endstream}}
endobj
{{object 4}} {{length}} endobj
{{object 5}} << /Length 3 >>
{{stream}}
xyz
{{endstream}}
endobj
{{xref}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
)"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  TPDFStream* s2 = ToStream(r->GetObject(2));
  ASSERT_NE(s2, nullptr);
  // Stretched up to "endstream" (whether the line break before it counts is
  // the parser's rule).
  EXPECT_EQ(s2->Data().substr(0, 10), "0123456789");
  EXPECT_LE(s2->Data().size(), 11u);
  TPDFStream* s3 = ToStream(r->GetObject(3));
  ASSERT_NE(s3, nullptr);
  EXPECT_EQ(s3->GetDecodedStream(), "compressed text");
  EXPECT_TRUE(s3->Dictionary()->FindValueByKeyName("Length")->SpyType() == TPDFSpyType::IndRef);
  int64_t start = 0, len = 0;
  std::string src = r->GetObjectSource(5);
  ASSERT_TRUE(r->IsStream(src, start, len));
  EXPECT_EQ(src.substr(static_cast<size_t>(start), static_cast<size_t>(len)), "xyz");
  EXPECT_FALSE(r->IsStream(r->GetObjectSource(1), start, len));
}

// Reading into a caller's table leaves the reader's table alone and is not cached.
TEST(SmartReaderObjects, CallersTable) {
  TOpened r(TemplatePdf(kSimple));
  TPDFStructure mine;
  const int32_t before = r->ReaderStructure().GetObjectCount();
  TPDFObject* a = r->GetObject(1, &mine);
  TPDFObject* b = r->GetObject(1, &mine);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Owner(), &mine);
  EXPECT_EQ(r->ReaderStructure().GetObjectCount(), before);
}

// The cache keeps the last 100 objects: after 150 different reads the first
// 50 are parsed anew, the last 100 come back as the same objects.
TEST(SmartReaderObjects, CacheOfOneHundred) {
  std::string tpl = "{{header 1.4}}\n";
  for (int i = 1; i <= 150; ++i) tpl += "{{object " + std::to_string(i) + "}} [ " + std::to_string(i) + " ] endobj\n";
  tpl += "{{xref}}\ntrailer << /Size {{size}} >>\n{{startxref}}\n%%EOF\n";
  TOpened r(TemplatePdf(tpl));
  ASSERT_EQ(r->ErrorCode(), recNone);
  std::vector<TPDFObject*> first;
  for (int i = 1; i <= 150; ++i) first.push_back(r->GetObject(i));
  EXPECT_EQ(r->GetObject(150), first[149]);
  EXPECT_EQ(r->GetObject(51), first[50]);
  TPDFObject* again = r->GetObject(1);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first[0]);
  EXPECT_EQ(again->Output(), first[0]->Output());
}

// FixTrailer on a file without "ID": a two-element ID of the same 16 bytes
// and OnIDChange; the cross-reference keys go, "XRefStm" among them.
TEST(SmartReaderTrailer, FixTrailerWithoutID) {
  TOpened r(TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} << /Title (t) >> endobj
{{xref}}
trailer << /Size 3 /Root 1 0 R /Info 2 0 R >>
{{startxref}}
%%EOF
{{objstm 3}}
{{member 4}} (x)
{{endobjstm}}
{{xrefstream 5 hybrid}}
{{xref}}
trailer << /Size {{size}} {{prev}} {{xrefstm}} >>
{{startxref}}
%%EOF
)"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  int changes = 0;
  r->SetOnIDChange([&] { ++changes; });
  r->SetIDSource([] { return std::string("0123456789abcdef"); });
  r->FixTrailer();
  TPDFDictionary* t = r->TrailerDict();
  EXPECT_EQ(changes, 1);
  TPDFArray* id = ToArray(t->FindValueByKeyName("ID"));
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->Count(), 2);
  EXPECT_EQ(ToPDFString(id->Item(0))->AsString(), "0123456789abcdef");
  EXPECT_EQ(ToPDFString(id->Item(1))->AsString(), "0123456789abcdef");
  EXPECT_EQ(ToPDFString(id->Item(1))->StringMode(), smHex);
  for (const char* gone : {"Prev", "XRefStm", "Type", "W", "Index", "Length", "Filter", "DecodeParms"})
    EXPECT_FALSE(t->HasKey(gone)) << gone;
  EXPECT_EQ(t->IntValue("Size", 0), 6);
  // Root and Info come from the older trailer.
  EXPECT_EQ(ToIndRef(t->FindValueByKeyName("Root"))->ObjNum(), 1);
  EXPECT_EQ(ToIndRef(t->FindValueByKeyName("Info"))->ObjNum(), 2);
}

// With an "ID" the first element stays and the second is new; no event.
TEST(SmartReaderTrailer, FixTrailerKeepsFirstID) {
  TOpened r(TemplatePdf(R"({{header 1.4}}
{{object 1}} << /Type /Catalog >> endobj
{{xref}}
trailer << /Size 2 /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>
{{startxref}}
%%EOF
)"));
  int changes = 0;
  r->SetOnIDChange([&] { ++changes; });
  r->FixTrailer();
  TPDFArray* id = ToArray(r->TrailerDict()->FindValueByKeyName("ID"));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(ToPDFString(id->Item(0))->AsString(),
            std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16));
  EXPECT_EQ(ToPDFString(id->Item(1))->AsString().size(), 16u);
  EXPECT_NE(ToPDFString(id->Item(1))->AsString(), ToPDFString(id->Item(0))->AsString());
  EXPECT_EQ(changes, 0);
}

// An encrypted file hands each object stream to its owner once, before decoding.
TEST(SmartReaderTrailer, ObjectStreamDecryptEvent) {
  TOpened r(TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{object 9}} << /Filter /Standard >> endobj
{{objstm 2}}
{{member 3}} (a)
{{member 4}} (b)
{{endobjstm}}
{{xrefstream 6 extra=/Root_1_0_R_/Encrypt_9_0_R}}
{{startxref}}
%%EOF
)"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  EXPECT_TRUE(r->IsEncrypted());
  std::vector<int32_t> seen;
  r->SetOnObjStreamDecrypt([&](int32_t Num, TPDFStream& S) {
    seen.push_back(Num);
    EXPECT_EQ(S.Dictionary()->DictType(), "ObjStm");
  });
  EXPECT_EQ(r->GetObjectSource(3), "(a)\n");
  EXPECT_EQ(r->GetObjectSource(4), "(b)\n");
  EXPECT_EQ(seen, std::vector<int32_t>{2});
}

// In a hybrid file the classic table wins over its "XRefStm" stream.
TEST(SmartReaderTrailer, HybridTablePrecedence) {
  TOpened r(TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{objstm 3}}
{{member 4}} (from the stream)
{{member 5}} (only in the stream)
{{endobjstm}}
{{xrefstream 6 hybrid}}
{{object 4}} (from the table) endobj
{{xref}}
trailer << /Size {{size}} /Root 1 0 R {{xrefstm}} >>
{{startxref}}
%%EOF
)"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  EXPECT_EQ(Body(r, 4), "(from the table)");
  EXPECT_EQ(r->GetObjectSource(5), "(only in the stream)\n");
}

// A file whose object 2 is a stream holding Data, followed by a 3 MB gap,
// and whose object 3 shares object 2's offset: object 2's window runs to the
// end of the file, so it is read in steps.
std::string LargeWindowPdf(const std::string& Data) {
  std::string pdf = TemplatePdf(R"({{header 1.4}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} << /Length {{length}} >>
{{stream}}
DATA
{{endstream}}
endobj
GAP
{{object 3}} (after the gap) endobj
{{xref}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
)");
  // The stream's data and the gap go in after the offsets were computed; only
  // object 2's offset, before them, is used, and the table is found anew.
  const size_t dataAt = pdf.find("DATA");
  pdf.replace(dataAt, 4, Data);
  const size_t lengthAt = pdf.find("/Length ") + 8;
  pdf.replace(lengthAt, pdf.find(' ', lengthAt) - lengthAt, std::to_string(Data.size()));
  pdf.replace(pdf.find("GAP"), 3, std::string(3 << 20, '\n'));
  const std::string o2 = std::to_string(pdf.find("2 0 obj"));
  const size_t x = pdf.rfind("\nxref\n") + 1;
  const size_t line3 = pdf.find('\n', x + 5) + 1 + 3 * 20;
  pdf.replace(line3, 10, std::string(10 - o2.size(), '0') + o2);
  return pdf.substr(0, pdf.rfind("startxref\n")) + "startxref\n" + std::to_string(x) + "\n%%EOF\n";
}

// Windows far larger than their object (a huge gap after it, entries that
// share one offset) read the object whole and stop after its "endobj"; a
// stream whose data holds the bytes "endobj" is still read to "endstream".
TEST(SmartReaderObjects, LargeWindows) {
  TOpened r(LargeWindowPdf("data with endobj inside"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  const std::string src2 = r->GetObjectSource(2);
  EXPECT_LT(src2.size(), 200u);
  EXPECT_EQ(src2.substr(src2.size() - 6), "endobj");
  TPDFStream* s = ToStream(r->GetObject(2));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Data().substr(0, 23), "data with endobj inside");
  EXPECT_EQ(r->GetObjectSource(3), src2);
}

// A large window stops after the object, not at the first "endstream" in its
// data: a stream whose stored Length is confirmed (an embedded PDF file, say,
// holds the keywords of its own streams) keeps all its data.
TEST(SmartReaderObjects, LargeWindowKeepsDataThatHoldsTheKeywords) {
  const std::string data = "inner stream\nendstream\nendobj\nand the rest of the data";
  TOpened r(LargeWindowPdf(data));
  ASSERT_EQ(r->ErrorCode(), recNone);
  EXPECT_LT(r->GetObjectSource(2).size(), 200u);
  TPDFStream* s = ToStream(r->GetObject(2));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Data(), data);
}

// A small file with sparse numbers: an object stream numbered above the
// file's size still holds its objects.
TEST(SmartReaderObjects, SparseNumbersInASmallFile) {
  TOpened r(TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{objstm 5000}}
{{member 4000}} (sparse)
{{endobjstm}}
{{xrefstream 6000 extra=/Root_1_0_R}}
{{startxref}}
%%EOF
)"));
  ASSERT_EQ(r->ErrorCode(), recNone);
  ASSERT_LT(r.Source->Size(), 4000);
  EXPECT_TRUE(r->IsCompact(4000));
  EXPECT_EQ(r->GetObjectSource(4000), "(sparse)\n");
}
