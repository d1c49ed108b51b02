#pragma once
// Pictures as pages: a JPEG, PNG, GIF, TIFF (every page), BMP, WMF or EMF file becomes a small
// document of its own, one page per picture, which a list merge then takes like any PDF input.
//
// A page is the picture's own size from its resolution (72 dots per inch when the file gives
// none; a metafile's frame is in points already), or a sheet the picture is fitted on with its
// proportions kept and centred. The pictures go in as the image calls make them: a JPEG (and a
// TIFF page whose strips PDF can read) as stored, never decoded; a PNG's transparency as a soft
// mask; everything else decoded and deflated.
//
// Nothing here throws; a picture that cannot be read gives false and leaves no document open.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "images/ImageDecode.h"

namespace tovel {

class TFolio;

// The page a picture is put on.
enum class TPicturePageMode : uint8_t {
  pmOwnSize,  // the picture's own size
  pmA4,       // an A4 sheet, turned to the picture's orientation
  pmLetter,   // a US Letter sheet, turned likewise
  pmSheet     // a sheet of a size the caller gives (the first page of a merge, say), turned likewise
};

struct TPicturePageRule {
  TPicturePageMode Mode = TPicturePageMode::pmOwnSize;
  double SheetWidth = 0, SheetHeight = 0;  // points, for pmSheet
};

// One page of a picture file.
struct TPictureFrame {
  int Width = 0, Height = 0;             // pixels (points for a metafile)
  double PageWidth = 0, PageHeight = 0;  // its own page size in points
};

struct TPictureInfo {
  TImageFormat Format = TImageFormat::ifUnknown;
  std::vector<TPictureFrame> Frames;  // one per page
};

// The picture format of a file's leading bytes (ifUnknown for anything else, a PDF included).
TImageFormat PictureFormatOf(std::string_view leadingBytes);
// The same for a file on disk; ifUnknown when it cannot be read.
TImageFormat PictureFormatOfFile(const std::string& path);
// A short name for the format ("JPEG", "TIFF" ...); empty for ifUnknown.
const char* PictureFormatName(TImageFormat format);

// Reads every page of a picture file through the image calls; false when it is not a picture
// the engine reads or a page of it cannot be made. The facade's selected document is the same
// afterwards.
bool DescribePicture(TFolio& folio, const std::string& path, TPictureInfo& info);

// Writes the picture file's pages as a PDF document to output; false when the picture cannot
// be read or the document cannot be written.
bool WritePictureDocument(TFolio& folio, const std::string& path, const TPicturePageRule& rule,
                          const std::string& output);

// Where a picture of its own page size goes on a sheet: the page size and the picture's box
// (left, bottom, width, height) in points. Exposed for tests of the fitting rule.
struct TPicturePlacement {
  double PageWidth = 0, PageHeight = 0;
  double Left = 0, Bottom = 0, Width = 0, Height = 0;
};
TPicturePlacement PlacePicture(double ownWidth, double ownHeight, const TPicturePageRule& rule);

}  // namespace tovel
