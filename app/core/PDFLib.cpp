/*
 * Implements TPDFLibrary as a thin wrapper over the TFolio engine it owns, plus the helpers that
 * turn a GUI font into an engine font name and a GUI colour into RGB fractions. A font's
 * character-set number is looked up in CharsetNames to get a name. CodePageTags then maps that
 * name to a code-page tag, and ComposeEngineFontName joins family, style and tag. Most members
 * pass straight through to the engine. The exceptions are loads, which clear and then read the
 * engine's error code, and NewPage, which sizes and turns each new page. SetPageDimensions and
 * SetPageMeasurementUnits keep their own copy of what they set.
 */
#include "PDFLib.h"

#include <strings.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "facade/Folio.h"

namespace tovel::app {

namespace {

// Only the character-set numbers listed here have a name. TFontSpec's default charset 1 has no
// entry, so its font name falls back to the caller's tag.
constexpr TCharSetRec CharsetNames[] = {
    {"ANSI_CHARSET", 0},         {"SHIFTJIS_CHARSET", 128},    {"HANGEUL_CHARSET", 129},    {"JOHAB_CHARSET", 130},
    {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161},      {"TURKISH_CHARSET", 162},
    {"VIETNAMESE_CHARSET", 163}, {"HEBREW_CHARSET", 177},      {"ARABIC_CHARSET", 178},     {"BALTIC_CHARSET", 186},
    {"RUSSIAN_CHARSET", 204},    {"THAI_CHARSET", 222},        {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
};

// Searched in order, first match wins: OEM therefore always gives {437}.
constexpr std::pair<const char*, const char*> CodePageTags[] = {
    {"OEM_CHARSET", "{437}"},      {"OEM_CHARSET", "{850}"},         {"OEM_CHARSET", "{852}"},
    {"THAI_CHARSET", "{874}"},     {"SHIFTJIS_CHARSET", "{932}"},    {"GB2312_CHARSET", "{936}"},
    {"HANGEUL_CHARSET", "{949}"},  {"CHINESEBIG5_CHARSET", "{950}"}, {"EASTEUROPE_CHARSET", "{1250}"},
    {"RUSSIAN_CHARSET", "{1251}"}, {"ANSI_CHARSET", "{1252}"},       {"GREEK_CHARSET", "{1253}"},
    {"TURKISH_CHARSET", "{1254}"}, {"HEBREW_CHARSET", "{1255}"},     {"ARABIC_CHARSET", "{1256}"},
    {"BALTIC_CHARSET", "{1257}"},  {"VIETNAMESE_CHARSET", "{1258}"}, {"JOHAB_CHARSET", "{1361}"},
};

// The desktop's usual values of the system colours a font colour can refer to (index = low byte).
constexpr int32_t SystemColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

}  // namespace

// Linear scan that returns the first record with an equal ID. Any unlisted number gives an empty
// string, which callers treat as having no code-page tag.
std::string CharsetName(int charset) {
  for (const auto& rec : CharsetNames)
    if (rec.ID == charset) return rec.Name;
  return {};
}

// strcasecmp makes the match ignore letter case, so "ansi_charset" also gives "{1252}". An unknown
// name gives an empty string, and the caller then uses its fallback tag.
std::string CodePageTag(const std::string& charsetName) {
  for (const auto& [name, tag] : CodePageTags)
    if (strcasecmp(name, charsetName.c_str()) == 0) return tag;
  return {};
}

// Builds "Name[ Style] Tag". Example: Arial with fsBold|fsItalic and charset 0 becomes "Arial
// [BoldItalic] {1252}". The same font with charset 1 becomes "Arial [BoldItalic] " followed by
// fallbackTag. Only the bold and italic bits count; underline and strike-out are ignored.
std::string ComposeEngineFontName(const TFontSpec& font, const std::string& fallbackTag) {
  std::string style;
  const bool bold = font.Style & fsBold;
  const bool italic = font.Style & fsItalic;
  if (bold && italic)
    style = "[BoldItalic]";
  else if (bold)
    style = "[Bold]";
  else if (italic)
    style = "[Italic]";
  std::string name = font.Name;
  if (!style.empty()) name += " " + style;
  std::string tag;
  const std::string charset = CharsetName(font.Charset);
  if (!charset.empty()) tag = CodePageTag(charset);
  if (tag.empty()) tag = fallbackTag;
  return name + " " + tag;
}

// Uses the "{1252}" fallback, so the composed name always ends in a space and a tag. Cutting at
// the last space leaves family and style, e.g. "Arial [Bold] {1252}" becomes "Arial [Bold]". No
// tag in CodePageTags contains a space, so rfind always finds the separator.
std::string ComposeSubsetFontName(const TFontSpec& font) {
  const std::string full = ComposeEngineFontName(font, "{1252}");
  return full.substr(0, full.rfind(' '));  // every composed name ends in " {codepage}"
}

// The cast to uint32_t lets the high-byte test work on negative TColor values. A system colour
// takes its RGB from SystemColors by its low byte; an index past the table gives black. Bytes are
// read red-lowest, e.g. 0x0000FF gives {1, 0, 0}.
std::array<double, 3> ColorToRGBFractions(TColor color) {
  auto rgb = static_cast<uint32_t>(color);
  if ((rgb & 0xFF000000u) == 0xFF000000u) {
    const uint32_t index = rgb & 0xFF;
    rgb = index < std::size(SystemColors) ? static_cast<uint32_t>(SystemColors[index]) : 0;
  }
  return {(rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, ((rgb >> 16) & 0xFF) / 255.0};
}

// The engine starts with one empty document, and its ID is kept as DefaultDocumentID.
TPDFLibrary::TPDFLibrary() : FPDFLib(std::make_unique<TFolio>()) { FDefaultDocumentID = FPDFLib->NewDocument(); }

TPDFLibrary::~TPDFLibrary() = default;

int32_t TPDFLibrary::LoadDocumentFile(const std::string& path, const std::string& pass) {
  // A code left by an earlier call must not be mistaken for this load's reason.
  FPDFLib->LastErrorCode();
  // A nonzero result is passed back as it is. Only zero leads to reading the error code.
  const int32_t result = FPDFLib->LoadFromFile(path, pass);
  return result != 0 ? result : AfterFailedLoad();
}

int32_t TPDFLibrary::LoadDocumentStream(std::istream& input, const std::string& pass) {
  // Clears the stale error code first, exactly as LoadDocumentFile does.
  FPDFLib->LastErrorCode();
  const int32_t result = FPDFLib->LoadFromStream(input, pass);
  return result != 0 ? result : AfterFailedLoad();
}

int32_t TPDFLibrary::AfterFailedLoad() {
  const int32_t code = FPDFLib->LastErrorCode();
  // A failed load adds no document, so nothing is removed: the selected document is one the
  // caller loaded earlier. A file that cannot be opened at all reads as unreadable.
  return code != 0 ? code : 401;
}

int32_t TPDFLibrary::RepairFile(const std::string& sourceFile, const std::string& destFile,
                                const std::string& password) {
  return FPDFLib->RewriteFile(sourceFile, destFile, password);
}

TInputProtection TPDFLibrary::ProtectionOf(const std::string& path, const std::string& password) {
  return FPDFLib->ProtectionOf(path, password);
}

int32_t TPDFLibrary::PageCount() { return FPDFLib->PageCount(); }
int32_t TPDFLibrary::SelectPage(int32_t pageId) { return FPDFLib->SelectPage(pageId); }
int32_t TPDFLibrary::SelectedPage() { return FPDFLib->SelectedPage(); }
int32_t TPDFLibrary::SelectedDocument() { return FPDFLib->SelectedDocument(); }
int32_t TPDFLibrary::SelectDocument(int32_t documentId) { return FPDFLib->SelectDocument(documentId); }
int32_t TPDFLibrary::RemoveDocument(int32_t documentId) { return FPDFLib->RemoveDocument(documentId); }
int32_t TPDFLibrary::DocumentCount() { return FPDFLib->DocumentCount(); }
int32_t TPDFLibrary::NewDocument() { return FPDFLib->NewDocument(); }

// Without a page, no dimensions are set, and 0 is returned.
int32_t TPDFLibrary::NewPage() {
  const int32_t page = FPDFLib->NewPage();
  if (page == 0) return 0;
  // Until SetPageDimensions is called, kLetterPage's points are converted into the current units;
  // after that the stored size is used as given.
  double w = FPageSizeSet ? FPageSize.Width : FPDFLib->FromPointsLength(kLetterPage.Width);
  double h = FPageSizeSet ? FPageSize.Height : FPDFLib->FromPointsLength(kLetterPage.Height);
  // Swaps when the orientation disagrees with the shape. Example: a stored 297 x 210 page while
  // portrait gives (false) != (true), so the new page becomes 210 x 297. A square page is never
  // swapped in portrait and swaps to itself in landscape.
  if ((FPageOrientation == ppoLandscape) != (w > h)) std::swap(w, h);
  FPDFLib->SetPageDimensions(w, h);
  return page;
}

int32_t TPDFLibrary::DeletePages(int32_t startPage, int32_t pageCount) {
  return FPDFLib->DeletePages(startPage, pageCount);
}

int32_t TPDFLibrary::MergeDocument(int32_t documentId) { return FPDFLib->MergeDocument(documentId); }

std::string TPDFLibrary::GetInfo(int32_t key) { return FPDFLib->GetInformation(key); }
void TPDFLibrary::SetInfo(int32_t key, const std::string& value) { FPDFLib->SetInformation(key, value); }

void TPDFLibrary::SetPageMeasurementUnits(TPDFMeasurementUnits units) {
  // FPageMeasurementUnits keeps the caller's choice, so pmuCentimeters reads back as centimetres
  // even though the engine was given the millimetre code.
  FPDFLib->SetMeasurementUnits(units == pmuInchs ? 2 : 1);
  FPageMeasurementUnits = units;
}

int32_t TPDFLibrary::AddTrueTypeFont(const TFontSpec& font, int32_t embed) {
  // Uses the default "{1252}" fallback tag for character sets with no code-page tag.
  return FPDFLib->AddTrueTypeFont(ComposeEngineFontName(font), embed);
}

int32_t TPDFLibrary::AddTrueTypeSubsettedFont(const TFontSpec& font, const std::string& subsetChars) {
  return FPDFLib->AddTrueTypeSubsettedFont(ComposeSubsetFontName(font), subsetChars, 0);
}

int32_t TPDFLibrary::AddStandardFont(int32_t standardFontId) { return FPDFLib->AddStandardFont(standardFontId); }
int32_t TPDFLibrary::SelectFont(int32_t fontId) { return FPDFLib->SelectFont(fontId); }
int32_t TPDFLibrary::SetTextSize(double textSize) { return FPDFLib->SetTextSize(textSize); }

// SetTextColor, SetLineColor and SetFillColor all resolve system colours through
// ColorToRGBFractions before handing fractions to the engine.
int32_t TPDFLibrary::SetTextColor(TColor color) {
  const auto rgb = ColorToRGBFractions(color);
  return FPDFLib->SetTextColor(rgb[0], rgb[1], rgb[2]);
}

int32_t TPDFLibrary::SetTextUnderline(TPDFTextUnderline underline) {
  return FPDFLib->SetTextUnderline(static_cast<int32_t>(underline));
}

int32_t TPDFLibrary::SetTransparency(int32_t transparency) { return FPDFLib->SetTransparency(transparency); }

int32_t TPDFLibrary::DrawText(double xPos, double yPos, const std::string& text) {
  return FPDFLib->DrawText(xPos, yPos, text);
}

double TPDFLibrary::PageWidth() { return FPDFLib->PageWidth(); }
double TPDFLibrary::PageHeight() { return FPDFLib->PageHeight(); }

int32_t TPDFLibrary::DrawRotatedText(double xPos, double yPos, double angle, const std::string& text) {
  return FPDFLib->DrawRotatedText(xPos, yPos, angle, text);
}

int32_t TPDFLibrary::DrawLine(double startX, double startY, double endX, double endY) {
  return FPDFLib->DrawLine(startX, startY, endX, endY);
}

int32_t TPDFLibrary::AddImageFromStream(std::istream& in, int32_t options) {
  return FPDFLib->AddImageFromStream(in, options);
}

int32_t TPDFLibrary::AddImageFromFile(const std::string& fileName) { return FPDFLib->AddImageFromFile(fileName, 0); }

int32_t TPDFLibrary::SetLineWidth(double lineWidth) { return FPDFLib->SetLineWidth(lineWidth); }
int32_t TPDFLibrary::SetLineDash(double dashOn, double dashOff) { return FPDFLib->SetLineDash(dashOn, dashOff); }

int32_t TPDFLibrary::SetLineColor(TColor color) {
  const auto rgb = ColorToRGBFractions(color);
  return FPDFLib->SetLineColor(rgb[0], rgb[1], rgb[2]);
}

int32_t TPDFLibrary::SetFillColor(TColor color) {
  const auto rgb = ColorToRGBFractions(color);
  return FPDFLib->SetFillColor(rgb[0], rgb[1], rgb[2]);
}

int32_t TPDFLibrary::DrawBox(double left, double top, double width, double height, int32_t drawOptions) {
  return FPDFLib->DrawBox(left, top, width, height, drawOptions);
}

int32_t TPDFLibrary::SetFontEncoding(TPDFTextEncoding encoding) {
  return FPDFLib->SetFontEncoding(static_cast<int32_t>(encoding));
}

int32_t TPDFLibrary::DrawImageMatrix(double a, double b, double c, double d, double e, double f) {
  return FPDFLib->DrawImageMatrix(a, b, c, d, e, f);
}

int32_t TPDFLibrary::DrawRotatedImage2(double left, double bottom, double angle) {
  const int32_t hres = FPDFLib->ImageHorizontalResolution(), vres = FPDFLib->ImageVerticalResolution();
  // Checked before dividing by the resolutions below, so a missing image never causes a division
  // by zero.
  if (hres <= 0 || vres <= 0) return 0;  // no selected image
  // Pixels are converted to points at 72 per inch, e.g. 300 pixels at 150 dpi become 144 points.
  const double w = FPDFLib->ImageWidth() * 72.0 / hres, h = FPDFLib->ImageHeight() * 72.0 / vres;
  const double r = angle * std::numbers::pi / 180, c = std::cos(r), s = std::sin(r);
  // The matrix scales the unit square to w x h and rotates it about its lower-left corner. The
  // corner is then moved to (left, bottom), converted from the current units and origin into
  // points.
  return FPDFLib->DrawImageMatrix(w * c, w * s, -h * s, h * c, FPDFLib->ToPointsX(left), FPDFLib->ToPointsY(bottom));
}

int32_t TPDFLibrary::ImageHorizontalResolution() { return FPDFLib->ImageHorizontalResolution(); }
int32_t TPDFLibrary::ImageVerticalResolution() { return FPDFLib->ImageVerticalResolution(); }
int32_t TPDFLibrary::ReleaseImage(int32_t imageId) { return FPDFLib->ReleaseImage(imageId); }
int32_t TPDFLibrary::ClearImage() { return FPDFLib->ClearImage(); }
int32_t TPDFLibrary::GetImageCount() { return FPDFLib->GetImageCount(); }

int32_t TPDFLibrary::SelectImage(int32_t imageId) { return FPDFLib->SelectImage(imageId); }

int32_t TPDFLibrary::ImageWidth() { return FPDFLib->ImageWidth(); }

int32_t TPDFLibrary::ImageHeight() { return FPDFLib->ImageHeight(); }

int32_t TPDFLibrary::DrawImage(double left, double top, double width, double height) {
  return FPDFLib->DrawImage(left, top, width, height);
}

int32_t TPDFLibrary::SetOrigin(TPDFOriginCoord coord) { return FPDFLib->SetOrigin(static_cast<int32_t>(coord)); }

// The selected page is resized at once, without the orientation swap NewPage applies. The stored
// size is used by every later NewPage.
void TPDFLibrary::SetPageDimensions(TPageSize size) {
  FPageSize = size;
  FPageSizeSet = true;
  FPDFLib->SetPageDimensions(size.Width, size.Height);
}

void TPDFLibrary::SetImageResolutionOfDPI(int dpi) {
  // A value outside 72..300 is ignored, keeping the previous resolution on both the wrapper and
  // the engine.
  if (dpi < 72 || dpi > 300) return;
  FImageResolutionOfDPI = dpi;
  FPDFLib->SetImageResolution(dpi, dpi, 2);
}

int32_t TPDFLibrary::ClearFilelist(const std::string& listName) { return FPDFLib->ClearFileList(listName); }
int32_t TPDFLibrary::AddToFilelist(const std::string& listName, const std::string& filePath) {
  return FPDFLib->AddToFileList(listName, filePath);
}
int32_t TPDFLibrary::GetFileListCount(const std::string& listName) { return FPDFLib->FileListCount(listName); }
int32_t TPDFLibrary::MergeFileList(const std::string& listName, const std::string& outFileName) {
  return FPDFLib->MergeFileList(listName, outFileName);
}
int32_t TPDFLibrary::MergeFileListWith(const std::string& listName, const std::string& outFileName,
                                       const TMergeAdditions& additions) {
  // Same call as MergeFileList, with the additions handed to the engine's overload.
  return FPDFLib->MergeFileList(listName, outFileName, additions);
}
int32_t TPDFLibrary::DecryptFile(const std::string& sourceFile, const std::string& destFile,
                                 const std::string& password) {
  return FPDFLib->DecryptFile(sourceFile, destFile, password);
}

TPDFLibrary::TFailure TPDFLibrary::LastFailure() { return FPDFLib->LastErrorCause(); }

std::vector<std::string> TPDFLibrary::InputsWithoutPages() { return FPDFLib->LastInputsWithoutPages(); }

TMergeSummary TPDFLibrary::LastMergeSummary() { return FPDFLib->LastMergeSummary(); }

int32_t TPDFLibrary::Encrypt(const std::string& owner, const std::string& user, TPDFEncryptStrength strength,
                             const security::TPermissions& permissions) {
  return FPDFLib->Encrypt(owner, user, strength, permissions);
}

int32_t TPDFLibrary::SaveToFile(const std::string& fileName) { return FPDFLib->SaveToFile(fileName); }
int32_t TPDFLibrary::SaveToStream(std::ostream& out) { return FPDFLib->SaveToStream(out); }

int32_t TPDFLibrary::SetTempPath(const std::string& path) { return FPDFLib->SetTempPath(path); }
std::string TPDFLibrary::TempPath() { return FPDFLib->TempPath(); }

void TPDFLibrary::SetOnProgress(std::function<void(int)> callback) {
  // An empty std::function clears the engine's callback instead of installing a wrapper that would
  // call nothing.
  if (!callback) {
    FPDFLib->SetOnProgress(nullptr);
    return;
  }
  // The callback is moved into a lambda that returns 0 after each report, adapting the void
  // callback to the int-returning form the engine takes.
  FPDFLib->SetOnProgress([cb = std::move(callback)](int percent) {
    cb(percent);
    return 0;
  });
}

}  // namespace tovel::app
