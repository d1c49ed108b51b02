// tovel-merge: merges PDF files into one from the command line, running the same job as the
// desktop program. The only file that includes CLI11. A run, as main reads:
//   1. read the command line once: every input with the choices that follow it (--pages), the
//      options of the settings table, and the options of the run itself;
//   2. make the settings: a profile's, else the record's defaults, then every option given;
//   3. read the passwords file, when one is given;
//   4. take the inputs as the window takes them, asking for a password that is missing;
//   5. get the output's passwords when the settings protect it;
//   6. save the profile, when asked (and stop there when there is nothing to merge);
//   7. run the job, open the output's folder when the settings say so, and name the output.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "CliSupport.h"
#include "Files.h"
#include "InputFolder.h"
#include "InputList.h"
#include "JobFolder.h"
#include "MergeJob.h"
#include "Messages.h"
#include "SettingsTable.h"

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
    N:PASSWORD       the password of the N-th input (1-based, a folder's files counted one by one)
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

// Declares an option of the settings table, bound into the command line's record of given
// values (typed as the setting is, so that the parser checks and converts as for any option).
CLI::Option* AddSettingOption(CLI::App& group, const app::TSettingDef& def, const app::TCliOption& option,
                              cli::TOptionValue& value) {
  if (!option.TypeName) return group.add_flag(option.Name, value.Flag, option.Help);
  CLI::Option* added = nullptr;
  if (def.Type == app::TSettingType::stInt && option.Choices.empty())
    added = group.add_option(option.Name, value.Integer, option.Help);
  else if (def.Type == app::TSettingType::stReal)
    added = group.add_option(option.Name, value.Real, option.Help);
  else
    added = group.add_option(option.Name, value.Text, option.Help);
  if (!option.Choices.empty()) {
    std::vector<std::string> words;
    for (const auto& choice : option.Choices) words.push_back(choice.first);
    added->check(CLI::IsMember(words));
  }
  if (option.Check == app::TCliCheck::ccRange) {
    if (def.Type == app::TSettingType::stReal)
      added->check(CLI::Range(def.Low, def.High));
    else
      added->check(CLI::Range(static_cast<int>(def.Low), static_cast<int>(def.High)));
  }
  if (option.Check == app::TCliCheck::ccNonNegative) added->check(CLI::NonNegativeNumber);
  return added->type_name(option.TypeName);
}

// Step 1. Fills commandLine; an exit status when the program ends here (--help, --version, a
// usage error).
std::optional<int> ReadCommandLine(int argc, char** argv, cli::TCommandLine& commandLine) {
  CLI::App app{
      "Joins PDF files into one, pages in the order of the inputs; optionally adds document\n"
      "information, a watermark and password protection.",
      "tovel-merge"};
  app.set_version_flag("--version", std::string("tovel-merge ") + TOVEL_VERSION);
  app.footer(HelpFooter);
  app.option_defaults()->always_capture_default(false);

  std::vector<std::string> inputs;
  CLI::Option* optInputs =
      app.add_option("INPUT", inputs,
                     "PDF files, pictures (JPEG, PNG, GIF, TIFF, BMP, WMF, EMF) and folders to merge, in this "
                     "order; a folder adds its PDFs and pictures (see --sort, --recursive)")
          ->type_name("INPUT");
  std::vector<std::string> pages;
  CLI::Option* optPages =
      app.add_option("--pages", pages,
                     "After an input: the pages taken from it, e.g. 1-3,7,10-z (z the last page, r1 the last, "
                     "5-1 backwards, :odd or :even after the list)")
          ->type_name("RANGE")
          ->allow_extra_args(false)  // one range a time: the next word is the next input
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::vector<int> rotations;
  CLI::Option* optRotate =
      app.add_option("--rotate", rotations, "After an input: turn its pages by 90, 180 or 270 degrees")
          ->type_name("DEGREES")
          ->check(CLI::IsMember({90, 180, 270}))
          ->allow_extra_args(false)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  int reverseCount = 0;  // each one is placed by the parse order
  CLI::Option* optReverse = app.add_flag("--reverse", reverseCount, "After an input: take its pages back to front");

  // The groups in the order the help lists them; the settings' options each in its place.
  CLI::App* groups[] = {app.add_option_group("Output"), app.add_option_group("Document information"),
                        app.add_option_group("Watermark"), app.add_option_group("Protection")};
  std::string output;
  CLI::Option* optOutput = groups[0]->add_option("-o,--output", output, "Write exactly FILE")->type_name("FILE");
  std::vector<std::pair<const app::TSettingDef*, const app::TCliOption*>> settingOptions;
  for (const auto& def : app::SettingsTable())
    for (const auto& option : def.Cli) settingOptions.push_back({&def, &option});
  std::stable_sort(settingOptions.begin(), settingOptions.end(), [](const auto& a, const auto& b) {
    return std::pair(a.second->Group, a.second->HelpOrder) < std::pair(b.second->Group, b.second->HelpOrder);
  });
  std::map<std::string, CLI::Option*> declared;
  for (const auto& [def, option] : settingOptions)
    declared[option->Name] =
        AddSettingOption(*groups[static_cast<int>(option->Group)], *def, *option, commandLine.Given[option->Name]);
  optOutput->excludes(declared.at("--save-path"));
  declared.at("--watermark-text")->excludes(declared.at("--watermark-image"));
  std::string passwords, profile, saveProfile, report;
  CLI::Option* optReport =
      groups[0]
          ->add_option("--report", report,
                       "Write what the merge did to each input (pages taken, what it renamed or left out) to "
                       "FILE as JSON, also when it fails")
          ->type_name("FILE.json");
  CLI::Option* optPasswords =
      groups[3]
          ->add_option("--passwords", passwords, "Read passwords from FILE (- for standard input); see below")
          ->type_name("FILE");
  CLI::Option* optProfile =
      app.add_option("--profile", profile, "Start from the settings of a profile; options override them")
          ->type_name("FILE");
  CLI::Option* optSaveProfile =
      app.add_option("--save-profile", saveProfile,
                     "Write the effective settings as a profile (no passwords); without INPUT only that")
          ->type_name("FILE");
  app.add_flag("-q,--quiet", commandLine.Quiet, "No progress bar and no output path on standard output");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; every usage error exits with 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (inputs.empty() && !*optSaveProfile) return UsageError("INPUT is required");

  for (const auto& [name, option] : declared)
    if (!*option) commandLine.Given.erase(name);
  // Each input, in the order given, with the range and modifiers that follow it.
  size_t nextInput = 0, nextPages = 0, nextRotation = 0;
  for (const CLI::Option* parsed : app.parse_order()) {
    // A modifier before any input is refused: it would silently apply to nothing.
    if ((parsed == optRotate || parsed == optReverse || parsed == optPages) && commandLine.Inputs.empty())
      return UsageError(parsed->get_name() + " must follow the input it changes");
    if (parsed == optRotate && nextRotation < rotations.size())
      commandLine.Inputs.back().Rotation = rotations[nextRotation++];
    else if (parsed == optReverse)
      commandLine.Inputs.back().Reverse = true;
    if (parsed == optInputs && nextInput < inputs.size())
      commandLine.Inputs.push_back({inputs[nextInput++], {}, {}});
    else if (parsed == optPages && nextPages < pages.size() && !commandLine.Inputs.empty())
      commandLine.Inputs.back().Pages = pages[nextPages++];
    else if (parsed == optPages)
      ++nextPages;
  }
  const auto given = [](CLI::Option* option, const std::string& value) {
    return *option ? std::optional<std::string>(value) : std::nullopt;
  };
  commandLine.Output = given(optOutput, output);
  commandLine.Passwords = given(optPasswords, passwords);
  commandLine.Profile = given(optProfile, profile);
  commandLine.SaveProfile = given(optSaveProfile, saveProfile);
  commandLine.Report = given(optReport, report);
  return std::nullopt;
}

// With the settings made: each folder given as an input is replaced by its PDFs and pictures; what
// else it holds is named on standard error. An exit status when nothing is left to merge.
std::optional<int> ExpandFolders(cli::TCommandLine& commandLine, const TMergeJobSettings& settings) {
  std::vector<std::string> skipped, empty;
  if (const std::string error = ExpandFolderInputs(commandLine.Inputs, static_cast<TInputSort>(settings.SortInputs),
                                                   settings.RecursiveFolders, skipped, empty);
      !error.empty())
    return UsageError(error);
  for (const std::string& file : skipped)
    std::fprintf(stderr, "tovel-merge: skipped \"%s\": neither a PDF file nor a picture\n", file.c_str());
  for (const std::string& folder : empty)
    std::fprintf(stderr, "tovel-merge: the folder \"%s\" holds no PDF file or picture\n", folder.c_str());
  if (commandLine.Inputs.empty() && !commandLine.SaveProfile) {
    std::fprintf(stderr, "tovel-merge: nothing to merge\n");
    return 1;
  }
  return std::nullopt;
}

// Step 4. Every input with its password: from the passwords file, else asked for when the file
// needs one. An exit status when an input cannot be opened.
std::optional<int> TakeInputs(TPDFLibrary& lib, const cli::TCommandLine& commandLine,
                              const cli::TPasswordSet& passwords, std::vector<TMergeInput>& inputs) {
  // Inputs are taken as the window takes them: a protected file without a known password is
  // asked for through the job's interface (on the terminal), unless a passwords file was given.
  cli::TTerminalUI inputUI(false, !commandLine.Passwords);
  TInputList inputList(lib, inputUI);
  for (size_t i = 0; i < commandLine.Inputs.size(); ++i) {
    TMergeInput input = commandLine.Inputs[i];
    if (const auto known = passwords.Inputs.find(i + 1); known != passwords.Inputs.end()) {
      // The job uses it only when the file is protected; an owner password given here also
      // grants merging a file whose permissions forbid it.
      input.Password = known->second;
    } else if (inputList.AddFileForMerge(input.Path)) {
      const TMergeInput given = input;
      input = inputList.MergeInputs().back();
      input.Pages = given.Pages;
      input.Rotation = given.Rotation;
      input.Reverse = given.Reverse;
    } else {  // a password was needed and none was given
      if (commandLine.Passwords)
        std::fprintf(stderr, "File \"%s\" needs a password: add a line \"%zu:PASSWORD\" to the passwords file\n",
                     input.Path.c_str(), i + 1);
      else if (!cli::TTerminal::Available())
        std::fprintf(stderr,
                     "File \"%s\" needs a password and there is no terminal to ask for it: use --passwords FILE\n",
                     input.Path.c_str());
      return 1;
    }
    inputs.push_back(std::move(input));
  }
  return std::nullopt;
}

// Step 7. The job, the output's folder and the output's name; the exit status.
int RunJob(TPDFLibrary& lib, const cli::TCommandLine& commandLine, const std::vector<TMergeInput>& inputs,
           TMergeJobSettings& settings) {
  cli::TTerminalUI ui(!commandLine.Quiet && ::isatty(STDERR_FILENO));
  TMergeJob job(lib, ui);
  if (!commandLine.Output) {
    TMergeJob::PrepareSavePath(settings);
    // The desktop program falls back to the documents folder; on the command line a save path
    // that cannot be made is an error, so the output never lands somewhere the user did not ask.
    if (commandLine.Given.count("--save-path") && !FolderExists(settings.SavePath) && !FileExists(settings.SavePath)) {
      std::fprintf(stderr, "tovel-merge: --save-path: can not create the folder \"%s\"\n", settings.SavePath.c_str());
      return 1;
    }
  }
  const TMergeOutcome outcome = job.Run(inputs, settings, commandLine.Output.value_or(""));
  ui.FinishProgress();
  // A script that asked for the report relies on it: one that cannot be written fails the run.
  const bool reported = !commandLine.Report || WriteMergeReport(*commandLine.Report, job.Report());
  if (!reported) ui.ShowMessage({}, FormatMessage(MsgReportNotWritable, *commandLine.Report));

  if (settings.CanOpenFolder) {
    const std::string& output = commandLine.Output.value_or("");
    const std::string folder = commandLine.Output ? (FolderExists(FolderOf(output)) ? FolderOf(output) : std::string())
                                                  : TMergeJob::FolderToOpen(settings);
    if (!folder.empty() && !OpenFolderInDesktop(folder))
      std::fprintf(stderr, "tovel-merge: could not open the folder \"%s\"\n", folder.c_str());
  }
  if (outcome != TMergeOutcome::moSucceeded || !reported) return 1;
  if (!commandLine.Quiet) std::printf("%s\n", job.OutputFile().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  HandleStopSignals();
  cli::TCommandLine commandLine;
  if (const auto status = ReadCommandLine(argc, argv, commandLine)) return *status;

  TMergeJobSettings settings;
  if (const std::string error = cli::SettingsFromCommandLine(commandLine, settings); !error.empty())
    return UsageError(error);

  if (const auto status = ExpandFolders(commandLine, settings)) return *status;

  cli::TPasswordSet passwords;
  if (commandLine.Passwords) {
    const size_t inputCount = commandLine.Inputs.size();
    if (const std::string error = cli::ReadPasswordsFile(*commandLine.Passwords, inputCount, settings, passwords);
        !error.empty())
      return UsageError(error);
  }

  TJobFolder::RemoveStaleJobFolders();
  TPDFLibrary lib;
  std::vector<TMergeInput> inputs;
  if (const auto status = TakeInputs(lib, commandLine, passwords, inputs)) return *status;

  if (settings.EnabledPassword &&
      !cli::SetOutputPasswords(commandLine.Passwords.has_value(), passwords, !inputs.empty(), settings))
    return 1;

  if (commandLine.SaveProfile) {
    if (const std::string error = cli::SaveProfileForCli(*commandLine.SaveProfile, settings); !error.empty()) {
      std::fprintf(stderr, "tovel-merge: %s\n", error.c_str());
      return 1;
    }
    if (!settings.OpenPassword.empty() || !settings.PermissionPassword.empty())
      std::fprintf(stderr, "tovel-merge: the profile keeps no passwords; give them again when you use it\n");
    if (inputs.empty()) return 0;
  }

  return RunJob(lib, commandLine, inputs, settings);
}
