#pragma once
// Renderings by pdftoppm read back as grey pixels, and the box of the dark pixels in them: where
// a page shows ink, checked without trusting our own reading of the file.
#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "TestTools.h"

namespace tovel::testsupport {

// A page rendered in grey (0 black .. 255 white).
struct TGrey {
  int Width = 0, Height = 0;
  std::vector<unsigned char> Pixels;
  int At(int x, int y) const { return Pixels[static_cast<size_t>(y * Width + x)]; }
};

// Page `Page` of Pdf rendered by pdftoppm at DpiX across and DpiY down (with further pdftoppm
// Options, such as "-cropbox" for the box a viewer shows); empty when pdftoppm gives no picture.
inline TGrey RenderAt(const fs::path& Pdf, int Page, double DpiX, double DpiY, const std::string& Options = "") {
  const fs::path out = Pdf.parent_path() / ("page" + std::to_string(Page));
  RunCommand("pdftoppm -gray " + (Options.empty() ? "" : Options + " ") + "-rx " + std::to_string(DpiX) + " -ry " +
             std::to_string(DpiY) + " -f " + std::to_string(Page) + " -l " + std::to_string(Page) + " -singlefile " +
             Quote(Pdf) + " " + Quote(out) + " 2>/dev/null");
  const std::string pgm = ReadFile(out.string() + ".pgm");
  TGrey g;
  std::istringstream in(pgm);
  std::string magic;
  int maxval = 0;
  in >> magic >> g.Width >> g.Height >> maxval;
  if (magic != "P5" || g.Width <= 0 || g.Height <= 0) return {};
  in.get();
  const size_t n = static_cast<size_t>(g.Width) * static_cast<size_t>(g.Height);
  const size_t start = pgm.size() - n;
  g.Pixels.assign(pgm.begin() + static_cast<long>(start), pgm.end());
  return g;
}

// The same at Dpi both ways.
inline TGrey Render(const fs::path& Pdf, int Page, int Dpi = 72, const std::string& Options = "") {
  return RenderAt(Pdf, Page, Dpi, Dpi, Options);
}

// The box of pixels darker than Threshold; Empty when there is none.
struct TBox {
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
  bool Empty() const { return Right < 0; }
  int Width() const { return Right - Left + 1; }
  int Height() const { return Bottom - Top + 1; }
};

// The dark box inside X0..X1, Y0..Y1 (the whole picture when X1 or Y1 is negative).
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

}  // namespace tovel::testsupport
