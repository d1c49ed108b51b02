// The older names of the shared test tools (tests/support), for the tests that still reach them
// through this header (the application's tests and the metafile test). New tests use
// tovel::testsupport directly.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "PdfFixture.h"
#include "TestTools.h"

namespace doctest {

namespace fs = std::filesystem;

using tovel::testsupport::GhostscriptPdf;
using tovel::testsupport::PdfInfo;
using tovel::testsupport::PdfText;
using tovel::testsupport::QpdfCheck;
using tovel::testsupport::QpdfPages;
using tovel::testsupport::Quote;
using tovel::testsupport::ReadFile;
using tovel::testsupport::WriteFile;

inline fs::path FreshDir(const std::string& name) { return tovel::testsupport::ScratchDir("document", name); }

// Runs a shell command; its standard output, the exit status in *status.
inline std::string Shell(const std::string& cmd, int* status = nullptr) {
  tovel::testsupport::TRunResult r = tovel::testsupport::RunCommand(cmd);
  if (status) *status = r.status;
  return std::move(r.out);
}

// A classic file from numbered object bodies (object i + 1 is bodies[i]) with a correct table.
inline std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "/Root 1 0 R",
                            const std::string& version = "1.4") {
  return tovel::testsupport::ClassicPdf(bodies, trailerExtra, version);
}

// A content stream object body showing one line of Helvetica text.
inline std::string TextStream(const std::string& text) { return tovel::testsupport::TextContent(text, 72, 700); }

}  // namespace doctest
