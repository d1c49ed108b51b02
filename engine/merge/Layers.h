// Optional content (layers) of merged files: one "OCProperties" for the output holding every
// input's groups and the default configuration of each, so that a viewer shows by default what
// it showed for each input, and every input's other configurations kept by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "merge/MergeReport.h"
#include "merge/SmartPDFDocument.h"

namespace tovel {

class TLayerJoin {
public:
  // Reads the optional content of input Input (its catalog has "OCProperties"), numbers shifted
  // by Offset. Base is the input whose catalog the output keeps; Label names the input in the
  // output's list of layers (UTF-8). A configuration name an earlier input uses is renamed, and
  // the rename added to Renamed.
  void Gather(size_t Input, bool Base, TSmartPDFDocument& Doc, int32_t Offset, const std::string& Label,
              std::vector<TInputReport::TRename>& Renamed);
  // Whether the output needs a new "OCProperties": an input after the base has layers.
  bool Joined() const { return FLater; }
  // The joined "OCProperties" dictionary as text.
  std::string Text() const;

private:
  struct TOrder {
    std::string Label;  // as a text string
    std::string Items;  // the input's own "Order" items (else its groups), as text
  };
  std::vector<std::string> FGroups, FOn, FOff, FRBGroups, FLocked, FUsage, FConfigs;
  std::vector<TOrder> FOrders;
  std::string FBaseEntries;  // the base's default configuration's own entries ("Name", "ListMode", ...)
  std::unordered_set<std::string> FConfigNames;
  bool FLater = false;
};

}  // namespace tovel
