// Small edits of an input's page that several parts of the merge make: reading its boxes and
// adding resources of the merge's own to what the page draws with.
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
