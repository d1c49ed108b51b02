/*
 * Turns a range text into a list of 1-based page numbers and prunes an input down to the pages
 * taken. ParsePageRanges splits off a trailing parity, then comma items and dash ranges, and
 * PageOf resolves each end. TakePages blocks every page and every page-tree node below the root,
 * hangs the taken pages directly under the root and reopens them. It then walks references
 * breadth-first from the catalog, the information dictionary and the taken pages, and marks what
 * it reaches as needed. Taken must hold numbers that index Pages, since TakePages does not check
 * them.
 */
#include "merge/PageRanges.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>

#include "access/SmartPDFReader.h"
#include "objects/CorvidPDFLibraryStructure.h"

namespace tovel {

namespace {

std::string Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// One page of an item: "7", "z", "r2"; 0 when not understood.
int64_t PageOf(const std::string& s, int32_t count) {
  if (s == "z") return count;
  // With count 10, "r1" is 10 and "r3" is 8; "r0" gives 11 and "0" gives 0, and the caller's range
  // check rejects both.
  const bool fromEnd = !s.empty() && s[0] == 'r';
  const std::string digits = fromEnd ? s.substr(1) : s;
  // At most nine digits, so stoll cannot overflow; a sign, a space or any other letter gives 0.
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return 0;
  const int64_t n = std::stoll(digits);
  return fromEnd ? count + 1 - n : n;
}

}  // namespace

std::optional<std::vector<int32_t>> ParsePageRanges(std::string_view Text, int32_t PageCount, std::string& Reason) {
  std::vector<int32_t> pages;
  std::string text = Trimmed(Text);
  if (text.empty()) {
    // With PageCount 0 this returns an empty list, before the "takes no page" check is ever
    // reached.
    for (int32_t p = 1; p <= PageCount; ++p) pages.push_back(p);
    return pages;
  }
  std::string parity;
  // Only the last colon separates the parity, so any earlier colon stays inside an item and makes
  // that item fail.
  if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    parity = Trimmed(text.substr(colon + 1));
    text = text.substr(0, colon);
    if (parity != "odd" && parity != "even") {
      Reason = "\"" + parity + "\" is neither odd nor even";
      return std::nullopt;
    }
  }
  size_t start = 0;
  // The <= lets a trailing comma or ",," produce an empty item, which is then rejected.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item =
        Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    // Only the first dash splits: "1-2-3" leaves "2-3" as the last end, which PageOf rejects.
    const size_t dash = item.find('-');
    const std::string first = dash == std::string::npos ? item : Trimmed(item.substr(0, dash));
    const std::string last = dash == std::string::npos ? item : Trimmed(item.substr(dash + 1));
    const int64_t a = PageOf(first, PageCount), b = PageOf(last, PageCount);
    // Bounds are checked on the 64-bit values, before they are narrowed.
    if (a < 1 || b < 1 || a > PageCount || b > PageCount) {
      Reason = item.empty() ? "an item is empty"
                            : "\"" + item + "\" is not a page of its " + std::to_string(PageCount) + " pages";
      return std::nullopt;
    }
    // Steps toward b in either direction and includes both ends: "5-3" gives 5, 4, 3, and "4-4"
    // gives 4 once.
    for (int64_t p = a;; p += a <= b ? 1 : -1) {
      pages.push_back(static_cast<int32_t>(p));
      if (p == b) break;
    }
  }
  if (!parity.empty()) {
    std::vector<int32_t> every;
    // Parity counts positions in the joined list, not page numbers: "6-1:odd" gives 6, 4, 2.
    for (size_t i = parity == "odd" ? 0 : 1; i < pages.size(); i += 2) every.push_back(pages[i]);
    pages.swap(every);
  }
  std::vector<int32_t> sorted = pages;
  std::sort(sorted.begin(), sorted.end());
  // Duplicates are looked for after the parity filter: "1-3,2:odd" first takes 1, 2, 3, 2, then
  // keeps only 1 and 3, which is accepted.
  if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
    // A page hangs from one node only: a copy of it would be a new page object.
    Reason = "page " + std::to_string(*twice) + " is taken twice";
    return std::nullopt;
  }
  // Reached by "1:even", for example, whose only page sits at an odd position.
  if (pages.empty()) {
    Reason = "it takes no page";
    return std::nullopt;
  }
  return pages;
}

std::vector<bool> TakePages(TSmartPDFDocument& Doc, const std::vector<TObjRef>& Pages,
                            const std::vector<int32_t>& Taken, const std::vector<int32_t>& Closed) {
  const int32_t count = Doc.ObjectCount();
  std::vector<bool> needed(static_cast<size_t>(count) + 1, false);
  std::vector<bool> blocked(static_cast<size_t>(count) + 1, false);
  const TObjRef rootRef = Doc.PagesRef();
  TPDFDictionary* root = Doc.PagesDict();
  // Without a page-tree root nothing is pruned, and every object is reported as needed.
  if (!root) return std::vector<bool>(static_cast<size_t>(count) + 1, true);
  auto inRange = [&](int32_t n) { return n > 0 && n <= count; };

  // Every page and every node between the root and the pages is closed to the walk; the taken
  // pages are opened again below.
  for (const TObjRef& page : Pages) {
    if (inRange(page.Num)) blocked[static_cast<size_t>(page.Num)] = true;
    const TPDFDictionary* d = Doc.FetchDict(page.Num);
    // Climbs at most 64 levels. It stops at the root, at a parent outside the object range, or at
    // one an earlier page has already blocked, so shared ancestors are climbed only once. The root
    // itself is never blocked.
    for (int depth = 0; d && depth < 64; ++depth) {
      const TPDFIndRef* parent = ToIndRef(d->FindValueByKeyName("Parent"));
      if (!parent || parent->ObjNum() == rootRef.Num || !inRange(parent->ObjNum()) ||
          blocked[static_cast<size_t>(parent->ObjNum())])
        break;
      blocked[static_cast<size_t>(parent->ObjNum())] = true;
      d = Doc.FetchDict(parent->ObjNum());
    }
  }

  for (const int32_t n : Closed)
    if (inRange(n)) blocked[static_cast<size_t>(n)] = true;

  // The taken pages hang from the root, with what they inherited from the nodes in between.
  TPDFStructure& t = *root->Owner();
  TPDFArray* kids = t.NewArray();
  std::vector<int32_t> start;
  for (int32_t number : Taken) {
    const TObjRef page = Pages[static_cast<size_t>(number - 1)];
    TPDFDictionary* d = Doc.FetchDict(page.Num);
    if (!d) continue;
    // Inherited values are copied onto the page itself, because the nodes they came from are left
    // out of the output.
    for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"})
      if (!d->HasKey(key))
        if (TPDFObject* inherited = Doc.GetInheritedValue(d, key)) d->Add(key, d->Owner()->Decode(inherited->Output()));
    d->AddRef("Parent", rootRef.Num, rootRef.Gen);
    Doc.RecordChangedObject(page.Num, d);
    kids->Add(t.NewIndirectRef(page.Num, page.Gen));
    if (inRange(page.Num)) {
      blocked[static_cast<size_t>(page.Num)] = false;
      start.push_back(page.Num);
    }
  }
  root->PurgeKey("Kids");
  root->Add("Kids", kids);
  // Count is the number of pages that could be fetched, which can be fewer than Taken holds.
  root->AddNumber("Count", static_cast<double>(kids->Count()));
  Doc.RecordChangedObject(rootRef.Num, root);

  // What the catalog, the information dictionary and the taken pages reach is still needed.
  TSmartPDFReader& reader = Doc.Reader();
  for (const char* key : {"Root", "Info"})
    if (const TPDFIndRef* r = reader.FindDictRef(key)) start.push_back(r->ObjNum());
  TPDFStructure scratch;
  std::deque<int32_t> queue(start.begin(), start.end());
  // Direct values are searched recursively, down to kPDFMaxNesting. Each indirect reference that
  // is neither needed nor blocked is queued.
  std::function<void(const TPDFObject*, int)> collect = [&](const TPDFObject* o, int depth) {
    if (!o || depth > kPDFMaxNesting) return;
    if (const TPDFIndRef* r = ToIndRef(o)) {
      const int32_t n = r->ObjNum();
      if (inRange(n) && !needed[static_cast<size_t>(n)] && !blocked[static_cast<size_t>(n)]) queue.push_back(n);
    } else if (const TPDFDictionary* d = DictionaryOf(o)) {
      for (const TPDFEntry& e : d->Entries()) collect(e.Value, depth + 1);
    } else if (const TPDFArray* a = ToArray(o)) {
      for (const TPDFObject* item : a->Items()) collect(item, depth + 1);
    }
  };
  while (!queue.empty()) {
    const int32_t n = queue.front();
    queue.pop_front();
    // A number can be queued more than once; this check ensures each one is handled only once.
    if (!inRange(n) || needed[static_cast<size_t>(n)] || blocked[static_cast<size_t>(n)]) continue;
    needed[static_cast<size_t>(n)] = true;
    // The root's Kids now lists the taken pages, which are already queued, so only its other
    // entries are walked.
    if (n == rootRef.Num) {
      // The root keeps its own entries; its kids are the taken pages, already on the way.
      for (const TPDFEntry& e : root->Entries())
        if (e.Key->Value() != "Kids") collect(e.Value, 0);
      continue;
    }
    // An object changed in memory is walked in its changed form, so edits such as the new Parent
    // are followed.
    if (const TPDFObject* recorded = Doc.Recorded(n)) {
      collect(recorded, 0);
      continue;
    }
    // The dictionary is enough: stream data holds no references.
    const std::string source = reader.GetObjectSource(n);
    size_t length = 0;
    collect(source.empty() ? nullptr : scratch.DecodeWithLength(source, length), 0);
    // What collect decoded is not used once it returns, so scratch is emptied after it holds more
    // than 1000 objects.
    if (scratch.ObjectCount() > 1000) scratch.Clear();
  }
  // Blocked objects stay false even when a needed object references them.
  return needed;
}

}  // namespace tovel
