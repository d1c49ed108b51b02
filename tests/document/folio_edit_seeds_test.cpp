// The page-editing fuzz target run over the load target's seeds and the inputs fuzzing found
// against the load and merge roads: every one is edited, copied, saved and loaded again with its
// pages (the target aborts otherwise) within ctest's time limit.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestTools.h"

#include "../../fuzz/page_edit_fuzz.cpp"

namespace fs = std::filesystem;

TEST(FolioEditSeeds, HostileInputsEditAndReloadWithTheirPages) {
  std::vector<fs::path> inputs;
  for (const fs::path& folder : {fs::path(TOVEL_SOURCE_DIR) / "fuzz/corpus/document_load_fuzz",
                                 fs::path(TOVEL_SOURCE_DIR) / "tests/fixtures/fuzz-findings"})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".pdf") inputs.push_back(entry.path());
  ASSERT_GE(inputs.size(), 8u);
  int editable = 0;  // inputs that load as documents, so the edits really run on them
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const std::string bytes = tovel::testsupport::ReadFile(input);
    ASSERT_FALSE(bytes.empty());
    tovel::TFolio probe;
    editable += probe.LoadFromString(bytes, "") == 1 || probe.LoadFromString(bytes, "user") == 1;
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
  std::printf("%d of %zu inputs load as documents\n", editable, inputs.size());
  EXPECT_GE(editable, 6);
}
