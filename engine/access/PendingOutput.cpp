#include "access/PendingOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

TPendingOutput::TPendingOutput(const std::string& FinalName, TOutputMode Mode) : FFinal(FinalName) {
  const fs::path Target(FinalName);
  const fs::path Dir = Target.has_parent_path() ? Target.parent_path() : fs::path(".");
  std::string Hidden = ".";
  Hidden += Target.filename().string();
  Hidden += ".tovel-XXXXXX";
  std::string Templ = (Dir / Hidden).string();
  FFd = ::mkstemp(Templ.data());  // created exclusively, mode 0600
  if (FFd < 0) return;
  FTemp = Templ;
  if (Mode == omPrivate) return;
  struct stat St {};
  mode_t NewMode;
  if (::stat(FinalName.c_str(), &St) == 0) {
    NewMode = St.st_mode & 07777;
  } else {
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    NewMode = 0666 & ~Mask;
  }
  ::fchmod(FFd, NewMode);
}

TPendingOutput::~TPendingOutput() {
  if (FFd >= 0) ::close(FFd);
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
}

bool TPendingOutput::Commit() {
  const int Fd = FFd;
  FFd = -1;
  const bool Synced = ::fsync(Fd) == 0;
  if (::close(Fd) != 0 || !Synced) return false;
  if (::rename(FTemp.c_str(), FFinal.c_str()) != 0) return false;
  FTemp.clear();
  return true;
}
