#pragma once
// Renderings in colour read back as RGB pixels: pages drawn by pdftoppm, pictures converted by
// ImageMagick, both as binary PPM.
#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "TestTools.h"

namespace tovel::testsupport {

// An RGB picture, rows from the top; empty when nothing could be read.
struct TRgb {
  int Width = 0, Height = 0;
  std::string Pixels;
  bool Empty() const { return Pixels.empty(); }
  std::array<int, 3> At(int X, int Y) const {
    const size_t i = static_cast<size_t>(Y * Width + X) * 3;
    return {static_cast<uint8_t>(Pixels[i]), static_cast<uint8_t>(Pixels[i + 1]), static_cast<uint8_t>(Pixels[i + 2])};
  }
};

// A binary PPM (P6) of 8-bit samples; empty when Ppm is not one.
inline TRgb ReadPpm(const std::string& Ppm) {
  TRgb out;
  std::istringstream in(Ppm);
  std::string magic;
  int maxval = 0;
  in >> magic >> out.Width >> out.Height >> maxval;
  if (magic != "P6" || maxval != 255 || out.Width <= 0 || out.Height <= 0) return {};
  const size_t n = static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height) * 3;
  if (Ppm.size() < n) return {};
  out.Pixels = Ppm.substr(Ppm.size() - n);
  return out;
}

// Page `Page` of Pdf rendered by pdftoppm at Dpi (72: one pixel per point).
inline TRgb RenderRgb(const fs::path& Pdf, int Page = 1, int Dpi = 72) {
  const std::string n = std::to_string(Page);
  return ReadPpm(
      RunCommand("pdftoppm -r " + std::to_string(Dpi) + " -f " + n + " -l " + n + " " + Quote(Pdf) + " 2>/dev/null")
          .out);
}

}  // namespace tovel::testsupport
