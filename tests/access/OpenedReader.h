#pragma once
// A reader of the access layer over bytes in memory, for the access tests.
#include <memory>
#include <string>

#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"

namespace tovel::testsupport {

// A reader over bytes it keeps alive itself.
struct TOpened {
  explicit TOpened(std::string Bytes)
      : Source(std::make_unique<TMemoryByteSource>(std::move(Bytes))),
        Reader(std::make_unique<TSmartPDFReader>(*Source)) {}
  std::unique_ptr<TMemoryByteSource> Source;
  std::unique_ptr<TSmartPDFReader> Reader;
  TSmartPDFReader* operator->() { return Reader.get(); }
};

}  // namespace tovel::testsupport
