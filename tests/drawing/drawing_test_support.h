// Helpers of the drawing tests: the selected page's layer text, and renderings by pdftoppm read
// back as grey pixels.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "document/Folio.h"
#include "document/PageTree.h"
#include "document_test_support.h"
#include "drawing/DrawingState.h"

namespace drawtest {

using namespace doctest;

// The layer of the selected page as it will be written.
inline std::string LayerText(tovel::TFolio& Folio) {
  tovel::TPDFDocument* doc = Folio.SelDoc();
  tovel::TDrawingState::Of(*doc).Flush();
  const TPDFStream* layer = doc->PageTree()->Layer();
  return layer ? layer->GetDecodedStream() : std::string();
}

inline std::string SelectedFontName(tovel::TFolio& Folio) {
  const tovel::TPDFFont* f = tovel::TDrawingState::Of(*Folio.SelDoc()).SelFont();
  return f ? f->FName : std::string();
}

// A page rendered in grey at Dpi by pdftoppm (0 black .. 255 white).
struct TGrey {
  int Width = 0, Height = 0;
  std::vector<unsigned char> Pixels;
  int At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

inline TGrey Render(const fs::path& Pdf, int Page, int Dpi = 72) {
  const fs::path out = Pdf.parent_path() / ("page" + std::to_string(Page));
  Shell("pdftoppm -gray -r " + std::to_string(Dpi) + " -f " + std::to_string(Page) + " -l " + std::to_string(Page) +
        " -singlefile " + Quote(Pdf.string()) + " " + Quote(out.string()) + " 2>/dev/null");
  const std::string pgm = ReadFile(out.string() + ".pgm");
  TGrey g;
  std::istringstream in(pgm);
  std::string magic;
  int maxval = 0;
  in >> magic >> g.Width >> g.Height >> maxval;
  if (magic != "P5" || g.Width <= 0 || g.Height <= 0) return {};
  in.get();
  const size_t n = static_cast<size_t>(g.Width) * g.Height;
  const size_t start = pgm.size() - n;
  g.Pixels.assign(pgm.begin() + static_cast<long>(start), pgm.end());
  return g;
}

// The box of pixels darker than Threshold; Empty when there is none.
struct TBox {
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
  bool Empty() const { return Right < 0; }
  int Width() const { return Right - Left + 1; }
  int Height() const { return Bottom - Top + 1; }
};

inline TBox DarkBox(const TGrey& G, int Threshold = 128, int X0 = 0, int Y0 = 0, int X1 = -1, int Y1 = -1) {
  if (X1 < 0) X1 = G.Width - 1;
  if (Y1 < 0) Y1 = G.Height - 1;
  TBox b;
  for (int y = Y0; y <= Y1; ++y)
    for (int x = X0; x <= X1; ++x)
      if (G.At(x, y) < Threshold) {
        b.Left = std::min(b.Left, x);
        b.Right = std::max(b.Right, x);
        b.Top = std::min(b.Top, y);
        b.Bottom = std::max(b.Bottom, y);
      }
  return b;
}

// pdffonts rows: name, type, encoding, emb, sub, uni (split on runs of spaces after the header).
inline std::vector<std::string> PdfFontLines(const fs::path& Pdf) {
  std::istringstream in(Shell("pdffonts " + Quote(Pdf.string()) + " 2>&1"));
  std::vector<std::string> lines;
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (++n > 2) lines.push_back(line);
  return lines;
}

}  // namespace drawtest
