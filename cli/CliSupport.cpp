#include "CliSupport.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "Files.h"
#include "Profile.h"
#include "objects/PDFParser.h"

namespace tovel::cli {

std::string ReadProfileForCli(const std::string& path, app::TMergeJobSettings& settings) {
  if (!app::FileExists(path) && !app::FolderExists(path))
    return "--profile: the profile \"" + path + "\" does not exist";
  const app::TProfileResult result = app::ReadProfile(path, settings, nullptr);
  if (!result.Ok) return result.Error;
  if (!result.Notice.empty()) std::fprintf(stderr, "tovel-merge: %s\n", result.Notice.c_str());
  return {};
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

std::string SettingsFromOptions(const TCliOptions& o, app::TMergeJobSettings& settings) {
  using namespace app;
  if (o.Profile) {
    if (const std::string error = ReadProfileForCli(*o.Profile, settings); !error.empty()) return error;
  }
  if (!o.MarkText && !o.MarkImage && !settings.AddWatermarks) {
    const std::pair<bool, const char*> details[] = {
        {o.Font.has_value(), "--font"},
        {o.FontSize.has_value(), "--font-size"},
        {o.FontColor.has_value(), "--font-color"},
        {o.Bold, "--bold"},
        {o.Italic, "--italic"},
        {o.Underline, "--underline"},
        {o.Strikeout, "--strikeout"},
        {o.Opacity.has_value(), "--opacity"},
        {o.Rotation.has_value(), "--rotation"},
        {o.OffsetUnits.has_value(), "--offset-units"},
        {o.OffsetLeft.has_value(), "--offset-left"},
        {o.OffsetTop.has_value(), "--offset-top"},
    };
    for (const auto& [given, name] : details)
      if (given) return std::string(name) + " needs --watermark-text or --watermark-image";
  }
  if ((o.AllowPrint || o.AllowCopy) && !o.Encrypt && !settings.EnabledPassword)
    return std::string(o.AllowPrint ? "--allow-print" : "--allow-copy") + " needs --encrypt";
  std::optional<TColor> color;
  if (o.FontColor && !(color = ParseColor(*o.FontColor))) return "--font-color: expected six hexadecimal digits RRGGBB";

  if (o.IfExists)
    settings.FileExistMode = *o.IfExists == "rename" ? femTimestampName
                             : *o.IfExists == "ask"  ? femConfirm
                                                     : femOverwrite;
  if (o.OpenFolder) settings.CanOpenFolder = true;
  if (o.BookmarkPerFile) settings.BookmarkPerFile = true;
  if (o.KeepFieldNames) settings.KeepFieldNames = true;
  if (o.SavePath) settings.SavePath = *o.SavePath;
  if (o.Title || o.Subject || o.Author || o.Keywords) settings.CanAddInfoToDoc = true;
  if (o.Title) settings.DocTitle = *o.Title;
  if (o.Subject) settings.DocSubject = *o.Subject;
  if (o.Author) settings.DocAuthor = *o.Author;
  if (o.Keywords) settings.DocKeyword = *o.Keywords;
  if (o.MarkText || o.MarkImage) {
    settings.AddWatermarks = true;
    settings.WatermarksMode = o.MarkImage ? 1 : 0;
  }
  if (o.MarkText) settings.WatermarksText = *o.MarkText;
  if (o.MarkImage) settings.ImageWatermarksPath = *o.MarkImage;
  if (o.Font) settings.TextFontname = *o.Font;
  if (o.FontSize) settings.TextFontsize = *o.FontSize;
  if (color) settings.TextFontcolor = *color;
  settings.TextFontstyle |= (o.Bold ? fsBold : 0) | (o.Italic ? fsItalic : 0) | (o.Underline ? fsUnderline : 0) |
                            (o.Strikeout ? fsStrikeOut : 0);
  if (o.Opacity) settings.WatermarkOpacity = *o.Opacity;
  if (o.Rotation) settings.WatermarksRotation = *o.Rotation;
  if (o.OffsetUnits) settings.WatermarksOffsetUnits = *o.OffsetUnits == "cm" ? 1 : *o.OffsetUnits == "mm" ? 2 : 0;
  if (o.OffsetLeft) settings.WatermarksOffsetLeft = *o.OffsetLeft;
  if (o.OffsetTop) settings.WatermarksOffsetTop = *o.OffsetTop;
  UpdateWatermarkOffsetsInInches(settings);
  if (o.Encrypt) {
    settings.EnabledPassword = true;
    settings.EncryptAlogrithm = *o.Encrypt == "aes-128"   ? 1
                                : *o.Encrypt == "rc4-128" ? 2
                                : *o.Encrypt == "aes-256" ? 3
                                                          : 0;
  }
  if (o.AllowPrint) settings.EnabledPrint = true;
  if (o.AllowCopy) settings.EnabledCopy = true;
  return {};
}

namespace {

bool ReadAll(const std::string& path, std::string& text) {
  if (path != "-") {
    // A pipe is fine (the shell's <(...)); a named pipe no one writes to reads as empty.
    constexpr size_t kMaxPasswordsFile = 1 << 20;
    return !app::ReadUserFile(path, kMaxPasswordsFile, text, true);
  }
  std::stringstream buffer;
  buffer << std::cin.rdbuf();
  text = buffer.str();
  return true;
}

}  // namespace

std::string ReadPasswordsFile(const std::string& path, size_t inputCount, const app::TMergeJobSettings& settings,
                              TPasswordSet& out) {
  std::string text;
  if (!ReadAll(path, text)) return "--passwords: can not read \"" + path + "\"";
  if (const std::string error = ParsePasswords(text, inputCount, out); !error.empty()) return error;
  const bool outputLines = out.User.has_value() || out.Owner.has_value();
  if (outputLines && !settings.EnabledPassword)
    return "--passwords: the user: and owner: lines protect the output; they need --encrypt";
  // Protection with neither password would give a file anyone can open and change.
  if (settings.EnabledPassword && !outputLines && inputCount > 0)
    return "--passwords: protecting the output needs a user: or owner: line";
  return {};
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
    const int digit = PDFHexDigitValue(c);
    if (digit < 0) return std::nullopt;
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

namespace {

// Asks for one of the output's passwords and its confirmation.
bool AskOutputPassword(const std::string& what, std::string& password, std::string& repeat) {
  const auto first = TTerminal::ReadSecret(what + " (empty for none): ");
  if (!first) return false;
  password = *first;
  if (password.empty()) return true;
  const auto again = TTerminal::ReadSecret("Repeat " + what + ": ");
  if (!again) return false;
  repeat = *again;
  return true;
}

}  // namespace

bool SetOutputPasswords(bool fromFile, const TPasswordSet& passwords, bool merging, app::TMergeJobSettings& settings) {
  std::string user, userRepeat, owner, ownerRepeat;
  if (fromFile) {
    user = userRepeat = passwords.User.value_or("");
    owner = ownerRepeat = passwords.Owner.value_or("");
  } else if (!merging) {
    // Only saving a profile, which keeps no password: nothing to ask.
  } else if (!TTerminal::Available()) {
    std::fprintf(stderr,
                 "Protecting the output needs its passwords and there is no terminal to ask for them: "
                 "use --passwords FILE\n");
    return false;
  } else if (!AskOutputPassword("password to open the output", user, userRepeat) ||
             !AskOutputPassword("permission password", owner, ownerRepeat)) {
    return false;
  }
  // A profile may ask for a password that was not given: the job then refuses to start.
  settings.RequirePassword = settings.RequirePassword || !user.empty();
  settings.OpenPassword = user;
  settings.OpenPasswordRepeat = userRepeat;
  settings.RequirePermission = settings.RequirePermission || !owner.empty();
  settings.PermissionPassword = owner;
  settings.PermissionPasswordRepeat = ownerRepeat;
  return true;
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
  if (!FMayPrompt) return std::nullopt;  // the caller says what to do instead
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

std::vector<std::string> PageRangesOfInputs(const std::vector<std::string>& Args,
                                            const std::vector<std::string>& Inputs) {
  std::vector<std::string> ranges(Inputs.size());
  size_t next = 0;  // the input the next word may be
  for (size_t i = 0; i < Args.size(); ++i) {
    if (next < Inputs.size() && Args[i] == Inputs[next]) {
      ++next;
    } else if (Args[i] == "--pages" && i + 1 < Args.size()) {
      if (next > 0) ranges[next - 1] = Args[i + 1];
      ++i;
    } else if (Args[i].rfind("--pages=", 0) == 0 && next > 0) {
      ranges[next - 1] = Args[i].substr(8);
    }
  }
  return ranges;
}

}  // namespace tovel::cli
