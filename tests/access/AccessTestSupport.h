// Helpers shared by the access tests: building files from templates with
// the fixture generator, running the independent tools, and opening a
// reader over bytes in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"

namespace accesstest {

// A fresh directory for the running test under the build's test area.
std::string TestDir();
std::string ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, const std::string& Data);
// Runs a shell command; returns its standard output, the exit status in *Status.
std::string Run(const std::string& Command, int* Status = nullptr);
// Single-quotes a path for the shell.
std::string Quote(const std::string& Text);

// Builds a PDF from a template with tests/fixtures/make_pdf.py.
std::string BuildPdf(const std::string& Template, const std::vector<std::string>& Damage = {});
// The generator's ready-made N-page sample.
std::string SamplePdf(int Pages, bool ObjStm);

// A reader over bytes it keeps alive itself.
struct TOpened {
  explicit TOpened(std::string Bytes)
      : Source(std::make_unique<TMemoryByteSource>(std::move(Bytes))),
        Reader(std::make_unique<TSmartPDFReader>(*Source)) {}
  std::unique_ptr<TMemoryByteSource> Source;
  std::unique_ptr<TSmartPDFReader> Reader;
  TSmartPDFReader* operator->() { return Reader.get(); }
};

// Output() of the object parsed from Text (a normal form to compare objects
// written by different producers).
std::string Normalise(const std::string& Text);

}  // namespace accesstest
