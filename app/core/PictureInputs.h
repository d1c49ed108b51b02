#pragma once
// Picture inputs of the merge job: a picture file (JPEG, PNG, GIF, TIFF, BMP, WMF, EMF, told by
// its content) is turned by the engine into a small PDF in the job's private folder, which the
// merge then takes like any PDF input; messages and the report still name the picture.
#include <string>
#include <vector>

#include "MergeSettings.h"
#include "PDFLib.h"
#include "facade/PicturePages.h"

namespace tovel::app {

// Whether the file's content is a picture the engine turns into pages.
bool IsPictureInput(const std::string& path);

// The page rule the settings ask for. For ipFirst the sheet is the first page of the merge: the
// first input's first page (its own size when it is a picture); when that cannot be read, a
// picture keeps its own size.
TPicturePageRule PicturePageRuleOf(TPDFLibrary& library, const TMergeJobSettings& settings,
                                   const std::vector<TMergeInput>& inputs);

// Writes the picture's pages as a PDF to output (a file the job reserved); false when the
// picture cannot be read.
bool WritePicturePdf(TPDFLibrary& library, const std::string& picture, const TPicturePageRule& rule,
                     const std::string& output);

// What the input list shows of a picture: its page count and, per page, "640 x 480 px" sizes.
struct TPictureDescription {
  bool Ok = false;
  int PageCount = 0;
  std::string Format;  // "JPEG", "TIFF" ...
  std::string Size;    // "640 x 480 px" for the first page, with "..." when pages differ
};
TPictureDescription DescribePictureInput(TPDFLibrary& library, const std::string& path);

}  // namespace tovel::app
