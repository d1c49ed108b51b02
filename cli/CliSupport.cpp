/*
 * Turns the merge tool's command line into job settings and handles the terminal side of a run. A
 * profile, when given, is read first, so options applied afterwards from the settings table
 * override it. Options that need another option are checked, and colours are validated, before any
 * option is written into the settings. Password lines come from a file or standard input. Prompts
 * go through the controlling terminal, whose echo is switched off during a secret prompt and can
 * be restored from elsewhere through shared saved state. TTerminalUI prints messages and a redrawn
 * progress bar on standard error, closing the bar's line before any other output.
 */
#include "CliSupport.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "Files.h"
#include "HeaderFooter.h"
#include "Profile.h"
#include "SettingsTable.h"
#include "objects/PDFParser.h"

namespace tovel::cli {

// The profile may be a file or a folder. A notice from a successful read is printed but does not
// fail the call; an empty result means success.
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
    // If absolute() fails, the path is saved as given; lexically_normal drops . and .. segments,
    // so out/../x under /work is saved as /work/x.
    if (!ec) saved.SavePath = absolute.lexically_normal().string();
  }
  const app::TProfileResult result = app::WriteProfile(path, saved);
  return result.Ok ? std::string() : result.Error;
}

namespace {

// Whether the option was given: a flag only when set (a "--bold=false" asks for nothing).
const TOptionValue* GivenValue(const TCommandLine& c, const app::TCliOption& option) {
  const auto it = c.Given.find(option.Name);
  if (it == c.Given.end() || (!option.TypeName && !it->second.Flag)) return nullptr;
  return &it->second;
}

}  // namespace

std::string SettingsFromCommandLine(const TCommandLine& c, app::TMergeJobSettings& settings) {
  using namespace app;
  // The profile is read before any option, so options given on the command line override its
  // values.
  if (c.Profile) {
    if (const std::string error = ReadProfileForCli(*c.Profile, settings); !error.empty()) return error;
  }
  // An option that only means something beside another is refused rather than dropped.
  std::vector<const TCliOption*> options;
  for (const auto& def : SettingsTable())
    for (const auto& option : def.Cli) options.push_back(&option);
  std::vector<const TCliOption*> needing;
  for (const TCliOption* option : options)
    if (option->Needs && GivenValue(c, *option)) needing.push_back(option);
  // Sorted by NeedsRank so that, when several options are unmet, the error names the lowest-ranked
  // one.
  std::sort(needing.begin(), needing.end(), [](auto* a, auto* b) { return a->NeedsRank < b->NeedsRank; });
  for (const TCliOption* option : needing) {
    bool met = settings.*option->Needs;
    // The requirement is met if the setting is already on, for example from the profile, or if
    // another given option turns that same setting on.
    for (const TCliOption* other : options) met = met || (other->TurnsOn == option->Needs && GivenValue(c, *other));
    if (!met) return std::string(option->Name) + option->NeedsText;
  }
  // Every colour is validated before any option is applied, so a bad colour returns before any
  // option's value is written.
  for (const auto& def : SettingsTable())
    for (const auto& option : def.Cli)
      if (const TOptionValue* value = GivenValue(c, option); value && def.Type == TSettingType::stColour)
        if (!ParseColor(value->Text)) return std::string(option.Name) + ": expected six hexadecimal digits RRGGBB";

  for (const auto& def : SettingsTable()) {
    for (const auto& option : def.Cli) {
      const TOptionValue* value = GivenValue(c, option);
      if (!value) continue;
      if (option.TurnsOn) settings.*option.TurnsOn = true;
      if (option.Sets) settings.*option.Sets = option.SetsTo;
      // Bit options OR their bit into the current number, so several given together combine: bits
      // 1 and 4 give 5.
      if (option.Bit) {
        SetNumber(def, settings, static_cast<int>(NumberOf(def, settings)) | option.Bit);
      } else if (!option.TypeName) {
        SetNumber(def, settings, 1);
      } else if (!option.Choices.empty()) {
        // A word that matches no choice leaves the setting unchanged.
        for (const auto& [word, number] : option.Choices)
          if (value->Text == word) SetNumber(def, settings, number);
      } else {
        switch (def.Type) {
          case TSettingType::stString: SetText(def, settings, value->Text); break;
          case TSettingType::stColour: SetNumber(def, settings, *ParseColor(value->Text)); break;
          case TSettingType::stInt:
          case TSettingType::stChoice: SetNumber(def, settings, value->Integer); break;
          case TSettingType::stReal: SetNumber(def, settings, value->Real); break;
          case TSettingType::stBool: SetNumber(def, settings, 1); break;
        }
      }
    }
  }
  // Both calls run after all options are applied; the second call's result is returned as the
  // error text.
  UpdateWatermarkOffsetsInInches(settings);
  return CheckHeaderFooterSettings(settings);
}

namespace {

bool ReadAll(const std::string& path, std::string& text) {
  if (path != "-") {
    // A pipe is fine (the shell's <(...)); a named pipe no one writes to reads as empty.
    constexpr size_t kMaxPasswordsFile = 1 << 20;
    // The read is capped at 1 MiB; ReadUserFile's result is negated, so a false from it counts as
    // success.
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
  // The user: and owner: lines need --encrypt; with no inputs, --encrypt without these lines is
  // not refused here.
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
    // A trailing carriage return is stripped so CRLF files parse the same; blank lines are skipped
    // but still counted in lineNo.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    const std::string where = "passwords line " + std::to_string(lineNo) + ": ";
    // Only the first colon splits the line, so a password may hold colons and may be empty, as in
    // user:.
    if (colon == std::string_view::npos || colon == 0)
      return where + "expected N:PASSWORD, user:PASSWORD or owner:PASSWORD";
    const std::string_view key = line.substr(0, colon);
    const std::string password(line.substr(colon + 1));
    // A key given twice keeps the value from its later line.
    if (key == "user") {
      out.User = password;
    } else if (key == "owner") {
      out.Owner = password;
    } else {
      size_t n = 0;
      for (char c : key) {
        // n is checked before each digit is added, so it stays bounded: with 5 inputs, the key 99
        // stops at its second digit with the unknown-key message.
        if (c < '0' || c > '9' || n > inputCount) return where + "unknown key, expected an input number, user or owner";
        n = n * 10 + static_cast<size_t>(c - '0');
      }
      // Inputs are numbered from 1, so 0 is reported as not existing.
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
  // The text is parsed as RRGGBB, then stored with red in the low byte: #FF8000 reads as 0xFF8000
  // and is returned as 0x0080FF.
  const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return static_cast<app::TColor>(r | g << 8 | b << 16);
}

namespace {

class TTty {
public:
  // Opens the controlling terminal, so prompts work even when standard input and output are
  // redirected; a descriptor that is not a terminal is dropped.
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
  // Loops over partial writes and gives up silently on an error or a zero-byte write.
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
      // Reads one byte at a time so nothing past the newline is consumed; at end of input a
      // partial line is returned and an empty one gives nullopt.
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
  // A new descriptor is opened for the restore, and the saved settings are cleared, so a second
  // call does nothing.
  if (tty.Valid()) ::tcsetattr(tty.Fd(), TCSAFLUSH, &*gEchoSaved);
  gEchoSaved.reset();
}

std::optional<std::string> TTerminal::ReadSecret(const std::string& prompt) {
  TTty tty;
  if (!tty.Valid()) return std::nullopt;
  tty.Write(prompt);
  termios old{};
  // If the terminal settings cannot be read, the answer is read with echo left on.
  const bool haveAttrs = ::tcgetattr(tty.Fd(), &old) == 0;
  if (haveAttrs) {
    termios quiet = old;
    // Echo is off, but ECHONL still echoes the newline, so the cursor moves on after the hidden
    // answer.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    // The old settings are stored under the lock before echo is turned off, so RestoreEcho can
    // undo the change from the moment it is made.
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
  // Only an answer starting with y or Y counts as yes; an empty line or end of input counts as no.
  return line && !line->empty() && (line->front() == 'y' || line->front() == 'Y');
}

namespace {

// Asks for one of the output's passwords and its confirmation.
bool AskOutputPassword(const std::string& what, std::string& password, std::string& repeat) {
  const auto first = TTerminal::ReadSecret(what + " (empty for none): ");
  if (!first) return false;
  password = *first;
  // An empty first answer means no password and skips the confirmation, leaving repeat as the
  // caller set it.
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
    // Each repeat is set equal to its password, since the file gives no separate confirmation.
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
  // All four password fields are overwritten, so when only a profile is saved they become empty.
  settings.OpenPassword = user;
  settings.OpenPasswordRepeat = userRepeat;
  settings.RequirePermission = settings.RequirePermission || !owner.empty();
  settings.PermissionPassword = owner;
  settings.PermissionPasswordRepeat = ownerRepeat;
  return true;
}

void TTerminalUI::FinishProgress() {
  // Ends a progress line left open, so the next text starts on its own line.
  if (!FLineOpen) return;
  std::fputc('\n', stderr);
  FLineOpen = false;
}

void TTerminalUI::ShowMessage(const std::string& title, const std::string& text) {
  (void)title;  // the texts stand on their own; the box title adds nothing on a terminal
  FinishProgress();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void TTerminalUI::Warn(const std::string& text) { ShowMessage({}, text); }

bool TTerminalUI::AskYesNo(const std::string& title, const std::string& text) {
  (void)title;
  FinishProgress();
  const auto answer = TTerminal::AskYesNo(text);
  // With no terminal the answer is no, and the question is printed so the user sees what was
  // skipped.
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
  // 40 columns scaled by percent and rounded down: 37% fills 14 (37 × 40 / 100 = 14.8).
  const int filled = percent * width / 100;
  // The carriage return redraws the bar on the same line; FLineOpen marks the line for
  // FinishProgress.
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
               std::string(static_cast<size_t>(width - filled), ' ').c_str(), percent);
  std::fflush(stderr);
  FLineOpen = true;
}

}  // namespace tovel::cli
