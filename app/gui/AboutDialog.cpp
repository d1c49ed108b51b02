/*
 * Builds the about box once in the constructor: the 64-pixel program icon on the left and, beside
 * it, a bold name label, the version and rights lines, and a grid of clickable web and mail links.
 * A Close button accepts the dialog. The name label is left empty here and filled from the
 * application's name on each show.
 */
#include "AboutDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ProgramIcon.h"
#include "WebLinks.h"

namespace tovel::gui {

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  setMinimumSize(338, 190);

  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramPixmap(64));
  icon->setAlignment(Qt::AlignTop);
  lblName = new QLabel(this);
  QFont bold = lblName->font();
  bold.setBold(true);
  // The name is drawn 1.2 times the dialog's normal font size, so it scales with the user's font
  // settings.
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  lblName->setFont(bold);

  // Each link is a rich-text anchor that hands clicks to the desktop's browser or mail program;
  // only the visible text is HTML-escaped, and the href goes in as given.
  auto link = [this](const QString& href, const QString& text) {
    auto* label = new QLabel(QString("<a href=\"%1\">%2</a>").arg(href, text.toHtmlEscaped()), this);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    return label;
  };
  auto* details = new QGridLayout;
  details->addWidget(new QLabel("WebSite:", this), 0, 0);
  details->addWidget(link(UrlHome, UrlHome), 0, 1);
  details->addWidget(new QLabel("E-mail:", this), 1, 0);
  // The mailto: prefix makes the label open a new message to the support address instead of a web
  // page.
  details->addWidget(link(QString("mailto:") + MailSupport, MailSupport), 1, 1);

  auto* text = new QVBoxLayout;
  text->addWidget(lblName);
  text->addWidget(new QLabel("Version 2.0", this));
  text->addWidget(new QLabel("Copyright \u00a9 Tovel Software. All rights reserved.", this));
  text->addSpacing(6);
  text->addLayout(details);
  text->addStretch();

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addSpacing(8);
  top->addLayout(text, 1);

  auto* close = new QPushButton("Close", this);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(bottom);
}

void TfrmAbout::showEvent(QShowEvent* event) {
  // The name is read at show time, so a name set on the application after the dialog was built
  // still appears.
  lblName->setText(QApplication::applicationName());
  QDialog::showEvent(event);
}

}  // namespace tovel::gui
