#include <gtest/gtest.h>

#include "TestTools.h"
#include "access/ByteSource.h"

using namespace tovel;

using namespace tovel::testsupport;

// Reads are clipped to the source: negative positions read from 0, ranges
// past the end are shortened, empty ranges give nothing.
TEST(ByteSource, ReadClipsToTheSource) {
  TMemoryByteSource src(std::string("0123456789"));
  EXPECT_EQ(src.Read(2, 3), "234");
  EXPECT_EQ(src.Read(-5, 3), "012");
  EXPECT_EQ(src.Read(8, 100), "89");
  EXPECT_EQ(src.Read(10, 1), "");
  EXPECT_EQ(src.Read(3, 0), "");
}

// A file, a memory map and bytes in memory answer alike.
TEST(ByteSource, FileMapAndMemoryAgree) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 7);
  const fs::path dir = TestScratchDir("access", "", /*fresh=*/false);
  std::string path = (dir / "bytes.bin").string();
  WriteFile(path, data);
  auto file = TFileByteSource::Open(path);
  auto map = TMappedFileSource::Open(path);
  ASSERT_TRUE(file && map);
  TMemoryByteSource mem(data);
  for (int64_t pos : {int64_t{0}, int64_t{4095}, int64_t{65535}, int64_t{99990}}) {
    EXPECT_EQ(file->Read(pos, 50), mem.Read(pos, 50));
    EXPECT_EQ(map->Read(pos, 50), mem.Read(pos, 50));
  }
  EXPECT_EQ(file->Size(), 100000);
  EXPECT_EQ(map->Size(), 100000);
  EXPECT_EQ(TFileByteSource::Open((dir / "missing").string()), nullptr);
}

// Buffered searches find a needle that straddles their internal blocks.
TEST(ByteSource, SearchesAcrossBlockBorders) {
  std::string data(200000, 'x');
  const int64_t at = 65536 - 3;  // "trailer" crosses the first 64 KiB block border
  data.replace(at, 7, "trailer");
  data.replace(150000, 7, "trailer");
  TMemoryByteSource src(data);
  EXPECT_EQ(FindForward(src, 0, "trailer"), at);
  EXPECT_EQ(FindForward(src, at + 1, "trailer"), 150000);
  EXPECT_EQ(FindForward(src, 150001, "trailer"), -1);
  EXPECT_EQ(FindForward(src, 0, "trailer", at + 6), -1);  // limit cuts the match
  EXPECT_EQ(FindBackward(src, 199999, "trailer"), 150000);
  EXPECT_EQ(FindBackward(src, 149999, "trailer"), at);
  EXPECT_EQ(FindBackward(src, at - 1, "trailer"), -1);
  EXPECT_EQ(FindBackward(src, 199999, "trailer", 150001), -1);  // stop excludes it
}

// A moved memory source keeps its bytes readable.
TEST(ByteSource, MovedMemorySourceStaysValid) {
  TMemoryByteSource a(std::string(100, 'q'));
  TMemoryByteSource b(std::move(a));
  EXPECT_EQ(b.Read(98, 5), "qq");
}
