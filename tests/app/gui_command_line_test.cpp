// The desktop program's command line: the words it reads as files, --help and --version without a
// display, and files given at start landing in the grid as "Add PDFs" puts them there (a protected
// one through the real password prompt).
#include <QDir>
#include <QTableView>

#include "InputListModel.h"
#include "WindowCommandLine.h"
#include "gui_test_support.h"

using namespace guitest;

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The grid's text of a cell, as the view shows it.
std::string GridText(gui::TfrmMain& window, int row, int column) {
  auto* grid = Child<QTableView>(window, "gridImages");
  return grid ? grid->model()->index(row, column).data().toString().toStdString() : std::string();
}

}  // namespace

TEST(WindowArguments, WordsBecomeAbsoluteFilesAndUnknownOptionsAreRefused) {
  const QString cwd = QDir::currentPath();
  struct TCase {
    QStringList Words;
    QStringList Files;
    bool Refused;
  };
  const TCase cases[] = {
      {{"/tmp/a.pdf", "b.pdf"}, {"/tmp/a.pdf", cwd + "/b.pdf"}, false},
      {{"sub/../c.pdf"}, {cwd + "/c.pdf"}, false},
      {{"file:///tmp/with%20space.pdf"}, {"/tmp/with space.pdf"}, false},
      // After "--" a word that looks like an option is a file.
      {{"--", "-x.pdf", "--"}, {cwd + "/-x.pdf", cwd + "/--"}, false},
      {{"a.pdf", "--bogus"}, {}, true},
      {{"-x"}, {}, true},
      {{}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Words.join(' ').toStdString());
    const gui::TWindowArguments read = gui::ReadWindowArguments(c.Words);
    EXPECT_EQ(!read.Error.isEmpty(), c.Refused) << read.Error.toStdString();
    if (!c.Refused) {
      EXPECT_EQ(read.Files, c.Files);
    }
  }
}

// The real program: help and version need no display (neither X nor a Qt platform is given), and
// an unknown option is a usage error named on standard error.
TEST(WindowArguments, ProgramAnswersHelpAndVersionWithoutADisplay) {
  const std::string program = Quote(TOVEL_WINDOW_BIN);
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  TRunResult help = RunCommand(noDisplay + program + " --help 2>&1");
  EXPECT_EQ(help.status, 0) << help.out;
  EXPECT_NE(help.out.find("Usage: tovel-pdf-merger [OPTIONS] [FILE.pdf...]"), std::string::npos) << help.out;
  TRunResult version = RunCommand(noDisplay + program + " --version 2>&1");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tovel-pdf-merger ") + TOVEL_PROJECT_VERSION + "\n");

  const fs::path dir = TestDir("command-line");
  TRunResult unknown = RunCommand("cd " + Quote(dir) + " && HOME=" + Quote(dir) + " QT_QPA_PLATFORM=offscreen " +
                                  program + " --bogus a.pdf 2>&1");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.out.find("tovel-pdf-merger: unknown option \"--bogus\" (see tovel-pdf-merger --help)\n"),
            std::string::npos)
      << unknown.out;
}

// Started with two PDF paths, the window shows them in the grid in that order, with their page
// counts and titles, as "Add PDFs" would; a picture of it goes to <build>/gui-screenshots.
TEST(WindowArguments, FilesGivenAtStartAreInTheGrid) {
  const fs::path dir = TestDir("command-line");
  const fs::path a = TextPdf(dir / "first.pdf", {"One", "Two", "Three"}, "<< /Title (First report) >>");
  const fs::path b = TextPdf(dir / "second.pdf", {"Four"}, "<< /Title (Second report) >>");
  auto window = ShownWindow(dir);
  const gui::TWindowArguments arguments = gui::ReadWindowArguments({Q(a), Q(b)});
  gui::AddFilesWhenShown(*window, arguments.Files);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Inputs().Count() == 2; }, 5000));

  EXPECT_EQ(GridText(*window, 0, app::icPath), a.string());
  EXPECT_EQ(GridText(*window, 1, app::icPath), b.string());
  EXPECT_EQ(GridText(*window, 0, app::icPageCount), "3");
  EXPECT_EQ(GridText(*window, 1, app::icPageCount), "1");
  EXPECT_EQ(GridText(*window, 0, app::icTitle), "First report");
  EXPECT_EQ(GridText(*window, 1, app::icTitle), "Second report");
  auto* mergeNow = Child<QWidget>(*window, "btnMergeNow");
  EXPECT_TRUE(mergeNow && mergeNow->isEnabled()) << "the files given make a merge possible";

  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);
  QApplication::processEvents();
  EXPECT_TRUE(window->grab().save(Q(shots / "command-line-files.png")));
}

// A protected file given at start asks for its password in the real prompt, as "Add PDFs" does;
// the right password puts it in the grid with its page count.
TEST(WindowArguments, ProtectedFileGivenAtStartAsksForItsPassword) {
  const fs::path dir = TestDir("command-line");
  const fs::path plain = TextPdf(dir / "plain.pdf", {"One", "Two"});
  const fs::path locked = Encrypt(plain, dir / "locked.pdf", "open sesame", "owner");
  auto window = ShownWindow(dir);
  TDialogAnswerer answers(window.get());
  answers.Password("open sesame");
  gui::AddFilesWhenShown(*window, {Q(locked)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Inputs().Count() == 1; }, 10000));
  ASSERT_EQ(answers.Seen.size(), 1u);
  EXPECT_EQ(answers.Seen[0].Kind, "password");
  EXPECT_TRUE(answers.Seen[0].Masked);
  EXPECT_EQ(GridText(*window, 0, app::icPath), locked.string());
  EXPECT_EQ(GridText(*window, 0, app::icPageCount), "2");
}

// When the default profile cannot be read the window has no profile open and takes no files;
// the files given at start are then named in a message rather than dropped without a word.
TEST(WindowArguments, FilesGivenWithoutAnOpenProfileAreNamedInAMessage) {
  const fs::path dir = TestDir("command-line");
  const fs::path a = TextPdf(dir / "a.pdf", {"One"});
  fs::create_directories(dir / "profile");
  WriteFile(dir / "profile" / "default.xml", "<profile><broken>");
  App();  // the answerer's timer needs the application
  TDialogAnswerer answers;
  answers.Ok().Ok();  // the profile's own message, then the one about the files
  auto window = ShownWindow(dir);
  gui::AddFilesWhenShown(*window, {Q(a)});
  ASSERT_TRUE(answers.WaitDone(10000));
  ASSERT_EQ(answers.Seen.size(), 2u);
  EXPECT_EQ(answers.Seen[1].Title, "Add PDFs");
  EXPECT_NE(answers.Seen[1].Text.find(a.string()), std::string::npos) << answers.Seen[1].Text;
  EXPECT_NE(answers.Seen[1].Text.find("no profile is open"), std::string::npos) << answers.Seen[1].Text;
  EXPECT_EQ(window->Inputs().Count(), 0u);
}
