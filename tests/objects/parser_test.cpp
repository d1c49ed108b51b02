// Lexer and parser: one byte literal per case, checking the object and the
// bytes consumed.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

namespace {

// One table row: the source bytes, the expected Output() text of the parsed object and the
// expected number of bytes consumed. For example, "1.0 0 R" stops after the 3 bytes of "1.0"
// because a real cannot begin a reference.
struct ParseCase {
  const char* Name;
  std::string Source;
  std::string Output;  // Output() of the result
  size_t Length;       // bytes consumed
};

// Each row is parsed on a fresh TPDFStructure, so earlier rows cannot influence later ones. When
// an array meets a token it cannot read, it ends there, and the consumed length stops before that
// token. For example, "[1 +5 2]" gives "[ 1 ]" and 3 bytes ("[1 "), and "[trueX]" gives "[ ]" and
// 1 byte.
TEST(Parser, Table) {
  const ParseCase Cases[] = {
      {"reference and array", "<< /A 1 0 R /B [1 2 3] >>", "<<\n/A 1 0 R\n/B [ 1 2 3 ]\n>>\n", 25},
      {"reference look-ahead", "[1 2 R]", "[ 1 2 R ]", 7},
      {"look-ahead backs off", "[1 2 3 R]", "[ 1 2 3 R ]", 9},
      {"reference over comments", "1 %c\n 0 %d\r R", "1 0 R", 13},
      {"no reference after a real", "1.0 0 R", "1", 3},
      {"empty dictionary", "<<>>", "<<\n>>\n", 4},
      {"<< > is an empty hex string", "<<>", "<>", 3},
      {"name escape", "/A#20B", "/A#20B", 6},
      {"trailing #2 kept", "/A#2", "/A#232", 4},
      {"# before non-hex kept", "/A#zz", "/A#23zz", 5},
      {"name ends at delimiter, not at }", "/ab}c{d", "/ab#7Dc", 5},
      {"octal escape", "(a\\101)", "(aA)", 7},
      {"octal wraps modulo 256", "(\\777\\0x)", std::string("(\xFF\x00x)", 5), 9},
      {"unknown escape kept", "(\\q)", "(\\\\q)", 4},
      {"line continuation LF", "(ab\\\ncd)", "(abcd)", 8},
      {"line continuation CRLF", "(ab\\\r\ncd)", "(abcd)", 9},
      {"bare CR and CRLF become LF", "(a\rb\r\nc)", "(a\\nb\\nc)", 8},
      {"nested parentheses", "(a(b)c)", "(a\\(b\\)c)", 7},
      {"escaped parenthesis", "(a\\)b)", "(a\\)b)", 6},
      {"-.5", "-.5", "-0.5", 3},
      {"1.5E-3", "1.5E-3", "0.0015", 6},
      {"+5 is no number", "+5", "null", 0},
      {"+5 ends an array", "[1 +5 2]", "[ 1 ]", 3},
      {"trailing point", "5.", "5", 2},
      {"second point ends the token", "1.2.3", "1.2", 3},
      {"minus alone reads 0", "-", "0", 1},
      {"lower-case e is no exponent", "2e3", "2", 1},
      {"huge integer part reads 0", "123456789012345678901234567890.5", "0", 32},
      {"int64 integer part", "12345678901.25", "12345678901.25", 14},
      {"fraction uses nine digits", "0.1234567899999", "0.123456789", 15},
      {"overflowing exponent reads 0", "1E999", "0", 5},
      {"duplicate keys: last value at first position", "<< /A 1 /B 2 /A 3 >>", "<<\n/A 3\n/B 2\n>>\n", 20},
      {"key without value dropped", "<< /A >>", "<<\n>>\n", 8},
      {"number where a key should be", "<< /A 1 2 >>", "<<\n/A 1\n>>\n", 8},
      {"keywords", "[true false null]", "[ true false null ]", 17},
      {"glued keyword is none", "[trueX]", "[ ]", 1},
      {"keyword at end of text", "null", "null", 4},
      {"keyword before delimiter", "true/x", "true", 4},
      {"hex string", "<48 65 6c6C 6>", "<48656C6C60>", 14},
      {"hex drops invalid letters", "<4G1>", "<41>", 5},
      {"unterminated hex loses the last byte", "<4142", "<4140>", 5},
      {"unterminated literal", "(abc", "null", 0},
      {"unterminated literal ends the array", "[1 (abc", "[ 1 ]", 3},
      {"leading comments and space", " %x\n\r 42", "42", 8},
      {"nothing readable", "endobj", "null", 0},
      {"empty", "", "null", 0},
      {"unclosed array", "[1 2", "[ 1 2 ]", 4},
      {"stray >> inside array", "[1 >> 2]", "[ 1 ]", 3},
      {"brace is no object", "{1}", "null", 0},
  };
  for (const ParseCase& C : Cases) {
    TPDFStructure T;
    // Len starts at a value no row expects, so rows expecting 0 prove that DecodeWithLength writes
    // the length even when nothing is read.
    size_t Len = 999;
    TPDFObject* O = T.DecodeWithLength(C.Source, Len);
    // Unreadable or empty text still yields an object rather than null; the "endobj" and "" rows
    // expect a null object whose Output is "null".
    ASSERT_NE(O, nullptr) << C.Name;
    EXPECT_EQ(O->Output(), C.Output) << C.Name;
    EXPECT_EQ(Len, C.Length) << C.Name;
    // An object that has only been parsed must not report a change.
    EXPECT_FALSE(O->HasChanged()) << C.Name;
  }
}

// Output re-escapes string bytes, so these rows compare AsString directly. For example, "(\\1234)"
// reads at most three octal digits, giving 'S' followed by a literal '4'.
TEST(Parser, LiteralStringBytes) {
  // Values checked on the bytes, not through Output.
  struct Case {
    std::string Source, Bytes;
  };
  const Case Cases[] = {
      {"(a\\101)", "aA"}, {"(\\q)", "\\q"},   {"(x\\)", ""},  // unterminated: the escaped ")" does not close
      {"(a\\\\)", "a\\"}, {"(\\1234)", "S4"}, {"(\\b\\t\\n\\f\\r\\(\\)\\\\)", "\b\t\n\f\r()\\"},
  };
  for (const Case& C : Cases) {
    TPDFStructure T;
    const TPDFString* S = ToPDFString(T.Decode(C.Source));
    // The only row that is expected to yield no string is the one whose sole ")" is escaped. The
    // literal never closes, so Decode returns no string object and ToPDFString gives null.
    if (C.Bytes.empty() && C.Source == "(x\\)") {
      EXPECT_EQ(S, nullptr);
      continue;
    }
    ASSERT_NE(S, nullptr) << C.Source;
    EXPECT_EQ(S->AsString(), C.Bytes) << C.Source;
  }
}

// "1E" reads 1 because an exponent with no digits is ignored, and "2147483648" must come back
// exactly even though it exceeds int32.
TEST(Parser, NumbersAndNames) {
  struct Case {
    std::string Source;
    double Value;
  };
  const Case Cases[] = {{"-.5", -0.5}, {"1.5E-3", 0.0015}, {".25", 0.25},
                        {"-12", -12},  {"007", 7},         {"2147483648", 2147483648.0},
                        {"1E3", 1000}, {"1E", 1},          {"-0", 0}};
  for (const Case& C : Cases) {
    TPDFStructure T;
    const TPDFNumeric* N = ToNumeric(T.Decode(C.Source));
    ASSERT_NE(N, nullptr) << C.Source;
    EXPECT_DOUBLE_EQ(N->AsDouble(), C.Value) << C.Source;
  }
  TPDFStructure T;
  // Names turn #xx escapes into bytes, so "#20" becomes a space. An incomplete escape such as "#2"
  // stays literal, and "/" alone is the empty name.
  EXPECT_EQ(NameValue(T.Decode("/A#20B")), "A B");
  EXPECT_EQ(NameValue(T.Decode("/A#2")), "A#2");
  EXPECT_EQ(NameValue(T.Decode("/")), "");
  const TPDFIndRef* R = ToIndRef(T.Decode("99999999999 0 R"));
  ASSERT_NE(R, nullptr);
  // An object number too large for int32 clamps to INT32_MAX instead of wrapping.
  EXPECT_EQ(R->ObjNum(), INT32_MAX);  // saturated, never undefined
}

// The input is 100000 open brackets with no closers. Levels past the nesting bound stop where they
// are instead of recursing, so the whole text counts as consumed.
TEST(Parser, DeepNestingEndsTheContainer) {
  std::string Deep(100000, '[');
  TPDFStructure T;
  size_t Len = 0;
  TPDFObject* O = T.DecodeWithLength(Deep, Len);
  ASSERT_NE(ToArray(O), nullptr);
  // Each level past the bound ends where it is, so every byte is visited
  // once: linear time, bounded stack.
  EXPECT_EQ(Len, Deep.size());
  std::string Dicts;
  // The input is 50000 open dictionaries, each with a key that has no value, and it must still
  // produce a dictionary without deep recursion.
  for (int I = 0; I < 50000; ++I) Dicts += "<< /K ";
  EXPECT_NE(ToDictionary(T.Decode(Dicts)), nullptr);
  // Output of the deepest parsed object stays bounded too.
  EXPECT_FALSE(O->Output().empty());
}

// The text opens kPDFMaxNesting + 10 arrays and then starts a 1 MiB literal string that never
// closes. The string is dropped, so the consumed length covers only the brackets, matching the
// "unterminated literal ends the array" row.
TEST(Parser, UnterminatedStringUnderDeepNestingEndsOnce) {
  // Every enclosing array retries the string; it must not rescan the text.
  std::string Src = std::string(kPDFMaxNesting + 10, '[') + "(" + std::string(1 << 20, 'x');
  TPDFStructure T;
  size_t Len = 0;
  EXPECT_NE(ToArray(T.DecodeWithLength(Src, Len)), nullptr);
  EXPECT_EQ(Len, static_cast<size_t>(kPDFMaxNesting + 10));
}

// The dictionary has 20000 pairs over 1000 distinct keys, K0 to K999, so each key repeats 20
// times. K7's last value comes at I = 19*1000 + 7 = 19007. Each key keeps the slot of its first
// appearance, so Key(7) is K7.
TEST(Parser, ManyDuplicateKeysStayLinear) {
  std::string Src = "<<";
  for (int I = 0; I < 20000; ++I) Src += " /K" + std::to_string(I % 1000) + " " + std::to_string(I);
  Src += " >>";
  TPDFStructure T;
  const TPDFDictionary* D = ToDictionary(T.Decode(Src));
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->Count(), 1000);
  EXPECT_EQ(D->IntValue("K7", -1), 19007);
  EXPECT_EQ(D->Key(7)->Value(), "K7");
}

// DecodeString skips leading spaces, unescapes the literal, and returns null for a non-string.
// DecodeHex accepts hex digits with or without angle brackets and skips spaces. A lone final digit
// is padded with 0, so "4" becomes 0x40, '@'.
TEST(Parser, DecodeStringAndHex) {
  TPDFStructure T;
  EXPECT_EQ(T.DecodeString("  (a\\)b)")->AsString(), "a)b");
  EXPECT_EQ(T.DecodeString("/x"), nullptr);
  EXPECT_EQ(T.DecodeHex("<4142>")->AsString(), "AB");
  EXPECT_EQ(T.DecodeHex("41 42 4")->AsString(), "AB@");
}

// --- stream data delimiting -------------------------------------------------

struct StreamCase {
  const char* Name;
  std::string Body;  // text after "obj"
  // When HasStream is false, the body must still decode to a plain dictionary. Data is the exact
  // byte content the stream is expected to hold.
  bool HasStream;
  std::string Data;
};

// A stream whose stored Length is missing or wrong still has its data: the
// "endstream" keyword delimits it (readers of all kinds take such files, and
// dropping the data would blank a page without a word).
TEST(StreamDelimiting, Table) {
  // The data runs from just after the keyword's line end to the byte before the line end that
  // precedes "endstream". For example, "ten bytes short" has Length 2 but yields 12 bytes,
  // "0123456789AB", with the "\r\n" excluded. If there is no "endstream", the stored Length is
  // kept only when it fits.
  const StreamCase Cases[] = {
      {"exact length", "<< /Length 5 >>\nstream\nhello\nendstream\nendobj", true, "hello"},
      {"CRLF after keyword", "<< /Length 5 >>\nstream\r\nhello\r\nendstream", true, "hello"},
      {"CR alone after keyword", "<< /Length 5 >>\nstream\rhello\rendstream", true, "hello"},
      {"spaces before EOL", "<< /Length 5 >>stream  \nhello\nendstream", true, "hello"},
      {"spaces, no EOL after keyword", "<< /Length 5 >>\nstream   hello\nendstream", true, "hello"},
      {"data glued to the keyword", "<< /Length 5 >>\nstreamhello\nendstream", true, "hello"},
      {"comment glued to the keyword", "<< /Length 9 >>\nstream% c\nhello\nendstream", true, "% c\nhello"},
      {"short length stretched to endstream", "<< /Length 5 >>\nstream\nhelloXworld\nendstream", true, "helloXworld"},
      {"ten bytes short", "<< /Length 2 >>\nstream\n0123456789AB\r\nendstream", true, "0123456789AB"},
      {"length too long stops at endstream", "<< /Length 9 >>\nstream\nhello\nendstream", true, "hello"},
      {"length far too long, next object follows",
       "<< /Length 60 >>\nstream\nhello\nendstream\nendobj\n5 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj",
       true, "hello"},
      {"length beyond the end", "<< /Length 500 >>\nstream\nhello\nendstream\n", true, "hello"},
      {"negative length", "<< /Length -4 >>\nstream\nhello\nendstream", true, "hello"},
      {"length not a number", "<< /Length /X >>\nstream\nhello\nendstream", true, "hello"},
      {"no length", "<< >>\nstream\nhello\nendstream", true, "hello"},
      {"no endstream, length fits", "<< /Length 5 >>\nstream\nhello\nendobj\n", true, "hello"},
      {"no endstream, no length", "<< >>\nstream\nhello\nendobj\n", false, ""},
      {"no endstream, length too long", "<< /Length 50 >>\nstream\nhello\nendobj\n", false, ""},
      {"keyword after endobj", "<< /Length 5 >>\nendobj\n6 0 obj\n<< /Length 5 >>\nstream\nhello\nendstream", false,
       ""},
      {"keyword far from the dictionary", "<< /Length 5 >>" + std::string(2000, ' ') + "stream\nhello\nendstream",
       false, ""},
      {"comment between dictionary and keyword", "<< /Length 5 >>\n% data follows\nstream\nhello\nendstream", true,
       "hello"},
      {"the word in a comment after a dictionary",
       "<< /Type /Font >>\n%% Object stream: object 5, index 1\n<< /Length 5 >>\nendstream", false, ""},
      {"the word inside a later token", "<< /Length 5 >>\n/streamed\nstream\nhello\nendstream", false, ""},
      {"huge length", "<< /Length 99999999999999999 >>\nstream\nhello\nendstream", true, "hello"},
      {"binary data with zeros", std::string("<< /Length 4 >>\nstream\n\0\1\2\3\nendstream", 37), true,
       std::string("\0\1\2\3", 4)},
  };
  for (const StreamCase& C : Cases) {
    TPDFStructure T;
    // DecodePDFObjBody parses the text that follows an "N G obj" header, including any stream
    // keyword and its data.
    TPDFObject* O = DecodePDFObjBody(T, C.Body);
    const TPDFStream* S = ToStream(O);
    EXPECT_EQ(S != nullptr, C.HasStream) << C.Name;
    if (!S) {
      EXPECT_NE(ToDictionary(O), nullptr) << C.Name;
      continue;
    }
    EXPECT_EQ(S->Data(), C.Data) << C.Name;
    // The dictionary's Length is rewritten to the size of the delimited data. So "ten bytes short"
    // ends with Length 12, and the rows without a usable Length end with 5.
    EXPECT_EQ(S->Dictionary()->IntValue("Length", -1), static_cast<int64_t>(C.Data.size())) << C.Name;
  }
}

TEST(StreamDelimiting, IndirectLengthThroughTheLookup) {
  TPDFStructure T;
  // The table's lookup receives the reference, object number and generation. It answers 5 only for
  // object 8, so any other reference resolves to nothing.
  T.SetOnIndObjLookup(
      [&](TPDFIndRef*, int32_t Num, int32_t) -> TPDFObject* { return Num == 8 ? T.NewNumeric(5) : nullptr; });
  const TPDFStream* S = ToStream(DecodePDFObjBody(T, "<< /Length 8 0 R >>\nstream\nhello\nendstream"));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Data(), "hello");
  // A Length that refers to a missing object: "endstream" delimits the data.
  const TPDFStream* Missing = ToStream(DecodePDFObjBody(T, "<< /Length 9 0 R >>\nstream\nhello\nendstream"));
  ASSERT_NE(Missing, nullptr);
  EXPECT_EQ(Missing->Data(), "hello");
  // A resolver passed in wins over the table's.
  TPDFRefLookup L = [&](const TPDFIndRef&) -> TPDFObject* { return T.NewNumeric(2); };
  // L answers 2 for every reference, while the table's own lookup would return nothing for object
  // 9. The data therefore stops at 2 bytes, "he", which shows the passed resolver takes
  // precedence.
  const TPDFStream* S2 = ToStream(DecodePDFObjBody(T, "<< /Length 9 0 R >>\nstream\nhe\nendstream", L));
  ASSERT_NE(S2, nullptr);
  EXPECT_EQ(S2->Data(), "he");
}

// Large streams are copied in pieces: the data start, the stored Length and
// the few bytes after the data decide, without reading up to "endstream".
// Whenever those pieces confirm a stream, the whole-text rule must take the
// very same bytes, or a large stream would be copied differently from a
// small one.
TEST(StreamDelimiting, PiecesAgreeWithTheWholeText) {
  struct Case {
    const char* Name;
    std::string Body;
    // This is the value the row expects from the Confirmed computation below.
    bool Confirmed;  // the pieces alone accept the stored Length
  };
  const Case Cases[] = {
      {"LF", "<< /Length 5 >>\nstream\nhello\nendstream", true},
      {"CRLF", "<< /Length 5 >>\nstream\r\nhello\r\nendstream", true},
      {"CR alone", "<< /Length 5 >>\nstream\rhello\rendstream", true},
      {"padded keyword line", "<< /Length 5 >>stream \t\nhello\nendstream", true},
      {"no line end before endstream", "<< /Length 5 >>\nstream\nhelloendstream", true},
      {"one pad and CRLF before endstream", std::string("<< /Length 5 >>\nstream\nhello\0\r\nendstream", 40), true},
      {"length takes the line end", "<< /Length 6 >>\nstream\nhello\nendstream", true},
      {"two pads before endstream", "<< /Length 5 >>\nstream\nhello  endstream", false},
      {"two line ends before endstream", "<< /Length 5 >>\nstream\nhello\n\nendstream", false},
      {"length ends inside endstream", "<< /Length 7 >>\nstream\nhello\nendstream", false},
      {"short length", "<< /Length 3 >>\nstream\nhello\nendstream", false},
      {"no line end after keyword", "<< /Length 5 >>\nstream hello\nendstream", true},
      {"keyword far from the dictionary", "<< /Length 5 >>" + std::string(2000, ' ') + "stream\nhello\nendstream",
       false},
  };
  for (const Case& C : Cases) {
    TPDFStructure T;
    size_t DictLength = 0;
    // DictLength marks where the dictionary text ends, and both the whole-text rule and the piece
    // rule search for the stream keyword from there.
    const TPDFDictionary* Dict = ToDictionary(T.DecodeWithLength(C.Body, DictLength));
    ASSERT_NE(Dict, nullptr) << C.Name;
    const std::optional<TPDFStreamSpan> Whole = LocatePDFStreamData(C.Body, DictLength, *Dict);
    const std::optional<size_t> Start = FindPDFStreamDataStart(C.Body, DictLength);
    const std::optional<int64_t> Length = ReadPDFStreamLength(*Dict);
    ASSERT_TRUE(Length) << C.Name;
    // This rebuilds the piece rule: the data start plus the stored Length must fit in the body,
    // and the text right after must be accepted by PDFStreamEndsHere. In "length takes the line
    // end", 6 bytes cover "hello\n" and "endstream" follows directly, so it is accepted. With two
    // pads or two line ends before "endstream", it is rejected.
    const bool Confirmed = Start && *Start + static_cast<size_t>(*Length) <= C.Body.size() &&
                           PDFStreamEndsHere(std::string_view(C.Body).substr(*Start + static_cast<size_t>(*Length)));
    EXPECT_EQ(Confirmed, C.Confirmed) << C.Name;
    // Whenever the pieces find a data start, the whole-text rule must find a stream that starts at
    // the same offset.
    if (Start) {
      ASSERT_TRUE(Whole) << C.Name;
      EXPECT_EQ(Whole->Start, *Start) << C.Name;
    }
    // Whenever the pieces confirm the stored Length, the whole-text rule must take exactly that
    // many bytes.
    if (Confirmed) {
      ASSERT_TRUE(Whole) << C.Name;
      EXPECT_EQ(Whole->Length, static_cast<size_t>(*Length)) << C.Name;
    }
  }
}

// After "obj", a delimiter such as "<", "[", "(" or "/" may follow directly, but a regular
// character such as "x" makes the header invalid. A header missing its generation number or its
// full keyword is also invalid.
TEST(ObjHeader, Forms) {
  struct Case {
    std::string Text;
    bool Valid;
    int32_t Num, Gen;
  };
  const Case Cases[] = {{"12 0 obj\n<<>>", true, 12, 0}, {" 3 1 obj<<>>", true, 3, 1},
                        {"3 0 obj[1]", true, 3, 0},      {"3 0 obj(x)", true, 3, 0},
                        {"3 0 obj/N", true, 3, 0},       {"3 0 objx", false, 0, 0},
                        {"3 obj", false, 0, 0},          {"", false, 0, 0},
                        {"3 0 ob", false, 0, 0}};
  for (const Case& C : Cases) {
    TPDFObjHeader H = ReadPDFObjHeader(C.Text);
    EXPECT_EQ(H.Valid, C.Valid) << C.Text;
    if (C.Valid) {
      EXPECT_EQ(H.ObjNum, C.Num) << C.Text;
      EXPECT_EQ(H.GenNum, C.Gen) << C.Text;
    }
  }
}

// --- TPDFIndObj over an in-memory "file" ------------------------------------

class MemoryHost : public TPDFIndObjHost {
public:
  // This is the whole in-memory file; objects read their text by their recorded position and
  // length.
  std::string File;
  TPDFStructure Table;
  // Recoded text is kept per object number here.
  std::map<int32_t, std::string> Spool;
  // This counts DecryptIndObj calls, so the test can check that decryption happens only once per
  // object.
  int Decrypts = 0;
  TPDFStructure& IndObjStructure() override { return Table; }
  bool ReadIndObjSource(const TPDFIndObj& O, std::string& Text) override {
    // A negative position or one past the end fails the read. substr clamps a length that runs
    // past the end of File.
    if (O.Position() < 0 || static_cast<size_t>(O.Position()) > File.size()) return false;
    Text = File.substr(static_cast<size_t>(O.Position()), static_cast<size_t>(O.Length()));
    return true;
  }
  bool CanDecrypt() const override { return true; }
  // This counts the call and reports success. Because CanDecrypt returns true, every decode is
  // offered decryption.
  bool DecryptIndObj(TPDFIndObj&) override { return ++Decrypts, true; }
  bool SpoolIndObjSource(int32_t N, const std::string& S) override { return Spool[N] = S, true; }
  bool ReadSpooledIndObjSource(int32_t N, std::string& S) override {
    // operator[] inserts an empty text for an unknown number, so this read never fails.
    S = Spool[N];
    return true;
  }
};

TEST(IndObj, DecodeCheckDecryptRecode) {
  MemoryHost H;
  H.File = "%PDF\n12 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n7 0 obj (x) endobj";
  TPDFIndObj A(&H);
  A.SetNumbers(12, 0);
  // Object 12 begins right after the 5 bytes of "%PDF\n" and ends where "7 0 obj" starts; Len12 is
  // the distance between those two points.
  const int64_t Len12 = static_cast<int64_t>(H.File.find("7 0 obj")) - 5;
  A.SetLocation(5, Len12);
  TPDFStream* S = ToStream(A.GetObj());
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Data(), "abc");
  EXPECT_EQ(S->IndObjNum(), 12);
  EXPECT_TRUE(A.Decrypted());
  EXPECT_EQ(H.Decrypts, 1);
  // A second GetObj reuses the decoded object, so Decrypts must stay at 1.
  A.GetObj();
  EXPECT_EQ(H.Decrypts, 1);  // decrypted once
  EXPECT_EQ(A.Output(), "12 0 obj\n<<\n/Length 3\n>>\nstream\nabc\nendstream\nendobj\n");

  // A recorded offset one byte too far is corrected.
  TPDFIndObj B(&H);
  B.SetNumbers(12, 0);
  // This position points at "2 0 obj", one byte into the header. GetObj finds the real header one
  // byte earlier and moves Position back to 5 without reporting an error.
  B.SetLocation(6, Len12 - 1);
  EXPECT_NE(ToStream(B.GetObj()), nullptr);
  EXPECT_FALSE(B.DecodeError());
  EXPECT_EQ(B.Position(), 5);

  // A header that does not match gives null and the error flag.
  TPDFIndObj C(&H);
  C.SetNumbers(8, 0);
  // The header found at this position is "7 0 obj", which disagrees with the numbers 8 0. GetObj
  // therefore gives a null object and sets DecodeError.
  C.SetLocation(static_cast<int64_t>(H.File.find("7 0 obj")), 17);
  EXPECT_NE(ToNull(C.GetObj()), nullptr);
  EXPECT_TRUE(C.DecodeError());

  // Recode keeps the content as text, large texts are spooled.
  TPDFIndObj D(&H);
  D.SetNumbers(20, 0);
  TPDFDictionary* Big = H.Table.NewDictionary();
  // The 2000-byte string makes the recoded text large enough to be spooled instead of held in
  // memory.
  Big->Add("S", H.Table.NewString(std::string(2000, 'z')));
  D.SetNewObject(Big);
  D.Recode();
  EXPECT_TRUE(D.Recoded());
  EXPECT_TRUE(D.Spooled());
  EXPECT_FALSE(D.Decoded());
  // After Recode the object is no longer decoded, so GetObj parses it again from the spooled text
  // through ReadSpooledIndObjSource.
  const TPDFDictionary* Again = ToDictionary(D.GetObj());
  ASSERT_NE(Again, nullptr);
  EXPECT_EQ(Again->StringValue("S"), std::string(2000, 'z'));
}

// --- TFPLBuffer --------------------------------------------------------------

TEST(FPLBuffer, SourcesBehaveAlike) {
  // The data is four bytes 01 to 04, then "hello world", 2000 spaces and a final "!".
  const std::string Data = std::string("\x01\x02\x03\x04") + "hello world" + std::string(2000, ' ') + "!";
  std::istringstream Stream(Data);
  for (int Kind = 0; Kind < 4; ++Kind) {
    TFPLBuffer B;
    if (Kind == 0) B.SetAnsiStringSource(Data);
    if (Kind == 1) B.SetPointerSource(Data.data(), Data.size());
    if (Kind == 2)
      B.SetByteArraySource(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Data.data()), Data.size()));
    if (Kind == 3) B.SetStreamSource(&Stream);
    ASSERT_EQ(B.BufferLength(), Data.size()) << Kind;
    // ReadCardinal reads the four bytes little-endian and advances to 'h'. The distance queries
    // that follow do not move the position, so ReadAnsiString(5) still reads "hello".
    EXPECT_EQ(B.ReadCardinal(), 0x04030201u) << Kind;
    EXPECT_EQ(B.DistanceToByte('w'), 6) << Kind;
    EXPECT_EQ(B.DistanceToAnyByte("wo"), 4) << Kind;
    EXPECT_EQ(B.DistanceToOtherByte('h'), 1) << Kind;
    // The first byte outside the set "hel" is the 'o' of "hello", 4 bytes ahead.
    EXPECT_EQ(B.DistanceToOtherBytes("hel"), 4) << Kind;
    EXPECT_EQ(B.ReadAnsiString(5), "hello") << Kind;
    EXPECT_EQ(B.DistanceToByte('!'), -1) << Kind;  // beyond the 1024-byte window
    B.SetPosition(Data.size() + 5);                // ignored
    EXPECT_EQ(B.Position(), 9u) << Kind;
    B.SetPosition(Data.size() - 2);
    // With 2 bytes left, ReadInteger returns 0 without consuming them, since ReadByteArray(10)
    // still gets both. ReadByte at the end returns 0.
    EXPECT_EQ(B.ReadInteger(), 0) << Kind;  // fewer than 4 left
    EXPECT_EQ(B.ReadByteArray(10).size(), 2u) << Kind;
    EXPECT_EQ(B.ReadByte(), 0) << Kind;
  }
}

}  // namespace
