/*
 * Reads an input's /PageLabels number tree into ranges sorted by start page, and rebuilds labels
 * for the output one page at a time. TPageLabelWriter keeps the ranges written, the output page
 * count and the last number shown, so AddPage runs once per output page, in order, before Text.
 */
#include "merge/PageLabels.h"

#include <algorithm>

#include "merge/TreeWalk.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// The range a label dictionary describes from page Start on; false when it is not a dictionary.
bool ReadRange(TSmartPDFDocument& doc, TPDFObject* value, int64_t start, TLabelRange& range) {
  const TPDFDictionary* d = ToDictionary(doc.Fetch(value));
  if (!d) return false;
  range.Start = start;
  const std::string style = NameValue(doc.Fetch(d->FindValueByKeyName("S")));
  // Any other style is left out, as is each absent key, so the range keeps whatever TLabelRange
  // starts with for it.
  if (style == "D" || style == "R" || style == "r" || style == "A" || style == "a") range.Style = style;
  if (const TPDFString* p = ToPDFString(doc.Fetch(d->FindValueByKeyName("P")))) range.Prefix = p->AsString();
  // A first number below 1 is not allowed; viewers count from 1 then.
  if (const TPDFNumeric* st = ToNumeric(doc.Fetch(d->FindValueByKeyName("St"))))
    range.First = std::max<int64_t>(1, st->AsInteger());
  return true;
}

}  // namespace

std::vector<TLabelRange> ReadPageLabels(TSmartPDFDocument& Doc, bool& Damaged, std::vector<int32_t>* Owned) {
  std::vector<TLabelRange> ranges;
  TPDFDictionary* root = Doc.RootDict();
  TPDFObject* tree = root ? root->FindValueByKeyName("PageLabels") : nullptr;
  if (!tree) return ranges;
  const bool whole = WalkTree(Doc, tree, [&](const TPDFIndRef* r, const TPDFDictionary& node) {
    // Only indirect nodes and labels holding nothing beyond their tree's keys are listed in Owned.
    if (r && Owned && HoldsOnly(node, {"Nums", "Kids", "Limits"}, "")) Owned->push_back(r->ObjNum());
    if (const TPDFArray* pairs = ToArray(Doc.Fetch(node.FindValueByKeyName("Nums")))) {
      // Pairs are read two at a time; an odd last item is skipped.
      for (int32_t i = 0; i + 1 < pairs->Count(); i += 2) {
        const TPDFNumeric* key = ToNumeric(Doc.Fetch(pairs->Item(i)));
        TLabelRange range;
        // A negative or non-numeric key or a non-dictionary value marks the tree damaged and drops
        // that pair, but the others are still read.
        if (!key || key->AsInteger() < 0 || !ReadRange(Doc, pairs->Item(i + 1), key->AsInteger(), range))
          Damaged = true;
        else
          ranges.push_back(std::move(range));
        const TPDFIndRef* label = ToIndRef(pairs->Item(i + 1));
        const TPDFDictionary* d = label ? ToDictionary(Doc.Fetch(label)) : nullptr;
        if (Owned && d && HoldsOnly(*d, {"Type", "S", "P", "St"}, "PageLabel")) Owned->push_back(label->ObjNum());
      }
    }
  });
  if (!whole) Damaged = true;
  // Sorted by page; of two ranges for one page the first read stands, as in a lookup of the tree.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const TLabelRange& a, const TLabelRange& b) { return a.Start < b.Start; });
  ranges.erase(std::unique(ranges.begin(), ranges.end(),
                           [](const TLabelRange& a, const TLabelRange& b) { return a.Start == b.Start; }),
               ranges.end());
  return ranges;
}

void TPageLabelWriter::AddPage(const std::vector<TLabelRange>& Ranges, int64_t Index) {
  TLabelRange label;
  // The range holding Index is the last one starting at or before it: with starts 0 and 4, Index 6
  // finds the one at 4.
  auto it = std::upper_bound(Ranges.begin(), Ranges.end(), Index,
                             [](int64_t index, const TLabelRange& r) { return index < r.Start; });
  // Pages before the first range are numbered in decimal from 1.
  if (it == Ranges.begin()) {
    label.Style = "D";
    label.First = Index + 1;
  } else {
    --it;
    label = *it;
    // A range at 4 with St 1 and style r gives page 6 the number 3, shown as iii.
    label.First = it->First + (Index - it->Start);
  }
  // A range without a style shows its prefix alone: its numbers never show, so they always follow on.
  const bool followsOn = !FOut.empty() && FOut.back().Style == label.Style && FOut.back().Prefix == label.Prefix &&
                         (label.Style.empty() || label.First == FLastNumber + 1);
  FLastNumber = label.First;
  if (!followsOn) {
    // Start counts output pages: two inputs of three and two pages, each labelled D from 1, give
    // ranges at 0 and 3, since 1 does not follow 3.
    label.Start = FPages;
    FOut.push_back(std::move(label));
  }
  ++FPages;
}

std::string TPageLabelWriter::Text() const {
  std::string out = "<< /Nums [";
  for (const TLabelRange& r : FOut) {
    out.append(" ").append(std::to_string(r.Start)).append(" <<");
    if (!r.Style.empty()) out.append(" /S /").append(r.Style);
    if (!r.Prefix.empty()) {
      out.append(" /P ");
      AppendPDFHexString(out, r.Prefix);
    }
    // Defaults are left out: St only when it is not 1, S and P only when set.
    if (r.First != 1) out.append(" /St ").append(std::to_string(r.First));
    out.append(" >>");
  }
  return out.append(" ] >>");
}

}  // namespace tovel
