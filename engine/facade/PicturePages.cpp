#include "facade/PicturePages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "facade/Folio.h"

namespace tovel {

namespace {

// PDF readers refuse pages beyond 200 inches a side; a picture that claims a tiny resolution
// would otherwise ask for one.
constexpr double kLargestPage = 14400;
// A4 in points (210 x 297 mm).
constexpr double kA4Width = 595.2756, kA4Height = 841.8898;

// What the image calls are told for each format: a PNG keeps its alpha channel as a soft mask,
// a metafile embeds the fonts it draws with, a TIFF is told its page.
int32_t ImageOptions(TImageFormat format, int page) {
  switch (format) {
    case TImageFormat::ifPNG: return 6;
    case TImageFormat::ifTIFF: return page;
    case TImageFormat::ifWMF:
    case TImageFormat::ifEMF: return 1;
    default: return 0;
  }
}

int PageCountOf(TImageFormat format, const std::string& path) {
  if (format != TImageFormat::ifTIFF) return 1;
  std::string data;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > ImageLimits().MaxBytes) break;
  }
  ::close(fd);
  return TiffPageCount(data);
}

// The page size a picture of width x height at these resolutions asks for, in points.
TPictureFrame FrameOf(int width, int height, int hdpi, int vdpi) {
  TPictureFrame frame;
  frame.Width = width;
  frame.Height = height;
  frame.PageWidth = width * 72.0 / std::max(hdpi, 1);
  frame.PageHeight = height * 72.0 / std::max(vdpi, 1);
  const double larger = std::max(frame.PageWidth, frame.PageHeight);
  if (larger > kLargestPage) {
    frame.PageWidth *= kLargestPage / larger;
    frame.PageHeight *= kLargestPage / larger;
  }
  return frame;
}

// Adds every page of the picture to the selected document as an image, calling onPage for each
// with its frame; false at the first page that cannot be made.
template <class TOnPage>
bool EachPicturePage(TFolio& folio, const std::string& path, TImageFormat format, TOnPage&& onPage) {
  const int pages = PageCountOf(format, path);
  if (pages < 1) return false;
  for (int page = 1; page <= pages; ++page) {
    const int32_t image = folio.AddImageFromFile(path, ImageOptions(format, page));
    if (image == 0 || folio.ImageWidth() < 1 || folio.ImageHeight() < 1) return false;
    const TPictureFrame frame = FrameOf(folio.ImageWidth(), folio.ImageHeight(), folio.ImageHorizontalResolution(),
                                        folio.ImageVerticalResolution());
    if (!onPage(page, frame)) return false;
  }
  return true;
}

// A document of the facade's own, removed again when this ends; the document selected before
// is selected again.
class TScratchDocument {
public:
  explicit TScratchDocument(TFolio& folio) : FFolio(folio), FPrevious(folio.SelectedDocument()) {
    FDocument = folio.NewDocument();
  }
  ~TScratchDocument() {
    if (FDocument != 0) FFolio.RemoveDocument(FDocument);
    FFolio.SelectDocument(FPrevious);
  }
  TScratchDocument(const TScratchDocument&) = delete;
  TScratchDocument& operator=(const TScratchDocument&) = delete;
  bool Ok() const { return FDocument != 0; }

private:
  TFolio& FFolio;
  int32_t FPrevious = 0;
  int32_t FDocument = 0;
};

}  // namespace

TImageFormat PictureFormatOf(std::string_view leadingBytes) {
  const TImageFormat format = DetectImageFormat(leadingBytes);
  // The image calls take any "II" or "MM" for a TIFF and any FF D8 for a JPEG; a list of files
  // to merge asks for the whole signature, so that a text that begins so is not a picture.
  const auto at = [&](size_t i) { return i < leadingBytes.size() ? static_cast<uint8_t>(leadingBytes[i]) : 0; };
  if (format == TImageFormat::ifTIFF) {
    const bool little = at(0) == 'I';
    const int version = little ? at(2) | at(3) << 8 : at(2) << 8 | at(3);
    if (version != 42 && version != 43) return TImageFormat::ifUnknown;
  }
  if (format == TImageFormat::ifJPEG && at(2) != 0xFF) return TImageFormat::ifUnknown;
  return format;
}

TImageFormat PictureFormatOfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return TImageFormat::ifUnknown;
  // The longest test (an EMF header's signature at offset 40) needs 44 bytes.
  char head[64];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return PictureFormatOf(std::string_view(head, got));
}

const char* PictureFormatName(TImageFormat format) {
  switch (format) {
    case TImageFormat::ifWMF: return "WMF";
    case TImageFormat::ifEMF: return "EMF";
    case TImageFormat::ifBMP: return "BMP";
    case TImageFormat::ifJPEG: return "JPEG";
    case TImageFormat::ifTIFF: return "TIFF";
    case TImageFormat::ifPNG: return "PNG";
    case TImageFormat::ifGIF: return "GIF";
    default: return "";
  }
}

TPicturePlacement PlacePicture(double ownWidth, double ownHeight, const TPicturePageRule& rule) {
  TPicturePlacement place{ownWidth, ownHeight, 0, 0, ownWidth, ownHeight};
  double sheetWidth = 0, sheetHeight = 0;
  switch (rule.Mode) {
    case TPicturePageMode::pmOwnSize: return place;
    case TPicturePageMode::pmA4: sheetWidth = kA4Width, sheetHeight = kA4Height; break;
    case TPicturePageMode::pmLetter: sheetWidth = kLetterPage.Width, sheetHeight = kLetterPage.Height; break;
    case TPicturePageMode::pmSheet: sheetWidth = rule.SheetWidth, sheetHeight = rule.SheetHeight; break;
  }
  if (sheetWidth <= 0 || sheetHeight <= 0 || ownWidth <= 0 || ownHeight <= 0) return place;
  // The sheet turned to the picture's orientation, so a landscape scan is not printed small.
  if ((ownWidth > ownHeight) != (sheetWidth > sheetHeight)) std::swap(sheetWidth, sheetHeight);
  const double scale = std::min(sheetWidth / ownWidth, sheetHeight / ownHeight);
  place.PageWidth = sheetWidth;
  place.PageHeight = sheetHeight;
  place.Width = ownWidth * scale;
  place.Height = ownHeight * scale;
  place.Left = (sheetWidth - place.Width) / 2;
  place.Bottom = (sheetHeight - place.Height) / 2;
  return place;
}

bool DescribePicture(TFolio& folio, const std::string& path, TPictureInfo& info) {
  info = {};
  const TImageFormat format = PictureFormatOfFile(path);
  if (format == TImageFormat::ifUnknown) return false;
  TScratchDocument scratch(folio);
  if (!scratch.Ok()) return false;
  const bool read = EachPicturePage(folio, path, format, [&](int, const TPictureFrame& frame) {
    info.Frames.push_back(frame);
    folio.ClearImage();  // only the sizes were wanted
    return true;
  });
  if (!read) {
    info = {};
    return false;
  }
  info.Format = format;
  return true;
}

bool WritePictureDocument(TFolio& folio, const std::string& path, const TPicturePageRule& rule,
                          const std::string& output) {
  const TImageFormat format = PictureFormatOfFile(path);
  if (format == TImageFormat::ifUnknown) return false;
  TScratchDocument scratch(folio);
  if (!scratch.Ok()) return false;
  // Points from the lower-left corner: the matrix below is in the page's own terms.
  folio.SetMeasurementUnits(0);
  folio.SetOrigin(0);
  const bool drawn = EachPicturePage(folio, path, format, [&](int, const TPictureFrame& frame) {
    // Every picture gets a page of its own after the blank document's first, which carries a
    // Letter crop box that would cut a larger page down.
    if (folio.NewPage() == 0) return false;
    const TPicturePlacement place = PlacePicture(frame.PageWidth, frame.PageHeight, rule);
    if (folio.SetPageDimensions(place.PageWidth, place.PageHeight) != 1) return false;
    return folio.DrawImageMatrix(place.Width, 0, 0, place.Height, place.Left, place.Bottom) == 1;
  });
  if (!drawn || folio.DeletePages(1, 1) == 0) return false;
  return folio.SaveToFile(output) == 1;
}

}  // namespace tovel
