// Blank pages for two-sided printing: an empty page after an input whose number of pages taken is
// odd, so that the next input starts on a front side.
#pragma once

#include <cstdint>
#include <string>

#include "merge/SmartPDFDocument.h"

namespace tovel {

// The dictionary text of an empty page shown as Page shows: its MediaBox (US Letter without one),
// CropBox (its MediaBox without one) and Rotate, inherited ones included, all written on the new
// page, so that it prints the same way whatever the node it hangs under passes down. Parent is the
// node it goes under (output numbers). It has empty resources and no content.
std::string BlankPageText(TSmartPDFDocument& Doc, TPDFDictionary& Page, TObjRef Parent);

}  // namespace tovel
