/*
 * Classifies inputs as pictures by their content, picks the page rule pictures are laid out on,
 * and wraps the engine calls that write a picture as a PDF and describe it for the input list. For
 * ipFirst, the rule takes the first input's first page size. For a picture this comes from its
 * first frame; for a PDF, the file is loaded briefly into the library's shared engine and removed
 * again.
 */
#include "PictureInputs.h"

#include "InputFolder.h"
#include "facade/Folio.h"

namespace tovel::app {

namespace {

// The first page's size of a PDF in points; false when it cannot be loaded.
bool FirstPageOfPdf(TFolio& folio, const TMergeInput& input, double& width, double& height) {
  // The engine's document selection is shared, so it is remembered here and restored after the
  // loaded PDF is removed.
  const int32_t previous = folio.SelectedDocument();
  if (folio.LoadFromFile(input.Path, input.Password) != 1) return false;
  const int32_t loaded = folio.SelectedDocument();
  bool ok = folio.PageCount() > 0 && folio.SelectPage(1) == 1;
  if (ok) {
    folio.SetMeasurementUnits(0);
    width = folio.PageWidth();
    height = folio.PageHeight();
    ok = width > 0 && height > 0;
  }
  folio.RemoveDocument(loaded);
  folio.SelectDocument(previous);
  return ok;
}

}  // namespace

bool IsPictureInput(const std::string& path) { return InputKindOf(path) == ikPicture; }

TPicturePageRule PicturePageRuleOf(TPDFLibrary& library, const TMergeJobSettings& settings,
                                   const std::vector<TMergeInput>& inputs) {
  TPicturePageRule rule;
  switch (settings.ImagePage) {
    case ipA4: rule.Mode = TPicturePageMode::pmA4; break;
    case ipLetter: rule.Mode = TPicturePageMode::pmLetter; break;
    case ipFirst: {
      // An empty input list keeps the default-constructed rule.
      if (inputs.empty()) break;
      double width = 0, height = 0;
      if (IsPictureInput(inputs.front().Path)) {
        TPictureInfo info;
        if (DescribePicture(library.Engine(), inputs.front().Path, info) && !info.Frames.empty()) {
          width = info.Frames.front().PageWidth;
          height = info.Frames.front().PageHeight;
        }
      } else if (!FirstPageOfPdf(library.Engine(), inputs.front(), width, height)) {
        width = height = 0;
      }
      // Only a positive size makes a sheet rule: a 595 x 842 first page gives pmSheet 595 x 842. A
      // zero or unreadable size keeps the default rule.
      if (width > 0 && height > 0) rule = {TPicturePageMode::pmSheet, width, height};
      break;
    }
    default: break;
  }
  return rule;
}

bool WritePicturePdf(TPDFLibrary& library, const std::string& picture, const TPicturePageRule& rule,
                     const std::string& output) {
  return WritePictureDocument(library.Engine(), picture, rule, output);
}

TPictureDescription DescribePictureInput(TPDFLibrary& library, const std::string& path) {
  TPictureDescription description;
  TPictureInfo info;
  // On any of these failures, Ok stays false and the counts stay zero.
  if (!IsPictureInput(path) || !DescribePicture(library.Engine(), path, info) || info.Frames.empty())
    return description;
  description.Ok = true;
  description.PageCount = static_cast<int>(info.Frames.size());
  description.Format = PictureFormatName(info.Format);
  const TPictureFrame& first = info.Frames.front();
  const char* unit = info.Format == TImageFormat::ifWMF || info.Format == TImageFormat::ifEMF ? " pt" : " px";
  description.Size = std::to_string(first.Width) + " x " + std::to_string(first.Height) + unit;
  // A TIFF whose frames are 640 x 480 and 800 x 600 gives "640 x 480 px ...".
  for (const TPictureFrame& frame : info.Frames)
    if (frame.Width != first.Width || frame.Height != first.Height) {
      description.Size += " ...";
      break;
    }
  return description;
}

}  // namespace tovel::app
