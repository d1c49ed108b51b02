// Helpers of the desktop window's tests: one application object, a window whose profile lives
// in the test's folder, text PDFs, and an answerer that handles the real modal dialogs (message
// boxes, the password prompt, file dialogs) the window opens, by clicking their buttons.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>

#include "MainWindow.h"
#include "PasswordDialog.h"
#include "PdfFixture.h"
#include "SecretStore.h"
#include "TestTools.h"

namespace guitest {

using namespace tovel;
using namespace tovel::testsupport;

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  QApplication::setApplicationName("Tovel Free PDF Merger");
  return *app;
}

inline fs::path TestDir(const std::string& suite) {
  const fs::path dir =
      fs::path(TOVEL_TEST_TMP) / "gui" / suite / testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The desktop keyring as a map.
class TMemorySecrets : public app::ISecretStore {
public:
  app::TSecretStatus Read(const std::string& key, std::string& secret) override {
    const auto it = Values.find(key);
    if (it == Values.end()) return app::TSecretStatus::ssNotFound;
    secret = it->second;
    return app::TSecretStatus::ssFound;
  }
  bool Write(const std::string& key, const std::string& secret) override {
    Values[key] = secret;
    return true;
  }
  bool Remove(const std::string& key) override {
    Values.erase(key);
    return true;
  }
  std::map<std::string, std::string> Values;
};

// A window whose default profile is dir/profile/default.xml with dir/out as its output folder,
// shown (which runs the profile start-up).
inline std::unique_ptr<gui::TfrmMain> ShownWindow(const fs::path& dir) {
  App();
  auto window = std::make_unique<gui::TfrmMain>(nullptr, std::make_unique<TMemorySecrets>());
  fs::create_directories(dir / "out");
  window->Session().DefaultPath = (dir / "profile" / "default.xml").string();
  window->Session().FallbackPaths.clear();
  window->Session().DefaultSavePath = (dir / "out").string();
  window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  return window;
}

template <class T>
T* Child(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// A PDF with one line of Helvetica text per page, so pdftotext can tell the pages apart.
inline fs::path TextPdf(const fs::path& path, const std::vector<std::string>& pages, const std::string& info = "") {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    const size_t page = bodies.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    bodies.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(page + 1) + " 0 R >>");
    bodies.push_back(TextContent(pages[i], 72, 700));
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  std::string trailer = "/Root 1 0 R";
  if (!info.empty()) {
    bodies.push_back(info);
    trailer += " /Info " + std::to_string(bodies.size()) + " 0 R";
  }
  WriteFile(path, ClassicPdf(bodies, trailer));
  return path;
}

inline fs::path Encrypt(const fs::path& source, const fs::path& out, const std::string& user,
                        const std::string& owner) {
  int status = 0;
  Shell("qpdf --encrypt " + Quote(user) + " " + Quote(owner) + " 256 -- " + Quote(source.string()) + " " +
            Quote(out.string()) + " 2>&1",
        &status);
  EXPECT_EQ(status, 0);
  return out;
}

// Handles the modal dialogs that open, one queued answer each, in order, by clicking their real
// buttons. Every dialog seen is recorded; one that comes with no answer left is recorded as
// "unexpected" and rejected, so a test fails instead of hanging.
class TDialogAnswerer : public QObject {
public:
  struct TSeen {
    std::string Kind;  // "message", "question", "password", "file", "unexpected"
    std::string Title, Text;
    bool Enabled = false;       // the dialog itself could be clicked
    bool OwnerEnabled = false;  // the main window was enabled meanwhile
    bool Masked = false;        // a password prompt's edit hides what is typed
  };
  using TAnswer = std::function<void(QWidget*, TSeen&)>;

  explicit TDialogAnswerer(QWidget* owner = nullptr) : FOwner(owner) {
    connect(&FTimer, &QTimer::timeout, this, &TDialogAnswerer::Poll);
    FTimer.start(20);
  }

  TDialogAnswerer& Click(QMessageBox::StandardButton button) {
    Answers.push_back([button](QWidget* w, TSeen& seen) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box) return Reject(w, seen);
      seen.Kind = box->standardButtons().testFlag(QMessageBox::Yes) ? "question" : "message";
      seen.Text = box->text().toStdString();
      QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
    return *this;
  }
  TDialogAnswerer& Ok() { return Click(QMessageBox::Ok); }
  // Clicks OK on a message box after saving a picture of it to File (to look at the box).
  TDialogAnswerer& OkAfterPicture(const QString& file) {
    Answers.push_back([file](QWidget* w, TSeen& seen) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box) return Reject(w, seen);
      seen.Kind = "message";
      seen.Text = box->text().toStdString();
      box->grab().save(file);
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    return *this;
  }
  // Types into the password prompt and clicks OK; an empty text clicks OK on an empty edit,
  // which must leave the prompt open: the next answer then handles the same prompt.
  TDialogAnswerer& Password(const QString& text) {
    Answers.push_back([text](QWidget* w, TSeen& seen) {
      auto* prompt = qobject_cast<gui::TfrmPassword*>(w);
      if (!prompt) return Reject(w, seen);
      seen.Kind = "password";
      seen.Masked = prompt->PasswordEdit()->echoMode() == QLineEdit::Password;
      prompt->PasswordEdit()->clear();
      QTest::keyClicks(prompt->PasswordEdit(), text);
      QTest::mouseClick(prompt->OkButton(), Qt::LeftButton);
      if (text.isEmpty()) prompt->setProperty("answered", false);
    });
    return *this;
  }
  TDialogAnswerer& CancelPassword() {
    Answers.push_back([](QWidget* w, TSeen& seen) {
      auto* prompt = qobject_cast<gui::TfrmPassword*>(w);
      if (!prompt) return Reject(w, seen);
      seen.Kind = "password";
      QTest::mouseClick(prompt->CancelButton(), Qt::LeftButton);
    });
    return *this;
  }
  // Puts a file or folder's whole path into a file dialog's name field and clicks its accept
  // button.
  TDialogAnswerer& Choose(const fs::path& path) {
    Answers.push_back([path](QWidget* w, TSeen& seen) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>("buttonBox") : nullptr;
      if (!name || !buttons) return Reject(w, seen);
      seen.Kind = "file";
      // Pasted rather than typed: typing opens the name completer's popup, which takes the keys.
      name->setText(QString::fromStdString(path.string()));
      QAbstractButton* accept = buttons->button(
          dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
      if (accept) QTest::mouseClick(accept, Qt::LeftButton);
    });
    return *this;
  }

  // Prepares any other dialog (a font or colour dialog, the about box) and clicks its button
  // with the given text.
  TDialogAnswerer& Press(const QString& buttonText, std::function<void(QWidget*)> prepare = {}) {
    Answers.push_back([buttonText, prepare](QWidget* w, TSeen& seen) {
      seen.Kind = w->metaObject()->className();
      if (prepare) prepare(w);
      for (auto* button : w->findChildren<QAbstractButton*>())
        if (button->text().remove('&') == buttonText && button->isVisible()) {
          QTest::mouseClick(button, Qt::LeftButton);
          return;
        }
      Reject(w, seen);
    });
    return *this;
  }

  // Runs the event loop until every answer was used (or the time is up).
  bool WaitDone(int ms = 20000) {
    return QTest::qWaitFor([&] { return Answers.empty(); }, ms);
  }

  std::deque<TAnswer> Answers;
  std::vector<TSeen> Seen;

private:
  static void Reject(QWidget* w, TSeen& seen) {
    seen.Kind = "unexpected:" + std::string(w->metaObject()->className());
    if (auto* box = qobject_cast<QMessageBox*>(w)) seen.Text = box->text().toStdString();
    QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
  }

  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (w->property("answered").toBool()) {
      // Still open long after its answer: the answer did not work. Fail, do not hang.
      if (w->property("answeredAt").toLongLong() + 5000 < QDateTime::currentMSecsSinceEpoch()) {
        TSeen stuck;
        stuck.Kind = "stuck";
        stuck.Title = w->windowTitle().toStdString();
        Seen.push_back(stuck);
        ADD_FAILURE() << "dialog \"" << stuck.Title << "\" stayed open after its answer";
        w->setProperty("answeredAt", QDateTime::currentMSecsSinceEpoch());
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
      }
      return;
    }
    w->setProperty("answered", true);
    w->setProperty("answeredAt", QDateTime::currentMSecsSinceEpoch());
    TSeen seen;
    seen.Title = w->windowTitle().toStdString();
    seen.Enabled = w->isEnabled();
    seen.OwnerEnabled = FOwner && FOwner->isEnabled();
    if (Answers.empty()) {
      Reject(w, seen);
    } else {
      TAnswer answer = std::move(Answers.front());
      Answers.pop_front();
      answer(w, seen);
    }
    Seen.push_back(seen);
  }

  QPointer<QWidget> FOwner;
  QTimer FTimer;
};

}  // namespace guitest
