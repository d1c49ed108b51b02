// The whole merge job on a fuzzed input: the bytes become the second of three inputs (between two
// valid files) and the job runs as a user would run it, with the extras chosen by the first byte
// (none; document information and 128-bit AES; a text watermark and 40-bit RC4). Whatever the bytes,
// the job must end with an outcome, leave no file behind when it fails, and never crash or hang.
// A succeeded output is loaded back with the user password it was given.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "MergeJob.h"
#include "access/SmartPDFWriter.h"

using namespace tovel;

namespace fs = std::filesystem;
using namespace tovel::app;

namespace {

class TSilentUI : public IMergeUI {
public:
  void ShowMessage(const std::string&, const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
};

std::string ValidFile(const char* text) {
  TStringWriteSink sink;
  TSmartPDFWriter w(sink);
  w.New("1.4");
  const std::string content = std::string("BT /F1 12 Tf 72 700 Td (") + text + ") Tj ET";
  w.AddObject(1, 0, "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>");
  w.AddObject(2, 0, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 612 792 ] >>");
  w.AddObject(3, 0, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  w.AddObject(4, 0, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  w.AddObject(5, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  w.AddObject(6, 0, "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>");
  w.AddObject(7, 0, "<< /Title (Start) /Parent 6 0 R /Dest [ 3 0 R /Fit ] >>");
  w.AddTrailer("<< /Size 8 /Root 1 0 R >>");
  return sink.Data();
}

struct TFolders {
  fs::path Root, Inputs, Jobs, Output;
  TFolders() {
    std::string pattern = (fs::temp_directory_path() / "tovel-job-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    Root = pattern;
    Inputs = Root / "in";
    Jobs = Root / "jobs";
    Output = Root / "out";
    for (const auto& p : {Inputs, Jobs, Output}) fs::create_directories(p);
    Write(Inputs / "first.pdf", ValidFile("first"));
    Write(Inputs / "third.pdf", ValidFile("third"));
  }
  ~TFolders() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  static void Write(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
};

TFolders& Folders() {
  static TFolders folders;
  return folders;
}

TMergeJobSettings SettingsFor(uint8_t mode) {
  TMergeJobSettings s;
  s.FileExistMode = femOverwrite;
  switch (mode % 3) {
    case 1:
      s.CanAddInfoToDoc = true;
      s.DocTitle = "Fuzzed";
      s.DocAuthor = "job_fuzz";
      s.EnabledPassword = true;
      s.RequirePassword = true;
      s.OpenPassword = s.OpenPasswordRepeat = "user";
      s.RequirePermission = true;
      s.PermissionPassword = s.PermissionPasswordRepeat = "owner";
      s.EncryptAlogrithm = 1;
      break;
    case 2:
      s.AddWatermarks = true;
      s.WatermarksMode = 0;
      s.WatermarksText = "Draft";
      s.TextFontname = "Helvetica";
      s.TextFontsize = 24;
      s.WatermarkOpacity = 50;
      s.WatermarksRotation = 45;
      s.EnabledPassword = true;
      s.RequirePermission = true;
      s.PermissionPassword = s.PermissionPasswordRepeat = "owner";
      s.EncryptAlogrithm = 0;
      break;
    default: break;
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  TFolders& f = Folders();
  const fs::path fuzzed = f.Inputs / "second.pdf";
  TFolders::Write(fuzzed, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  const fs::path output = f.Output / "merged.pdf";

  TPDFLibrary library;
  TSilentUI ui;
  TMergeJob job(library, ui);
  job.JobFolderBase = f.Jobs.string();
  const std::vector<TMergeInput> inputs = {
      {(f.Inputs / "first.pdf").string(), ""}, {fuzzed.string(), ""}, {(f.Inputs / "third.pdf").string(), ""}};
  const TMergeJobSettings settings = SettingsFor(data[0]);
  const TMergeOutcome outcome = job.Run(inputs, settings, output.string());

  // A job leaves nothing in its job folder, and a failed one leaves no output.
  if (!fs::is_empty(f.Jobs)) std::abort();
  if (outcome != TMergeOutcome::moSucceeded && fs::exists(output)) std::abort();
  if (outcome == TMergeOutcome::moSucceeded) {
    TPDFLibrary reader;
    (void)reader.LoadDocumentFile(output.string(), settings.RequirePassword ? settings.OpenPassword : "");
  }
  std::error_code ec;
  fs::remove(output, ec);
  if (!fs::is_empty(f.Output)) std::abort();  // a partial output left beside the target
  return 0;
}
