#pragma once
// The files of a folder as merge inputs: its PDFs and pictures (told by their content, not by
// their names), hidden files left out, in the order a file manager shows them (natural order:
// "p2" before "p10"), by date or by size.
#include <string>
#include <vector>

#include "MergeSettings.h"

namespace tovel::app {

// How a folder's files are ordered; every order falls back to the natural order of the names.
enum TInputSort { isName = 0, isDate = 1, isSize = 2 };

// "p2.pdf" before "p10.pdf": runs of digits compare by their value (leading zeros only break a
// tie), everything else by character, letters without regard to case first and with it last.
bool NaturalLess(const std::string& a, const std::string& b);

// A file's kind by its leading bytes.
enum TInputKind { ikOther, ikPDF, ikPicture };
TInputKind InputKindOf(const std::string& path);

struct TFolderInputs {
  std::vector<std::string> Files;    // PDFs and pictures, in order
  std::vector<std::string> Skipped;  // other files, which are not merged
};

// The merge inputs in folder; with recursive, those of its subfolders too (hidden folders and
// links to folders left out), each path compared by its parts below folder. Files that cannot
// be read are skipped.
TFolderInputs ListFolderInputs(const std::string& folder, TInputSort sort, bool recursive);

// Every input that is a folder replaced, in its place, by the inputs it holds; the files left
// out are added to skipped, folders without any input to empty. A page range cannot follow a
// folder (it would mean something else for each of its files): the text of that error, else
// empty.
std::string ExpandFolderInputs(std::vector<TMergeInput>& inputs, TInputSort sort, bool recursive,
                               std::vector<std::string>& skipped, std::vector<std::string>& empty);

}  // namespace tovel::app
