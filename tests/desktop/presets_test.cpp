// CMakePresets.json: every preset a script names exists, and every configure preset configures
// the project without an error or a warning (a compiler it names is missing, a variable the
// project does not use).
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "TestTools.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

const fs::path Source = TOVEL_SOURCE_DIR;

// The configure presets cmake lists: the quoted names before the build presets' list.
std::set<std::string> ConfigurePresets() {
  const std::string listed = RunCommand("cd " + Quote(Source) + " && cmake --list-presets=configure 2>&1").out;
  std::set<std::string> names;
  const std::regex name("\n  \"([a-z0-9-]+)\"");
  for (auto it = std::sregex_iterator(listed.begin(), listed.end(), name); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

}  // namespace

TEST(Presets, EveryPresetTheScriptsNameExists) {
  const std::set<std::string> presets = ConfigurePresets();
  int named = 0;
  for (const char* script : {"scripts/build.sh", "scripts/fuzz-smoke.sh", "scripts/package.sh", "test.sh"}) {
    const std::string text = ReadFile(Source / script);
    const std::regex use("--preset ([a-z0-9-]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), use); it != std::sregex_iterator(); ++it, ++named)
      EXPECT_TRUE(presets.count((*it)[1].str())) << script << " names preset " << (*it)[1].str();
  }
  EXPECT_GE(named, 4);
  for (const char* wanted : {"release", "debug", "fuzz", "package"}) EXPECT_TRUE(presets.count(wanted)) << wanted;
}

TEST(Presets, EachConfiguresWithoutAWarning) {
  for (const auto& preset : ConfigurePresets()) {
    SCOPED_TRACE(preset);
    const fs::path dir = TestScratchDir("desktop", preset);
    const TRunResult configured =
        RunCommand("cd " + Quote(Source) + " && cmake --preset " + preset + " -B " + Quote(dir / "build") + " 2>&1");
    EXPECT_EQ(configured.status, 0) << configured.out;
    EXPECT_EQ(configured.out.find("CMake Warning"), std::string::npos) << configured.out;
    fs::remove_all(dir);
  }
}
