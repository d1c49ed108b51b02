/*
 * Merges the optional content (layers) of each input into one "OCProperties" for the output.
 * Gather is called once per input, in list order, with that input's numbers already shifted by its
 * offset; it appends the input's groups, default states, order and extra configurations to lists
 * the join keeps across calls. Text is called after every input has been gathered and writes those
 * lists as a single dictionary. FConfigNames, shared across calls, is what lets a later input's
 * configuration be renamed when an earlier input used the same name.
 */
#include "merge/Layers.h"

#include <utility>

#include "merge/NamedDests.h"
#include "merge/TreeWalk.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// The items of the array at Value (a reference resolved once), each as text shifted by Offset.
std::vector<std::string> ItemsOf(TSmartPDFDocument& doc, TPDFObject* value, int32_t offset) {
  std::vector<std::string> out;
  // A non-array value, whether missing or a reference to something else, gives an empty list; null
  // items are skipped.
  if (const TPDFArray* a = ToArray(doc.Fetch(value)))
    for (TPDFObject* item : a->Items())
      if (item) out.push_back(ShiftedText(item, offset));
  return out;
}

void Append(std::vector<std::string>& to, std::vector<std::string> items) {
  for (std::string& item : items) to.push_back(std::move(item));
}

void AppendArray(std::string& out, const char* key, const std::vector<std::string>& items) {
  // An empty list writes no key at all, so the output never holds an empty array.
  if (items.empty()) return;
  out.append(" /").append(key).append(" [");
  for (const std::string& item : items) out.append(" ").append(item);
  out.append(" ]");
}

}  // namespace

void TLayerJoin::Gather(size_t Input, bool Base, TSmartPDFDocument& Doc, int32_t Offset, const std::string& Label,
                        std::vector<TInputReport::TRename>& Renamed) {
  TPDFDictionary* root = Doc.RootDict();
  const TPDFDictionary* props = root ? ToDictionary(Doc.Fetch(root->FindValueByKeyName("OCProperties"))) : nullptr;
  // No catalog, or no "OCProperties" dictionary: the input adds nothing.
  if (!props) return;
  std::vector<std::string> groups;
  std::unordered_set<int32_t> groupNums;
  // Groups are deduplicated by object number, and direct (non-reference) entries are skipped, so
  // each group is listed once.
  if (const TPDFArray* a = ToArray(Doc.Fetch(props->FindValueByKeyName("OCGs"))))
    for (TPDFObject* item : a->Items())
      if (const TPDFIndRef* r = ToIndRef(item); r && groupNums.insert(r->ObjNum()).second)
        groups.push_back(ShiftedText(item, Offset));
  // An input with no referenced group adds nothing, not even its label in the order list.
  if (groups.empty()) return;
  // Only a later input sets this, so a merge where only the base has layers keeps the base's own
  // "OCProperties" as it is.
  if (!Base) FLater = true;

  TOrder order{EncodeTextString(Utf8ToUtf16(Label)), {}};
  if (const TPDFDictionary* d = ToDictionary(Doc.Fetch(props->FindValueByKeyName("D")))) {
    std::vector<std::string> on = ItemsOf(Doc, d->FindValueByKeyName("ON"), Offset);
    std::vector<std::string> off = ItemsOf(Doc, d->FindValueByKeyName("OFF"), Offset);
    // The output's default state is ON: an input whose groups start OFF lists every group it does
    // not turn on as off, so each keeps its state.
    if (NameValue(Doc.Fetch(d->FindValueByKeyName("BaseState"))) == "OFF") {
      // Example: OCGs [5 6 7] with ON [6] adds 5 and 7 (shifted) to the joined OFF list.
      std::unordered_set<int32_t> onNums;
      if (const TPDFArray* a = ToArray(Doc.Fetch(d->FindValueByKeyName("ON"))))
        for (const TPDFObject* item : a->Items())
          if (const TPDFIndRef* r = ToIndRef(item)) onNums.insert(r->ObjNum());
      if (const TPDFArray* a = ToArray(Doc.Fetch(props->FindValueByKeyName("OCGs"))))
        for (TPDFObject* item : a->Items())
          if (const TPDFIndRef* r = ToIndRef(item); r && !onNums.count(r->ObjNum()))
            off.push_back(ShiftedText(item, Offset));
    }
    Append(FOn, std::move(on));
    Append(FOff, std::move(off));
    Append(FRBGroups, ItemsOf(Doc, d->FindValueByKeyName("RBGroups"), Offset));
    Append(FLocked, ItemsOf(Doc, d->FindValueByKeyName("Locked"), Offset));
    Append(FUsage, ItemsOf(Doc, d->FindValueByKeyName("AS"), Offset));
    for (const std::string& item : ItemsOf(Doc, d->FindValueByKeyName("Order"), Offset))
      order.Items.append(order.Items.empty() ? "" : " ").append(item);
    // Only the base's other default-configuration entries are kept; the keys joined separately are
    // skipped, and so is "BaseState", since the output's default is ON.
    if (Base)
      for (const TPDFEntry& e : d->Entries()) {
        const std::string& key = e.Key->Value();
        if (!e.Value || key == "ON" || key == "OFF" || key == "Order" || key == "RBGroups" || key == "Locked" ||
            key == "AS" || key == "BaseState")
          continue;
        FBaseEntries.append(" /").append(key).append(" ").append(ShiftedText(e.Value, Offset));
      }
  }
  // An input without an order of its own lists its groups as they come.
  if (order.Items.empty())
    for (const std::string& g : groups) order.Items.append(order.Items.empty() ? "" : " ").append(g);
  FOrders.push_back(std::move(order));
  Append(FGroups, std::move(groups));

  // Other configurations keep their names; a name an earlier input uses gets the input's number.
  if (const TPDFArray* configs = ToArray(Doc.Fetch(props->FindValueByKeyName("Configs"))))
    for (TPDFObject* item : configs->Items()) {
      TPDFDictionary* config = ToDictionary(Doc.Fetch(item));
      if (!config) continue;
      TPDFStructure copy;
      // The configuration is decoded again from its shifted text into a structure of its own, so
      // renaming it leaves the input's document untouched.
      TPDFDictionary* c = ToDictionary(copy.Decode(ShiftedText(config, Offset)));
      if (!c) continue;
      if (const TPDFString* name = ToPDFString(c->FindValueByKeyName("Name"))) {
        const std::string from = name->AsString();
        // FreshKey checks the name against FConfigNames; only a name that changed is set on the
        // copy and reported.
        if (const std::string to = FreshKey(from, Input, FConfigNames); to != from) {
          c->Add("Name", copy.NewString(to));
          Renamed.push_back({kReportLayer, Utf16ToUtf8(DecodeTextString(from)), Utf16ToUtf8(DecodeTextString(to))});
        }
      }
      FConfigs.push_back(c->Output());
    }
}

std::string TLayerJoin::Text() const {
  std::string out = "<<";
  AppendArray(out, "OCGs", FGroups);
  out.append(" /D <<").append(FBaseEntries);
  AppendArray(out, "ON", FOn);
  AppendArray(out, "OFF", FOff);
  // With several inputs, each input's layers under its own label.
  std::vector<std::string> order;
  for (const TOrder& o : FOrders) {
    // With a single input, its items go into "Order" flat, with no label.
    if (FOrders.size() == 1) {
      order.push_back(o.Items);
      continue;
    }
    // With several inputs, each input is a nested array with its label first, for example "[
    // <label> 3 0 R 4 0 R ]".
    std::string sub = "[ ";
    AppendPDFHexString(sub, o.Label);
    order.push_back(sub.append(" ").append(o.Items).append(" ]"));
  }
  AppendArray(out, "Order", order);
  AppendArray(out, "RBGroups", FRBGroups);
  AppendArray(out, "Locked", FLocked);
  AppendArray(out, "AS", FUsage);
  out.append(" >>");
  // "Configs" is written after the "D" dictionary is closed, as a key of the outer dictionary.
  AppendArray(out, "Configs", FConfigs);
  return out.append(" >>");
}

}  // namespace tovel
