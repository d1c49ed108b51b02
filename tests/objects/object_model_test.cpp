// Object model: factories, containers, serialisation.
#include <gtest/gtest.h>

#include <sstream>

#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

namespace {

TEST(Output, EveryKindWritesItsText) {
  TPDFStructure T;
  TPDFDictionary* D = T.NewDictionary();
  D->AddName("Type", "Page");
  struct Case {
    TPDFObject* Obj;
    std::string Text;
  };
  // Numbers are written with 4 decimals by default, so 0.00001 becomes "0".
  const Case Cases[] = {
      {T.NewNull(), "null"},
      {T.NewBoolean(true), "true"},
      {T.NewBoolean(false), "false"},
      {T.NewNumeric(-1234.5), "-1234.5"},
      {T.NewNumeric(0.00001), "0"},
      // Parentheses, reverse solidus and CR escaped; a zero byte, 11 and high bytes raw.
      {T.NewString(std::string("()\\\r\x00\x0B\xE9\b\t\n\f", 11), smLiteral),
       std::string("(\\(\\)\\\\\\r\x00\x0B\xE9\\b\\t\\n\\f)", 21)},
      {T.NewString(std::string("\x00\xAB\x7F", 3), smHex), "<00AB7F>"},
      {T.NewString("", smHex), "<>"},
      {T.NewName("A B#"), "/A#20B#23"},
      {T.NewName("\xE9(x)/%<>[]{}"), "/#E9#28x#29#2F#25#3C#3E#5B#5D#7B#7D"},
      {T.NewIndirectRef(12, 0), "12 0 R"},
      {T.NewIntArray(std::vector<int64_t>{0, 0, 612, 792}), "[ 0 0 612 792 ]"},
      {T.NewArray(), "[ ]"},
      {T.NewDictionary(), "<<\n>>\n"},
      {D, "<<\n/Type /Page\n>>\n"},
  };
  for (const Case& C : Cases) EXPECT_EQ(C.Obj->Output(), C.Text);
}

TEST(Output, NestedContainersAndStreams) {
  TPDFStructure T;
  TPDFDictionary* Outer = T.NewDictionary();
  TPDFDictionary* Inner = T.NewDictionary();
  Inner->AddNumber("F", 1);
  // A dictionary inside another dictionary is written on its own lines.
  Outer->Add("R", Inner);
  Outer->AddName("Z", "z");
  // No blank line after the inner closing line.
  EXPECT_EQ(Outer->Output(), "<<\n/R <<\n/F 1\n>>\n/Z /z\n>>\n");

  TPDFArray* A = T.NewArray();
  A->Add(Inner);
  A->Add(T.NewNumeric(2));
  A->Add(nullptr);  // a nil item writes nothing, the separator rule still applies
  // Items are followed by a space, except after a line feed. The dictionary's text ends in a line
  // feed, "2" gets a space, and the nil item adds nothing but its own space, giving the two spaces
  // before "]".
  EXPECT_EQ(A->Output(), "[ <<\n/F 1\n>>\n2  ]");

  TPDFStream* S = T.NewStream("BT ET", false);
  // Uncompressed: /Length is the 5 stored bytes, and no /Filter is written.
  EXPECT_EQ(S->Output(), "<<\n/Length 5\n>>\nstream\nBT ET\nendstream");
}

TEST(Output, LongArraysBreakAfterEightyBytes) {
  TPDFStructure T;
  std::vector<double> V(30, 1234.5);
  std::string Text = T.NewDoubleArray(V)->Output();
  // "[ " + 12 items of "1234.5 " = 86 bytes > 80: the break follows the 12th.
  std::string Line = "[ ";
  for (int I = 0; I < 12; ++I) Line += "1234.5 ";
  ASSERT_GE(Text.size(), Line.size() + 1);
  // The first line ends right after the 12th item, the one that took the line past 80 bytes.
  EXPECT_EQ(Text.substr(0, Line.size() + 1), Line + "\n");
  EXPECT_EQ(Text.find("\n "), std::string::npos);  // no space follows a line feed
  size_t Last = 0;
  // A line may pass 80 bytes by the item that crosses the limit, so lines of up to 88 bytes are
  // accepted.
  for (size_t P = Text.find('\n'); P != std::string::npos; Last = P + 1, P = Text.find('\n', P + 1))
    EXPECT_LE(P - Last, 88u);
}

TEST(Output, PrecisionFollowsTheTable) {
  TPDFStructure T;
  TPDFNumeric* N = T.NewNumeric(1.23456789);
  // Default precision of 4 decimals rounds 1.23456789 to 1.2346.
  EXPECT_EQ(N->Output(), "1.2346");
  T.SetPDFPrecNum(2);
  // The same object writes with the new precision, so precision is read when text is written.
  EXPECT_EQ(N->Output(), "1.23");
  EXPECT_EQ(T.PDFPrecision(), "0.00");
  T.Clear();
  // Clear restores the default precision of 4.
  EXPECT_EQ(T.PDFPrecNum(), 4);
}

TEST(Output, RoundTripThroughTheParser) {
  // Every kind, written and parsed again, writes the same text.
  TPDFStructure T;
  TPDFDictionary* D = T.NewDictionary();
  D->Add("Null", T.NewNull());
  D->Add("Bool", T.NewBoolean(true));
  D->Add("Num", T.NewNumeric(-0.25));
  // 12 bytes, including a trailing zero byte, so the length is given explicitly.
  D->Add("Lit", T.NewString(std::string("a(b)\\c\r\n\x01\xFF\x00", 12), smLiteral));
  D->Add("Hex", T.NewString("\x01\x02\xFE", smHex));
  D->Add("Nm", T.NewName("We ird#/(name)\x7F"));
  D->Add("Ref", T.NewIndirectRef(7, 3));
  TPDFArray* A = T.NewArray();
  // Forty references make the array longer than 80 bytes, so the parsed text includes line breaks.
  for (int I = 0; I < 40; ++I) A->Add(T.NewIndirectRef(I, 0));
  A->Add(T.NewDictionary());
  D->Add("Arr", A);
  D->Add("Sub", T.NewDictionary());
  std::string Text = D->Output();
  // A separate structure, so nothing from T is reused when parsing.
  TPDFStructure U;
  TPDFObject* Back = U.Decode(Text);
  ASSERT_NE(ToDictionary(Back), nullptr);
  // The reparsed object must write exactly the same text.
  EXPECT_EQ(Back->Output(), Text);
  EXPECT_EQ(ToPDFString(ToDictionary(Back)->FindValueByKeyName("Lit"))->AsString(),
            std::string("a(b)\\c\r\n\x01\xFF\x00", 12));
  EXPECT_EQ(NameValue(ToDictionary(Back)->FindValueByKeyName("Nm")), "We ird#/(name)\x7F");
}

TEST(Dictionary, AddKeepsOneEntryAtTheFirstPosition) {
  TPDFStructure T;
  TPDFDictionary* D = T.NewDictionary();
  D->AddNumber("A", 1);
  D->AddNumber("B", 2);
  // Re-adding "A" replaces its value in place; the count stays 2 and "A" stays first.
  D->AddNumber("A", 3);
  ASSERT_EQ(D->Count(), 2);
  EXPECT_EQ(D->Key(0)->Value(), "A");
  EXPECT_EQ(D->IntValue("A", -1), 3);
  // Adding the dictionary to itself is ignored.
  D->Add("Self", D);  // a dictionary never links itself
  EXPECT_EQ(D->Count(), 2);
}

TEST(Dictionary, LookupsNeverThrowAndFollowOneReference) {
  TPDFStructure T;
  TPDFDictionary* Target = T.NewDictionary();
  Target->AddName("Type", "Font");
  // The handler resolves 5 to a new number, 6 to Target, and anything else to null.
  T.SetOnIndObjLookup([&](TPDFIndRef*, int32_t Num, int32_t) -> TPDFObject* {
    if (Num == 5) return T.NewNumeric(42);
    if (Num == 6) return Target;
    return nullptr;
  });
  TPDFDictionary* D = T.NewDictionary();
  D->AddRef("N", 5);
  D->AddRef("F", 6);
  D->AddRef("Missing", 99);
  D->Add("S", T.NewString("str"));
  D->Add("A", T.NewIntArray(std::vector<int64_t>{1, 2}));
  // IntValue follows the reference through the handler.
  EXPECT_EQ(D->IntValue("N", -1), 42);
  // An unresolved reference, a wrong type or a missing key all give the default.
  EXPECT_EQ(D->IntValue("Missing", -1), -1);
  EXPECT_EQ(D->IntValue("S", -7), -7);
  EXPECT_EQ(D->IntValue("Nope", 9), 9);
  // With the flag set, the reference is followed; without it, the reference itself is returned.
  EXPECT_EQ(D->FindValueByKeyName("F", true), Target);
  EXPECT_NE(ToIndRef(D->FindValueByKeyName("F")), nullptr);
  EXPECT_EQ(D->FindValueByKeyName("Missing", true), nullptr);
  EXPECT_EQ(D->StringValue("S"), "str");
  // StringValue of an array gives its written text, while a reference resolving to a number gives
  // "".
  EXPECT_EQ(D->StringValue("A"), "[ 1 2 ]");
  EXPECT_EQ(D->StringValue("N"), "");
  EXPECT_EQ(Target->DictType(), "Font");
  EXPECT_EQ(D->DictType(), "");
  EXPECT_EQ(D->FindIndexByKeyName("Nope"), -1);
  // Out-of-range indexes return null instead of failing.
  EXPECT_EQ(D->Key(-1), nullptr);
  EXPECT_EQ(D->Value(100), nullptr);
  EXPECT_EQ(ToDictionary(static_cast<TPDFObject*>(nullptr)), nullptr);
  EXPECT_EQ(ToArray(D), nullptr);
}

TEST(Dictionary, RenameAssignPurge) {
  TPDFStructure T;
  TPDFDictionary* A = T.NewDictionary();
  TPDFDictionary* B = T.NewDictionary();
  A->AddName("Type", "Page");
  B->AddName("Type", "Font");
  // Key names are shared: renaming one dictionary's key leaves the other alone.
  EXPECT_EQ(A->Key(0), B->Key(0));
  // Renaming replaces the key in A only; B still shows "Type".
  A->RenameKey("Type", "Kind");
  EXPECT_EQ(A->Output(), "<<\n/Kind /Page\n>>\n");
  EXPECT_EQ(B->Output(), "<<\n/Type /Font\n>>\n");

  TPDFDictionary* C = T.NewDictionary();
  C->AddNumber("X", 1);
  C->AddNumber("Type", 5);
  C->AddDict(B);  // existing keys win
  EXPECT_EQ(C->Output(), "<<\n/X 1\n/Type 5\n>>\n");
  // Assign replaces C's entries, so its text becomes identical to B's.
  C->Assign(B);
  EXPECT_EQ(C->Output(), B->Output());

  // Another table: copied through the text, no pointer crosses.
  TPDFStructure Other;
  TPDFDictionary* O = Other.NewDictionary();
  // A comes from another structure, so its entries are copied through their text.
  O->AddDict(A);
  EXPECT_EQ(O->Output(), A->Output());
  EXPECT_EQ(O->Value(0)->Owner(), &Other);

  C->PurgeKey("Type");
  EXPECT_EQ(C->Count(), 0);
  // Deleting an absent key does nothing.
  C->DeleteEntryByKeyName("Absent");
}

TEST(Array, IndexOperationsStayInRange) {
  TPDFStructure T;
  TPDFArray* A = T.NewIntArray(std::vector<int64_t>{10, 20, 30});
  // 5 is past Count (3), so nothing is inserted.
  A->Insert(5, T.NewNumeric(1));   // ignored
  A->Insert(3, T.NewNumeric(40));  // at Count: appended
  // Negative and out-of-range indexes are ignored.
  A->Delete(-1);
  A->Replace(9, T.NewNull());
  // Moves 10 from the front to index 3, giving [ 20 30 40 10 ].
  A->Move(0, 3);
  EXPECT_EQ(A->Output(), "[ 20 30 40 10 ]");
  A->Move(0, 4);  // invalid target: ignored
  // With true, the match is by value, so a new numeric 30 finds the stored one.
  A->DeleteObj(T.NewNumeric(30), true);
  EXPECT_EQ(A->Output(), "[ 20 40 10 ]");
  // The index is found by value, not by pointer.
  EXPECT_EQ(A->ItemIndexMatch(T.NewNumeric(10)), 2);
  EXPECT_TRUE(A->HasMatchingChild("40"));
  EXPECT_TRUE(A->AllItemsNumeric());
  A->Add(T.NewNull());
  EXPECT_FALSE(A->AllItemsNumeric());
  EXPECT_EQ(A->Item(99), nullptr);
  A->Clear();
  EXPECT_EQ(A->Count(), 0);
  // An empty array counts as all-numeric.
  EXPECT_TRUE(A->AllItemsNumeric());
}

TEST(Structure, CommonNamesAreSharedAndNeverRemoved) {
  TPDFStructure T;
  TPDFName* A = T.NewCommonName("Type");
  TPDFName* B = T.NewCommonName("Type");
  EXPECT_EQ(A, B);
  EXPECT_TRUE(A->IsCommon());
  // Names outside the common list are not shared.
  EXPECT_NE(T.NewCommonName("Typ"), T.NewCommonName("Typ"));  // not listed: a new one each time
  EXPECT_TRUE(IsCommonName("MediaBox"));
  EXPECT_FALSE(IsCommonName("Media"));
  EXPECT_FALSE(IsCommonName("Type][Subtype"));
  // Removing a shared name is ignored, so it stays findable.
  T.RemoveObject(A);
  EXPECT_FALSE(A->IsRemoved());
  EXPECT_EQ(T.FindName("Type"), A);
  EXPECT_EQ(T.FindName("Absent"), nullptr);
  // A shared name renamed by a caller no longer stands for its old key.
  A->SetTo("Renamed");
  // After the rename, a fresh name is made for "Type".
  TPDFName* C = T.NewCommonName("Type");
  EXPECT_NE(C, A);
  EXPECT_EQ(C->Value(), "Type");
  EXPECT_EQ(T.FindName("Type"), C);
  EXPECT_EQ(T.FindName("Renamed"), A);
  // A value name made by the parser is not handed out as a shared key.
  TPDFObject* Parsed = T.Decode("/Font");
  // The parser's own value name is not handed out as a shared key.
  EXPECT_NE(T.NewCommonName("Font"), Parsed);
}

TEST(Structure, NewIndirectObjectsThroughTheEvent) {
  TPDFStructure T;
  int32_t Num = -1, Gen = -1;
  // Without a handler, MakeIndirect returns false.
  EXPECT_FALSE(T.MakeIndirect(T.NewNull(), Num, Gen));  // no handler attached
  // The handler picks number 17 and gives it to the object through Own.
  T.SetOnNewIndObj([](TPDFObject* O, int32_t& N, int32_t& G) {
    N = 17;
    G = 0;
    O->Own(N, G);
    return true;
  });
  TPDFDictionary* D = T.NewDictionary();
  EXPECT_TRUE(T.MakeIndirect(D, Num, Gen));
  EXPECT_EQ(Num, 17);
  EXPECT_TRUE(D->IsIndirect());
  EXPECT_EQ(D->IndObjNum(), 17);
}

TEST(Structure, RemovedObjectsStayValidUntilClear) {
  TPDFStructure T;
  TPDFDictionary* D = T.NewDictionary();
  TPDFArray* Kids = T.NewArray();
  TPDFIndRef* Ref = T.NewIndirectRef(3, 0);
  Kids->Add(Ref);
  D->Add("Kids", Kids);
  Kids->Delete(0);  // asks removal of the reference
  TPDFArray* Moved = T.NewArray();
  // The reference stays valid after its removal was requested, so it can be linked again.
  Moved->Add(Ref);  // ...which may still be linked elsewhere
  EXPECT_EQ(Moved->Output(), "[ 3 0 R ]");
  // Purging D marks it removed, but Kids stays usable.
  D->Purge();
  EXPECT_TRUE(D->IsRemoved());
  EXPECT_EQ(Kids->Output(), "[ ]");  // children are never freed behind a pointer
  T.Clear();
  // Clear frees every object, so the count drops to 0.
  EXPECT_EQ(T.ObjectCount(), 0);
}

TEST(Structure, ShiftIndRefAndChangeTracking) {
  TPDFStructure T;
  TPDFObject* Parsed = T.Decode("<< /P 4 0 R /K [ 5 1 R << /X 6 2 R >> ] >>");
  // Freshly parsed objects start unchanged.
  EXPECT_FALSE(Parsed->HasChanged());
  // A lookup alone does not mark anything changed.
  ToDictionary(Parsed)->FindValueByKeyName("K");
  TPDFNumeric* Deep = T.NewNumeric(1);
  Deep->SetChanged(false);
  EXPECT_FALSE(Parsed->HasChanged());
  // Adds 10 to every reference number, including ones nested in arrays and dictionaries;
  // generations are kept.
  Parsed->ShiftIndRef(10);
  EXPECT_EQ(Parsed->Output(), "<<\n/P 14 0 R\n/K [ 15 1 R <<\n/X 16 2 R\n>>\n]\n>>\n");
  EXPECT_TRUE(Parsed->HasChanged());
  // The structure-wide shift of -10 with true also sets every generation to 0.
  T.ShiftIndRef(-10, true);
  EXPECT_EQ(Parsed->Output(), "<<\n/P 4 0 R\n/K [ 5 0 R <<\n/X 6 0 R\n>>\n]\n>>\n");

  // A stream does not see changes made only inside its dictionary.
  TPDFStream* S = T.NewStreamWithDict("x", T.NewDictionary());
  S->SetChanged(false);
  S->Dictionary()->SetChanged(false);
  S->Dictionary()->AddNumber("K", 1);
  EXPECT_FALSE(S->HasChanged());
  // HasChild looks into the dictionary's values, but the dictionary itself is not counted as a
  // child.
  EXPECT_TRUE(S->HasChild(S->Dictionary()->Value(0)));
  EXPECT_FALSE(S->HasChild(S->Dictionary()));
}

TEST(Structure, CyclesAndDepthStayBounded) {
  TPDFStructure T;
  TPDFArray* A = T.NewArray();
  TPDFArray* B = T.NewArray();
  A->Add(B);
  B->Add(A);  // a cycle made through the API
  // Writing a cycle made through the API still ends and produces text.
  std::string Text = A->Output();
  EXPECT_FALSE(Text.empty());
  A->SetChanged(false);
  B->SetChanged(false);
  EXPECT_FALSE(A->HasChanged());
  // Shifting references also ends on the cycle.
  A->ShiftIndRef(1);
  TPDFDictionary* D = T.NewDictionary();
  TPDFDictionary* E = T.NewDictionary();
  D->Add("E", E);
  E->Add("D", D);
  // A dictionary cycle writes the "% bug" marker into the output.
  EXPECT_NE(D->Output().find("% bug \n"), std::string::npos);
}

TEST(Stream, SetToCompressesAndKeepsLength) {
  TPDFStructure T;
  std::string Content(5000, 'q');
  // With true the data is compressed and /Filter /FlateDecode is added.
  TPDFStream* S = T.NewStream(Content, true);
  EXPECT_EQ(S->Dictionary()->StringValue("Filter"), "FlateDecode");
  // /Length counts the stored, compressed bytes.
  EXPECT_EQ(S->Dictionary()->IntValue("Length", -1), static_cast<int64_t>(S->Data().size()));
  EXPECT_LT(S->Data().size(), 100u);
  EXPECT_EQ(S->GetDecodedStream(), Content);
  S->Dictionary()->Add("DecodeParms", T.NewDictionary());
  // With false, /Filter is removed but other keys stay.
  S->SetTo("plain", false);
  EXPECT_FALSE(S->Dictionary()->HasKey("Filter"));
  EXPECT_TRUE(S->Dictionary()->HasKey("DecodeParms"));  // other keys left alone
  EXPECT_EQ(S->Dictionary()->IntValue("Length", -1), 5);

  TPDFStream* TS = T.NewTextStream(u"\u4E2D", false);
  // Text is stored as UTF-16BE with the FE FF byte order mark.
  EXPECT_EQ(TS->Data(), std::string("\xFE\xFF\x4E\x2D", 4));
  EXPECT_EQ(TS->GetDecodedTextStream(), u"\u4E2D");

  std::istringstream In("from a stream");
  In.get();  // ReadFromStream starts from position 0 whatever the cursor
  S->ReadFromStream(In, false);
  EXPECT_EQ(S->Data(), "from a stream");
  // Length is updated to the 13 bytes read.
  EXPECT_EQ(S->Dictionary()->IntValue("Length", -1), 13);
}

TEST(Stream, StringsAndStreamsAreVisitedOnce) {
  TPDFStructure T;
  // Parsing yields four strings: (x), (y), <7A> and (w).
  TPDFObject* O = T.Decode("<< /A (x) /B [ (y) <7A> ] /C << /D (w) >> >>");
  TPDFString* Shared = T.NewString("s");
  ToDictionary(O)->Add("E", Shared);
  // The same string added under two keys is counted once.
  ToDictionary(O)->Add("F", Shared);
  TPDFStream* S = T.NewStream("data", false);
  S->Dictionary()->Add("G", T.NewString("in stream dict"));
  ToDictionary(O)->Add("S", S);
  int Strings = 0, Streams = 0;
  VisitStringsAndStreams(
      O, [&](TPDFString&) { ++Strings; }, [&](TPDFStream&) { ++Streams; });
  // The count of 6 is four parsed strings, the shared one, and the string in the stream's
  // dictionary.
  EXPECT_EQ(Strings, 6);
  EXPECT_EQ(Streams, 1);
}

}  // namespace
