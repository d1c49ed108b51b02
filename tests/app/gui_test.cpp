// The desktop window's merge: files added through the real "Add PDFs" dialog and password
// prompt, settings typed into the pages, "Merge Now!" clicked, the job's real message boxes
// answered by clicking while the window is disabled, and the output checked with qpdf, pdfinfo
// and pdftotext.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <cctype>

#include "../merge/merge_fixtures.h"
#include "GreyRender.h"
#include "MergeJob.h"
#include "Messages.h"
#include "WaitWindow.h"
#include "WatermarkPreview.h"
#include "gui_test_support.h"

using namespace guitest;

namespace {

// Receives the folder the window asks the desktop to open.
class TFolderCatcher : public QObject {
  Q_OBJECT
public:
  TFolderCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
  ~TFolderCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
  QStringList Opened;
public slots:
  void Open(const QUrl& url) { Opened << url.toLocalFile(); }
};

std::vector<fs::path> PdfsIn(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path());
  return found;
}

// Check boxes and radio buttons are clicked on their indicator, as a user would.
void ClickBox(QWidget& window, const char* name) {
  auto* w = Child<QAbstractButton>(window, name);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
}

void Type(QWidget& window, const char* edit, const QString& text) {
  auto* e = Child<QLineEdit>(window, edit);
  e->clear();
  QTest::keyClicks(e, text);
}

void ClickMergeNow(gui::TfrmMain& window) {
  auto* merge = Child<QToolButton>(window, "btnMergeNow");
  ASSERT_TRUE(merge->isEnabled());
  QTest::mouseClick(merge, Qt::LeftButton);
}

// Clicks "Merge Now!", waits for the merge and checks that each page of the one file it wrote
// holds its word (an empty word: a page without text).
void MergeNowAndExpectPages(gui::TfrmMain& window, const fs::path& outDir, const std::vector<std::string>& words) {
  QSignalSpy finished(&window, &gui::TfrmMain::MergeFinished);
  ClickMergeNow(window);
  ASSERT_TRUE(finished.wait(30000));
  const auto outputs = PdfsIn(outDir);
  ASSERT_EQ(outputs.size(), 1u);
  ASSERT_EQ(QpdfPages(outputs[0]), static_cast<int>(words.size()));
  for (size_t page = 1; page <= words.size(); ++page) {
    const std::string text = tovel::testsupport::PageText(outputs[0], static_cast<int>(page));
    const std::string& word = words[page - 1];
    if (!word.empty())
      EXPECT_NE(text.find(word), std::string::npos) << page;
    else
      EXPECT_EQ(text.find_first_not_of(" \n\f"), std::string::npos) << page << ": " << text;
  }
}

}  // namespace

TEST(WindowMerge, AddProtectedFileSetEverythingMergeAndCheckTheOutput) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  TFolderCatcher catcher;

  const fs::path a = TextPdf(dir / "a.pdf", {"Alpha one", "Alpha two"});
  const fs::path b = Encrypt(TextPdf(dir / "b-plain.pdf", {"Beta page"}), dir / "b.pdf", "secret", "owner");
  const fs::path c = TextPdf(dir / "c.pdf", {"Gamma page"});

  TDialogAnswerer answers(window.get());
  auto* add = Child<QToolButton>(*window, "btnAddPDFs");
  answers.Choose(a);
  QTest::mouseClick(add, Qt::LeftButton);
  // The protected file: OK on an empty edit keeps the prompt, a wrong password is refused
  // with its message and a fresh prompt, the right one completes the row.
  answers.Choose(b).Password("").Password("wrong").Ok().Password("secret");
  QTest::mouseClick(add, Qt::LeftButton);
  answers.Choose(c);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(answers.WaitDone());

  // a, b, the prompt (empty OK), the same prompt (wrong), the message, a new prompt, c.
  ASSERT_EQ(answers.Seen.size(), 7u);
  EXPECT_EQ(answers.Seen[2].Kind, "password");
  EXPECT_EQ(answers.Seen[2].Title, "Password");
  EXPECT_TRUE(answers.Seen[2].Masked);
  EXPECT_EQ(answers.Seen[3].Kind, "password");
  EXPECT_EQ(answers.Seen[4].Title, "password");
  EXPECT_EQ(answers.Seen[4].Text, "Invalid password, please enter again");
  EXPECT_EQ(answers.Seen[5].Kind, "password");
  EXPECT_EQ(answers.Seen[6].Kind, "file");
  auto& inputs = window->Inputs();
  ASSERT_EQ(inputs.Count(), 3u);
  EXPECT_EQ(inputs.Cell(0, app::icPageCount), "2");
  EXPECT_EQ(inputs.Cell(1, app::icPageCount), "1");
  EXPECT_TRUE(inputs.NeedsPassword(1));

  // Settings, typed and clicked as a user would, each page opened from the navigator.
  Child<QTabWidget>(*window, "tabMain")->setCurrentIndex(1);
  QTest::mouseClick(Child<QPushButton>(*window, "lnkGeneral"), Qt::LeftButton);
  Type(*window, "edtSavePath", QString::fromStdString((dir / "out").string()));
  ClickBox(*window, "chkBookmarkPerFile");
  ClickBox(*window, "chkAddInfo");
  Type(*window, "edtTitle", "Merged Title");
  Type(*window, "edtSubject", "Merged Subject");
  Type(*window, "edtAuthor", "Merger Author");
  Type(*window, "edtKeywords", "one two");
  QTest::mouseClick(Child<QPushButton>(*window, "lnkWatermark"), Qt::LeftButton);
  ClickBox(*window, "chkAddWatermarks");
  ClickBox(*window, "rbTextWatermarks");
  Type(*window, "edtWatermarkText", "DRAFT COPY");
  Child<QSpinBox>(*window, "spnRotation")->setValue(45);
  Child<QSpinBox>(*window, "spnOpacity")->setValue(50);
  // An inch from the left, five down: a stamp turned at the page's corner would leave the page.
  Child<QDoubleSpinBox>(*window, "spnOffsetLeft")->setValue(1.0);
  Child<QDoubleSpinBox>(*window, "spnOffsetTop")->setValue(5.0);
  QTest::mouseClick(Child<QPushButton>(*window, "lnkSecurity"), Qt::LeftButton);
  ClickBox(*window, "chkEnabledPassword");
  ClickBox(*window, "chkRequirePassword");
  Type(*window, "edtOpenPassword", "open123");
  Type(*window, "edtOpenPasswordRepeat", "OPEN123");  // the confirmation ignores letter case
  ClickBox(*window, "chkRequirePermission");
  Type(*window, "edtPermissionPassword", "perm456");
  Type(*window, "edtPermissionPasswordRepeat", "perm456");
  ClickBox(*window, "chkEnabledPrint");
  ClickBox(*window, "rb128AES");

  QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
  ClickMergeNow(*window);
  EXPECT_FALSE(window->isEnabled());
  EXPECT_NE(window->findChild<gui::TfrmAnimate*>(), nullptr);
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(window->findChild<gui::TfrmAnimate*>(), nullptr);
  EXPECT_EQ(answers.Seen.size(), 7u) << "the merge showed a message: " << answers.Seen.back().Text;

  const auto outputs = PdfsIn(dir / "out");
  ASSERT_EQ(outputs.size(), 1u);
  const fs::path out = outputs[0];
  EXPECT_EQ(out.extension(), ".pdf");
  EXPECT_EQ(QpdfCheck(out, "open123"), 0);
  EXPECT_NE(QpdfCheck(out), 0) << "opens without the password";
  EXPECT_EQ(QpdfPages(out, "open123"), 4);
  const auto info = PdfInfo(out, "-upw open123");
  EXPECT_EQ(info.at("Title"), "Merged Title");
  EXPECT_EQ(info.at("Subject"), "Merged Subject");
  EXPECT_EQ(info.at("Author"), "Merger Author");
  EXPECT_EQ(info.at("Keywords"), "one two");
  EXPECT_NE(info.at("Encrypted").find("AES"), std::string::npos) << info.at("Encrypted");
  EXPECT_NE(info.at("Encrypted").find("print:yes"), std::string::npos) << info.at("Encrypted");
  EXPECT_NE(info.at("Encrypted").find("copy:no"), std::string::npos) << info.at("Encrypted");

  // A bookmark per input, at its first page.
  EXPECT_EQ(Shell("qpdf --password=open123 --json --json-key=outlines " + Quote(out.string()) +
                  " | python3 -c \"import json,sys; print([o['destpageposfrom1'] for o in "
                  "json.load(sys.stdin)['outlines']])\""),
            "[1, 3, 4]\n");

  const std::string text = Shell("pdftotext -upw open123 " + Quote(out.string()) + " - 2>/dev/null");
  size_t at = 0;
  for (const char* page : {"Alpha one", "Alpha two", "Beta page", "Gamma page"}) {
    at = text.find(page, at);
    EXPECT_NE(at, std::string::npos) << page << " missing or out of order in:\n" << text;
  }
  // Turned text comes out of pdftotext in pieces: count the stamp with the spaces taken out.
  std::string packed;
  for (char ch : text)
    if (!std::isspace(static_cast<unsigned char>(ch))) packed += ch;
  size_t stamps = 0;
  for (size_t p = packed.find("DRAFTCOPY"); p != std::string::npos; p = packed.find("DRAFTCOPY", p + 1)) ++stamps;
  EXPECT_EQ(stamps, 4u) << text;
  // Rotation 45 and opacity 50 as the stamp carries them (pages may share one stamp stream, so
  // the count of stamps per page is taken from the text above): a 45-degree turn, half
  // transparent.
  const fs::path plain = dir / "decrypted.pdf";
  Shell("qpdf --password=open123 --decrypt --qdf --object-streams=disable " + Quote(out.string()) + " " +
        Quote(plain.string()));
  const std::string content = ReadFile(plain);
  EXPECT_NE(content.find("0.70710678 0.70710678 -0.70710678 0.70710678"), std::string::npos);
  EXPECT_NE(content.find("/ca 0.5"), std::string::npos);
  // The default profile opens the output folder when done.
  EXPECT_EQ(catcher.Opened, QStringList{QString::fromStdString((dir / "out").string())});
}

TEST(WindowMerge, JobMessagesAreRealBoxesClickedWhileTheWindowIsDisabled) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  Child<QCheckBox>(*window, "chkOpenFolder")->setChecked(false);
  const fs::path a = TextPdf(dir / "a.pdf", {"Alpha"});
  const fs::path vanishing = TextPdf(dir / "vanishing.pdf", {"Gone"});
  window->AddFiles({QString::fromStdString(a.string()), QString::fromStdString(vanishing.string())});
  ASSERT_EQ(window->Inputs().Count(), 2u);
  fs::remove(vanishing);  // gone between adding and merging

  // The last box is pictured for looking at its two lines (<build>/gui-screenshots).
  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);
  const fs::path picture = shots / "11-merge-failed.png";
  fs::remove(picture);
  TDialogAnswerer answers(window.get());
  answers.Ok().OkAfterPicture(QString::fromStdString(picture.string()));
  QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
  ClickMergeNow(*window);
  ASSERT_TRUE(finished.wait(30000));
  ASSERT_EQ(answers.Seen.size(), 2u);
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_EQ(answers.Seen[0].Title, "Merging");
  EXPECT_EQ(answers.Seen[0].Text, "File \"" + vanishing.string() + "\" is invalid or can not be opened");
  EXPECT_EQ(answers.Seen[1].Text, "Merging files failed!\nFile \"" + vanishing.string() + "\": it does not exist.");
  for (const auto& seen : answers.Seen) {
    EXPECT_TRUE(seen.Enabled) << "a box the user cannot click";
    EXPECT_FALSE(seen.OwnerEnabled) << "the window must stay disabled while the job runs";
  }
  EXPECT_TRUE(window->isEnabled());
  EXPECT_TRUE(PdfsIn(dir / "out").empty());
}

// A profile that asks for 256-bit AES (the command line writes it) and names a picture that can
// not be stamped: the window shows the fourth algorithm chosen and merges with it, says once
// that the picture could not be used, writes the output unstamped, and saves 3 again.
TEST(WindowMerge, ProfileWith256BitAesAndAnUnusablePictureMerges) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  const fs::path a = TextPdf(dir / "a.pdf", {"Alpha"});
  const fs::path b = TextPdf(dir / "b.pdf", {"Beta"});
  const fs::path gif = dir / "mark.gif";
  Shell("convert -size 20x20 xc:black " + Quote(gif.string()));
  const fs::path profile = dir / "aes256.xml";
  WriteFile(profile,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile><DocInfo><SavePath>" + (dir / "out").string() +
                "</SavePath><CanOpenFolder>false</CanOpenFolder></DocInfo><Watermarks>"
                "<AddWatermarks>true</AddWatermarks><WatermarksMode>1</WatermarksMode><ImageWatermarksPath>" +
                gif.string() +
                "</ImageWatermarksPath></Watermarks><Security><EnabledPassword>true</EnabledPassword>"
                "<EnabledPrint>true</EnabledPrint><EncryptAlogrithm>3</EncryptAlogrithm></Security></profile>\n");
  TDialogAnswerer answers(window.get());
  window->OpenProfile(QString::fromStdString(profile.string()));
  QTest::qWait(100);
  EXPECT_TRUE(answers.Seen.empty()) << "every value of the profile is usable: " << answers.Seen.front().Text;
  for (const char* name : {"rb40bit", "rb128AES", "rb128RC4"})
    EXPECT_FALSE(Child<QRadioButton>(*window, name)->isChecked()) << name;
  auto* aes256 = Child<QRadioButton>(*window, "rb256AES");
  EXPECT_TRUE(aes256->isChecked());
  EXPECT_EQ(aes256->text(), "256-bit AES");
  EXPECT_TRUE(aes256->isEnabled());

  // The security page with its four choices, pictured for looking at (<build>/gui-screenshots).
  Child<QTabWidget>(*window, "tabMain")->setCurrentIndex(1);
  QTest::mouseClick(Child<QPushButton>(*window, "lnkSecurity"), Qt::LeftButton);
  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);
  EXPECT_TRUE(window->grab().save(QString::fromStdString((shots / "12-security-algorithms.png").string())));

  window->AddFiles({QString::fromStdString(a.string()), QString::fromStdString(b.string())});
  ASSERT_EQ(window->Inputs().Count(), 2u);
  const size_t seenBefore = answers.Seen.size();
  answers.Ok();
  QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
  ClickMergeNow(*window);
  ASSERT_TRUE(finished.wait(60000));
  ASSERT_EQ(answers.Seen.size(), seenBefore + 1);
  EXPECT_EQ(answers.Seen.back().Title, "Merging");
  EXPECT_EQ(answers.Seen.back().Text, app::FormatMessage(app::MsgPictureUnusable, gif.string()));

  const auto outputs = PdfsIn(dir / "out");
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(QpdfCheck(outputs[0]), 0);
  EXPECT_EQ(QpdfPages(outputs[0]), 2);
  const std::string encryption = Shell("qpdf --show-encryption " + Quote(outputs[0].string()));
  EXPECT_NE(encryption.find("R = 6"), std::string::npos) << encryption;
  EXPECT_NE(encryption.find("file encryption method: AESv3"), std::string::npos) << encryption;
  EXPECT_NE(encryption.find("print high resolution: allowed"), std::string::npos) << encryption;
  EXPECT_EQ(Shell("pdfimages -list " + Quote(outputs[0].string()) + " | awk 'NR>2' | wc -l"), "0\n");

  Child<QAction>(*window, "actSaveProfile")->trigger();
  EXPECT_NE(ReadFile(profile).find("<EncryptAlogrithm>3</EncryptAlogrithm>"), std::string::npos) << ReadFile(profile);
}

TEST(WindowMerge, ExistingOutputWithConfirmationFollowsTheAnswer) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  Child<QCheckBox>(*window, "chkOpenFolder")->setChecked(false);
  const fs::path target = dir / "out" / "target.pdf";
  WriteFile(target, "earlier file");
  window->AddFiles({QString::fromStdString(TextPdf(dir / "a.pdf", {"Alpha"}).string())});
  Type(*window, "edtSavePath", QString::fromStdString(target.string()));
  Child<QComboBox>(*window, "cmbFileExist")->setCurrentIndex(2);  // "Confirmation"

  struct TCase {
    QMessageBox::StandardButton Answer;
    bool Replaced;
  };
  for (const TCase& c : {TCase{QMessageBox::No, false}, TCase{QMessageBox::Yes, true}}) {
    SCOPED_TRACE(c.Replaced ? "Yes" : "No");
    TDialogAnswerer answers(window.get());
    answers.Click(c.Answer);
    QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
    ClickMergeNow(*window);
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_EQ(answers.Seen.size(), 1u);
    EXPECT_EQ(answers.Seen[0].Kind, "question");
    EXPECT_EQ(answers.Seen[0].Title, "Save file");
    EXPECT_EQ(answers.Seen[0].Text,
              "File \"" + target.string() + "\" already exists. Do you want to overwrite this file?");
    EXPECT_EQ(ReadFile(target) != "earlier file", c.Replaced);
    EXPECT_EQ(PdfsIn(dir / "out").size(), 1u);
  }
  EXPECT_EQ(QpdfPages(target), 1);
}

TEST(WindowMerge, ClosingDuringAMergeWaitsForTheJobAndLeavesNoFiles) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  Child<QCheckBox>(*window, "chkOpenFolder")->setChecked(false);
  const fs::path vanishing = TextPdf(dir / "vanishing.pdf", {"Gone"});
  window->AddFiles(
      {QString::fromStdString(TextPdf(dir / "a.pdf", {"Alpha"}).string()), QString::fromStdString(vanishing.string())});
  fs::remove(vanishing);

  // The job stops at its first message; the user closes the window meanwhile.
  bool visibleAfterClose = false;
  TDialogAnswerer answers(window.get());
  answers.Answers.push_back([&](QWidget* box, TDialogAnswerer::TSeen& seen) {
    window->close();
    visibleAfterClose = window->isVisible();
    seen.Kind = "message";
    QTest::mouseClick(qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok), Qt::LeftButton);
  });
  answers.Ok();
  QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
  ClickMergeNow(*window);
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_EQ(answers.Seen.size(), 2u);
  QTest::qWait(50);
  EXPECT_FALSE(window->isVisible()) << "closes once the job has finished";
  EXPECT_TRUE(PdfsIn(dir / "out").empty());
}

TEST(WindowMerge, PagesTypedInTheGridAreThePagesMerged) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  Child<QCheckBox>(*window, "chkOpenFolder")->setChecked(false);
  const fs::path a = TextPdf(dir / "a.pdf", {"Aone", "Atwo", "Athree"});
  const fs::path b = TextPdf(dir / "b.pdf", {"Bone", "Btwo"});
  window->AddFiles({QString::fromStdString(a.string()), QString::fromStdString(b.string())});
  ASSERT_EQ(window->Inputs().Count(), 2u);

  // The "Pages" cell of the first row, edited as a user does: double-click, type, Return.
  auto* grid = Child<QTableView>(*window, "gridImages");
  EXPECT_EQ(grid->model()->headerData(app::icPages, Qt::Horizontal).toString(), "Pages");
  const QModelIndex cell = grid->model()->index(0, app::icPages);
  grid->scrollTo(cell);
  const QPoint at = grid->visualRect(cell).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
  auto* editor = grid->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr) << "no editor opened on the Pages cell";
  QTest::keyClicks(editor, "3,1");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the view commits and closes its editor on the next turn
  EXPECT_EQ(window->Inputs().Cell(0, app::icPages), "3,1");
  // Other cells are not edited.
  EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, app::icTitle)) & Qt::ItemIsEditable);

  MergeNowAndExpectPages(*window, dir / "out", {"Athree", "Aone", "Bone", "Btwo"});
}

// A signed input is merged only once the user clicks "Continue" on the real question; "Cancel"
// merges nothing and says nothing more. After the merge, its message lists what was left out.
TEST(WindowMerge, SignedInputIsMergedOnContinueAndTheMessageListsWhatChanged) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  Child<QCheckBox>(*window, "chkOpenFolder")->setChecked(false);
  const fs::path form = tovel::testsupport::MergeFixture(dir, "form.pdf", "--tag F --pages 1 --form a");
  const fs::path signedPdf = tovel::testsupport::MergeFixture(dir, "signed.pdf", "--tag S --pages 1 --signed --form a");
  window->AddFiles({QString::fromStdString(form.string()), QString::fromStdString(signedPdf.string())});
  std::string question = "File \"";
  question.append(signedPdf.string())
      .append("\": its digital signature does not survive merging; its appearance is kept.");

  for (const QString button : {"Cancel", "Continue"}) {
    SCOPED_TRACE(button.toStdString());
    const bool merged = button == "Continue";
    TDialogAnswerer answers(window.get());
    QString asked;
    answers.Press(button, [&](QWidget* w) { asked = qobject_cast<QMessageBox*>(w)->text(); });
    if (merged) answers.Ok();
    QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
    ClickMergeNow(*window);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(asked.toStdString(), question);
    ASSERT_EQ(answers.Seen.size(), merged ? 2u : 1u);
    EXPECT_EQ(answers.Seen[0].Title, "Merging");
    EXPECT_EQ(PdfsIn(dir / "out").size(), merged ? 1u : 0u);
    if (!merged) continue;
    EXPECT_EQ(answers.Seen[1].Kind, "message");
    EXPECT_EQ(answers.Seen[1].Text,
              "The files were merged. Some of what they held was changed:\n"
              "File \"signed.pdf\": field \"a\" was renamed \"a_2\".\n"
              "File \"signed.pdf\": signature \"Signature\" was left out (merging breaks a signature).");
    EXPECT_EQ(QpdfPages(PdfsIn(dir / "out")[0]), 2);
  }
}

TEST(WindowMerge, BlankIfOddTickedOnThePageAssemblyPageAddsABlankPage) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  Child<QCheckBox>(*window, "chkOpenFolder")->setChecked(false);
  const fs::path a = TextPdf(dir / "a.pdf", {"Aone"});
  const fs::path b = TextPdf(dir / "b.pdf", {"Bone", "Btwo"});
  window->AddFiles({QString::fromStdString(a.string()), QString::fromStdString(b.string())});
  ASSERT_EQ(window->Inputs().Count(), 2u);

  Child<QTabWidget>(*window, "tabMain")->setCurrentIndex(1);
  QTest::mouseClick(Child<QPushButton>(*window, "lnkPageAssembly"), Qt::LeftButton);
  ClickBox(*window, "chkBlankIfOdd");
  ASSERT_TRUE(Child<QCheckBox>(*window, "chkBlankIfOdd")->isChecked());

  MergeNowAndExpectPages(*window, dir / "out", {"Aone", "", "Bone", "Btwo"});
}

// A row turned through the grid's real context menu, another through its "Rotation" cell, the
// alternate mix ticked and a page size chosen on the general page: the merged pages come out
// alternately, turned as asked, at the chosen width. The grid and the page are pictured.
TEST(WindowMerge, RowsTurnedInTheGridAndTheAlternateMixAreWhatIsMerged) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  Child<QCheckBox>(*window, "chkOpenFolder")->setChecked(false);
  const fs::path a = TextPdf(dir / "fronts.pdf", {"Pone", "Pthree"});
  const fs::path b = TextPdf(dir / "backs.pdf", {"Ptwo", "Pfour"});
  window->AddFiles({QString::fromStdString(a.string()), QString::fromStdString(b.string())});
  ASSERT_EQ(window->Inputs().Count(), 2u);
  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);

  // The first row: selected, then turned twice through the context menu a right click opens.
  auto* grid = Child<QTableView>(*window, "gridImages");
  EXPECT_EQ(grid->model()->headerData(app::icRotation, Qt::Horizontal).toString(), "Rotation");
  for (int turn = 1; turn <= 2; ++turn) {
    const QPoint at = grid->visualRect(grid->model()->index(0, app::icPath)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QString offered;
    QTimer::singleShot(100, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions())
        if (action->objectName() == "actRotateRows") offered = action->text();
      if (turn == 2) {
        EXPECT_TRUE(menu->grab().save(QString::fromStdString((shots / "20-rotate-menu.png").string())));
      }
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    QApplication::processEvents();
    EXPECT_EQ(offered.toStdString(), "Rotate by 90\u00B0");
    EXPECT_EQ(window->Inputs().Cell(0, app::icRotation), std::to_string(90 * turn));
  }
  // The second row's cell typed into: 45 is refused, 270 taken.
  const QModelIndex cell = grid->model()->index(1, app::icRotation);
  grid->scrollTo(cell);
  for (const char* typed : {"45", "270"}) {
    const QPoint at = grid->visualRect(cell).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "no editor opened on the Rotation cell";
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // The closed editor goes now, so the next round finds the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->Inputs().Cell(1, app::icRotation), typed == std::string("45") ? "0" : "270");
  }
  EXPECT_TRUE(window->grab().save(QString::fromStdString((shots / "21-rotation-column.png").string())));

  Child<QTabWidget>(*window, "tabMain")->setCurrentIndex(1);
  QTest::mouseClick(Child<QPushButton>(*window, "lnkGeneral"), Qt::LeftButton);
  ClickBox(*window, "chkAlternate");
  ASSERT_TRUE(Child<QCheckBox>(*window, "chkAlternate")->isChecked());
  auto* size = Child<QComboBox>(*window, "cmbPageSize");
  EXPECT_FALSE(Child<QCheckBox>(*window, "chkPageSizeFit")->isEnabled());
  size->setCurrentIndex(size->findText("A4 width"));
  EXPECT_TRUE(Child<QCheckBox>(*window, "chkPageSizeFit")->isEnabled());
  EXPECT_TRUE(window->grab().save(QString::fromStdString((shots / "22-alternate-page-size.png").string())));

  MergeNowAndExpectPages(*window, dir / "out", {"Pone", "Ptwo", "Pthree", "Pfour"});
  const fs::path out = PdfsIn(dir / "out")[0];
  EXPECT_EQ(
      tovel::testsupport::RunCommand("pdfinfo -f 1 -l 4 " + tovel::testsupport::Quote(out) +
                                     " | awk '/^Page.*rot:/ {printf \"%s \", $4} /^Page.*size:/ {printf \"%s \", $4}'")
          .out,
      // pdfinfo gives the size as stored: the backs, turned a quarter, are 420.652 x 595.276
      // stored, so A4 wide as shown.
      "595.276 180 420.652 270 595.276 180 420.652 270 ");
}

#include "gui_test.moc"

// The preview shows the text watermark where, and as large as, the merged file has it: for the
// default position (Left 0, Top 0), centred and diagonal, the ink of the preview's sheet and the
// ink of the output's page rendered by pdftoppm at the sheet's scale cover the same pixels, give
// or take a few. The watermark page with each choice is pictured (<build>/gui-screenshots).
TEST(WindowMerge, TextWatermarkPreviewMatchesTheMergedPage) {
  const fs::path dir = TestDir("merge");
  auto window = ShownWindow(dir);
  window->AddFiles({QString::fromStdString(TextPdf(dir / "blank.pdf", {""}).string())});
  ASSERT_EQ(window->Inputs().Count(), 1u);

  Child<QTabWidget>(*window, "tabMain")->setCurrentIndex(1);
  QTest::mouseClick(Child<QPushButton>(*window, "lnkGeneral"), Qt::LeftButton);
  ClickBox(*window, "chkOpenFolder");
  ASSERT_FALSE(Child<QCheckBox>(*window, "chkOpenFolder")->isChecked());
  QTest::mouseClick(Child<QPushButton>(*window, "lnkWatermark"), Qt::LeftButton);
  ClickBox(*window, "chkAddWatermarks");
  ClickBox(*window, "rbTextWatermarks");
  Type(*window, "edtWatermarkText", "STAMP");
  TDialogAnswerer answers(window.get());
  // The style named: without it the dialog picks the family's first style it lists.
  QFont upright("DejaVu Sans", 60);
  upright.setStyleName("Book");
  answers.Press("OK", [&](QWidget* w) { qobject_cast<QFontDialog*>(w)->setCurrentFont(upright); });
  QTest::mouseClick(Child<QPushButton>(*window, "btnFont"), Qt::LeftButton);
  ASSERT_TRUE(answers.WaitDone());
  ASSERT_EQ(window->GatherSettings().TextFontsize, 60);
  EXPECT_EQ(window->GatherSettings().TextFontstyle, 0);
  EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(*window, "spnOffsetLeft")->value(), 0);
  EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(*window, "spnOffsetTop")->value(), 0);

  auto* preview = Child<gui::TWatermarkPreview>(*window, "pbPreview");
  auto* position = Child<QComboBox>(*window, "cmbWatermarkPosition");
  const QRect sheet = gui::TWatermarkPreview::SheetRect();
  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);
  const char* names[] = {"top-left", "centre", "diagonal"};
  for (int choice : {0, 1, 2}) {
    SCOPED_TRACE(names[choice]);
    position->setCurrentIndex(choice);
    EXPECT_EQ(Child<QDoubleSpinBox>(*window, "spnOffsetTop")->isEnabled(), choice == 0);
    EXPECT_EQ(Child<QSpinBox>(*window, "spnRotation")->isEnabled(), choice != 2);
    EXPECT_TRUE(window->grab().save(
        QString::fromStdString((shots / ("20-watermark-" + std::string(names[choice]) + ".png")).string())));

    // The preview's ink, inside the sheet's border, in sheet pixels.
    const QImage shown = preview->grab().toImage();
    QRect previewInk;
    for (int y = sheet.top() + 2; y <= sheet.bottom() - 2; ++y)
      for (int x = sheet.left() + 2; x <= sheet.right() - 2; ++x)
        if (qGray(shown.pixel(x, y)) < 128) previewInk |= QRect(x - sheet.left(), y - sheet.top(), 1, 1);
    ASSERT_FALSE(previewInk.isEmpty());

    const fs::path out = dir / ("out-" + std::string(names[choice]));
    fs::create_directories(out);
    Type(*window, "edtSavePath", QString::fromStdString(out.string()));
    QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
    ClickMergeNow(*window);
    ASSERT_TRUE(finished.wait(60000));
    const auto outputs = PdfsIn(out);
    ASSERT_EQ(outputs.size(), 1u);
    // The A4 page at the sheet's scale: 199 pixels across 8.27 inches, 268 down 11.69.
    const TGrey page = RenderAt(outputs[0], 1, 199 / 8.27, 268 / 11.69);
    ASSERT_EQ(page.Width, 199);
    const TBox ink = DarkBox(page, 128);
    ASSERT_FALSE(ink.Empty());
    EXPECT_NEAR(previewInk.left(), ink.Left, 3);
    EXPECT_NEAR(previewInk.top(), ink.Top, 3);
    EXPECT_NEAR(previewInk.right(), ink.Right, 3);
    EXPECT_NEAR(previewInk.bottom(), ink.Bottom, 3);
    if (choice == 0) {
      EXPECT_LE(ink.Top, 1) << "the capitals hang from the top edge, in sight";
    }
  }
}
