// Inputs that once made a fuzz target fail, replayed through the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestTools.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

namespace {

// Every fixture file is parsed; the reported length may not exceed the input size.
TEST(FuzzRegressions, ParseWriteDecodeStayConsistent) {
  const std::filesystem::path Dir = std::filesystem::path(TOVEL_SOURCE_DIR) / "tests/fixtures/objects/fuzz-regressions";
  int Count = 0;
  for (const auto& E : std::filesystem::directory_iterator(Dir)) {
    const std::string In = tovel::testsupport::ReadFile(E.path());
    const std::string Name = E.path().filename().string();
    ++Count;
    TPDFStructure T;
    size_t Len = 0;
    TPDFObject* O = T.DecodeWithLength(In, Len);
    ASSERT_NE(O, nullptr) << Name;
    EXPECT_LE(Len, In.size()) << Name;
    const std::string Text = O->Output();
    size_t Run = 0, Longest = 0;
    // Longest is the longest run of consecutive digits in Output. A round trip is checked only
    // below 19 digits, because longer runs may exceed 64-bit integers and not read back the same.
    for (char C : Text) Longest = std::max(Longest, Run = (C >= '0' && C <= '9') ? Run + 1 : 0);
    if (Longest < 19) {
      TPDFStructure U;
      EXPECT_EQ(U.Decode(Text)->Output(), Text) << Name;
    }
    if (TPDFStream* S = ToStream(DecodePDFObjBody(T, In))) S->GetDecodedStream();
    // The decoders see the same bytes as data.
    bool Damaged = false;
    // Each decoder is run on the raw input only to show that it returns; the results and the
    // damage flag are ignored.
    FlateDecode(In, &Damaged);
    LZWDecode(In, true, &Damaged);
    ASCII85Decode(In, &Damaged);
    ASCIIHexDecode(In, &Damaged);
    RunLengthDecode(In, &Damaged);
    ApplyPredictor(In, TPDFFlateParms{3, 8, 7, 15});
  }
  EXPECT_GE(Count, 1);
}

}  // namespace
