// Merge benchmarks.
//
//   merge_bench --merge OUT IN1 IN2 ...   merges the files once (what compare-peers.sh times)
//   merge_bench --merge-compact OUT IN...  the same, compacted as the merge job does by default
//   merge_bench [benchmark options]       in-process benchmarks over generated inputs
//
// The in-process benchmarks build their inputs with the merge engine's own writer: N files of P
// one-stream pages each, merged into memory, so the figures are the merge step alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/ByteSource.h"
#include "access/SmartPDFWriter.h"
#include "merge/FileMerge.h"

using namespace tovel;

namespace {

std::string MakeFile(int pages, int tag) {
  TStringWriteSink sink;
  TSmartPDFWriter w(sink);
  w.New("1.4");
  w.AddObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  w.AddObject(2, 0, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
  w.AddObject(3, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int p = 0; p < pages; ++p) {
    const int n = 4 + 2 * p;
    w.AddObject(n, 0,
                "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents " + std::to_string(n + 1) +
                    " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    const std::string text =
        "BT /F1 18 Tf 72 700 Td (file " + std::to_string(tag) + " page " + std::to_string(p + 1) + ") Tj ET";
    w.AddObject(n + 1, 0, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  w.AddTrailer("<< /Size " + std::to_string(4 + 2 * pages) + " /Root 1 0 R >>");
  return sink.Data();
}

void MergeInMemory(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const int pages = static_cast<int>(state.range(1));
  std::vector<std::string> data;
  for (int i = 0; i < files; ++i) data.push_back(MakeFile(pages, i));
  std::vector<TSourceOpener> inputs;
  for (const std::string& d : data)
    inputs.push_back([&d] { return std::make_unique<TMemoryByteSource>(TMemoryByteSource::View(d)); });
  int64_t bytes = 0;
  for (auto _ : state) {
    TStringWriteSink out;
    TMergeContext ctx;
    const int32_t merged = MergeSources(inputs, {}, out, ctx);
    if (merged != files) state.SkipWithError("merge failed");
    bytes += static_cast<int64_t>(out.Data().size());
    benchmark::DoNotOptimize(out.Data().data());
  }
  state.SetBytesProcessed(bytes);
  state.counters["files"] = files;
}
// Linear in the number of files: 400 small files should cost about 4x 100.
BENCHMARK(MergeInMemory)->Args({100, 2})->Args({400, 2})->Args({4, 2500})->Unit(benchmark::kMillisecond);

int MergeOnce(int argc, char** argv, bool compact) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: merge_bench --merge|--merge-compact OUT IN1 IN2 ...\n");
    return 2;
  }
  std::vector<std::string> inputs(argv + 3, argv + argc);
  TMergeContext ctx;
  TMergeExtras extras;
  extras.Compact = compact;
  if (compact) ctx.Extras = &extras;
  const int32_t merged = MergeFileList(inputs, argv[2], ctx);
  for (const std::string& w : ctx.Warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (merged != static_cast<int32_t>(inputs.size())) {
    std::fprintf(stderr, "merged %d of %zu files, error %d\n", merged, inputs.size(), ctx.LastErrorCode);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--merge") == 0) return MergeOnce(argc, argv, false);
  if (argc > 1 && std::strcmp(argv[1], "--merge-compact") == 0) return MergeOnce(argc, argv, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
