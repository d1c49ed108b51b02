// Named file lists of the facade: the merge reads its inputs from one of these.
#include "facade/Folio.h"

#include <algorithm>

namespace tovel {

namespace {

// List names are compared without regard to ASCII letter case; bytes outside ASCII (UTF-8
// sequences) must match exactly.
bool SameListName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

const TFolio::TFileList* TFolio::FindFileList(std::string_view name) const {
  for (const auto& list : FFileLists)
    if (SameListName(list.Name, name)) return &list;
  return nullptr;
}

TFolio::TFileList* TFolio::FindFileList(std::string_view name) {
  return const_cast<TFileList*>(static_cast<const TFolio*>(this)->FindFileList(name));
}

int32_t TFolio::AddToFileList(const std::string& listName, const std::string& fileName) {
  TFileList* list = FindFileList(listName);
  if (!list) {
    FFileLists.push_back({listName, {}});
    list = &FFileLists.back();
  }
  list->Files.push_back(fileName);  // duplicates are kept: the same file may be merged twice
  return 1;
}

int32_t TFolio::ClearFileList(const std::string& listName) {
  for (auto it = FFileLists.begin(); it != FFileLists.end(); ++it) {
    if (SameListName(it->Name, listName)) {
      FFileLists.erase(it);
      return 1;
    }
  }
  return 0;
}

int32_t TFolio::FileListCount(const std::string& listName) const {
  const TFileList* list = FindFileList(listName);
  return list ? static_cast<int32_t>(list->Files.size()) : 0;
}

std::string TFolio::FileListItem(const std::string& listName, int32_t index) const {
  const TFileList* list = FindFileList(listName);
  if (!list || index < 1 || index > static_cast<int32_t>(list->Files.size())) return {};
  return list->Files[static_cast<size_t>(index - 1)];
}

}  // namespace tovel
