#pragma once
// Pieces of tovel-merge that do not need the argument parser: the passwords file, colours,
// the terminal, and the job's messages on stderr.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MergeSettings.h"
#include "MergeUI.h"
#include "PDFLib.h"

namespace tovel::cli {

struct TPasswordSet {
  std::map<size_t, std::string> Inputs;  // by 1-based input position
  std::optional<std::string> User;       // the output's open password
  std::optional<std::string> Owner;      // the output's permission password
};

// Parses "N:PASSWORD", "user:PASSWORD" and "owner:PASSWORD" lines (blank lines are skipped, a
// trailing CR is dropped, the password is everything after the first colon). Returns an error
// text naming the line number (never its content), or empty on success.
std::string ParsePasswords(std::string_view text, size_t inputCount, TPasswordSet& out);

// "RRGGBB" (an optional leading '#') as a GUI colour with red in the lowest byte.
std::optional<app::TColor> ParseColor(std::string_view text);

// --profile: reads a settings profile into settings, which the options then override. Passwords
// are never taken from a profile, not even the clear ones of an older file. Empty on success,
// else the message (a missing file is an error here: the user named it).
std::string ReadProfileForCli(const std::string& path, app::TMergeJobSettings& settings);
// --save-profile: writes the effective settings as a profile the desktop program opens, a
// relative output folder made absolute. No password is written. Empty on success, else the message.
std::string SaveProfileForCli(const std::string& path, const app::TMergeJobSettings& settings);

// The value an option of the settings table was given, as the parser typed it: Text for a
// text, a colour or a choice, Integer or Real for a number, Flag for a flag.
struct TOptionValue {
  std::string Text;
  int Integer = 0;
  double Real = 0;
  bool Flag = false;
};

// What the command line said, parsed once. Each input carries the choices that follow it on the
// command line ("a.pdf --pages 1-3"); Given holds the options of the settings table that were
// given, by name ("--title"), so that a profile's setting is overridden only by an option the
// user typed.
struct TCommandLine {
  std::vector<app::TMergeInput> Inputs;
  std::map<std::string, TOptionValue> Given;
  std::optional<std::string> Output, Passwords, Profile, SaveProfile;
  // --report: the job's report as JSON (a file per run, never in a profile).
  std::optional<std::string> Report;
  bool Quiet = false;
};

// The job's settings for the command line: the profile's settings when one is given, else the
// record's defaults, then every option given, each by its row of the settings table. Returns a
// usage error (a watermark detail without a watermark, a permission without protection, a bad
// colour, an unreadable profile), else empty.
std::string SettingsFromCommandLine(const TCommandLine& commandLine, app::TMergeJobSettings& settings);

// Reads and checks the passwords file of --passwords ("-": standard input) against the settings:
// a file that cannot be read as a file (a folder, a missing file), a bad line, output passwords
// without protection, or protection without one of the output's passwords (when there are inputs
// to merge) is a usage error, returned as its text; empty on success.
std::string ReadPasswordsFile(const std::string& path, size_t inputCount, const app::TMergeJobSettings& settings,
                              TPasswordSet& out);

// The output's passwords when the settings protect it: from the passwords file when one was given,
// else asked on the terminal with a confirmation (nothing is asked when there is nothing to merge).
// False, with the reason on stderr, when they cannot be had.
bool SetOutputPasswords(bool fromFile, const TPasswordSet& passwords, bool merging, app::TMergeJobSettings& settings);

// The controlling terminal, used for questions and passwords even when stdin and stdout are
// redirected. Everything here fails cleanly when the process has no terminal.
class TTerminal {
public:
  static bool Available();
  // Reads one line with echo off; nullopt without a terminal or on end of input.
  static std::optional<std::string> ReadSecret(const std::string& prompt);
  // Puts back the echo a waiting password prompt turned off; safe to call from another thread.
  static void RestoreEcho();
  // nullopt without a terminal; otherwise true for an answer starting with y or Y.
  static std::optional<bool> AskYesNo(const std::string& prompt);
};

// The job's messages on stderr, questions on the terminal, a progress bar when stderr is one.
// Passwords are asked on the terminal unless prompting is switched off (a passwords file was
// given, so the terminal is not asked behind the user's back).
class TTerminalUI : public app::IMergeUI {
public:
  explicit TTerminalUI(bool showProgress, bool mayPrompt = true) : FShowProgress(showProgress), FMayPrompt(mayPrompt) {}
  void ShowMessage(const std::string& title, const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  std::optional<std::string> AskPassword(const std::string& title, const std::string& text) override;
  void Progress(int percent) override;
  // A line on standard error.
  void Warn(const std::string& text) override;
  // Ends a progress line that is still open.
  void FinishProgress();

private:
  bool FShowProgress;
  bool FMayPrompt;
  bool FLineOpen = false;
};

}  // namespace tovel::cli
