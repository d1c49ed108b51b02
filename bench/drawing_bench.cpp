// Drawing benchmarks: one line of text on every page of a document, then saving it; the cost
// must grow linearly with the pages (10,000 pages about ten times 1,000) and with the length of
// one page's layer.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "facade/Folio.h"
#include "pages_file.h"

namespace {

// A subset font added once, a rotated line with transparency on every page, then the save.
void BM_StampEveryPageAndSave(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::string file = MakePagesFile(pages);
  const std::string out = "/tmp/tovel-drawing-bench.pdf";
  for (auto _ : state) {
    tovel::TFolio folio;
    std::istringstream in(file);
    folio.LoadFromStream(in, "");
    folio.SetMeasurementUnits(2);
    folio.SetOrigin(1);
    const int32_t font = folio.AddTrueTypeSubsettedFont("DejaVu Sans", "CONFIDENTIAL", 0);
    for (int p = 1; p <= pages; ++p) {
      folio.SelectPage(p);
      folio.SelectFont(font);
      folio.SetTextSize(48);
      folio.SetTextColor(1, 0, 0);
      folio.SetTransparency(50);
      folio.DrawRotatedText(1, 5, 45, "CONFIDENTIAL");
    }
    folio.SaveToFile(out);
  }
  std::remove(out.c_str());
  state.SetComplexityN(pages);
}
BENCHMARK(BM_StampEveryPageAndSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// Many lines of text on one page: each operation must not copy the whole layer again.
void BM_LongLayer(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    tovel::TFolio folio;
    folio.AddStandardFont(4);
    for (int i = 0; i < lines; ++i) folio.DrawText(10, 10 + i % 700, "A line of text on a long layer");
    benchmark::DoNotOptimize(folio.SelectPage(1));
  }
  state.SetComplexityN(lines);
}
BENCHMARK(BM_LongLayer)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
