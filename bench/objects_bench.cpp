// Objects layer speed: parsing the objects of a large page-heavy file,
// Flate decoding against zlib's own inflate, LZW and ASCII85 decoding.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "objects/ByteSpan.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

namespace {

// Page content with the shape of real text pages: operators, numbers, strings.
std::string PageContent(std::mt19937& R, int Page) {
  // Each page is one text object of 40 lines; a random x offset and a trailing random number keep
  // the lines from repeating.
  std::string C = "q 1 0 0 1 36 36 cm\nBT /F1 10 Tf\n";
  for (int L = 0; L < 40; ++L) {
    C += "1 0 0 1 " + FormatPDFNumber(72 + static_cast<double>(R() % 1000) / 100.0) + " " +
         std::to_string(760 - L * 18) + " Tm\n";
    C += "(Page " + std::to_string(Page) + " line " + std::to_string(L) + " \\(sample text\\) " + std::to_string(R()) +
         ") Tj\n";
  }
  return C + "ET Q\n";
}

// A file of many pages; rewritten by qpdf when available so the syntax is a
// real producer's, with object streams off and content left uncompressed.
const std::string& BigFile() {
  // Built once on first use through the static initializer; the benchmark fetches it before its
  // timing loop, so this cost is not measured.
  static const std::string File = [] {
    const int Pages = 12000;
    std::mt19937 R(42);
    std::vector<std::string> Objs;
    Objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string Kids = "[";
    // Page P is object 4 + 2P and its content 5 + 2P, matching the push order below: catalog 1,
    // page tree 2, font 3.
    for (int P = 0; P < Pages; ++P) {
      Kids += ' ';
      Kids += std::to_string(4 + 2 * P);
      Kids += " 0 R";
    }
    Objs.push_back("<< /Type /Pages /Count " + std::to_string(Pages) + " /Kids " + Kids + " ] >>");
    Objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int P = 0; P < Pages; ++P) {
      Objs.push_back(
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 612 792] /Rotate 0 "
          "/Resources << /Font << /F1 3 0 R >> /ProcSet [/PDF /Text] >> /Contents " +
          std::to_string(5 + 2 * P) + " 0 R /Annots [] /Info (page " + std::to_string(P) + ") >>");
      std::string C = PageContent(R, P);
      Objs.push_back("<< /Length " + std::to_string(C.size()) + " >>\nstream\n" + C + "\nendstream");
    }
    std::string F = "%PDF-1.4\n";
    std::vector<size_t> Off;
    // Object numbers are the vector index plus one, and each offset is taken before the object is
    // appended, so it points at the start of its header.
    for (size_t I = 0; I < Objs.size(); ++I) {
      Off.push_back(F.size());
      F += std::to_string(I + 1) + " 0 obj\n" + Objs[I] + "\nendobj\n";
    }
    size_t X = F.size();
    // The table starts with the free entry for object 0, hence Size is the object count plus one.
    F += "xref\n0 " + std::to_string(Objs.size() + 1) + "\n0000000000 65535 f \n";
    char Line[32];
    for (size_t O : Off) {
      std::snprintf(Line, sizeof Line, "%010zu 00000 n \n", O);
      F += Line;
    }
    F += "trailer\n<< /Size " + std::to_string(Objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(X) +
         "\n%%EOF\n";
    const char* In = "/tmp/tovel_objects_bench_in.pdf";
    const char* Out = "/tmp/tovel_objects_bench_qpdf.pdf";
    std::ofstream(In, std::ios::binary) << F;
    std::string Cmd = std::string("qpdf --object-streams=disable --compress-streams=n --decode-level=none ") + In +
                      " " + Out + " >/dev/null 2>&1";
    // The hand-built file is kept whenever qpdf is missing, fails or writes nothing; both
    // temporary files are removed either way.
    if (std::system(Cmd.c_str()) == 0) {
      std::ifstream Q(Out, std::ios::binary);
      std::stringstream S;
      S << Q.rdbuf();
      if (!S.str().empty()) F = S.str();
    }
    std::remove(In);
    std::remove(Out);
    return F;
  }();
  return File;
}

// [start, end) of every "N G obj ... " in the file (end: the next object).
std::vector<std::pair<size_t, size_t>> ObjectRanges(const std::string& F) {
  std::vector<size_t> Starts;
  // Each " obj" match is traced back to the start of its line and kept only if that line parses as
  // an object header, so " obj" appearing elsewhere does not start a range.
  for (size_t P = F.find(" obj"); P != std::string::npos; P = F.find(" obj", P + 4)) {
    size_t L = F.rfind('\n', P);
    L = L == std::string::npos ? 0 : L + 1;
    if (ReadPDFObjHeader(std::string_view(F).substr(L, P + 5 - L)).Valid) Starts.push_back(L);
  }
  std::vector<std::pair<size_t, size_t>> R;
  // Each range ends where the next object starts; the last one runs to the end of the file, so it
  // also covers whatever follows the last object.
  for (size_t I = 0; I < Starts.size(); ++I) R.push_back({Starts[I], I + 1 < Starts.size() ? Starts[I + 1] : F.size()});
  return R;
}

void BM_ParseObjects(benchmark::State& State) {
  const std::string& F = BigFile();
  // Computed once and reused by every run, outside the timed loop.
  static const auto Ranges = ObjectRanges(F);
  size_t Bytes = 0;
  for (auto _ : State) {
    TPDFStructure T;
    for (size_t I = 0; I < Ranges.size(); ++I) {
      std::string_view Text(F.data() + Ranges[I].first, Ranges[I].second - Ranges[I].first);
      TPDFObjHeader H = ReadPDFObjHeader(Text);
      benchmark::DoNotOptimize(DecodePDFObjBody(T, Text.substr(H.BodyStart)));
      Bytes += Text.size();
      if (I % 2000 == 1999) T.Clear();  // a document's table, not the whole file's worth at once
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(Bytes));
  State.counters["objects"] = static_cast<double>(Ranges.size());
  State.counters["file_MB"] = static_cast<double>(F.size()) / 1e6;
}
BENCHMARK(BM_ParseObjects)->Unit(benchmark::kMillisecond);

const std::string& Plain() {
  static const std::string P = [] {
    std::mt19937 R(7);
    std::string S;
    int Page = 0;
    while (S.size() < (16u << 20)) S += PageContent(R, Page++);
    return S;
  }();
  return P;
}

void BM_FlateDecode(benchmark::State& State) {
  // Compressed once; only decoding is timed, and throughput is counted in decompressed bytes.
  static const std::string Z = FlateEncode(Plain());
  for (auto _ : State) benchmark::DoNotOptimize(FlateDecode(Z));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Plain().size()));
}
BENCHMARK(BM_FlateDecode)->Unit(benchmark::kMillisecond);

// zlib's own inflate into a buffer of the known size: the lower bound.
void BM_ZlibUncompress(benchmark::State& State) {
  static const std::string Z = FlateEncode(Plain());
  std::string Out(Plain().size(), '\0');
  for (auto _ : State) {
    // uncompress overwrites N with the length it wrote, so N is reset to the buffer size before
    // each call.
    uLongf N = Out.size();
    uncompress(reinterpret_cast<Bytef*>(Out.data()), &N, reinterpret_cast<const Bytef*>(Z.data()), Z.size());
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Plain().size()));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

void BM_FlateEncode(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(FlateEncode(Plain()));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Plain().size()));
}
BENCHMARK(BM_FlateEncode)->Unit(benchmark::kMillisecond);

// Plain LZW encoder (early change), only to make benchmark data.
std::string LzwEncode(const std::string& In) {
  std::string Out;
  uint64_t Acc = 0;
  int Bits = 0, Width = 9;
  // Codes are packed most significant bit first: the first clear code (256, 9 bits) emits the byte
  // 0x80 and leaves one bit pending in Acc.
  auto Put = [&](unsigned Code) {
    Acc = Acc << Width | Code;
    Bits += Width;
    while (Bits >= 8) Out.push_back(static_cast<char>(Acc >> (Bits -= 8)));
  };
  // Dictionary keyed by (current code, next byte): 4096 codes times 256 bytes, with -1 meaning no
  // entry yet.
  std::vector<int> Table(4096 * 256, -1);
  unsigned Next = 258;
  Put(256);
  int Cur = -1;
  for (unsigned char C : ByteSpan(In)) {
    if (Cur < 0) {
      Cur = C;
      continue;
    }
    int& Slot = Table[static_cast<size_t>(Cur) * 256 + C];
    if (Slot >= 0) {
      Cur = Slot;
      continue;
    }
    Put(static_cast<unsigned>(Cur));
    Slot = static_cast<int>(Next++);
    if (Next >= (1u << Width) && Width < 12) ++Width;  // the decoder widens one code later
    // Near the 12-bit limit a clear code is sent, and the table, next code and width restart as at
    // the beginning.
    if (Next >= 4094) {
      Put(256);
      std::fill(Table.begin(), Table.end(), -1);
      Next = 258;
      Width = 9;
    }
    Cur = C;
  }
  // The last pending string is flushed, then the end code 257; any leftover bits are padded with
  // zeros to a whole byte.
  if (Cur >= 0) Put(static_cast<unsigned>(Cur));
  Put(257);
  if (Bits) Out.push_back(static_cast<char>(Acc << (8 - Bits)));
  return Out;
}

void BM_LZWDecode(benchmark::State& State) {
  static const std::string Src = Plain().substr(0, 4u << 20);
  static const std::string L = LzwEncode(Src);
  // The round trip is checked once before timing, so a codec mismatch fails the benchmark instead
  // of timing wrong output.
  if (LZWDecode(L, true) != Src) State.SkipWithError("LZW bench data does not round-trip");
  for (auto _ : State) benchmark::DoNotOptimize(LZWDecode(L, true));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Src.size()));
}
BENCHMARK(BM_LZWDecode)->Unit(benchmark::kMillisecond);

void BM_ASCII85Decode(benchmark::State& State) {
  static const std::string Src = Plain().substr(0, 8u << 20);
  static const std::string A = [] {
    std::string Out;
    for (size_t I = 0; I < Src.size(); I += 4) {
      uint32_t V = 0;
      size_t N = std::min<size_t>(4, Src.size() - I);
      // Each group of up to four bytes is read big-endian and padded with zeros when fewer remain.
      for (size_t K = 0; K < 4; ++K) V = V << 8 | (K < N ? uint8_t(Src[I + K]) : 0);
      // A full all-zero group is written as the single character z.
      if (V == 0 && N == 4) {
        Out.push_back('z');
        continue;
      }
      char G[5];
      // Five base-85 digits, least significant last, each offset from '!'; a final group of N
      // bytes keeps N + 1 of them, so two trailing bytes give three characters.
      for (int K = 4; K >= 0; --K, V /= 85) G[K] = static_cast<char>('!' + V % 85);
      Out.append(G, N + 1);
      if (I % 64 == 60) Out.push_back('\n');
    }
    return Out + "~>";
  }();
  if (ASCII85Decode(A) != Src) State.SkipWithError("ASCII85 bench data does not round-trip");
  for (auto _ : State) benchmark::DoNotOptimize(ASCII85Decode(A));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Src.size()));
}
BENCHMARK(BM_ASCII85Decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
