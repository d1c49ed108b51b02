#pragma once
// A page's width and height in PDF points (1/72 inch); the default is US Letter, the size of a
// blank document's page.

namespace tovel {

struct TPageSize {
  double Width = 612;  // PDF points
  double Height = 792;
};

}  // namespace tovel
