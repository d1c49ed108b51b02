// The desktop window runs the job on a worker thread; the job's messages reach the user on the
// GUI thread while the window stays disabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <filesystem>

#include "MainWindow.h"
#include "Messages.h"

namespace fs = std::filesystem;
using namespace tovel;

TEST(MainWindow, RunsTheJobOnAWorkerAndShowsItsMessagesOnTheGuiThread) {
  int argc = 1;
  char name[] = "gui_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  gui::TfrmMain window;
  EXPECT_EQ(window.windowTitle().toStdString(), "Tovel Free PDF Merger");
  window.show();

  struct Shown {
    std::string title, text;
    bool onGuiThread, windowEnabled;
  };
  std::vector<Shown> shown;
  window.MergeUI().MessageBox = [&](QWidget*, const QString& title, const QString& text) {
    shown.push_back({title.toStdString(), text.toStdString(), QThread::currentThread() == application.thread(),
                     window.isEnabled()});
  };

  const fs::path dir = fs::path(TOVEL_TEST_TMP) / "gui";
  fs::remove_all(dir);
  fs::create_directories(dir);
  app::TMergeJobSettings settings;
  settings.SavePath = dir.string();
  const std::string missing = (dir / "missing.pdf").string();

  QEventLoop loop;
  QObject::connect(&window, &gui::TfrmMain::MergeFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a hung job fails the test instead of blocking
  ASSERT_TRUE(window.StartMerge({{missing, ""}}, settings));
  EXPECT_FALSE(window.isEnabled());
  EXPECT_FALSE(window.StartMerge({{missing, ""}}, settings));  // one job at a time
  loop.exec();

  EXPECT_FALSE(window.MergeRunning());
  EXPECT_TRUE(window.isEnabled());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Merging");
  EXPECT_EQ(shown[0].text, "File \"" + missing + "\" is invalid or can not be opened");
  EXPECT_EQ(shown[1].text, "Merging files failed!");
  for (const auto& s : shown) {
    EXPECT_TRUE(s.onGuiThread);
    EXPECT_FALSE(s.windowEnabled);
  }
  EXPECT_TRUE(fs::is_empty(dir));
}
