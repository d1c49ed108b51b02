#include "InputList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "MergeJob.h"
#include "Messages.h"
#include "PictureInputs.h"
#include "facade/Folio.h"

namespace tovel::app {

namespace {

// "#.##" of a positive value: rounded half away from zero to two decimals, trailing zeros and a
// bare point dropped.
std::string TwoDecimals(double value) {
  const auto hundredths = static_cast<uint64_t>(std::llround(value * 100));
  std::string text = std::to_string(hundredths / 100);
  const auto fraction = static_cast<unsigned>(hundredths % 100);
  if (fraction != 0) {
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
  }
  return text;
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  constexpr uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
  if (bytes == 0) return {};
  if (bytes > GB) return TwoDecimals(static_cast<double>(bytes) / GB) + " GB";
  if (bytes > MB) return TwoDecimals(static_cast<double>(bytes) / MB) + " MB";
  if (bytes <= KB) return std::to_string(bytes) + " bytes";
  return TwoDecimals(static_cast<double>(bytes) / KB) + " KB";
}

size_t TInputList::AddFiles(const std::vector<std::string>& paths) {
  size_t added = 0;
  for (const auto& path : paths)
    if (AddFile(path)) ++added;
  return added;
}

bool TInputList::AddFileForMerge(const std::string& path) {
  // A picture needs no password and nothing of it is read before the job turns it into pages.
  if (IsPictureInput(path)) {
    TEntry entry;
    entry.Row.Path = path;
    Append(std::move(entry));
    return true;
  }
  const TInputProtection protection = FLibrary.ProtectionOf(path, "");
  // A file the direct reader cannot read may still need a password after its repair: the whole
  // road of AddFile decides.
  if (!protection.Readable) return AddFile(path);
  TEntry entry;
  entry.Row.Path = path;
  if (protection.Encrypted && !protection.PasswordAccepted && !protection.UnknownEncryption) {
    for (;;) {
      const auto answer = FUI.AskPassword(TitlePassword, FormatMessage(MsgInputPasswordPrompt, path));
      if (!answer) return false;
      if (answer->empty()) continue;  // the prompt does not accept an empty password
      if (FLibrary.ProtectionOf(path, *answer).PasswordAccepted) {
        entry.Password = *answer;
        break;
      }
      FUI.ShowMessage(TitleInvalidPassword, MsgInvalidPassword);
    }
  }
  Append(std::move(entry));
  return true;
}

bool TInputList::AddFile(const std::string& path) {
  TEntry entry;
  entry.Row.Path = path;
  // The size in 64 bits: files of 2 GiB and more get a real size text too.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    entry.Row.FileSize = SizeText(static_cast<uint64_t>(st.st_size));

  if (IsPictureInput(path)) {
    // A picture's pages, and what it is, where a PDF shows its title; an unreadable one keeps
    // path and size only, as a damaged PDF does.
    if (const TPictureDescription picture = DescribePictureInput(FLibrary, path); picture.Ok) {
      entry.Row.PageCount = std::to_string(picture.PageCount);
      entry.Row.Title = picture.Format + " picture, " + picture.Size;
    }
    Append(std::move(entry));
    return true;
  }
  int32_t result = FLibrary.LoadDocumentFile(path, "");
  if (result == 1) {
    FillFromLoadedDocument(entry.Row);
  } else if (result == 404 && !FLibrary.ProtectionOf(path, "").UnknownEncryption) {
    // A password is needed. Attempts are not limited; Cancel drops the file.
    for (;;) {
      const auto answer = FUI.AskPassword(TitlePassword, FormatMessage(MsgInputPasswordPrompt, path));
      if (!answer) return false;
      if (answer->empty()) continue;  // the prompt does not accept an empty password
      result = FLibrary.LoadDocumentFile(path, *answer);
      if (result == 1) {
        FillFromLoadedDocument(entry.Row);
        entry.Password = *answer;
        break;
      }
      if (result != 404) break;  // damaged after all: the row keeps path and size
      FUI.ShowMessage(TitleInvalidPassword, MsgInvalidPassword);
    }
  }
  // Any other result (damaged, unreadable, an unknown security handler): path and size only,
  // without a message; the merge names the file if it is still kept.
  Append(std::move(entry));
  return true;
}

void TInputList::FillFromLoadedDocument(TInputRow& row) {
  row.PageCount = std::to_string(FLibrary.PageCount());
  row.Title = FLibrary.Title();
  row.Subject = FLibrary.Subject();
  row.Author = FLibrary.Author();
  // Only these cells were needed: the job loads what it merges.
  FLibrary.RemoveDocument(FLibrary.SelectedDocument());
}

void TInputList::Append(TEntry entry) {
  const size_t at = FEntries.size();
  if (FObserver) FObserver->BeforeInsert(at, at);
  FEntries.push_back(std::move(entry));
  if (FObserver) FObserver->AfterInsert();
}

const TInputRow& TInputList::Row(size_t index) const {
  static const TInputRow empty;
  return index < FEntries.size() ? FEntries[index].Row : empty;
}

std::string TInputList::Cell(size_t index, TInputColumn column) const {
  const TInputRow& row = Row(index);
  switch (column) {
    case icPath: return row.Path;
    case icPageCount: return row.PageCount;
    case icFileSize: return row.FileSize;
    case icTitle: return row.Title;
    case icSubject: return row.Subject;
    case icAuthor: return row.Author;
    case icPages: return row.Pages;
    case icRotation: return std::to_string(row.Rotation);
    default: return {};
  }
}

bool TInputList::NeedsPassword(size_t index) const {
  return index < FEntries.size() && !FEntries[index].Password.empty();
}

void TInputList::Remove(std::vector<size_t> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // From the last to the first, so that the numbers still to remove stay valid.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it >= FEntries.size()) continue;
    if (FObserver) FObserver->BeforeRemove(*it, *it);
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(*it));
    if (FObserver) FObserver->AfterRemove();
  }
}

void TInputList::Clear() {
  if (FEntries.empty()) return;
  if (FObserver) FObserver->BeforeRemove(0, FEntries.size() - 1);
  FEntries.clear();
  if (FObserver) FObserver->AfterRemove();
}

bool TInputList::Move(size_t from, size_t to) {
  if (from >= FEntries.size() || to >= FEntries.size()) return false;
  if (from == to) return true;
  if (FObserver) FObserver->BeforeMove(from, to);
  const auto first = FEntries.begin();
  if (from < to)
    std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                first + static_cast<std::ptrdiff_t>(to) + 1);
  else
    std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(from),
                first + static_cast<std::ptrdiff_t>(from) + 1);
  if (FObserver) FObserver->AfterMove();
  return true;
}

TMergeInput TInputList::Input(size_t index) const {
  if (index >= FEntries.size()) return {};
  return {FEntries[index].Row.Path, FEntries[index].Password, FEntries[index].Row.Pages, FEntries[index].Row.Rotation};
}

bool TInputList::SetRotation(size_t index, int degrees) {
  if (index >= FEntries.size() || degrees % 90 != 0) return false;
  FEntries[index].Row.Rotation = ((degrees % 360) + 360) % 360;
  return true;
}

void TInputList::SetPages(size_t index, std::string pages) {
  if (index < FEntries.size()) FEntries[index].Row.Pages = std::move(pages);
}

std::vector<TMergeInput> TInputList::MergeInputs() const {
  std::vector<TMergeInput> inputs;
  inputs.reserve(FEntries.size());
  for (size_t i = 0; i < FEntries.size(); ++i) inputs.push_back(Input(i));
  return inputs;
}

}  // namespace tovel::app
