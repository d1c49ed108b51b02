#pragma once
// Watermark stamping: one line of text or one picture on every page of the merged document.
//
// The font (a subset of exactly the watermark's characters, so the text renders the same on every
// machine and keeps characters no single-byte code page holds) or the picture is added to the
// document once, on the first page stamped, and selected again on every page, so a thousand
// pages carry one font and one picture.
#include <cstdint>
#include <string>

#include "MergeSettings.h"
#include "PDFLib.h"
#include "WatermarkPlacement.h"

namespace tovel::app {

class TWatermarkStamper {
public:
  explicit TWatermarkStamper(const TMergeJobSettings& settings);

  // Stamps the selected page of the selected document, whose units are inches from the top-left
  // corner. True when something was drawn.
  bool StampPage(TPDFLibrary& lib);

  // Whether stamping can draw anything: a text watermark with text, or a picture watermark with
  // a picture the engine places (a JPEG of one, three or four components). A watermark that
  // draws nothing leaves the pages as they are.
  bool DrawsSomething() const;
  // The picture the settings name when it can not be used (no JPEG, BMP or PNG, unreadable,
  // damaged, not a regular file); empty when none is named or it is usable.
  std::string UnusablePicture() const;

  // The angle the engine gets: a negative rotation has 360 added.
  static double EngineAngle(double rotation) { return rotation < 0 ? rotation + 360 : rotation; }
  // The engine's underline style of a font style (underline and strike-out together: double).
  // ptuNone means "leave the setting as it is".
  static TPDFTextUnderline UnderlineOf(int fontStyle);

private:
  bool StampText(TPDFLibrary& lib);
  bool StampImage(TPDFLibrary& lib);

  const TMergeJobSettings& FSettings;
  std::string FImage;     // the prepared JPEG
  bool FAdded = false;    // the font or picture was added (or tried) for this document
  int32_t FResource = 0;  // its handle, 0 when it could not be added
  // The text's measures in its face, taken once: every page size places the same text.
  bool FMeasured = false;
  TTextMeasure FMeasure;
};

// The picture of a watermark as the engine gets it: a ".jpg" file as it is (when it is a JPEG the
// engine can place), a ".bmp" or ".png" file decoded and encoded as JPEG at quality 90
// (transparency dropped); any other extension, or a file that cannot be read, gives an empty
// string.
std::string PrepareWatermarkImage(const std::string& path);

// 8-bit RGB rows, top first, as JPEG of the given quality; empty on failure.
std::string EncodeJpeg(const std::string& rgb, int width, int height, int quality);

}  // namespace tovel::app
