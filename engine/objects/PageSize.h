#pragma once
// A page's width and height in PDF points (1/72 inch); the default is US Letter, the size of a
// blank document's page and of a page that names no size.

namespace tovel {

struct TPageSize {
  double Width = 612;  // PDF points
  double Height = 792;
};

// US Letter, 8.5 x 11 inches.
inline constexpr TPageSize kLetterPage{};

}  // namespace tovel
