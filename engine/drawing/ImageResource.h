#pragma once
// TPDFImage: one image resource of a document, the XObject made from a picture file (JPEG, PNG,
// GIF, TIFF or BMP) and entered into a page's resources when it is drawn.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovel {

class TPDFDictionary;

class TDrawingState;

enum TPDFImageType : uint8_t {
  itUnknown = 0,
  itJPEG = 1,
  itBMP = 2,  // any decoded bitmap (BMP, GIF)
  itTIFF = 3,
  itPNG = 4,
  itWMF = 5,
  itEMF = 6,
  itGIF = 7
};

class TPDFImage {
public:
  std::string FName;                           // resource name "FolioIm" + tag
  int32_t FObjNum = 0;                         // the XObject entered in page resources
  int32_t FWidth = 0, FHeight = 0;             // pixels
  TPDFDictionary* FImageDictionary = nullptr;  // the XObject's dictionary
  TPDFImageType FImageType = itUnknown;
  int FCompress = 1;  // Flate-compress decoded pixels
  int FHDPI = 0, FVDPI = 0;
  int FDPIUnits = 0;            // 0 not given, 1 no unit, 2 per inch, 3 per cm
  bool FContains16Bit = false;  // some XObject has 16 bits per component
  std::string FColorSpace;      // colour space name of a JPEG
  // A TIFF page of several strips is a form of unit size that draws each strip as an image;
  // it is placed with the same matrix as an image.
  bool FIsStripForm = false;
};

// Makes the image XObject (with its soft mask, ICC profile or strip images) of the picture in
// Data in the state's document. Options as the formats read them: PNG 0..7, TIFF page number
// (at least 1), ignored otherwise; negative values count as 0. nullptr when the data is not a
// supported picture or is damaged; nothing is added to the document then.
std::unique_ptr<TPDFImage> NewImageFromData(TDrawingState& State, std::string_view Data, int Options);

}  // namespace tovel
