// Document-model benchmarks.
//
//   document_bench --job OUT IN1 IN2 ...           the merge job without the watermark: merge the
//                                                 inputs, reload the result, set the information,
//                                                 save over it (what compare-peers.sh --job times)
//   document_bench --job-encrypt OUT IN1 IN2 ...   the same with 128-bit AES protection
//   document_bench [benchmark options]            in-process: load + page count, information,
//                                                 save, over generated files
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/PageTree.h"
#include "facade/Folio.h"
#include "pages_file.h"

namespace {

// The argument is passed to MakePagesFile; runs are made for 100 and 10000. Bytes processed counts
// the input file once per iteration.
void BM_LoadAndCountPages(benchmark::State& state) {
  const std::string file = MakePagesFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tovel::TPDFDocument doc;
    doc.LoadFromString(file, "");
    benchmark::DoNotOptimize(doc.PageCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_LoadAndCountPages)->Arg(100)->Arg(10000);

void BM_SelectEveryPage(benchmark::State& state) {
  const std::string file = MakePagesFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tovel::TPDFDocument doc;
    doc.LoadFromString(file, "");
    // Pages are numbered from 1 to PageCount inclusive.
    for (int p = 1; p <= doc.PageCount(); ++p) doc.PageTree()->SetPage(p);
  }
}
BENCHMARK(BM_SelectEveryPage)->Arg(1000)->Arg(4000);

// Each iteration loads afresh, so a save never works on a document already changed by an earlier
// one.
void BM_LoadSetInfoSave(benchmark::State& state) {
  const std::string file = MakePagesFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tovel::TPDFDocument doc;
    doc.LoadFromString(file, "");
    doc.SetInfo("Title", u"Benchmark");
    std::string out;
    doc.SaveToStream(out);
    benchmark::DoNotOptimize(out.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_LoadSetInfoSave)->Arg(100)->Arg(10000);

int RunJob(int argc, char** argv, bool encrypt) {
  // At least one input is required: argv holds the program, the mode, OUT and then the inputs.
  if (argc < 4) {
    std::fprintf(stderr, "usage: document_bench --job OUT IN1 IN2 ...\n");
    return 2;
  }
  tovel::TFolio folio;
  const std::string out = argv[2];
  for (int i = 3; i < argc; ++i) folio.AddToFileList("listname", argv[i]);
  const int32_t merged = folio.MergeFileList("listname", out);
  // MergeFileList returns how many files it merged, so anything short of every input counts as
  // failure, and the error code is reported.
  if (merged != argc - 3) {
    std::fprintf(stderr, "merged %d of %d files, error %d\n", merged, argc - 3, folio.LastErrorCode());
    return 1;
  }
  if (folio.LoadFromFile(out, "") != 1) {
    std::fprintf(stderr, "reload failed, error %d\n", folio.LastErrorCode());
    return 1;
  }
  folio.SetMeasurementUnits(2);
  folio.SetOrigin(1);
  folio.SetInformation(2, "Benchmark title");
  folio.SetInformation(3, "Benchmark subject");
  folio.SetInformation(1, "Benchmark author");
  folio.SetInformation(4, "bench, job");
  // Encryption is applied only for --job-encrypt. It is set before the save, which writes over
  // OUT.
  if (encrypt && folio.Encrypt("owner", "user", 2, folio.EncodePermissions(1, 0, 1, 1, 1, 1, 1, 1)) != 1) {
    std::fprintf(stderr, "encrypt failed, error %d\n", folio.LastErrorCode());
    return 1;
  }
  if (folio.SaveToFile(out) != 1) {
    std::fprintf(stderr, "save failed\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Both job modes are checked before benchmark::Initialize, so the library never sees their file
  // arguments.
  if (argc > 1 && std::strcmp(argv[1], "--job") == 0) return RunJob(argc, argv, false);
  if (argc > 1 && std::strcmp(argv[1], "--job-encrypt") == 0) return RunJob(argc, argv, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
