// The desktop's secret store where there is none (no session bus, as on a server): every call
// reports the store unavailable rather than "no such password", nothing is written anywhere
// else, and the profile session tells the user once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KeychainSecretStore.h"
#include "ProfileSession.h"

namespace fs = std::filesystem;
using namespace tovel;

namespace {

class TRecorderUI : public app::IMergeUI {
public:
  void ShowMessage(const std::string&, const std::string& text) override { Shown.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::vector<std::string> Shown;
};

}  // namespace

TEST(KeychainSecretStore, WithoutASessionBusNothingIsKeptAndTheUserIsToldOnce) {
  const fs::path dir = fs::path(TOVEL_TEST_TMP) / "keychain";
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  // No bus to reach, and no configuration folder of the user's to write a fallback into.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("HOME", dir.c_str(), 1);
  int argc = 1;
  char name[] = "keychain_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);

  gui::TKeychainSecretStore store(QStringLiteral("Tovel Free PDF Merger test"));
  store.TimeoutMs = 20000;
  QElapsedTimer timer;
  timer.start();
  std::string secret = "untouched";
  EXPECT_EQ(store.Read("/profiles/p.xml#OpenPassword", secret), app::TSecretStatus::ssUnavailable);
  EXPECT_EQ(secret, "untouched");
  EXPECT_FALSE(store.Write("/profiles/p.xml#OpenPassword", "s3cret"));
  EXPECT_EQ(store.Read("/profiles/p.xml#OpenPassword", secret), app::TSecretStatus::ssUnavailable);
  EXPECT_LT(timer.elapsed(), 15000);  // a missing bus is noticed, not waited out

  TRecorderUI ui;
  app::TProfileSession session(ui, &store);
  app::TMergeJobSettings settings;
  settings.EnabledPassword = settings.RequirePassword = true;
  settings.OpenPassword = "s3cret";
  const fs::path profile = dir / "p.xml";
  ASSERT_TRUE(session.SaveAs(profile.string(), settings));
  ASSERT_TRUE(session.SaveAs(profile.string(), settings));
  ASSERT_EQ(ui.Shown.size(), 3u);
  EXPECT_EQ(ui.Shown[0], app::MsgNoSecretStore);
  // The password is nowhere on disk: not in the profile, not in a fallback file.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("s3cret"), std::string::npos) << entry.path();
  }
}
