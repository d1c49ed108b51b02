#include "CliSupport.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "Files.h"
#include "Profile.h"

namespace tovel::cli {

std::string ReadProfileForCli(const std::string& path, app::TMergeJobSettings& settings) {
  if (!app::FileExists(path) && !app::FolderExists(path)) return "--profile: the profile \"" + path + "\" does not exist";
  const app::TProfileResult result = app::ReadProfile(path, settings, nullptr);
  return result.Ok ? std::string() : result.Error;
}

std::string SaveProfileForCli(const std::string& path, const app::TMergeJobSettings& settings) {
  // Profiles hold absolute folders only: a relative --save-path is made absolute here, while its
  // meaning is still known.
  app::TMergeJobSettings saved = settings;
  if (!saved.SavePath.empty() && saved.SavePath.front() != '/') {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(saved.SavePath, ec);
    if (!ec) saved.SavePath = absolute.lexically_normal().string();
  }
  const app::TProfileResult result = app::WriteProfile(path, saved);
  return result.Ok ? std::string() : result.Error;
}

std::string ParsePasswords(std::string_view text, size_t inputCount, TPasswordSet& out) {
  size_t lineNo = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    const std::string where = "passwords line " + std::to_string(lineNo) + ": ";
    if (colon == std::string_view::npos || colon == 0)
      return where + "expected N:PASSWORD, user:PASSWORD or owner:PASSWORD";
    const std::string_view key = line.substr(0, colon);
    const std::string password(line.substr(colon + 1));
    if (key == "user") {
      out.User = password;
    } else if (key == "owner") {
      out.Owner = password;
    } else {
      size_t n = 0;
      for (char c : key) {
        if (c < '0' || c > '9' || n > inputCount) return where + "unknown key, expected an input number, user or owner";
        n = n * 10 + static_cast<size_t>(c - '0');
      }
      if (n < 1 || n > inputCount)
        return where + "input " + std::string(key) + " does not exist (" + std::to_string(inputCount) + " inputs)";
      out.Inputs[n] = password;
    }
  }
  return {};
}

std::optional<app::TColor> ParseColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  uint32_t rgb = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    rgb = rgb << 4 | static_cast<uint32_t>(digit);
  }
  const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return static_cast<app::TColor>(r | g << 8 | b << 16);
}

namespace {

class TTty {
public:
  TTty() : FFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (FFd >= 0 && !::isatty(FFd)) {
      ::close(FFd);
      FFd = -1;
    }
  }
  ~TTty() {
    if (FFd >= 0) ::close(FFd);
  }
  bool Valid() const { return FFd >= 0; }
  void Write(const std::string& text) const {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(FFd, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  std::optional<std::string> ReadLine() const {
    std::string line;
    char c;
    for (;;) {
      const ssize_t n = ::read(FFd, &c, 1);
      if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
      if (c == '\n') return line;
      line += c;
    }
  }
  int Fd() const { return FFd; }

private:
  int FFd;
};

}  // namespace

bool TTerminal::Available() { return TTty().Valid(); }

namespace {
// The terminal settings a password prompt replaced, while it waits: a stop signal in that moment
// must not leave the user's terminal without echo.
std::mutex gEchoMutex;
std::optional<termios> gEchoSaved;
}  // namespace

void TTerminal::RestoreEcho() {
  std::lock_guard lock(gEchoMutex);
  if (!gEchoSaved) return;
  TTty tty;
  if (tty.Valid()) ::tcsetattr(tty.Fd(), TCSAFLUSH, &*gEchoSaved);
  gEchoSaved.reset();
}

std::optional<std::string> TTerminal::ReadSecret(const std::string& prompt) {
  TTty tty;
  if (!tty.Valid()) return std::nullopt;
  tty.Write(prompt);
  termios old{};
  const bool haveAttrs = ::tcgetattr(tty.Fd(), &old) == 0;
  if (haveAttrs) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    std::lock_guard lock(gEchoMutex);
    gEchoSaved = old;
    ::tcsetattr(tty.Fd(), TCSAFLUSH, &quiet);
  }
  auto line = tty.ReadLine();
  if (haveAttrs) RestoreEcho();
  return line;
}

std::optional<bool> TTerminal::AskYesNo(const std::string& prompt) {
  TTty tty;
  if (!tty.Valid()) return std::nullopt;
  tty.Write(prompt + " [y/N] ");
  const auto line = tty.ReadLine();
  return line && !line->empty() && (line->front() == 'y' || line->front() == 'Y');
}

void TTerminalUI::FinishProgress() {
  if (!FLineOpen) return;
  std::fputc('\n', stderr);
  FLineOpen = false;
}

void TTerminalUI::ShowMessage(const std::string& title, const std::string& text) {
  (void)title;  // the texts stand on their own; the box title adds nothing on a terminal
  FinishProgress();
  std::fprintf(stderr, "%s\n", text.c_str());
}

bool TTerminalUI::AskYesNo(const std::string& title, const std::string& text) {
  (void)title;
  FinishProgress();
  const auto answer = TTerminal::AskYesNo(text);
  if (!answer) {
    std::fprintf(stderr, "%s\nNo terminal to ask on: the file is left as it is.\n", text.c_str());
    return false;
  }
  return *answer;
}

std::optional<std::string> TTerminalUI::AskPassword(const std::string& title, const std::string& text) {
  (void)title;
  FinishProgress();
  if (!TTerminal::Available()) {
    std::fprintf(stderr, "%s\nNo terminal to ask on.\n", text.c_str());
    return std::nullopt;
  }
  auto password = TTerminal::ReadSecret(text + " ");
  if (password && password->empty()) return std::nullopt;  // an empty answer gives up
  return password;
}

void TTerminalUI::Progress(int percent) {
  if (!FShowProgress) return;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int width = 40;
  const int filled = percent * width / 100;
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
               std::string(static_cast<size_t>(width - filled), ' ').c_str(), percent);
  std::fflush(stderr);
  FLineOpen = true;
}

}  // namespace tovel::cli
