// Merges a fuzzed file with a fixed valid one, in both orders and as the middle of a list of three:
// whatever the bytes, the merge must end with a result and a code, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "access/ByteSource.h"
#include "access/SmartPDFWriter.h"
#include "merge/FileMerge.h"

using namespace tovel;

namespace {

const std::string& ValidFile() {
  static const std::string data = [] {
    TStringWriteSink sink;
    TSmartPDFWriter w(sink);
    w.New("1.4");
    w.AddObject(1, 0, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /AcroForm << /Fields [ 7 0 R ] >> >>");
    w.AddObject(2, 0, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 612 792 ] >>");
    w.AddObject(3, 0, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [ 7 0 R ] >>");
    w.AddObject(4, 0, "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream");
    w.AddObject(5, 0, "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>");
    w.AddObject(6, 0, "<< /Title (One) /Parent 5 0 R /Dest [ 3 0 R /Fit ] >>");
    w.AddObject(7, 0, "<< /FT /Tx /T (f) /Subtype /Widget /Rect [ 0 0 10 10 ] /P 3 0 R >>");
    w.AddTrailer("<< /Size 8 /Root 1 0 R >>");
    return sink.Data();
  }();
  return data;
}

void MergeList(const std::string& fuzzed, int order) {
  auto view = [](const std::string& d) -> TSourceOpener {
    return [&d] { return std::make_unique<TMemoryByteSource>(TMemoryByteSource::View(d)); };
  };
  std::vector<TSourceOpener> inputs;
  if (order == 0) inputs = {view(fuzzed), view(ValidFile())};
  if (order == 1) inputs = {view(ValidFile()), view(fuzzed)};
  if (order == 2) inputs = {view(ValidFile()), view(fuzzed), view(ValidFile())};
  TStringWriteSink out;
  TMergeContext ctx;
  try {
    MergeSources(inputs, {}, out, ctx);
  } catch (const TMergeFailure&) {
  } catch (const TPDFWriteError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string fuzzed(reinterpret_cast<const char*>(data), size);
  for (int order = 0; order < 3; ++order) MergeList(fuzzed, order);
  return 0;
}
