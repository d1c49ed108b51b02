#pragma once
// The main window: the input grid, the settings pages whose values form the open profile, and
// the actions that add, order and merge files. It owns the engine wrapper for its whole life
// and runs merge jobs on a worker thread behind the "Please wait..." window.
//
// Every control carries an object name (edtSavePath, chkAddWatermarks, actCreatePDF, ...), so
// the settings can be read and driven by name.
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "InputList.h"
#include "MergeSettings.h"
#include "PDFLib.h"
#include "ProfileSession.h"
#include "QtMergeUI.h"
#include "SecretStore.h"
#include "SettingsTable.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QThread;
class QToolButton;

namespace tovel::gui {

class TfrmAbout;
class TfrmAnimate;
class TInputListModel;
class TThumbnailRenderer;
class TThumbnailView;
class TPageAssemblyPage;
class TWatermarkPreview;

// Colour schemes by number.
enum TColorScheme { csBlack = 1, csBlue = 2, csSilver = 3 };
// Pages of the grid's notebook.
enum TGridPage { gpList = 0, gpThumbs = 1 };

// The "Add PDFs" dialog's second filter: PDFs and every picture the merge turns into pages.
inline constexpr const char* PdfAndPictureFilter =
    "PDF and picture files (*.pdf *.jpg *.jpeg *.jpe *.jfif *.png *.gif *.tif *.tiff *.bmp *.dib *.wmf *.emf)";

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  // secrets: where profile passwords are kept; null uses the desktop's keyring.
  explicit TfrmMain(QWidget* parent = nullptr, std::unique_ptr<app::ISecretStore> secrets = nullptr);
  ~TfrmMain() override;

  app::TPDFLibrary& PDFLib() { return *FPDFLib; }
  TQtMergeUI& MergeUI() { return *FMergeUI; }
  app::TInputList& Inputs() { return *FInputs; }
  // The open profile; its default paths may be changed before the window is first shown.
  app::TProfileSession& Session() { return *FSession; }

  // The settings as the controls show them: the one place the job's and the profile's record is
  // filled from the window, walking the settings table (SettingsTable.h).
  app::TMergeJobSettings GatherSettings() const;
  // Shows settings in the controls (offsets through their spin boxes, which recomputes the inch
  // values) and re-applies the enable rules.
  void ApplySettings(const app::TMergeJobSettings& settings);
  // The control the settings table names for a setting the window maps by its type; nullptr for
  // one it maps by hand or has no control for.
  QObject* SettingControl(const app::TSettingDef& def) const;

  // Adds files like "Add PDFs" after its dialog; ignored while no profile is open.
  void AddFiles(const QStringList& paths);
  // Opens a profile file as "Open Profile..." does after its dialog.
  void OpenProfile(const QString& path);
  void ApplyColorScheme(int scheme);
  int ColorScheme() const { return FColorScheme; }

  // Starts the merge job on the worker thread; false when one is still running.
  bool StartMerge(std::vector<app::TMergeInput> inputs, app::TMergeJobSettings settings);
  bool MergeRunning() const { return FWorker != nullptr; }
  bool CanCreatePDF() const { return FCanCreatePDF; }
  double WatermarksOffsetLeftOfInch() const { return FWatermarksOffsetLeftOfInch; }
  double WatermarksOffsetTopOfInch() const { return FWatermarksOffsetTopOfInch; }
  const std::string& WatermarksImage() const { return FWatermarksImageStream; }
  // Pictures of the inputs' pages, for the image page and the preview.
  TThumbnailRenderer& Thumbnails() { return *FThumbnails; }
  // The grid notebook's page on show: gpList or gpThumbs.
  int GridPage() const;

signals:
  void MergeFinished();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  // Construction, one part each.
  void CreateActions();
  void CreateMenus();
  QWidget* CreateButtonBar();
  QWidget* CreateFilesTab();
  QWidget* CreateSettingsTab();
  QWidget* CreateWelcomePage();
  QWidget* CreatePicturesAndFoldersRow(QWidget* parent);
  QWidget* CreateGeneralPage();
  QWidget* CreateWatermarkPage();
  QWidget* CreateSecurityPage();
  void ConnectSettings();

  // Actions.
  void AddPDFs();
  // The PDFs and pictures of a chosen folder, in the order the settings give (MainWindowFolders.cpp).
  void AddFolder();
  // A folder's inputs added as rows; what else it holds is named in one message.
  void AddFolderInputs(const QStringList& folders);
  void RemoveSelected();
  void ClearFiles();
  void MoveSelected(int by);
  void CreatePDF();
  void NewProfile();
  void OpenProfileDialog();
  void SaveProfile();
  void SaveProfileAs();
  void ChooseSavePath();
  void ChooseFont();
  void ChooseFontColor();
  void ChooseImage();
  void ShowAbout();
  void OpenWebPage(const char* url);
  // List View / Thumb View: the grid notebook's page.
  void ShowGridPage(int page);
  // Opens the preview of a row's pages.
  void PreviewRow(int row);
  // A row's file and the password that opened it; an empty path when out of range.
  app::TMergeInput InputOfRow(int row) const;

  // After a profile was opened or made: the general page, its link bold, the enable rules.
  void AfterProfileOpened();
  void ShowSettingsPage(int page);
  void UpdateActions();
  void RecomputeCanCreatePDF();
  QList<int> SelectedRows() const;
  void SelectRows(const QList<int>& rows);

  // Enable rules of the information, password and watermark check boxes.
  void ApplyEnableRules();
  // The offset unit changed: labels, ranges, and the shown offsets converted.
  void UnitsChanged(int unit);
  // Unit labels and offset ranges of a unit, without touching the values.
  void SetUnitRanges(int unit);
  void OffsetChanged();
  void SetImagePath(const QString& path);
  void UpdatePreview();
  void FinishMerge(const app::TMergeJobSettings& settings);

  std::unique_ptr<app::TPDFLibrary> FPDFLib;
  std::unique_ptr<TQtMergeUI> FMergeUI;
  std::unique_ptr<app::ISecretStore> FSecrets;
  std::unique_ptr<app::TInputList> FInputs;
  std::unique_ptr<app::TProfileSession> FSession;
  bool FCanCreatePDF = false;
  bool FStarted = false;
  bool FCloseWhenMerged = false;
  int FColorScheme = csBlue;
  int FUnit = 0;
  int FTextFontcharset = 1;        // kept for the profile: Qt fonts carry no character set
  app::TColor FTextFontcolor = 0;  // the label font's colour (red in the lowest byte)
  double FWatermarksOffsetLeftOfInch = 0;
  double FWatermarksOffsetTopOfInch = 0;
  std::string FWatermarksImageStream;  // the picture as the job stamps it (JPEG)
  QString FPreparedImagePath;          // the path it was prepared from
  QImage FPreviewImage;                // the same picture decoded for the preview
  QThread* FWorker = nullptr;
  QPointer<TfrmAnimate> FWaitWindow;
  TfrmAbout* FAbout = nullptr;
  TThumbnailRenderer* FThumbnails = nullptr;

  // Actions.
  QAction *actAddPDFs, *actAddFolder, *actRemove, *actClear, *actMoveup, *actMoveDown, *actCreatePDF;
  QAction *actNewPDF, *actOpenPrj, *actSaveProfile, *actSaveProfileas, *actExit, *actAbout;
  QAction *actColorblue, *actColorsilver, *actColorBlack, *actListview, *actThumbview;
  QAction *actSavePDFPath, *actWebsite, *actDonate;

  // Window parts.
  QTabWidget* tabMain;
  QStackedWidget* nbGrid;  // the list page (gridImages) and the image page (lvThumbs)
  QTableView* gridImages;
  TThumbnailView* lvThumbs;
  TInputListModel* FModel;
  QStackedWidget* nbSettings;
  QWidget* pnlNavigator;
  QPushButton *lnkGeneral, *lnkWatermark, *lnkSecurity, *lnkPageAssembly;
  TPageAssemblyPage* pgPageAssembly;
  QPushButton* FOldLinkLabel = nullptr;
  QToolButton *shpBlue, *shpSilver, *shpBlack;
  QToolButton* ActiveShape = nullptr;

  // General settings.
  QLineEdit* edtSavePath;
  QComboBox* cmbFileExist;
  QCheckBox *chkOpenFolder, *chkAddInfo, *chkBookmarkPerFile, *chkKeepFieldNames, *chkNoCompact, *chkBlankIfOdd;
  QCheckBox *chkTableOfContents, *chkSeparatorPages;
  QLineEdit* edtTableOfContentsTitle;
  QLineEdit *edtTitle, *edtSubject, *edtAuthor, *edtKeywords;

  // Watermark settings.
  QCheckBox* chkAddWatermarks;
  QRadioButton *rbTextWatermarks, *rbImageWatermarks;
  QButtonGroup* grpWatermarkMode;
  QLineEdit *edtWatermarkText, *edtImagePath;
  QLabel* lblSample;
  QPushButton *btnFont, *btnFontColor, *btnImageBrowse;
  QSpinBox *spnOpacity, *spnRotation;
  QComboBox* cmbUnits;
  QComboBox* cmbWatermarkPosition;
  QDoubleSpinBox *spnOffsetLeft, *spnOffsetTop;
  QLabel *lblLeftUnit, *lblTopUnit;
  TWatermarkPreview* pbPreview;

  // Security settings.
  QCheckBox *chkEnabledPassword, *chkRequirePassword, *chkRequirePermission, *chkEnabledCopy, *chkEnabledPrint;
  QLineEdit *edtOpenPassword, *edtOpenPasswordRepeat, *edtPermissionPassword, *edtPermissionPasswordRepeat;
  QRadioButton *rb40bit, *rb128AES, *rb128RC4, *rb256AES;
  QButtonGroup* grpAlgorithm;
};

}  // namespace tovel::gui
