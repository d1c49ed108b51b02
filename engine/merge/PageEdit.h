// What several parts of the merge read from an input's page and change in it: its boxes, its
// turn and how a viewer shows it, and resources of the merge's own added to what it draws with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "merge/SmartPDFDocument.h"

namespace tovel {

// A box (MediaBox, CropBox ...) as four numbers, read through references; false when it is not
// one. The numbers stay in their order (see NormaliseBox).
bool ReadBox(TSmartPDFDocument& Doc, TPDFObject* Value, std::array<double, 4>& Box);
// The box with its lower-left corner first.
void NormaliseBox(std::array<double, 4>& Box);

// The page's turn, inherited included, as 0, 90, 180 or 270 (other values read as 0, as viewers
// ignore them).
int32_t PageTurn(TSmartPDFDocument& Doc, TPDFDictionary& Page);

// How a page is seen: the size of its visible box (CropBox with an area, else MediaBox, else US
// Letter) turned by its /Rotate, and the matrix from that view (origin at its lower-left corner)
// to the page's own space.
struct TPageView {
  double Width = 0, Height = 0;  // points
  std::array<double, 6> Matrix{1, 0, 0, 1, 0, 0};
};
TPageView ViewOfPage(TSmartPDFDocument& Doc, TPDFDictionary& Page);

// Resources by category ("Font", "XObject", "ExtGState" ...), each a list of names and the output
// numbers of the objects they name.
using TResourceEntries = std::vector<std::pair<std::string, std::vector<std::pair<std::string, int32_t>>>>;

// Adds Entries to the resources page PageNum draws with: its own dictionary, else the nearest
// ancestor's (changed where it is: the names are the merge's own and the same on every page),
// else a new one of its own. Offset is the input's shift of numbers (output number - Offset is
// the input's own).
void AddPageResources(TSmartPDFDocument& Doc, int32_t PageNum, TPDFDictionary& Page, const TResourceEntries& Entries,
                      int32_t Offset);

}  // namespace tovel
