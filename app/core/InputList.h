#pragma once
// The input list: the ordered PDF files to merge, as rows the window's table only displays.
//
// Adding a file opens it once through the engine wrapper to read its page count, title, subject
// and author, asking for a password when it needs one, then releases the loaded document. The
// password that opened a file stays inside the model beside its row: it is no cell, so no view
// can show, copy or export it; only MergeInputs hands it to the merge job.
//
// Accessors never throw: a row number out of range gives an empty row or false.
#include <cstdint>
#include <string>
#include <vector>

#include "MergeSettings.h"
#include "MergeUI.h"
#include "PDFLib.h"

namespace tovel::app {

// The columns a view shows, in order.
// icPages, the pages taken from the file ("1-3,7,10-z"; empty for all), is the one cell the
// user edits.
// icRotation, the degrees each page of the file is turned by (0, 90, 180, 270), is edited too.
enum TInputColumn { icPath, icPageCount, icFileSize, icTitle, icSubject, icAuthor, icPages, icRotation, icColumnCount };
// Column headers, by TInputColumn.
inline constexpr const char* InputColumnHeaders[icColumnCount] = {" Path",   "PageCount", "FileSize", "Title",
                                                                  "Subject", "Author",    "Pages",    "Rotation"};

inline constexpr const char* TitleInvalidPassword = "password";
inline constexpr const char* MsgInvalidPassword = "Invalid password, please enter again";
// %s: the file's path. The line break is the platform's.
inline constexpr const char* MsgInputPasswordPrompt =
    "the file \"%s\" has encrypted files, \nplease enter the password";

struct TInputRow {
  std::string Path;       // as chosen
  std::string PageCount;  // decimal; empty when the file could not be opened
  std::string FileSize;   // size text; empty for an empty or unreadable file
  std::string Title, Subject, Author;
  std::string Pages;  // the pages taken ("1-3,7,10-z"); empty for every page
  int Rotation = 0;   // degrees added to each page's turn: 0, 90, 180 or 270
};

// "#.## GB" / "#.## MB" / "#.## KB" / "#.## bytes" of a byte count: at most two decimals, no
// trailing zeros, "." as the separator. 1024 bytes is "1024 bytes", 1025 is "1 KB"; 0 is "".
std::string SizeText(uint64_t bytes);

// Told before and after each change, so that a view over the list (a Qt item model) can
// announce it. Rows are numbered from 0.
class IInputListObserver {
public:
  virtual ~IInputListObserver() = default;
  virtual void BeforeInsert(size_t first, size_t last) { (void)first, (void)last; }
  virtual void AfterInsert() {}
  virtual void BeforeRemove(size_t first, size_t last) { (void)first, (void)last; }
  virtual void AfterRemove() {}
  // The row at from will be at to afterwards.
  virtual void BeforeMove(size_t from, size_t to) { (void)from, (void)to; }
  virtual void AfterMove() {}
};

class TInputList {
public:
  TInputList(TPDFLibrary& library, IMergeUI& ui) : FLibrary(library), FUI(ui) {}

  // Adds the files in the order given; returns how many rows were added (a file whose password
  // prompt was cancelled adds none). The same file may be added any number of times.
  size_t AddFiles(const std::vector<std::string>& paths);
  // The pages to take from the row's file; checked when the files are merged.
  void SetPages(size_t index, std::string pages);
  // The turn of the row's pages: false (nothing changed) for anything but a multiple of 90;
  // -90 and 450 are 270 and 90.
  bool SetRotation(size_t index, int degrees);
  // Adds one file: true when a row was added.
  bool AddFile(const std::string& path);
  // Adds one file for a merge that shows no grid (the command line): the password is asked for
  // when the file needs one, as AddFile asks, but the row's cells other than path are left
  // empty, so nothing is read beyond what that question needs.
  bool AddFileForMerge(const std::string& path);

  size_t Count() const { return FEntries.size(); }
  // The row at index; an empty row when out of range.
  const TInputRow& Row(size_t index) const;
  // The text of one cell; empty when out of range.
  std::string Cell(size_t index, TInputColumn column) const;
  // Whether the row's file was opened with a password (a view may show a lock, not the password).
  bool NeedsPassword(size_t index) const;
  // The row's file, the password that opened it and its pages, as MergeInputs gives them, for a view that
  // opens the file itself to show it; an empty input when out of range.
  TMergeInput Input(size_t index) const;

  // Removes the rows with these numbers (any order, duplicates and numbers out of range ignored),
  // the others keeping their order.
  void Remove(std::vector<size_t> rows);
  void Clear();
  // Moves the row at from so that it is at to afterwards; false when either is out of range.
  bool Move(size_t from, size_t to);
  bool MoveUp(size_t index) { return index > 0 && Move(index, index - 1); }
  bool MoveDown(size_t index) { return Move(index, index + 1); }

  // What the merge job merges, in row order, passwords included.
  std::vector<TMergeInput> MergeInputs() const;

  // One observer at most; null to stop.
  void SetObserver(IInputListObserver* observer) { FObserver = observer; }

private:
  struct TEntry {
    TInputRow Row;
    std::string Password;
  };
  // Reads the selected (just loaded) document's cells, then lets it go.
  void FillFromLoadedDocument(TInputRow& row);
  void Append(TEntry entry);

  TPDFLibrary& FLibrary;
  IMergeUI& FUI;
  std::vector<TEntry> FEntries;
  IInputListObserver* FObserver = nullptr;
};

}  // namespace tovel::app
