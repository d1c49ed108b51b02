// Taking only some pages of an input: the range text users know from other PDF tools, and which
// objects the taken pages still need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/SmartPDFDocument.h"

namespace tovel {

// The 1-based page numbers a range text takes from a file of PageCount pages, in its order:
// comma-separated items, each a page ("7"), the last page ("z"), a page counted from the end
// ("r1" is the last), or a range of those ("1-3", "10-z", "5-1" backwards), optionally followed
// by ":odd" or ":even" (every other page of the items before it, counted from their first). An
// empty text takes every page. Nullopt with Reason when the text is not understood, a page is
// out of range, or a page is taken twice.
std::optional<std::vector<int32_t>> ParsePageRanges(std::string_view Text, int32_t PageCount, std::string& Reason);

// Rebuilds Doc's page tree as the taken pages (numbers of the pages in Pages, in order) under
// its root: the root's "Kids" and "Count" are theirs, each taken page hangs from the root with
// what it inherited from the nodes in between. Returns, by object number, whether the object
// is still needed: reached from the catalog, the information dictionary and the taken pages
// without entering a page not taken, a node between the root and the pages, or an object of
// Closed (structure elements left out with the pages not taken).
std::vector<bool> TakePages(TSmartPDFDocument& Doc, const std::vector<TObjRef>& Pages,
                            const std::vector<int32_t>& Taken, const std::vector<int32_t>& Closed = {});

}  // namespace tovel
