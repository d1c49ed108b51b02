// Operations of the facade that belong to the document model: pages, information, loading
// and saving. Until whole documents can be loaded and written, they work on the documents the
// facade creates itself, and loading and saving refuse with their codes.
#include "document/Folio.h"

#include <sys/stat.h>

#include <istream>

namespace tovel {

namespace {

const char* InfoKeyName(int32_t key) {
  static const char* const names[] = {nullptr,     "Author",   "Title",        "Subject", "Keywords",
                                      "Creator",   "Producer", "CreationDate", "ModDate"};
  return (key >= 1 && key <= 8) ? names[key] : nullptr;
}

}  // namespace

int32_t TFolio::PageCount() { return FSelDoc->PageCount(); }

int32_t TFolio::SelectPage(int32_t page) {
  if (page < 1 || page > FSelDoc->PageCount()) return 0;
  FSelDoc->FSelectedPage = page;
  return 1;
}

int32_t TFolio::SelectedPage() { return FSelDoc->FSelectedPage; }

int32_t TFolio::SetPageDimensions(double width, double height) {
  const int page = FSelDoc->FSelectedPage;
  if (page < 1 || page > FSelDoc->PageCount() || width <= 0 || height <= 0) return 0;
  FSelDoc->FPages[page - 1] = TPageSize{ToPointsLength(width), ToPointsLength(height)};
  return 1;
}

double TFolio::PageWidth() { return FromPointsLength(FSelDoc->SelectedPageSize().Width); }

double TFolio::PageHeight() { return FromPointsLength(FSelDoc->SelectedPageSize().Height); }

std::string TFolio::GetInformation(int32_t key) {
  FLastErrorCode = 0;
  if (key == 0) return FSelDoc->FVersion;
  const char* name = InfoKeyName(key);
  if (!name) return {};
  auto found = FSelDoc->FInfo.find(name);
  return found == FSelDoc->FInfo.end() ? std::string() : found->second;
}

int32_t TFolio::SetInformation(int32_t key, const std::string& value) {
  FLastErrorCode = 0;
  if (key < 0 || key > 9) {
    FLastErrorCode = ecInfoKey;
    return 0;
  }
  const char* name = InfoKeyName(key);
  if (!name) return 0;
  FSelDoc->FInfo[name] = value;
  return 1;
}

int32_t TFolio::LoadFromFile(const std::string& fileName, const std::string& password) {
  struct stat st{};
  // A missing file leaves the last error code as it was.
  if (::stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  (void)password;
  FLastErrorCode = 0;
  // Whole-document loading is not part of this build yet: the file cannot be read as a document.
  FLastErrorCode = ecCannotOpenInput;
  return 0;
}

int32_t TFolio::LoadFromStream(std::istream& input, const std::string& password) {
  (void)input;
  (void)password;
  FLastErrorCode = ecCannotOpenInput;
  return 0;
}

int32_t TFolio::SaveToFile(const std::string& fileName) {
  (void)fileName;
  FLastErrorCode = 0;
  FLastErrorCode = ecWriteFailed;
  return 0;
}

}  // namespace tovel
