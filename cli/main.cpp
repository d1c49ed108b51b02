// tovel-merge: merges PDF files into one from the command line, running the same job as the
// desktop program. The only file that includes CLI11.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "CliSupport.h"
#include "Files.h"
#include "JobFolder.h"
#include "MergeJob.h"
#include "Messages.h"

using namespace tovel;
using namespace tovel::app;

namespace {

const char* const HelpFooter = R"(
Output:
  Without -o or --save-path the output goes to "Tovel Free PDF Merger" in your documents
  folder, named after the current time (yyyymmddhhnnss.pdf). --save-path takes a folder (the
  output is named after the current time, "_1", "_2" ... added when that name is taken), an
  existing file (then --if-exists decides), or a path that does not exist yet (it is created
  as a folder). The output only replaces an existing file once the whole job succeeded.

Passwords:
  Passwords are never taken from arguments, which other users of the machine can read. Give
  them in a file (--passwords FILE, or - for standard input), one per line:
    N:PASSWORD       the password of the N-th input (1-based)
    user:PASSWORD    the password needed to open the output (with --encrypt)
    owner:PASSWORD   the password that guards the output's permissions (with --encrypt)
  Without --passwords, tovel-merge asks on the terminal, without echo, for the password of a
  protected input and for the output's passwords when --encrypt is given; with no terminal it
  stops with a message instead.

Profiles:
  --profile FILE starts from the settings of a profile written by the desktop program (or by
  --save-profile); every option given on the command line overrides the matching setting.
  --save-profile FILE writes the effective settings (profile and options together) as a
  profile the desktop program can open; without INPUT files nothing is merged. Profiles never
  hold passwords: give them with --passwords or on the terminal each time.

Exit status:
  0 when the output was written; 1 when the job failed or wrote nothing; 2 for a usage error.
  The job's messages go to standard error; the output's path goes to standard output.
)";

int UsageError(const std::string& text) {
  std::fprintf(stderr, "tovel-merge: %s\n", text.c_str());
  return 2;
}

bool ReadAll(const std::string& path, std::string& text) {
  std::stringstream buffer;
  if (path == "-") {
    buffer << std::cin.rdbuf();
  } else {
    // A folder opens as a stream that reads nothing: it must not pass for an empty file.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    buffer << in.rdbuf();
    if (in.bad()) return false;
  }
  text = buffer.str();
  return true;
}

// A protected input without a known password: ask on the terminal like the desktop program's
// prompt. Empty when the user gave up or there is no terminal (the reason is printed).
std::optional<std::string> AskInputPassword(TPDFLibrary& lib, const std::string& path) {
  if (!cli::TTerminal::Available()) {
    std::fprintf(stderr, "File \"%s\" needs a password and there is no terminal to ask for it: use --passwords FILE\n",
                 path.c_str());
    return std::nullopt;
  }
  for (;;) {
    const auto password = cli::TTerminal::ReadSecret("Password for \"" + path + "\" (empty to stop): ");
    if (!password || password->empty()) return std::nullopt;
    const int32_t result = lib.LoadDocumentFile(path, *password);
    if (result == 1) lib.RemoveDocument(lib.SelectedDocument());
    if (result != 404) return password;  // accepted, or a failure the job will report
    std::fprintf(stderr, "Invalid password, please enter again\n");
  }
}

// Asks for one of the output's passwords and its confirmation.
bool AskOutputPassword(const std::string& what, std::string& password, std::string& repeat) {
  const auto first = cli::TTerminal::ReadSecret(what + " (empty for none): ");
  if (!first) return false;
  password = *first;
  if (password.empty()) return true;
  const auto again = cli::TTerminal::ReadSecret("Repeat " + what + ": ");
  if (!again) return false;
  repeat = *again;
  return true;
}

// Ctrl-C, SIGTERM and a closed terminal must not leave decrypted copies or a partial merged file
// behind. The signals are blocked in every thread and taken by one thread that removes what the
// job registered, then ends the process with the usual status for the signal.
void HandleStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set] {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    cli::TTerminal::RestoreEcho();
    TAbortCleanup::RemoveAll();
    std::fprintf(stderr, "\ntovel-merge: stopped; nothing was written\n");
    _exit(128 + signal);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  HandleStopSignals();
  CLI::App app{"Joins PDF files into one, pages in the order of the inputs; optionally adds document\n"
               "information, a watermark and password protection.",
               "tovel-merge"};
  app.set_version_flag("--version", std::string("tovel-merge ") + TOVEL_VERSION);
  app.footer(HelpFooter);
  app.option_defaults()->always_capture_default(false);

  std::vector<std::string> inputs;
  app.add_option("INPUT", inputs, "PDF files to merge, in this order")->type_name("INPUT.pdf");

  auto* outputGroup = app.add_option_group("Output");
  std::string output, savePath, ifExists = "overwrite";
  auto* optOutput = outputGroup->add_option("-o,--output", output, "Write exactly FILE")->type_name("FILE");
  auto* optSavePath = outputGroup->add_option("--save-path", savePath,
                                              "Output folder or file, named as the desktop program names it")
                          ->type_name("PATH");
  optOutput->excludes(optSavePath);
  auto* optIfExists = outputGroup->add_option("--if-exists", ifExists,
                          "When the output exists: overwrite it, rename (a new timestamp name in its folder), "
                          "or ask on the terminal (refused without one). Default: overwrite")
      ->check(CLI::IsMember({"overwrite", "rename", "ask"}))
      ->type_name("MODE");
  bool openFolder = false;
  auto* optOpenFolder =
      outputGroup->add_flag("--open-folder", openFolder, "Open the output folder in the file browser afterwards");

  auto* infoGroup = app.add_option_group("Document information");
  std::string title, subject, author, keywords;
  auto* optTitle = infoGroup->add_option("--title", title, "Title of the output")->type_name("TEXT");
  auto* optSubject = infoGroup->add_option("--subject", subject, "Subject of the output")->type_name("TEXT");
  auto* optAuthor = infoGroup->add_option("--author", author, "Author of the output")->type_name("TEXT");
  auto* optKeywords = infoGroup->add_option("--keywords", keywords, "Keywords of the output")->type_name("TEXT");

  auto* markGroup = app.add_option_group("Watermark");
  std::string markText, markImage, font = "Tahoma", fontColor = "000000", offsetUnits = "in";
  int fontSize = 8;
  bool bold = false, italic = false, underline = false, strikeout = false;
  double opacity = 100, rotation = 0, offsetLeft = 0, offsetTop = 0;
  auto* optMarkText = markGroup->add_option("--watermark-text", markText, "Stamp TEXT on every page")->type_name("TEXT");
  auto* optMarkImage = markGroup->add_option("--watermark-image", markImage,
                                             "Stamp a picture (JPEG, BMP or PNG) on every page")
                           ->type_name("FILE");
  optMarkText->excludes(optMarkImage);
  auto* optFont = markGroup->add_option("--font", font, "Font family of the text (default Tahoma)")->type_name("NAME");
  auto* optFontSize = markGroup->add_option("--font-size", fontSize, "Font size in points (default 8)")->check(CLI::Range(1, 1000))->type_name("N");
  auto* optFontColor = markGroup->add_option("--font-color", fontColor, "Text colour as RRGGBB (default 000000)")->type_name("RRGGBB");
  auto* optOpacity = markGroup->add_option("--opacity", opacity, "Opacity in percent, 0..100 (default 100)")->check(CLI::Range(0.0, 100.0))->type_name("0..100");
  auto* optRotation = markGroup->add_option("--rotation", rotation, "Rotation in degrees, -90..90 (default 0)")->check(CLI::Range(-90.0, 90.0))->type_name("-90..90");
  auto* optOffsetUnits = markGroup->add_option("--offset-units", offsetUnits, "Units of the offsets: in, cm or mm (default in)")->check(CLI::IsMember({"in", "cm", "mm"}))->type_name("UNIT");
  auto* optOffsetLeft = markGroup->add_option("--offset-left", offsetLeft, "Distance from the left edge of the page")->check(CLI::NonNegativeNumber)->type_name("X");
  auto* optOffsetTop = markGroup->add_option("--offset-top", offsetTop, "Distance from the top edge of the page")->check(CLI::NonNegativeNumber)->type_name("Y");
  const std::vector<CLI::Option*> markDetails = {
      optFont, optFontSize, optFontColor,
      markGroup->add_flag("--bold", bold, "Bold text"),
      markGroup->add_flag("--italic", italic, "Italic text"),
      markGroup->add_flag("--underline", underline, "Underlined text"),
      markGroup->add_flag("--strikeout", strikeout, "Struck-out text"),
      optOpacity, optRotation, optOffsetUnits, optOffsetLeft, optOffsetTop,
  };

  auto* securityGroup = app.add_option_group("Protection");
  std::string encrypt;
  bool allowPrint = false, allowCopy = false;
  auto* optEncrypt = securityGroup->add_option("--encrypt", encrypt,
                                               "Protect the output: rc4-40, rc4-128, aes-128 or aes-256")
                         ->check(CLI::IsMember({"rc4-40", "rc4-128", "aes-128", "aes-256"}))
                         ->type_name("ALGORITHM");
  securityGroup->add_flag("--allow-print", allowPrint, "Allow printing the protected output");
  securityGroup->add_flag("--allow-copy", allowCopy, "Allow copying from the protected output");
  std::string passwordsFile;
  auto* optPasswords = securityGroup->add_option("--passwords", passwordsFile,
                                                 "Read passwords from FILE (- for standard input); see below")
                           ->type_name("FILE");

  std::string profile, saveProfile;
  auto* optProfile = app.add_option("--profile", profile, "Start from the settings of a profile; options override them")
                         ->type_name("FILE");
  auto* optSaveProfile =
      app.add_option("--save-profile", saveProfile,
                     "Write the effective settings as a profile (no passwords); without INPUT only that")
          ->type_name("FILE");
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "No progress bar and no output path on standard output");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; every usage error exits with 2.
    return app.exit(e) == 0 ? 0 : 2;
  }

  if (inputs.empty() && !*optSaveProfile) return UsageError("INPUT is required");

  // Settings: the defaults, or a profile; then every option given overrides its setting.
  TMergeJobSettings settings;
  if (*optProfile) {
    if (const std::string error = cli::ReadProfileForCli(profile, settings); !error.empty()) return UsageError(error);
  }
  if (!*optMarkText && !*optMarkImage && !settings.AddWatermarks) {
    for (auto* detail : markDetails)
      if (*detail) return UsageError(detail->get_name() + " needs --watermark-text or --watermark-image");
  }
  if ((allowPrint || allowCopy) && !*optEncrypt && !settings.EnabledPassword)
    return UsageError(std::string(allowPrint ? "--allow-print" : "--allow-copy") + " needs --encrypt");
  std::optional<TColor> color;
  if (*optFontColor && !(color = cli::ParseColor(fontColor)))
    return UsageError("--font-color: expected six hexadecimal digits RRGGBB");

  if (*optIfExists)
    settings.FileExistMode = ifExists == "rename" ? femTimestampName : ifExists == "ask" ? femConfirm : femOverwrite;
  if (*optOpenFolder) settings.CanOpenFolder = true;
  if (*optSavePath) settings.SavePath = savePath;
  if (*optTitle || *optSubject || *optAuthor || *optKeywords) settings.CanAddInfoToDoc = true;
  if (*optTitle) settings.DocTitle = title;
  if (*optSubject) settings.DocSubject = subject;
  if (*optAuthor) settings.DocAuthor = author;
  if (*optKeywords) settings.DocKeyword = keywords;
  if (*optMarkText || *optMarkImage) {
    settings.AddWatermarks = true;
    settings.WatermarksMode = *optMarkImage ? 1 : 0;
  }
  if (*optMarkText) settings.WatermarksText = markText;
  if (*optMarkImage) settings.ImageWatermarksPath = markImage;
  if (*optFont) settings.TextFontname = font;
  if (*optFontSize) settings.TextFontsize = fontSize;
  if (color) settings.TextFontcolor = *color;
  settings.TextFontstyle |= (bold ? fsBold : 0) | (italic ? fsItalic : 0) | (underline ? fsUnderline : 0) |
                            (strikeout ? fsStrikeOut : 0);
  if (*optOpacity) settings.WatermarkOpacity = opacity;
  if (*optRotation) settings.WatermarksRotation = rotation;
  if (*optOffsetUnits) settings.WatermarksOffsetUnits = offsetUnits == "cm" ? 1 : offsetUnits == "mm" ? 2 : 0;
  if (*optOffsetLeft) settings.WatermarksOffsetLeft = offsetLeft;
  if (*optOffsetTop) settings.WatermarksOffsetTop = offsetTop;
  UpdateWatermarkOffsetsInInches(settings);
  if (*optEncrypt) {
    settings.EnabledPassword = true;
    settings.EncryptAlogrithm = encrypt == "aes-128" ? 1 : encrypt == "rc4-128" ? 2 : encrypt == "aes-256" ? 3 : 0;
  }
  if (allowPrint) settings.EnabledPrint = true;
  if (allowCopy) settings.EnabledCopy = true;

  cli::TPasswordSet passwords;
  if (*optPasswords) {
    std::string text;
    if (!ReadAll(passwordsFile, text)) return UsageError("--passwords: can not read \"" + passwordsFile + "\"");
    if (const std::string error = cli::ParsePasswords(text, inputs.size(), passwords); !error.empty())
      return UsageError(error);
    const bool outputLines = passwords.User.has_value() || passwords.Owner.has_value();
    if (outputLines && !settings.EnabledPassword)
      return UsageError("--passwords: the user: and owner: lines protect the output; they need --encrypt");
    // Protection with neither password would give a file anyone can open and change.
    if (settings.EnabledPassword && !outputLines && !inputs.empty())
      return UsageError("--passwords: protecting the output needs a user: or owner: line");
  }

  TJobFolder::RemoveStaleJobFolders();
  TPDFLibrary lib;

  std::vector<TMergeInput> jobInputs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    TMergeInput input{inputs[i], ""};
    const auto known = passwords.Inputs.find(i + 1);
    if (known != passwords.Inputs.end()) {
      // The job uses it only when the file is protected; an owner password given here also
      // grants merging a file whose permissions forbid it.
      input.Password = known->second;
    } else if (FileExists(input.Path)) {
      const int32_t opened = lib.LoadDocumentFile(input.Path, "");
      if (opened == 1) {
        // Opens without a password. Only the answer was needed: the job loads what it merges.
        lib.RemoveDocument(lib.SelectedDocument());
      } else if (opened == 404) {
        if (*optPasswords) {
          std::fprintf(stderr, "File \"%s\" needs a password: add a line \"%zu:PASSWORD\" to the passwords file\n",
                       input.Path.c_str(), i + 1);
          return 1;
        }
        const auto password = AskInputPassword(lib, input.Path);
        if (!password) return 1;
        input.Password = *password;
      }
    }
    jobInputs.push_back(input);
  }

  if (settings.EnabledPassword) {
    std::string user, userRepeat, owner, ownerRepeat;
    if (*optPasswords) {
      user = userRepeat = passwords.User.value_or("");
      owner = ownerRepeat = passwords.Owner.value_or("");
    } else if (jobInputs.empty()) {
      // Only saving a profile, which keeps no password: nothing to ask.
    } else if (!cli::TTerminal::Available()) {
      std::fprintf(stderr, "Protecting the output needs its passwords and there is no terminal to ask for them: "
                           "use --passwords FILE\n");
      return 1;
    } else if (!AskOutputPassword("password to open the output", user, userRepeat) ||
               !AskOutputPassword("permission password", owner, ownerRepeat)) {
      return 1;
    }
    // A profile may ask for a password that was not given: the job then refuses to start.
    settings.RequirePassword = settings.RequirePassword || !user.empty();
    settings.OpenPassword = user;
    settings.OpenPasswordRepeat = userRepeat;
    settings.RequirePermission = settings.RequirePermission || !owner.empty();
    settings.PermissionPassword = owner;
    settings.PermissionPasswordRepeat = ownerRepeat;
  }

  if (*optSaveProfile) {
    if (const std::string error = cli::SaveProfileForCli(saveProfile, settings); !error.empty()) {
      std::fprintf(stderr, "tovel-merge: %s\n", error.c_str());
      return 1;
    }
    if (!settings.OpenPassword.empty() || !settings.PermissionPassword.empty())
      std::fprintf(stderr, "tovel-merge: the profile keeps no passwords; give them again when you use it\n");
    if (jobInputs.empty()) return 0;
  }

  cli::TTerminalUI ui(!quiet && ::isatty(STDERR_FILENO));
  TMergeJob job(lib, ui);
  if (!*optOutput) {
    TMergeJob::PrepareSavePath(settings);
    // The desktop program falls back to the documents folder; on the command line a save path
    // that cannot be made is an error, so the output never lands somewhere the user did not ask.
    if (*optSavePath && !FolderExists(settings.SavePath) && !FileExists(settings.SavePath)) {
      std::fprintf(stderr, "tovel-merge: --save-path: can not create the folder \"%s\"\n", settings.SavePath.c_str());
      return 1;
    }
  }
  const TMergeOutcome outcome = job.Run(jobInputs, settings, output);
  ui.FinishProgress();

  if (settings.CanOpenFolder) {
    const std::string folder =
        *optOutput ? (FolderExists(FolderOf(output)) ? FolderOf(output) : std::string()) : TMergeJob::FolderToOpen(settings);
    if (!folder.empty() && !OpenFolderInDesktop(folder))
      std::fprintf(stderr, "tovel-merge: could not open the folder \"%s\"\n", folder.c_str());
  }
  if (outcome != TMergeOutcome::moSucceeded) return 1;
  if (!quiet) std::printf("%s\n", job.OutputFile().c_str());
  return 0;
}
