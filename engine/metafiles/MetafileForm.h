#pragma once
// Metafile pictures as image resources: the form XObject of a WMF or EMF (vector route) and the
// rasterising route of negative Options (BMP, TIFF and metafiles painted to a bitmap).
#include <memory>
#include <string_view>

#include "drawing/ImageResource.h"

namespace tovel {

class TPDFDictionary;

class TPDFPageTree;

class TDrawingState;
class TPDFPainter;

// The form XObject of a metafile: /BBox with the shorter side 1, the drawing as PDF operators in
// its own /Resources (fonts, bitmaps), FWidth and FHeight the frame in points. Fonts are embedded
// (as growing subsets) when Options is 1 and referenced otherwise; the fonts it makes join the
// document's font list. nullptr when the data is not a metafile that can be played.
std::unique_ptr<TPDFImage> NewMetafileImage(TDrawingState& State, std::string_view Data, int Options);

// Negative Options (-1 for metafiles): BMP, TIFF (first page) and metafiles (painted at 96
// pixels per inch, text from the installed fonts' outlines) written by the raster route with
// compression on. nullptr for other formats and damaged data.
std::unique_ptr<TPDFImage> NewRasterisedImage(TDrawingState& State, std::string_view Data);

// Whether the image is a metafile form (placed keeping its proportions).
inline bool IsMetafileForm(const TPDFImage& Image) { return Image.FImageType == itEMF || Image.FImageType == itWMF; }

// Enters the image into the selected page's resources; for a metafile's form also the fonts and
// bitmaps the form uses, so the page lists everything drawn on it.
void UseImageResources(TPDFPageTree& Tree, const TPDFImage& Image);

// Places a metafile form with its top-left corner at (X, Top) points in a box of Width x Height
// points, scaled by the smaller side so its proportions stay: the matrix m 0 0 m X (Top - Height).
void DrawMetafileForm(TPDFPainter& Painter, const TPDFImage& Image, double X, double Top, double Width, double Height);

}  // namespace tovel
