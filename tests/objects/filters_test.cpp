// Stream filters, checked against data made by independent encoders: zlib,
// libpng, and the Ghostscript / Python encodings kept under fixtures.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <random>
#include <set>

#include "TestTools.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

namespace {

// A file kept under tests/fixtures/objects.
std::string Fixture(const std::string& Name) {
  // Paths are built from TOVEL_SOURCE_DIR, so fixtures are read from the source tree wherever the
  // test binary runs.
  return tovel::testsupport::ReadFile(std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/objects/" + Name);
}

// Reference compressor: compress2 writes into a buffer of compressBound bytes and sets N to the
// length it used, and the buffer is then trimmed to N. At the default level these are the bytes
// FlateEncode must match exactly.
std::string Zlib(const std::string& In, int Level = Z_DEFAULT_COMPRESSION) {
  uLongf N = compressBound(In.size());
  std::string Out(N, '\0');
  compress2(reinterpret_cast<Bytef*>(Out.data()), &N, reinterpret_cast<const Bytef*>(In.data()), In.size(), Level);
  Out.resize(N);
  return Out;
}

// Deterministic for a given seed. About one byte in seven is any value and the rest are 'a' to
// 'd', so the data compresses well but still contains high bytes.
std::string Noise(size_t N, unsigned Seed) {
  std::mt19937 R(Seed);
  std::string S(N, '\0');
  for (size_t I = 0; I < N; ++I) S[I] = static_cast<char>(R() % 7 == 0 ? R() : 'a' + R() % 4);
  return S;
}

// Runs a stream through the chain its dictionary text names.
std::string DecodeWith(const std::string& DictText, const std::string& Data, bool* Damaged = nullptr) {
  // Each call uses its own structure, so parsed dictionaries and streams from one decode are never
  // shared with the next.
  TPDFStructure T;
  // The dictionary text is parsed and cast with ToDictionary, and Data is attached as the stored,
  // still-encoded bytes.
  TPDFStream* S = T.NewStreamWithDict(Data, ToDictionary(T.Decode(DictText)));
  return S->GetDecodedStream(Damaged);
}

TEST(Flate, DecodesZlibAndKeepsThePrefixOfDamagedData) {
  // With 200000 bytes the compressed data spans many deflate blocks, so half of it still inflates
  // to a long prefix.
  const std::string Plain = Noise(200000, 1);
  const std::string Z = Zlib(Plain);
  bool Damaged = false;
  EXPECT_EQ(FlateDecode(Z, &Damaged), Plain);
  EXPECT_FALSE(Damaged);

  // Cut in half: the bytes before the cut.
  std::string Half = FlateDecode(Z.substr(0, Z.size() / 2), &Damaged);
  // Truncated input must be reported through Damaged rather than by returning nothing.
  EXPECT_TRUE(Damaged);
  // More than a quarter of the plain data must come back, so partial inflation is kept.
  EXPECT_GT(Half.size(), Plain.size() / 4);
  // What comes back must be an exact prefix of the original.
  EXPECT_EQ(Half, Plain.substr(0, Half.size()));

  // Garbage in the middle: what precedes the damage comes back intact (zlib
  // may emit some wrong bytes before it detects the damage), never a failure.
  std::string Broken = Z;
  // Overwrites 64 compressed bytes from the middle onward with 0xFF.
  for (size_t I = Z.size() / 2; I < Z.size() / 2 + 64; ++I) Broken[I] = static_cast<char>(0xFF);
  // Reset, because the truncated decode above left the flag true.
  Damaged = false;
  std::string Part = FlateDecode(Broken, &Damaged);
  EXPECT_TRUE(Damaged);
  // Only the first third is compared, which leaves room for the wrong bytes zlib may emit before
  // it notices the damage.
  ASSERT_GT(Part.size(), Plain.size() / 3);
  EXPECT_EQ(Part.substr(0, Plain.size() / 3), Plain.substr(0, Plain.size() / 3));

  // Empty input gives empty output, with no Damaged pointer passed.
  EXPECT_EQ(FlateDecode(""), "");
  EXPECT_EQ(FlateDecode("not zlib at all", &Damaged), "");  // the zlib header is required
  EXPECT_TRUE(Damaged);
}

TEST(Flate, EncoderMatchesZlibDefaultLevel) {
  // Three sizes: a single byte, noisy data, and one long run of the same byte.
  for (const std::string& Plain : {std::string("x"), Noise(100000, 2), std::string(300000, 'z')}) {
    std::string Enc = FlateEncode(Plain);
    // Byte-for-byte equality with compress2 at the default level; the plain size is printed on
    // failure.
    EXPECT_EQ(Enc, Zlib(Plain)) << Plain.size();
    ASSERT_GE(Enc.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(Enc[0]), 0x78);  // zlib header, default level
    EXPECT_EQ(static_cast<unsigned char>(Enc[1]), 0x9C);
  }
  // Empty input encodes to nothing at all, not to a zlib header and checksum around nothing.
  EXPECT_EQ(FlateEncode(""), "");
}

TEST(Flate, DecodedSizeCap) {
  // The cap is global state, so it is saved here and restored at the end.
  const uint64_t Old = MaxDecodedStreamSize();
  SetMaxDecodedStreamSize(1000);
  bool Damaged = false;
  // 100000 zero bytes inflate past the 1000-byte cap, so the output is cut at exactly 1000 and
  // flagged.
  std::string Out = FlateDecode(Zlib(std::string(100000, '\0')), &Damaged);
  EXPECT_EQ(Out.size(), 1000u);
  EXPECT_TRUE(Damaged);
  // Length byte 0xFF repeats 'a' 257 - 255 = 2 times. Each following 0x81 then repeats the next
  // 0x81 byte 128 times, for about 128000 bytes in all, and the cap cuts that to 1000.
  EXPECT_EQ(RunLengthDecode(std::string("\xFF"
                                        "a",
                                        2) +
                                std::string(2000, '\x81'),
                            &Damaged)
                .size(),
            1000u);
  // Restore the saved cap so later tests see the default.
  SetMaxDecodedStreamSize(Old);
  // This holds only if the cap was at its default when the test began.
  EXPECT_EQ(MaxDecodedStreamSize(), kPDFDefaultMaxDecodedSize);
}

// libpng writes the rows with its adaptive filter choice; the IDAT stream is
// exactly Flate data with a PNG predictor.
std::string PngIdat(const std::string& Rgb, int W, int H) {
  std::string File;
  // No error callbacks are passed, so libpng uses its defaults.
  png_structp P = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = png_create_info_struct(P);
  // The write callback appends every output block to File through the io pointer; no flush
  // function is set.
  png_set_write_fn(
      P, &File,
      [](png_structp Pp, png_bytep D, png_size_t N) {
        static_cast<std::string*>(png_get_io_ptr(Pp))->append(reinterpret_cast<char*>(D), N);
      },
      nullptr);
  // 8-bit RGB without interlacing, so each row in IDAT is one filter-type byte followed by W * 3
  // sample bytes.
  png_set_IHDR(P, Info, static_cast<png_uint_32>(W), static_cast<png_uint_32>(H), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Lets libpng choose any of the five filter types for each row.
  png_set_filter(P, 0, PNG_ALL_FILTERS);
  png_write_info(P, Info);
  for (int Y = 0; Y < H; ++Y) png_write_row(P, reinterpret_cast<png_const_bytep>(Rgb.data() + Y * W * 3));
  png_write_end(P, Info);
  png_destroy_write_struct(&P, &Info);
  std::string Idat;
  // Walks the chunks after the 8-byte PNG signature. Each chunk has a 4-byte big-endian length, a
  // 4-byte type, the data and a 4-byte CRC, hence the step of 12 + N.
  for (size_t Pos = 8; Pos + 12 <= File.size();) {
    uint32_t N = uint32_t(uint8_t(File[Pos])) << 24 | uint32_t(uint8_t(File[Pos + 1])) << 16 |
                 uint32_t(uint8_t(File[Pos + 2])) << 8 | uint8_t(File[Pos + 3]);
    // IDAT chunks are concatenated; together they form one zlib stream.
    if (File.compare(Pos + 4, 4, "IDAT") == 0) Idat += File.substr(Pos + 8, N);
    Pos += 12 + N;
  }
  return Idat;
}

TEST(Predictor, PngRowsFromLibpng) {
  const int W = 61, H = 40;
  // Rows are 61 * 3 = 183 bytes, matching /Colors 3 /Columns 61 below.
  std::string Rgb(static_cast<size_t>(W * H * 3), '\0');
  std::mt19937 R(5);
  // Four bands of 10 rows: a ramp across the row, a constant per row, an XOR pattern and random
  // bytes.
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W * 3; ++X)  // smooth areas, edges and noise: libpng picks varied filters
      Rgb[static_cast<size_t>(Y * W * 3 + X)] = static_cast<char>(Y < 10   ? X * 3
                                                                  : Y < 20 ? Y * 7
                                                                  : Y < 30 ? (X ^ Y) * 5
                                                                           : static_cast<int>(R() & 0xFF));
  std::string Idat = PngIdat(Rgb, W, H);
  // Inflating without a predictor keeps each row's filter-type byte, so rows here are 184 bytes.
  std::string Raw = FlateDecode(Idat);
  std::set<int> Types;
  // Collects the type byte at the start of each 184-byte row.
  for (int Y = 0; Y < H; ++Y) Types.insert(static_cast<unsigned char>(Raw[static_cast<size_t>(Y * (W * 3 + 1))]));
  EXPECT_GE(Types.size(), 3u) << "libpng used too few filter types for a meaningful check";
  // Predictor 15 reads each row's own type byte; bits per component defaults to 8. The result must
  // be the raw RGB with the type bytes removed.
  EXPECT_EQ(DecodeWith("<< /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 61 >> >>", Idat), Rgb);
}

// Encodes rows with one PNG filter type (the standard formulas, encoder side).
std::string PngEncodeRows(const std::string& Raw, size_t RowLen, size_t Bpp, int Type) {
  std::string Out;
  // A zero row stands above the first row, as the Up, Average and Paeth formulas require.
  std::string Prev(RowLen, '\0');
  for (size_t Row = 0; Row * RowLen < Raw.size(); ++Row) {
    std::string Cur = Raw.substr(Row * RowLen, RowLen);
    Out.push_back(static_cast<char>(Type));
    for (size_t I = 0; I < RowLen; ++I) {
      // A is the byte Bpp to the left, B the byte above, C the byte above-left; A and C are 0
      // within the first pixel of a row.
      int A = I >= Bpp ? uint8_t(Cur[I - Bpp]) : 0, B = uint8_t(Prev[I]), C = I >= Bpp ? uint8_t(Prev[I - Bpp]) : 0;
      int P = A + B - C, Pa = std::abs(P - A), Pb = std::abs(P - B), Pc = std::abs(P - C);
      // Paeth picks whichever of A, B or C is nearest to A + B - C, preferring A, then B, on ties.
      int Paeth = Pa <= Pb && Pa <= Pc ? A : Pb <= Pc ? B : C;
      // Type 0 none, 1 Sub, 2 Up, 3 Average (rounded down), 4 Paeth; any other type predicts 0.
      int Pred = Type == 1 ? A : Type == 2 ? B : Type == 3 ? (A + B) / 2 : Type == 4 ? Paeth : 0;
      // The subtraction wraps modulo 256 through the char conversion.
      Out.push_back(static_cast<char>(uint8_t(Cur[I]) - Pred));
    }
    Prev = Cur;
  }
  return Out;
}

TEST(Predictor, EachPngTypeAndBpp) {
  // 108 bytes give 9 rows of 12 bytes; every case below has Colors * Bpc * Columns / 8 = 12.
  const std::string Raw = Noise(12 * 9, 7);
  struct Case {
    int Colors, Bpc, Columns;
    size_t Bpp;
  };
  // Bpp is bytes per pixel rounded up, with a minimum of 1. For example, 3 colours of 4 bits is 12
  // bits, giving 2 bytes, and 1 bit gives 1 byte.
  for (const Case& C : {Case{3, 8, 4, 3}, Case{1, 8, 12, 1}, Case{3, 4, 8, 2}, Case{2, 16, 3, 4}, Case{1, 1, 96, 1}}) {
    for (int Type = 0; Type <= 4; ++Type) {
      // Fields are given as colours, bits per component, columns and predictor. Predictors 10 to
      // 14 all decode by the type byte found in each row.
      TPDFFlateParms P{C.Colors, C.Bpc, C.Columns, 10 + Type};
      EXPECT_EQ(ApplyPredictor(PngEncodeRows(Raw, 12, C.Bpp, Type), P), Raw) << "type " << Type << " bpc " << C.Bpc;
    }
  }
  // A short last row is completed with zeros; an unknown type leaves the row.
  TPDFFlateParms P{1, 8, 4, 12};
  // Rows are 5 bytes. Type 0 gives "abcd". Unknown type 9 keeps "wxyz" unchanged. The short row
  // "q" is padded to "q\0\0\0", 12 bytes in all.
  EXPECT_EQ(ApplyPredictor(std::string("\x00"
                                       "abcd"
                                       "\x09"
                                       "wxyz"
                                       "\x00"
                                       "q",
                                       12),
                           P),
            std::string("abcdwxyzq\0\0\0", 12));
}

TEST(Predictor, Tiff) {
  // 8 bits, 3 colours: each byte adds the same component of the pixel before.
  TPDFFlateParms P8{3, 8, 3, 2};
  EXPECT_EQ(ApplyPredictor(std::string("\x01\x02\x03\x01\x01\x01\x01\x01\x01", 9), P8),
            std::string("\x01\x02\x03\x02\x03\x04\x03\x04\x05", 9));
  // 4 bits, 1 colour, 4 columns: samples 1,1,1,15 -> 1,2,3,2 (mod 16).
  TPDFFlateParms P4{1, 4, 4, 2};
  EXPECT_EQ(ApplyPredictor(std::string("\x11\x1F", 2), P4), std::string("\x12\x32", 2));
  // 1 bit, 8 columns: running XOR per row; two rows.
  TPDFFlateParms P1{1, 1, 8, 2};
  // With 1-bit samples, addition modulo 2 is XOR. 0x80 becomes all ones, giving 0xFF. 0x41
  // restarts for its own row: 0,1,1,1,1,1,1,0 gives 0x7E.
  EXPECT_EQ(ApplyPredictor(std::string("\x80\x41", 2), P1), std::string("\xFF\x7E", 2));
  // 2 bits, 2 colours, 2 columns: (1,2),(1,1) -> (1,2),(2,3).
  TPDFFlateParms P2{2, 2, 2, 2};
  EXPECT_EQ(ApplyPredictor(std::string("\x65", 1), P2), std::string("\x6B", 1));
  // 16 bits, 1 colour: big-endian samples.
  TPDFFlateParms P16{1, 16, 2, 2};
  // 0x00FF + 0x0002 = 0x0101: the carry from the low byte reaches the high byte, which byte-wise
  // addition would miss.
  EXPECT_EQ(ApplyPredictor(std::string("\x00\xFF\x00\x02", 4), P16), std::string("\x00\xFF\x01\x01", 4));
}

TEST(Predictor, DegenerateParametersNeverFail) {
  const std::string Data = "some bytes";
  // Zero and negative colours, zero bits or columns, sizes whose products overflow, and predictor
  // 7, which is neither TIFF 2 nor PNG 10 and above.
  for (TPDFFlateParms P : {TPDFFlateParms{0, 8, 1, 12}, TPDFFlateParms{1, 0, 1, 2}, TPDFFlateParms{1, 8, 0, 15},
                           TPDFFlateParms{-5, 8, 1, 12}, TPDFFlateParms{1, 8, INT64_MAX, 12},
                           TPDFFlateParms{INT64_MAX, INT64_MAX, INT64_MAX, 2}, TPDFFlateParms{1, 8, 3, 7}}) {
    std::string Out = ApplyPredictor(Data, P);
    // Whatever the parameters, the output never grows beyond about twice the input.
    EXPECT_LE(Out.size(), 2 * Data.size() + 1);
  }
  // Zero columns with a PNG predictor returns the data unchanged.
  EXPECT_EQ(ApplyPredictor(Data, TPDFFlateParms{1, 8, 0, 12}), Data);
  // Predictor 1 means no prediction.
  EXPECT_EQ(ApplyPredictor(Data, TPDFFlateParms{1, 8, 5, 1}), Data);
}

TEST(LZW, GhostscriptEncodedBothEarlyChangeSettings) {
  const std::string Plain = Fixture("filter_payload.bin");
  ASSERT_EQ(Plain.size(), 30000u);
  bool Damaged = false;
  // The boolean is the early-change setting the fixture was written with.
  EXPECT_EQ(LZWDecode(Fixture("payload.lzw1"), true, &Damaged), Plain);
  EXPECT_FALSE(Damaged);
  // Without DecodeParms, EarlyChange defaults to 1.
  EXPECT_EQ(DecodeWith("<< /Filter /LZWDecode >>", Fixture("payload.lzw1")), Plain);
  // Written with EarlyChange 0: decodes only when the parameter says so.
  EXPECT_EQ(DecodeWith("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", Fixture("payload.lzw0")), Plain);
  // Decoding the EarlyChange 0 data with the default must differ, which shows the parameter is
  // actually read.
  EXPECT_NE(DecodeWith("<< /Filter /LZWDecode >>", Fixture("payload.lzw0")), Plain);
}

TEST(LZW, EdgeCodes) {
  // Codes above the next free code end the data, like end-of-data.
  // 9-bit codes: 65 ('A'), 300 (not yet defined) -> "A".
  auto Pack = [](std::initializer_list<unsigned> Codes) {
    std::string Out;
    uint32_t Acc = 0;
    int Bits = 0;
    for (unsigned C : Codes) {
      Acc = Acc << 9 | C;
      Bits += 9;
      while (Bits >= 8) {
        Out.push_back(static_cast<char>(Acc >> (Bits - 8)));
        Bits -= 8;
      }
    }
    if (Bits) Out.push_back(static_cast<char>(Acc << (8 - Bits)));
    return Out;
  };
  bool Damaged = false;
  // After clear (256), 'A' adds no table entry, so the next free code is 258; 300 lies beyond it,
  // so decoding stops and is flagged.
  EXPECT_EQ(LZWDecode(Pack({256, 65, 300, 66}), true, &Damaged), "A");
  EXPECT_TRUE(Damaged);
  // 65 then 66 define 258 = "AB"; 258 outputs "AB"; 257 ends the data, so 67 is never read.
  EXPECT_EQ(LZWDecode(Pack({65, 66, 258, 257, 67}), true), "ABAB");  // end-of-data stops
  EXPECT_EQ(LZWDecode(Pack({65, 259}), true), "A");                  // the code after next: invalid
  // 258 is the code about to be defined; its value is the previous string plus its own first byte,
  // "AA", giving "A" + "AA".
  EXPECT_EQ(LZWDecode(Pack({65, 258}), true), "AAA");                // KwKwK case
  // Clear resets the table, and decoding continues with 66.
  EXPECT_EQ(LZWDecode(Pack({65, 256, 66}), true), "AB");             // clear in the middle
  EXPECT_EQ(LZWDecode("", true), "");
}

TEST(RunLength, FixtureAndExample) {
  EXPECT_EQ(RunLengthDecode(Fixture("payload.rl")), Fixture("filter_payload.bin"));
  // 0x02 copies the next 3 bytes, "abc". 0xFE repeats 'x' 257 - 254 = 3 times. 0x80 ends the data,
  // so "zzz" is ignored.
  EXPECT_EQ(RunLengthDecode(std::string("\x02"
                                        "abc"
                                        "\xFE"
                                        "x"
                                        "\x80"
                                        "zzz",
                                        10)),
            "abcxxx");
  // 0x05 announces 6 literal bytes but only 2 follow; those 2 are returned.
  EXPECT_EQ(RunLengthDecode(std::string("\x05"
                                        "ab",
                                        3)),
            "ab");                                         // fewer bytes than announced
  EXPECT_EQ(RunLengthDecode(std::string("\xFE", 1)), "");  // nothing to repeat
  EXPECT_EQ(RunLengthDecode(""), "");
}

TEST(ASCII85, FixtureAndEdges) {
  EXPECT_EQ(ASCII85Decode(Fixture("payload.a85")), Fixture("filter_payload.bin"));
  bool Damaged = false;
  struct Case {
    std::string In, Out;
  };
  // 'z' stands for four zero bytes.
  const Case Cases[] = {
      {"z~>", std::string(4, '\0')},
      {"87cURD]j7BEbo80~>", "Hello world!"},
      {"87cUR D]j7\nBEbo80~>trailing ignored", "Hello world!"},
      {"87cURD]j7BEbo7~>", "Hello world"},  // final partial group of 4: 3 bytes
      {"!~>", ""},                          // one leftover character gives nothing
      {"uuuuu~>", std::string(4, '\0')},    // a group beyond 2^32 - 1
      {"~>", ""},
  };
  for (const Case& C : Cases) {
    // Every case must leave Damaged false, even after an earlier case.
    EXPECT_EQ(ASCII85Decode(C.In, &Damaged), C.Out) << C.In;
    EXPECT_FALSE(Damaged) << C.In;
  }
  EXPECT_EQ(ASCII85Decode("87cURD]j7BEbo80", &Damaged), "Hello world!");  // no end marker: decoded, flagged
  EXPECT_TRUE(Damaged);
}

TEST(ASCIIHex, Rules) {
  struct Case {
    std::string In, Out;
  };
  // Whitespace is skipped and digits are case-insensitive. A final odd digit is padded with 0, so
  // "414" gives 0x41 0x40. Decoding stops at '>'. A lone "4" without an end marker still gives
  // 0x40.
  const Case Cases[] = {{"48 65\n6c6C 6F>", "Hello"},
                        {"414>", "A@"},
                        {"4G41", std::string("\0A", 2)},
                        {"41>42", "AB"},
                        {"", ""},
                        {"4", "@"}};
  for (const Case& C : Cases) EXPECT_EQ(ASCIIHexDecode(C.In), C.Out) << C.In;
}

// Test encoder: big-endian 4-byte groups become five base-85 digits starting at '!'. A partial
// group of N bytes is zero-padded and written as N + 1 digits. There is no 'z' shortcut, and the
// output ends with "~>".
std::string A85(const std::string& In) {
  std::string Out;
  for (size_t I = 0; I < In.size(); I += 4) {
    uint32_t V = 0;
    size_t N = std::min<size_t>(4, In.size() - I);
    for (size_t K = 0; K < 4; ++K) V = V << 8 | (K < N ? uint8_t(In[I + K]) : 0);
    char G[5];
    for (int K = 4; K >= 0; --K, V /= 85) G[K] = static_cast<char>('!' + V % 85);
    Out.append(G, N + 1);
  }
  return Out + "~>";
}

TEST(Chain, ParametersGoToTheirFilter) {
  const std::string Raw = Noise(5 * 8, 9);
  // Rows of 5 bytes are Up-predicted, then compressed with zlib, then ASCII85-encoded. Decoding
  // applies the filters in the listed order, which undoes these steps.
  const std::string Stored = A85(Zlib(PngEncodeRows(Raw, 5, 1, 2)));
  // The null parameter entry belongs to ASCII85Decode; the dictionary belongs to FlateDecode.
  EXPECT_EQ(DecodeWith("<< /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>",
                       Stored),
            Raw);
  // "DP" stands in for an absent "DecodeParms".
  EXPECT_EQ(DecodeWith("<< /Filter [/A85 /Fl] /DP [null << /Predictor 12 /Columns 5 >>] >>", Stored), Raw);
  // Image codecs pass through unchanged.
  EXPECT_EQ(DecodeWith("<< /Filter /DCTDecode >>", "\xFF\xD8jpeg"), "\xFF\xD8jpeg");
  // An empty filter array returns the stored bytes.
  EXPECT_EQ(DecodeWith("<< /Filter [] >>", "as stored"), "as stored");
  // Hex decoding gives the same run-length bytes as the earlier example, which then decode to
  // "abcxxx".
  EXPECT_EQ(DecodeWith("<< /Filter [/AHx /RL] >>", "02616263FE7880>"), "abcxxx");
}

TEST(Chain, IndirectFilterThroughLookups) {
  TPDFStructure T;
  TPDFArray* Filters = ToArray(T.Decode("[/ASCIIHexDecode]"));
  // The structure's lookup resolves object 4 to the filter array and every other number to null.
  T.SetOnIndObjLookup([&](TPDFIndRef*, int32_t Num, int32_t) -> TPDFObject* { return Num == 4 ? Filters : nullptr; });
  TPDFStream* S = T.NewStreamWithDict("414243>", ToDictionary(T.Decode("<< /Filter 4 0 R >>")));
  EXPECT_EQ(S->GetDecodedStream(), "ABC");
  TPDFObject* Alt = T.Decode("/RunLengthDecode");
  // 0x01 copies "xy"; 0x80 ends the data.
  TPDFStream* S2 = T.NewStreamWithDict(std::string("\x01xy\x80", 4), ToDictionary(T.Decode("<< /Filter 9 0 R >>")));
  // The per-call lookup resolves object 9 to /RunLengthDecode.
  EXPECT_EQ(S2->GetDecodedStreamWithLookup([&](const TPDFIndRef&) { return Alt; }), "xy");
  // The structure's own lookup returns null for object 9.
  EXPECT_EQ(S2->GetDecodedStream(), std::string("\x01xy\x80", 4));  // unresolved: as stored
}

}  // namespace
