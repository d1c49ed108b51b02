#pragma once
// File and folder helpers of the merge application, and its places on this platform.
#include <ctime>
#include <string>
#include <vector>

namespace tovel::app {

bool FileExists(const std::string& path);  // exists and is not a folder
bool FolderExists(const std::string& path);
std::string FolderOf(const std::string& path);  // without the trailing '/'
std::string FileNameOf(const std::string& path);
std::string WithTrailingSeparator(const std::string& folder);
// Creates the folder and every missing parent; true when the folder exists afterwards. When
// created is given, the folders this call made are appended to it, outermost first.
bool CreateFolders(const std::string& folder, std::vector<std::string>* created = nullptr);
// Removes the given folders, innermost (last) first, each only while it is empty.
void RemoveEmptyFolders(const std::vector<std::string>& folders);
// True when both paths name the same existing file (hard links and symlinks included).
bool SameFile(const std::string& a, const std::string& b);

// "yyyymmddhhnnss.pdf" of the local time, in folder.
std::string TimestampName(const std::string& folder, std::time_t when);
// The first candidate that names no existing file: first, then first with "_1", "_2", ...
// inserted four characters before the end of its file name (before ".pdf").
std::string MakeUniqueName(const std::string& first);
// The candidate number n (n >= 1) of MakeUniqueName, without looking at the disk.
std::string NumberedName(const std::string& first, int n);

// The user's documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents when it
// exists, else the home folder.
std::string DocumentsFolder();
// "Tovel Free PDF Merger" in the documents folder, else in the home folder; created when
// missing. Empty when neither can be created.
std::string DefaultOutputFolder();
// Opens a folder in the desktop's file browser through xdg-open, with the folder as its one
// argument and no shell in between. False when xdg-open could not be started; it is not
// waited for (meant for short-lived callers such as the command line).
bool OpenFolderInDesktop(const std::string& folder);

// Opens a file the user named (a profile, a picture, a passwords file) for reading. Only a
// regular file is opened, or a pipe where allowPipe: the open does not block and the kind is
// checked on the open descriptor, so a named pipe that nobody writes to, or a device, can not hang
// the program. The descriptor returned blocks again as usual. -1 when refused, with the reason
// in cause: CauseMissing, CauseFolder, CauseNotRegular or CauseUnreadable.
int OpenUserFile(const std::string& path, const char*& cause, bool allowPipe = false);
// Reads the whole of such a file into bytes. Null on success, else the reason: OpenUserFile's,
// or CauseTooLarge for a file of more than limit bytes (checked while reading too, since the
// file may grow meanwhile).
const char* ReadUserFile(const std::string& path, size_t limit, std::string& bytes, bool allowPipe = false);

// Why a file cannot be used as an input, in the words of the job's messages (Messages.h:
// CauseMissing, CauseFolder, CauseNotRegular, CauseUnreadable, CauseEmpty, CauseNotPDF), or CauseDamaged for a file
// that starts like a PDF: the caller tried to read it and could not.
const char* DescribeUnusableInput(const std::string& path);

}  // namespace tovel::app
