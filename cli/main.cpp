// tovel-merge: merges PDF files into one from the command line, running the same job as the
// desktop program. The only file that includes CLI11.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "CliSupport.h"
#include "Files.h"
#include "InputList.h"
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
  0 when the output was written; 1 when the job failed or wrote nothing; 2 for a usage error;
  128 + N when stopped by signal N (Ctrl-C, SIGTERM, SIGHUP): what the job wrote is removed.
  The job's messages go to standard error; the output's path goes to standard output.
)";

int UsageError(const std::string& text) {
  std::fprintf(stderr, "tovel-merge: %s\n", text.c_str());
  return 2;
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
  CLI::App app{
      "Joins PDF files into one, pages in the order of the inputs; optionally adds document\n"
      "information, a watermark and password protection.",
      "tovel-merge"};
  app.set_version_flag("--version", std::string("tovel-merge ") + TOVEL_VERSION);
  app.footer(HelpFooter);
  app.option_defaults()->always_capture_default(false);

  std::vector<std::string> inputs;
  app.add_option("INPUT", inputs, "PDF files to merge, in this order")->type_name("INPUT.pdf");
  std::vector<std::string> pageRanges;
  app.add_option("--pages", pageRanges,
                 "After an input: the pages taken from it, e.g. 1-3,7,10-z (z the last page, r1 the last, "
                 "5-1 backwards, :odd or :even after the list)")
      ->type_name("RANGE")
      ->allow_extra_args(false)  // one range a time: the next word is the next input
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  auto* outputGroup = app.add_option_group("Output");
  std::string output, savePath, ifExists = "overwrite";
  auto* optOutput = outputGroup->add_option("-o,--output", output, "Write exactly FILE")->type_name("FILE");
  auto* optSavePath =
      outputGroup->add_option("--save-path", savePath, "Output folder or file, named as the desktop program names it")
          ->type_name("PATH");
  optOutput->excludes(optSavePath);
  auto* optIfExists =
      outputGroup
          ->add_option("--if-exists", ifExists,
                       "When the output exists: overwrite it, rename (a new timestamp name in its folder), "
                       "or ask on the terminal (refused without one). Default: overwrite")
          ->check(CLI::IsMember({"overwrite", "rename", "ask"}))
          ->type_name("MODE");
  bool openFolder = false;
  auto* optOpenFolder =
      outputGroup->add_flag("--open-folder", openFolder, "Open the output folder in the file browser afterwards");

  bool bookmarkPerFile = false;
  auto* optBookmarkPerFile = outputGroup->add_flag(
      "--bookmark-per-file", bookmarkPerFile,
      "A top-level bookmark per input (its title, else its file name) at its first page, its own bookmarks under it");

  bool keepFieldNames = false;
  auto* optKeepFieldNames = outputGroup->add_flag(
      "--keep-field-names", keepFieldNames,
      "Form fields of two inputs that share a name become one field (by default the later one is renamed)");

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
  auto* optMarkText =
      markGroup->add_option("--watermark-text", markText, "Stamp TEXT on every page")->type_name("TEXT");
  auto* optMarkImage =
      markGroup->add_option("--watermark-image", markImage, "Stamp a picture (JPEG, BMP or PNG) on every page")
          ->type_name("FILE");
  optMarkText->excludes(optMarkImage);
  auto* optFont = markGroup->add_option("--font", font, "Font family of the text (default Tahoma)")->type_name("NAME");
  auto* optFontSize = markGroup->add_option("--font-size", fontSize, "Font size in points (default 8)")
                          ->check(CLI::Range(1, 1000))
                          ->type_name("N");
  auto* optFontColor =
      markGroup->add_option("--font-color", fontColor, "Text colour as RRGGBB (default 000000)")->type_name("RRGGBB");
  auto* optOpacity = markGroup->add_option("--opacity", opacity, "Opacity in percent, 0..100 (default 100)")
                         ->check(CLI::Range(0.0, 100.0))
                         ->type_name("0..100");
  auto* optRotation = markGroup->add_option("--rotation", rotation, "Rotation in degrees, -90..90 (default 0)")
                          ->check(CLI::Range(-90.0, 90.0))
                          ->type_name("-90..90");
  auto* optOffsetUnits =
      markGroup->add_option("--offset-units", offsetUnits, "Units of the offsets: in, cm or mm (default in)")
          ->check(CLI::IsMember({"in", "cm", "mm"}))
          ->type_name("UNIT");
  auto* optOffsetLeft = markGroup->add_option("--offset-left", offsetLeft, "Distance from the left edge of the page")
                            ->check(CLI::NonNegativeNumber)
                            ->type_name("X");
  auto* optOffsetTop = markGroup->add_option("--offset-top", offsetTop, "Distance from the top edge of the page")
                           ->check(CLI::NonNegativeNumber)
                           ->type_name("Y");
  markGroup->add_flag("--bold", bold, "Bold text");
  markGroup->add_flag("--italic", italic, "Italic text");
  markGroup->add_flag("--underline", underline, "Underlined text");
  markGroup->add_flag("--strikeout", strikeout, "Struck-out text");

  auto* securityGroup = app.add_option_group("Protection");
  std::string encrypt;
  bool allowPrint = false, allowCopy = false;
  auto* optEncrypt =
      securityGroup->add_option("--encrypt", encrypt, "Protect the output: rc4-40, rc4-128, aes-128 or aes-256")
          ->check(CLI::IsMember({"rc4-40", "rc4-128", "aes-128", "aes-256"}))
          ->type_name("ALGORITHM");
  securityGroup->add_flag("--allow-print", allowPrint, "Allow printing the protected output");
  securityGroup->add_flag("--allow-copy", allowCopy, "Allow copying from the protected output");
  std::string passwordsFile;
  auto* optPasswords =
      securityGroup
          ->add_option("--passwords", passwordsFile, "Read passwords from FILE (- for standard input); see below")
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

  // What was given, then the settings it makes.
  cli::TCliOptions o;
  o.Inputs = inputs;
  const auto given = [](CLI::Option* option, const auto& value) {
    return *option ? std::optional<std::decay_t<decltype(value)>>(value) : std::nullopt;
  };
  o.Output = given(optOutput, output);
  o.SavePath = given(optSavePath, savePath);
  o.IfExists = given(optIfExists, ifExists);
  o.OpenFolder = *optOpenFolder && openFolder;
  o.BookmarkPerFile = *optBookmarkPerFile && bookmarkPerFile;
  o.KeepFieldNames = *optKeepFieldNames && keepFieldNames;
  o.Title = given(optTitle, title);
  o.Subject = given(optSubject, subject);
  o.Author = given(optAuthor, author);
  o.Keywords = given(optKeywords, keywords);
  o.MarkText = given(optMarkText, markText);
  o.MarkImage = given(optMarkImage, markImage);
  o.Font = given(optFont, font);
  o.FontSize = given(optFontSize, fontSize);
  o.FontColor = given(optFontColor, fontColor);
  o.Opacity = given(optOpacity, opacity);
  o.Rotation = given(optRotation, rotation);
  o.OffsetUnits = given(optOffsetUnits, offsetUnits);
  o.OffsetLeft = given(optOffsetLeft, offsetLeft);
  o.OffsetTop = given(optOffsetTop, offsetTop);
  o.Bold = bold;
  o.Italic = italic;
  o.Underline = underline;
  o.Strikeout = strikeout;
  o.Encrypt = given(optEncrypt, encrypt);
  o.AllowPrint = allowPrint;
  o.AllowCopy = allowCopy;
  o.Passwords = given(optPasswords, passwordsFile);
  o.Profile = given(optProfile, profile);
  o.SaveProfile = given(optSaveProfile, saveProfile);
  o.Quiet = quiet;

  TMergeJobSettings settings;
  if (const std::string error = cli::SettingsFromOptions(o, settings); !error.empty()) return UsageError(error);
  cli::TPasswordSet passwords;
  if (o.Passwords) {
    if (const std::string error = cli::ReadPasswordsFile(*o.Passwords, inputs.size(), settings, passwords);
        !error.empty())
      return UsageError(error);
  }

  TJobFolder::RemoveStaleJobFolders();
  TPDFLibrary lib;

  // Inputs are taken as the window takes them: a protected file without a known password is
  // asked for through the job's interface (on the terminal), unless a passwords file was given.
  cli::TTerminalUI inputUI(false, !o.Passwords);
  TInputList inputList(lib, inputUI);
  std::vector<TMergeInput> jobInputs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (const auto known = passwords.Inputs.find(i + 1); known != passwords.Inputs.end()) {
      // The job uses it only when the file is protected; an owner password given here also
      // grants merging a file whose permissions forbid it.
      jobInputs.push_back({inputs[i], known->second});
      continue;
    }
    if (!inputList.AddFileForMerge(inputs[i])) {  // a password was needed and none was given
      if (o.Passwords)
        std::fprintf(stderr, "File \"%s\" needs a password: add a line \"%zu:PASSWORD\" to the passwords file\n",
                     inputs[i].c_str(), i + 1);
      else if (!cli::TTerminal::Available())
        std::fprintf(stderr,
                     "File \"%s\" needs a password and there is no terminal to ask for it: use --passwords FILE\n",
                     inputs[i].c_str());
      return 1;
    }
    jobInputs.push_back(inputList.MergeInputs().back());
  }

  if (settings.EnabledPassword &&
      !cli::SetOutputPasswords(o.Passwords.has_value(), passwords, !jobInputs.empty(), settings))
    return 1;

  if (o.SaveProfile) {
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
  if (!o.Output) {
    TMergeJob::PrepareSavePath(settings);
    // The desktop program falls back to the documents folder; on the command line a save path
    // that cannot be made is an error, so the output never lands somewhere the user did not ask.
    if (o.SavePath && !FolderExists(settings.SavePath) && !FileExists(settings.SavePath)) {
      std::fprintf(stderr, "tovel-merge: --save-path: can not create the folder \"%s\"\n", settings.SavePath.c_str());
      return 1;
    }
  }
  job.PageRanges = cli::PageRangesOfInputs(std::vector<std::string>(argv + 1, argv + argc), inputs);
  const TMergeOutcome outcome = job.Run(jobInputs, settings, o.Output.value_or(""));
  ui.FinishProgress();

  if (settings.CanOpenFolder) {
    const std::string folder = o.Output ? (FolderExists(FolderOf(output)) ? FolderOf(output) : std::string())
                                        : TMergeJob::FolderToOpen(settings);
    if (!folder.empty() && !OpenFolderInDesktop(folder))
      std::fprintf(stderr, "tovel-merge: could not open the folder \"%s\"\n", folder.c_str());
  }
  if (outcome != TMergeOutcome::moSucceeded) return 1;
  if (!quiet) std::printf("%s\n", job.OutputFile().c_str());
  return 0;
}
