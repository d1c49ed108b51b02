// Reading speed of the access layer: building the cross-reference table and
// reading every object of a 100,000-object file, with object streams and
// with a classic table, next to `qpdf --check` on the same files (whole
// process).  The files are generated on first use into the temp folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "access/ByteSource.h"
#include "access/RawAnalyser.h"
#include "access/SmartPDFReader.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

namespace {

// The number of pages, kPages = 33333, gives total = 2 + 3 × 33333 = 100,001 objects: the catalog,
// the page tree, and three objects for each page.
constexpr int kPages = 33333;  // three objects a page: 99,999 + catalog + page tree

// Classic cross-reference rows need a fixed 10-digit, zero-padded offset, e.g. 1234 becomes
// "0000001234".
std::string Pad10(int64_t v) {
  std::string t = std::to_string(v);
  return std::string(10 - t.size(), '0') + t;
}

// Page p (0-based): page object 3 + 3p, its resources 4 + 3p, its content 5 + 3p.
std::string PageText(int p) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + std::to_string(4 + 3 * p) +
         " 0 R /Contents " + std::to_string(5 + 3 * p) + " 0 R >>";
}
std::string ResourcesText() { return "<< /ProcSet [/PDF /Text] >>"; }
std::string ContentData(int p) { return "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p + 1) + ") Tj ET"; }
std::string PagesText() {
  std::string kids;
  for (int p = 0; p < kPages; ++p) kids += std::to_string(3 + 3 * p) + " 0 R ";
  return "<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [ " + kids + "] >>";
}

// Classic table, every object at a file position.
std::string MakePlain() {
  // off is indexed by object number; slot 0 stays for the free head entry written first in the
  // table.
  const int total = 2 + 3 * kPages;
  std::vector<int64_t> off(static_cast<size_t>(total) + 1, 0);
  std::string f = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  auto obj = [&](int n, const std::string& body) {
    off[static_cast<size_t>(n)] = static_cast<int64_t>(f.size());
    f += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  obj(2, PagesText());
  for (int p = 0; p < kPages; ++p) {
    obj(3 + 3 * p, PageText(p));
    obj(4 + 3 * p, ResourcesText());
    std::string data = ContentData(p);
    obj(5 + 3 * p, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  // x is the table's offset, which startxref points back to.
  const int64_t x = static_cast<int64_t>(f.size());
  f += "xref\n0 " + std::to_string(total + 1) + "\n0000000000 65535 f \n";
  for (int n = 1; n <= total; ++n) f += Pad10(off[static_cast<size_t>(n)]) + " 00000 n \n";
  f += "trailer\n<< /Size " + std::to_string(total + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(x) +
       "\n%%EOF\n";
  return f;
}

// Dictionaries in object streams of 100, content streams at file positions,
// one cross-reference stream.
std::string MakeObjStm() {
  // Type 1 rows hold a file offset in a, and type 2 rows hold the object stream's number in a and
  // the index inside it in b. Slot 0 stays type 0.
  const int total = 2 + 3 * kPages;
  struct E {
    int type;
    int64_t a;
    int b;
  };
  std::vector<E> xref(1, E{0, 0, 0});
  xref.resize(total + 1, E{0, 0, 0});
  std::string f = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  // Object streams are numbered after the last page object, from total + 1 on. Each flush pushes
  // its row, so xref.size() equals next at every push.
  int next = total + 1;
  std::vector<std::pair<int, std::string>> pending;
  auto flush = [&] {
    if (pending.empty()) return;
    std::string head, body;
    for (size_t k = 0; k < pending.size(); ++k) {
      // The stream's header lists each pair as number and offset, with the offset counted from the
      // start of the body; /First is the header's length.
      head += std::to_string(pending[k].first) + " " + std::to_string(body.size()) + " ";
      body += pending[k].second + "\n";
      xref[static_cast<size_t>(pending[k].first)] = E{2, next, static_cast<int>(k)};
    }
    std::string data = FlateEncode(head + body);
    xref.push_back(E{1, static_cast<int64_t>(f.size()), 0});
    f += std::to_string(next) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(pending.size()) + " /First " +
         std::to_string(head.size()) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
    ++next;
    pending.clear();
  };
  // Only the dictionaries are packed: 2 + 2 × 33333 = 66,668 of them, which makes 666 full streams
  // and one of 68 from the final flush. The content streams stay at file positions between them.
  auto packed = [&](int n, std::string body) {
    pending.emplace_back(n, std::move(body));
    if (pending.size() == 100) flush();
  };
  packed(1, "<< /Type /Catalog /Pages 2 0 R >>");
  packed(2, PagesText());
  for (int p = 0; p < kPages; ++p) {
    packed(3 + 3 * p, PageText(p));
    packed(4 + 3 * p, ResourcesText());
    std::string data = FlateEncode(ContentData(p));
    xref[static_cast<size_t>(5 + 3 * p)] = E{1, static_cast<int64_t>(f.size()), 0};
    f += std::to_string(5 + 3 * p) + " 0 obj\n<< /Filter /FlateDecode /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
  }
  flush();
  // The cross-reference stream takes the next number and lists itself, so /Size counts it.
  const int xnum = next;
  xref.push_back(E{1, static_cast<int64_t>(f.size()), 0});
  std::string rows;
  for (const E& e : xref) {
    rows += static_cast<char>(e.type);
    // W [1 4 2] means each row is 1 type byte, a 4-byte big-endian a, then a 2-byte big-endian b.
    for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((e.a >> s) & 0xFF);
    rows += static_cast<char>((e.b >> 8) & 0xFF);
    rows += static_cast<char>(e.b & 0xFF);
  }
  std::string data = FlateEncode(rows);
  const int64_t x = static_cast<int64_t>(f.size());
  f += std::to_string(xnum) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref.size()) +
       " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
       "\nendstream\nendobj\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  return f;
}

// The file is made only when absent. A file left in the temp folder by an earlier run is reused as
// it is.
std::string Ensure(const std::string& Name, std::string (*Make)()) {
  auto path = std::filesystem::temp_directory_path() / ("tovel-access-bench-" + Name + ".pdf");
  if (!std::filesystem::exists(path)) {
    std::string data = Make();
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  return path.string();
}

std::string PlainPath() { return Ensure("plain", MakePlain); }
std::string ObjStmPath() { return Ensure("objstm", MakeObjStm); }

// Open the file, build the table, read every object into a scratch table
// the way a merge does (cleared regularly so memory stays flat).
void ReadAll(benchmark::State& State, const std::string& Path) {
  int64_t objects = 0;
  for (auto _ : State) {
    auto src = TMappedFileSource::Open(Path);
    TSmartPDFReader reader(*src);
    // Every object number from 1 to ObjectCount is asked for. The counter keeps the number read in
    // the last iteration.
    if (reader.ErrorCode() != recNone) State.SkipWithError("unreadable file");
    TPDFStructure scratch;
    objects = 0;
    for (int32_t n = 1; n <= reader.ObjectCount(); ++n) {
      if (reader.GetObject(n, &scratch)) ++objects;
      // Clearing the scratch table every 1000 objects keeps its memory flat over the 100,001
      // reads.
      if (n % 1000 == 0) scratch.Clear();
    }
    benchmark::DoNotOptimize(objects);
  }
  State.counters["objects"] = static_cast<double>(objects);
}

// This times opening and building the table only; no object is read.
void OpenOnly(benchmark::State& State, const std::string& Path) {
  for (auto _ : State) {
    auto src = TMappedFileSource::Open(Path);
    TSmartPDFReader reader(*src);
    benchmark::DoNotOptimize(reader.ObjectCount());
  }
}

void QpdfCheck(benchmark::State& State, const std::string& Path) {
  // The path is quoted for the shell, and all of qpdf's output is discarded. A non-zero status,
  // including a shell that cannot find qpdf, skips the benchmark.
  const std::string cmd = "qpdf --check '" + Path + "' > /dev/null 2>&1";
  for (auto _ : State) {
    int rc = std::system(cmd.c_str());
    if (rc != 0) State.SkipWithError("qpdf --check failed or is missing");
  }
}

void BM_ReadAll_ObjStm100k(benchmark::State& S) { ReadAll(S, ObjStmPath()); }
void BM_ReadAll_Plain100k(benchmark::State& S) { ReadAll(S, PlainPath()); }
void BM_OpenOnly_ObjStm100k(benchmark::State& S) { OpenOnly(S, ObjStmPath()); }
void BM_OpenOnly_Plain100k(benchmark::State& S) { OpenOnly(S, PlainPath()); }
void BM_QpdfCheck_ObjStm100k(benchmark::State& S) { QpdfCheck(S, ObjStmPath()); }
void BM_QpdfCheck_Plain100k(benchmark::State& S) { QpdfCheck(S, PlainPath()); }
// This times TFPLRawAnalyser's LoadFromStream over the whole plain file.
void BM_RepairScan_Plain100k(benchmark::State& S) {
  const std::string path = PlainPath();
  for (auto _ : S) {
    auto src = TMappedFileSource::Open(path);
    TFPLRawAnalyser scan;
    scan.LoadFromStream(*src);
    benchmark::DoNotOptimize(scan.ObjectCount());
  }
}

}  // namespace

// Fixed iteration counts replace the library's choice of a count by time.
BENCHMARK(BM_OpenOnly_ObjStm100k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenOnly_Plain100k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAll_ObjStm100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAll_Plain100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairScan_Plain100k)->Unit(benchmark::kMillisecond)->Iterations(3);
// UseRealTime is needed because qpdf runs in a child process, whose work the benchmark thread's
// CPU time does not show.
BENCHMARK(BM_QpdfCheck_ObjStm100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_QpdfCheck_Plain100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
