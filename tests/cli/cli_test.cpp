// tovel-merge as scripts see it: the built program run without a terminal, plus its parsers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "CliSupport.h"
#include "PdfInfoText.h"
#include "TestTools.h"

using tovel::testsupport::PdfInfoField;
using tovel::testsupport::ReadFile;

namespace fs = std::filesystem;
using tovel::cli::ParseColor;
using tovel::cli::ParsePasswords;
using tovel::cli::TPasswordSet;

namespace {

// Outcome of one run: rc keeps -1 when the pipes could not be made or the child ended by a signal,
// otherwise it is the exit status; out and err hold everything the child wrote to standard output
// and standard error.
struct TResult {
  int rc = -1;
  std::string out, err;
};

// Reads a pipe to its end and closes it, so the descriptor passed in is used up and must not be
// closed again by the caller.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  // The loop stops at end of file, which comes only once every writer of the pipe has closed its
  // end, or at a read error; what was read up to then is kept.
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Runs a program in a new session (so it has no terminal) with HOME pointing into home.
TResult RunProgram(const char* program, const std::vector<std::string>& args, const fs::path& home,
                   const std::string& input = {}) {
  // Each pipe is [read end, write end]; the child reads from inPipe and writes to outPipe and
  // errPipe, and the parent uses the other ends.
  int inPipe[2], outPipe[2], errPipe[2];
  // On a failed pipe the default TResult comes back, with rc -1 and empty texts, and no child is
  // started.
  if (::pipe(inPipe) || ::pipe(outPipe) || ::pipe(errPipe)) return {};
  const pid_t pid = ::fork();
  // In the child, setsid makes a new session with no controlling terminal, so the program sees no
  // terminal; the three dup2 calls then put the pipes in place of standard input, output and
  // error.
  if (pid == 0) {
    ::setsid();
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // All six original descriptors are closed after dup2: a write end left open here would keep
    // the parent's Drain from ever seeing end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
    // The environment is replaced, not extended: the program sees only these variables, so its
    // configuration and cache land under the test's home and nothing comes from the caller's own
    // environment.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                    "XDG_CACHE_HOME=" + (home / ".cache").string(), "PATH=/usr/bin:/bin", "LANG=C"};
    // argv[0] is the program path; the const_casts only meet execve's char* signature, and the
    // strings live until exec replaces the process.
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(program, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Standard input is written in one call before any output is read, and empty input is skipped;
  // "(void)!" discards write's result on purpose.
  if (!input.empty()) (void)!::write(inPipe[1], input.data(), input.size());
  ::close(inPipe[1]);
  // Standard input is closed just above, so a program that reads it sees end of file rather than
  // waiting.
  TResult result;
  // Outputs are small: reading one pipe after the other cannot block the child.
  result.out = Drain(outPipe[0]);
  // Standard error is read only after standard output has ended, which by then means the child has
  // closed both.
  result.err = Drain(errPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which no exit status can equal.
  result.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Runs the program named by TOVEL_MERGE_BIN with the given arguments, home and standard input.
TResult RunMerge(const std::vector<std::string>& args, const fs::path& home, const std::string& input = {}) {
  return RunProgram(TOVEL_MERGE_BIN, args, home, input);
}

// A small PDF with one page per label, each page showing its label.
void WritePdf(const fs::path& path, const std::vector<std::string>& labels) {
  // Layout for n labels: 1 the catalog, 2 the page tree, 3 the font, then page i as object 4 + 2i
  // with its content stream as 5 + 2i.
  std::vector<std::string> objects;  // object n is objects[n - 1]
  const size_t pages = labels.size();
  std::string kids;
  // For two labels the page tree's kids become "4 0 R 6 0 R ", the objects pushed in the loop
  // below in that order.
  for (size_t i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < pages; ++i) {
    // Each label is drawn in 24-point Helvetica at 72, 700; it goes between parentheses as it is,
    // so labels must be plain letters and digits, like those the tests pass.
    const std::string content = "BT /F1 24 Tf 72 700 Td (" + labels[i] + ") Tj ET";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    // /Length is the byte count of the operators alone, without the line breaks that frame the
    // stream data.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  // The list is given to ClassicPdf in object-number order and the result is written as binary to
  // path.
  std::ofstream(path, std::ios::binary) << tovel::testsupport::ClassicPdf(objects);
}

// Every test gets its own folder under TOVEL_TEST_TMP, named after the test, with a fake home
// inside it.
class CliTest : public testing::Test {
protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    root = fs::path(TOVEL_TEST_TMP) / "cli" / info->name();
    // Leftovers from an earlier run are wiped first, because tests below count the entries of
    // root.
    fs::remove_all(root);
    home = root / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(home / "Docs");
    // Points the documents folder at home/Docs, the place where SavePathRulesApply expects the
    // default output folder to be made.
    std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by the test\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    // Two files with a .pdf name that are no PDF: merges of them always fail, and with home they
    // are the three entries of a fresh root.
    std::ofstream(root / "junk.pdf") << "not a pdf";
    std::ofstream(root / "junk2.pdf") << "not a pdf either";
  }
  fs::path root, home;
};

}  // namespace

// Every option name, choice and section title listed must appear in the help on standard output;
// "--font " ends with a space so that "--font-size" and "--font-color" cannot satisfy it.
TEST_F(CliTest, HelpDocumentsEveryOption) {
  const TResult r = RunMerge({"--help"}, home);
  EXPECT_EQ(r.rc, 0);
  for (const char* option :
       {"-o,--output",       "--save-path",  "--if-exists", "overwrite",    "rename",         "ask",
        "--open-folder",     "--title",      "--subject",   "--author",     "--keywords",     "--watermark-text",
        "--watermark-image", "--font ",      "--font-size", "--font-color", "--bold",         "--italic",
        "--underline",       "--strikeout",  "--opacity",   "--rotation",   "--offset-units", "--offset-left",
        "--offset-top",      "--encrypt",    "rc4-40",      "rc4-128",      "aes-128",        "aes-256",
        "--allow-print",     "--allow-copy", "--passwords", "N:PASSWORD",   "user:PASSWORD",  "owner:PASSWORD",
        "--profile",         "--quiet",      "--help",      "--version",    "Exit status"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  const TResult v = RunMerge({"--version"}, home);
  EXPECT_EQ(v.rc, 0);
  // rfind with position 0 is a starts-with test: the version line must begin with the program's
  // name.
  EXPECT_EQ(v.out.rfind("tovel-merge ", 0), 0u);
}

TEST_F(CliTest, MissingInputIsNamedThenTheMergeFails) {
  const std::string missing = (root / "missing.pdf").string();
  const std::string output = (root / "merged.pdf").string();
  // junk.pdf comes first and the missing file second, yet only the missing one may be named in the
  // output.
  const TResult r = RunMerge({(root / "junk.pdf").string(), missing, "-o", output}, home);
  EXPECT_NE(r.rc, 0);
  const std::string named = "File \"" + missing + "\" is invalid or can not be opened\n";
  const auto at = r.err.find(named);
  ASSERT_NE(at, std::string::npos) << r.err;
  // The failure line is searched only after the naming line, so the order of the two messages is
  // checked as well.
  EXPECT_NE(r.err.find("Merging files failed!\n", at + named.size()), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find((root / "junk.pdf").string()), std::string::npos);  // only the missing one is named
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(fs::exists(output));
  // Three entries means junk.pdf, junk2.pdf and home: no output and no stray temporary file beside
  // them.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3);  // the inputs, home
}

TEST_F(CliTest, SavePathRulesApply) {
  // No output given: the default folder in the documents folder is made (and stays empty: the
  // merge fails on files that are no PDF).
  const std::string junk = (root / "junk.pdf").string(), junk2 = (root / "junk2.pdf").string();
  // Exit status 1 marks a failed job, kept apart from the 2 of usage errors, which
  // UsageErrorsExitWithTwo checks.
  TResult r = RunMerge({junk, junk2, "-q"}, home);
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(fs::is_directory(home / "Docs" / "Tovel Free PDF Merger"));
  EXPECT_TRUE(fs::is_empty(home / "Docs" / "Tovel Free PDF Merger"));

  // A save path that does not exist becomes a folder.
  const fs::path target = root / "out" / "result.pdf";
  // The save path ends in ".pdf" but does not exist, so it is made as a folder and not taken as a
  // file name.
  r = RunMerge({junk, junk2, "--save-path", target.string()}, home);
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_NE(r.err.find("Merging files failed!"), std::string::npos);

  // One that cannot be made (below a file) is an error, and nothing goes to the documents folder.
  std::ofstream(root / "plain-file") << "x";
  // The default folder is removed first, so the check at the end shows that a save path that
  // cannot be made does not fall back to it.
  fs::remove_all(home / "Docs" / "Tovel Free PDF Merger");
  // plain-file is a regular file, so no folder can be created below it.
  r = RunMerge({junk, junk2, "--save-path", (root / "plain-file" / "sub").string()}, home);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("--save-path: can not create"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(home / "Docs" / "Tovel Free PDF Merger"));
}

TEST_F(CliTest, FailedJobRemovesTheFoldersItMadeForTheOutput) {
  const fs::path target = root / "new" / "deeper" / "merged.pdf";
  TResult r = RunMerge({(root / "junk.pdf").string(), "-o", target.string()}, home);
  EXPECT_EQ(r.rc, 1);
  // The job's failure line comes first, followed by the reason, naming the input.
  EXPECT_NE(r.err.find("Merging files failed!\nFile \"" + (root / "junk.pdf").string() + "\": it is not a PDF file.\n"),
            std::string::npos)
      << r.err;
  // Both new and new/deeper were made for the output; neither may be left behind once the job
  // fails.
  EXPECT_FALSE(fs::exists(root / "new"));
  // A folder that was there stays, with what the user keeps in it.
  fs::create_directories(root / "kept");
  std::ofstream(root / "kept" / "notes.txt") << "mine";
  // kept exists before the run and only sub is made for it, so only sub may go.
  r = RunMerge({(root / "junk.pdf").string(), "-o", (root / "kept" / "sub" / "merged.pdf").string()}, home);
  EXPECT_EQ(r.rc, 1);
  EXPECT_FALSE(fs::exists(root / "kept" / "sub"));
  EXPECT_EQ(ReadFile(root / "kept" / "notes.txt"), "mine");
}

TEST_F(CliTest, AskWithoutATerminalLeavesTheFileAlone) {
  const fs::path existing = root / "existing.pdf";
  std::ofstream(existing) << "keep me";
  // RunProgram's setsid leaves the program with no terminal, so "ask" cannot get an answer and the
  // existing file must remain untouched.
  const TResult r = RunMerge({(root / "junk.pdf").string(), "-o", existing.string(), "--if-exists", "ask"}, home);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("File \"" + existing.string() + "\" already exists. Do you want to overwrite this file?"),
            std::string::npos)
      << r.err;
  // The question is still printed on standard error, followed by the reason it could not be asked.
  EXPECT_NE(r.err.find("No terminal"), std::string::npos);
  EXPECT_EQ(ReadFile(existing), "keep me");
}

TEST_F(CliTest, PasswordsComeFromAFileOrTheTerminalNeverFromArguments) {
  const std::string junk = (root / "junk.pdf").string();
  const std::string out = (root / "o.pdf").string();
  // Encryption without a passwords file and without a terminal: a clear refusal.
  TResult r = RunMerge({junk, "-o", out, "--encrypt", "aes-128"}, home);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--passwords"), std::string::npos);

  // From standard input: accepted, then the job runs (and fails on the junk inputs).
  const std::string junk2 = (root / "junk2.pdf").string();
  // "-" reads the passwords file from standard input, given here by RunProgram; the job starts and
  // only then fails on the junk inputs.
  r = RunMerge({junk, junk2, "-o", out, "--encrypt", "aes-128", "--passwords", "-"}, home, "user:Secret\nowner:Own\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("Merging files failed!"), std::string::npos) << r.err;
  // The password given on standard input must not appear in any message.
  EXPECT_EQ(r.err.find("Secret"), std::string::npos);  // never echoed

  // There is no option that takes a password.
  for (const char* option : {"--password", "--user-password", "--owner-password"}) {
    // An option the program does not know is a usage error with status 2, which proves none of
    // these names takes a password.
    r = RunMerge({junk, "-o", out, option, "x"}, home);
    EXPECT_EQ(r.rc, 2) << option;
  }
  // None of the runs above may have left an output behind.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  const std::string junk = (root / "junk.pdf").string();
  std::ofstream(root / "bad-passwords") << "1:ok\nno colon here\n";
  std::ofstream(root / "output-passwords") << "user:u\nowner:o\n";
  std::ofstream(root / "input-passwords") << "1:x\n";
  // Each case must exit with 2 and explain itself: no inputs, unknown options, watermark details
  // that are out of range, a text and a picture watermark together, -o with --save-path,
  // --allow-print without --encrypt, an unknown cipher, and passwords files that are malformed,
  // missing or do not match the protection asked for.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {junk, "--bogus"},
      {junk, "--font", "Arial"},
      {junk, "--watermark-text", "X", "--font-color", "red"},
      {junk, "--watermark-text", "X", "--opacity", "101"},
      {junk, "--watermark-text", "X", "--rotation", "-91"},
      {junk, "--watermark-text", "X", "--watermark-image", "p.png"},
      {junk, "--watermark-text", "X", "--offset-units", "pt"},
      {junk, "--if-exists", "skip"},
      {junk, "-o", "a.pdf", "--save-path", "b"},
      {junk, "--allow-print"},
      {junk, "--encrypt", "des"},
      {junk, "--profile", "p.xml"},
      {junk, "--passwords", (root / "bad-passwords").string()},
      {junk, "--passwords", (root / "missing-file").string()},
      // A folder is not an empty passwords file, and protection needs one of the output's passwords.
      {junk, "--encrypt", "aes-128", "--passwords", root.string()},
      {junk, "--encrypt", "aes-128", "--passwords", (root / "input-passwords").string()},
      // The output's passwords without protection would be dropped in silence.
      {junk, "--passwords", (root / "output-passwords").string()},
  };
  for (const auto& args : cases) {
    const TResult r = RunMerge(args, home);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    // The joined arguments and the error text are printed with a failure, so the failing case can
    // be seen.
    EXPECT_EQ(r.rc, 2) << joined << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << joined;
  }
  const TResult bad = RunMerge({junk, "--passwords", (root / "bad-passwords").string()}, home);
  // The error names the line by its number and never quotes what is written on it.
  EXPECT_NE(bad.err.find("line 2"), std::string::npos);
  EXPECT_EQ(bad.err.find("no colon here"), std::string::npos);  // a password line is never shown
}

TEST(CliParsers, PasswordsFile) {
  TPasswordSet set;
  // ParsePasswords returns "" on success; 3 is the input count. "1:a:b" gives input 1 "a:b", the
  // CR before the LF is dropped, the empty line is skipped, "3:" gives input 3 an empty password,
  // and "owner::O" gives ":O".
  EXPECT_EQ(ParsePasswords("1:a:b\r\n\n3:\nuser:U\nowner::O\n", 3, set), "");
  EXPECT_EQ(set.Inputs.at(1), "a:b");  // everything after the first colon
  EXPECT_EQ(set.Inputs.at(3), "");
  // Input 2 has no line, so it gets no entry at all rather than an empty one.
  EXPECT_EQ(set.Inputs.count(2), 0u);
  EXPECT_EQ(set.User, "U");
  EXPECT_EQ(set.Owner, ":O");

  const struct {
    const char* text;
    const char* error;
  } bad[] = {{"0:x", "input 0 does not exist"}, {"4:x", "input 4 does not exist"},
             {"x:y", "line 1: unknown key"},    {"\n\nsecret", "line 3: expected"},
             {":x", "line 1: expected"},        {"99999999999999999999:x", "line 1: unknown key"}};
  for (const auto& c : bad) {
    TPasswordSet s;
    // A fresh set for each text, so nothing a previous case parsed can be carried over.
    EXPECT_NE(ParsePasswords(c.text, 3, s).find(c.error), std::string::npos) << c.text;
  }
}

TEST(CliSettings, EachOptionGivenSetsItsSetting) {
  using namespace tovel::app;
  using tovel::cli::SettingsFromCommandLine;
  using tovel::cli::TCommandLine;
  // Nothing given: the defaults stay.
  TMergeJobSettings plain;
  // An empty command line is accepted and changes nothing that a default-made TMergeJobSettings
  // holds.
  ASSERT_EQ(SettingsFromCommandLine(TCommandLine{}, plain), "");
  const TMergeJobSettings defaults;
  EXPECT_EQ(plain.FileExistMode, defaults.FileExistMode);
  // With nothing given, the information, watermark, password and open-folder switches all stay
  // off.
  EXPECT_FALSE(plain.CanAddInfoToDoc || plain.AddWatermarks || plain.EnabledPassword || plain.CanOpenFolder);

  TCommandLine o;
  // Given maps an option's name to its value, in whichever field of Text, Integer, Real or Flag
  // the option uses.
  o.Given["--save-path"].Text = "out";
  o.Given["--if-exists"].Text = "rename";
  o.Given["--title"].Text = "T";
  o.Given["--watermark-text"].Text = "Draft";
  o.Given["--font"].Text = "Liberation Serif";
  o.Given["--font-size"].Integer = 30;
  o.Given["--font-color"].Text = "#0000FF";
  o.Given["--bold"].Flag = o.Given["--underline"].Flag = true;
  // A flag given as false is treated like a flag that was not given, so italic stays out of the
  // style checked below.
  o.Given["--italic"].Flag = false;  // "--italic=false" asks for nothing
  o.Given["--offset-units"].Text = "cm";
  // The value is in centimetres and an inch counts as 2.539 of them, so the stored left offset is
  // 2.539 / 2.539 = 1.0 inch.
  o.Given["--offset-left"].Real = 2.539;  // the window's 25.39 millimetres to the inch
  o.Given["--opacity"].Real = 60;
  o.Given["--encrypt"].Text = "aes-256";
  o.Given["--allow-print"].Flag = true;
  TMergeJobSettings s;
  ASSERT_EQ(SettingsFromCommandLine(o, s), "");
  EXPECT_EQ(s.SavePath, "out");
  // "rename" is kept as femTimestampName, a new name beside the existing file.
  EXPECT_EQ(s.FileExistMode, femTimestampName);
  EXPECT_TRUE(s.CanAddInfoToDoc);
  EXPECT_EQ(s.DocTitle, "T");
  // One information option turns information on; the fields not given are written empty.
  EXPECT_EQ(s.DocAuthor, "");  // asked-for information is written, the rest empty
  EXPECT_TRUE(s.AddWatermarks);
  EXPECT_EQ(s.WatermarksMode, 0);
  EXPECT_EQ(s.WatermarksText, "Draft");
  EXPECT_EQ(s.TextFontname, "Liberation Serif");
  EXPECT_EQ(s.TextFontsize, 30);
  // "#0000FF" reads as red 00, green 00, blue FF; red goes in the lowest byte, which gives
  // 0xFF0000.
  EXPECT_EQ(s.TextFontcolor, 0xFF0000);  // blue, red in the lowest byte
  EXPECT_EQ(s.TextFontstyle, fsBold | fsUnderline);
  // Offset units "cm" are stored as 1.
  EXPECT_EQ(s.WatermarksOffsetUnits, 1);
  EXPECT_NEAR(s.FWatermarksOffsetLeftOfInch, 1.0, 1e-9);
  EXPECT_EQ(s.WatermarkOpacity, 60);
  EXPECT_TRUE(s.EnabledPassword);
  EXPECT_EQ(s.EncryptAlogrithm, 3);
  // --allow-print turns printing on, and copying stays off because --allow-copy was not given.
  EXPECT_TRUE(s.EnabledPrint);
  EXPECT_FALSE(s.EnabledCopy);

  TCommandLine image;
  image.Given["--watermark-image"].Text = "mark.png";
  TMergeJobSettings i;
  ASSERT_EQ(SettingsFromCommandLine(image, i), "");
  EXPECT_TRUE(i.AddWatermarks);
  EXPECT_EQ(i.WatermarksMode, 1);
  EXPECT_EQ(i.ImageWatermarksPath, "mark.png");

  // The stored numbers follow this table, neither alphabetical nor by strength: rc4-40 0, aes-128
  // 1, rc4-128 2, aes-256 3.
  const std::pair<const char*, int> algorithms[] = {{"rc4-40", 0}, {"aes-128", 1}, {"rc4-128", 2}, {"aes-256", 3}};
  for (const auto& [name, number] : algorithms) {
    TCommandLine e;
    e.Given["--encrypt"].Text = name;
    TMergeJobSettings t;
    ASSERT_EQ(SettingsFromCommandLine(e, t), "");
    EXPECT_EQ(t.EncryptAlogrithm, number) << name;
  }
}

TEST(CliSettings, OptionsThatWouldBeIgnoredAreRefused) {
  using tovel::cli::TCommandLine;
  // Returns only the error text; an empty string would mean the options were accepted.
  const auto error = [](const TCommandLine& o) {
    tovel::app::TMergeJobSettings s;
    return tovel::cli::SettingsFromCommandLine(o, s);
  };
  TCommandLine detail;
  detail.Given["--rotation"].Real = 45;
  // A watermark detail given with no watermark would be ignored, so it is refused instead.
  EXPECT_EQ(error(detail), "--rotation needs --watermark-text or --watermark-image");
  // The first of several is named, in the order the details were always checked.
  detail.Given["--strikeout"].Flag = true;
  detail.Given["--font-color"].Text = "000000";
  detail.Given["--font-size"].Integer = 9;
  EXPECT_EQ(error(detail), "--font-size needs --watermark-text or --watermark-image");
  detail.Given.erase("--font-size");
  EXPECT_EQ(error(detail), "--font-color needs --watermark-text or --watermark-image");
  detail.Given.erase("--font-color");
  EXPECT_EQ(error(detail), "--strikeout needs --watermark-text or --watermark-image");
  TCommandLine permission;
  permission.Given["--allow-copy"].Flag = true;
  // Permissions mean nothing without protection, so --allow-copy alone is refused too.
  EXPECT_EQ(error(permission), "--allow-copy needs --encrypt");
  TCommandLine colour;
  colour.Given["--watermark-text"].Text = "x";
  colour.Given["--font-color"].Text = "red";
  // With a watermark the colour is checked on its own merits, and a colour name is not accepted.
  EXPECT_EQ(error(colour), "--font-color: expected six hexadecimal digits RRGGBB");
  TCommandLine profile;
  // Profile is a separate field of TCommandLine, not an entry of Given.
  profile.Profile = "/nonexistent/profile.xml";
  EXPECT_NE(error(profile).find("does not exist"), std::string::npos);
}

TEST(CliSettings, PasswordsFileMustBeAFileThatMatchesTheProtection) {
  // A fixed folder under TOVEL_TEST_TMP, since this plain TEST has no fixture to provide one.
  const fs::path dir = fs::path(TOVEL_TEST_TMP) / "cli" / "PasswordsFileRules";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // output has an input line plus a user: line, inputs has only an input line, and empty has
  // nothing.
  std::ofstream(dir / "output") << "1:in\nuser:u\n";
  std::ofstream(dir / "inputs") << "1:in\n";
  std::ofstream(dir / "empty") << "";
  // protect asks for encryption and plain does not, and the cases choose one of the two.
  tovel::app::TMergeJobSettings protect, plain;
  protect.EnabledPassword = true;
  const struct Case {
    std::string file;
    bool protecting;
    size_t inputs;
    const char* error;  // the start of the error, "" for none
  } cases[] = {
      {dir.string(), false, 1, "--passwords: can not read"},
      {(dir / "missing").string(), false, 1, "--passwords: can not read"},
      {(dir / "output").string(), false, 1, "--passwords: the user: and owner: lines protect the output"},
      {(dir / "inputs").string(), true, 1, "--passwords: protecting the output needs a user: or owner: line"},
      {(dir / "empty").string(), true, 0, ""},  // only a profile is saved: no output to protect
      {(dir / "output").string(), true, 1, ""},
      {(dir / "inputs").string(), false, 1, ""},
  };
  for (const Case& c : cases) {
    TPasswordSet set;
    // ReadPasswordsFile takes the path, the input count and the job's settings, so it can reject
    // passwords that do not match the protection asked for.
    const std::string error = tovel::cli::ReadPasswordsFile(c.file, c.inputs, c.protecting ? protect : plain, set);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.file << ": " << error;
    if (*c.error == 0) {
      EXPECT_EQ(error, "") << c.file;
    }
  }
  TPasswordSet set;
  // The user: line alone is enough for protection, and the owner password stays unset rather than
  // empty.
  ASSERT_EQ(tovel::cli::ReadPasswordsFile((dir / "output").string(), 1, protect, set), "");
  EXPECT_EQ(set.Inputs.at(1), "in");
  EXPECT_EQ(set.User, "u");
  EXPECT_FALSE(set.Owner.has_value());
}

TEST(CliParsers, ColourHasRedInTheLowestByte) {
  // The text reads as RRGGBB and the value has red in the lowest byte: "123456" is red 12, green
  // 34, blue 56, so 0x563412.
  EXPECT_EQ(ParseColor("FF0000"), 0x0000FF);
  // An optional leading '#' is accepted, and lower-case digits too.
  EXPECT_EQ(ParseColor("#00ff80"), 0x80FF00);
  EXPECT_EQ(ParseColor("123456"), 0x563412);
  // Rejected: empty, three digits, a non-hex digit, and seven digits.
  for (const char* bad : {"", "FFF", "GG0000", "FF00001"}) EXPECT_FALSE(ParseColor(bad).has_value()) << bad;
}

// ---- Whole merges, checked with qpdf and poppler ------------------------------------------------

class CliMergeTest : public CliTest {
protected:
  // Real PDFs on top of the junk: a.pdf has one page and b.pdf two, each page showing its label.
  void SetUp() override {
    CliTest::SetUp();
    WritePdf(root / "a.pdf", {"Alpha1"});
    WritePdf(root / "b.pdf", {"Bravo1", "Bravo2"});
  }
  // Runs a helper program in the same isolated way as the merge, with the test's home and no
  // standard input.
  TResult Tool(const char* program, const std::vector<std::string>& args) { return RunProgram(program, args, home); }
  // The text of the pages in order, as poppler reads it.
  std::string Text(const std::string& pdf, const std::string& password = {}) {
    // pdftotext with -q prints no messages; "-" as the output name sends the text to standard
    // output, and -upw opens a protected file with its user password.
    std::vector<std::string> args = {"-q"};
    if (!password.empty()) args.insert(args.end(), {"-upw", password});
    args.insert(args.end(), {pdf, "-"});
    return Tool("/usr/bin/pdftotext", args).out;
  }
  std::string Pages(const std::string& pdf, const std::string& password = {}) {
    std::vector<std::string> args = {"--show-npages", pdf};
    // qpdf prints the page count; the password option goes first, before the file name.
    if (!password.empty()) args.insert(args.begin(), "--password=" + password);
    return Tool("/usr/bin/qpdf", args).out;
  }
  // Each label is searched for from where the previous one was found, so the labels must appear in
  // the order given; ASSERT_NE leaves only this helper, not the test calling it.
  void ExpectInOrder(const std::string& text, std::initializer_list<const char*> labels) {
    size_t at = 0;
    for (const char* label : labels) {
      const size_t found = text.find(label, at);
      ASSERT_NE(found, std::string::npos) << label << " in order in:\n" << text;
      at = found;
    }
  }
};

TEST_F(CliMergeTest, PagesOfAllInputsInListOrder) {
  const std::string out = (root / "merged.pdf").string();
  const TResult r =
      RunMerge({(root / "b.pdf").string(), (root / "a.pdf").string(), (root / "b.pdf").string(), "-o", out}, home);
  ASSERT_EQ(r.rc, 0) << r.err;
  // On success the output path alone, with a newline, is written to standard output.
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(Tool("/usr/bin/qpdf", {"--check", out}).rc, 0);
  EXPECT_EQ(Pages(out), "5\n");
  ExpectInOrder(Text(out), {"Bravo1", "Bravo2", "Alpha1", "Bravo1", "Bravo2"});
  // Nothing else was left beside the output, and no job folder remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 6);
  // The job folder lives in the cache under home; it may be missing or empty but must not hold
  // anything after the run.
  EXPECT_TRUE(!fs::exists(home / ".cache" / "tovel-pdf-merger") || fs::is_empty(home / ".cache" / "tovel-pdf-merger"));
}

TEST_F(CliMergeTest, SavePathFolderGetsATimestampNameAndInformationIsWritten) {
  const fs::path folder = root / "out";
  fs::create_directories(folder);
  // An existing folder as the save path: the output goes inside it with a name of its own.
  const TResult r = RunMerge({(root / "a.pdf").string(), (root / "b.pdf").string(), "--save-path", folder.string(),
                              "--title", "Quarterly report", "--author", "Tovel QA", "--keywords", "k1 k2"},
                             home);
  ASSERT_EQ(r.rc, 0) << r.err;
  // The printed path with its trailing newline removed.
  const std::string out = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(fs::path(out).parent_path(), folder);
  // Only the length of the name is compared, 18 characters like "yyyymmddhhnnss.pdf", since the
  // time of the run cannot be known in advance.
  EXPECT_EQ(fs::path(out).filename().string().size(), std::string("yyyymmddhhnnss.pdf").size());
  const std::string info = Tool("/usr/bin/pdfinfo", {out}).out;
  EXPECT_EQ(PdfInfoField(info, "Title"), "Quarterly report") << info;
  EXPECT_EQ(PdfInfoField(info, "Author"), "Tovel QA");
  EXPECT_EQ(PdfInfoField(info, "Keywords"), "k1 k2");
  // Subject was not given, yet because information was asked for it is written, as an empty value.
  EXPECT_EQ(PdfInfoField(info, "Subject"), "");  // asked-for information is written, empty values included
  EXPECT_EQ(PdfInfoField(info, "Pages"), "3");
}

TEST_F(CliMergeTest, EncryptedOutputNeedsThePassword) {
  const std::string out = (root / "locked.pdf").string();
  const TResult r = RunMerge({(root / "a.pdf").string(), (root / "b.pdf").string(), "-o", out, "--encrypt", "aes-128",
                              "--allow-print", "--passwords", "-"},
                             home, "user:opensesame\nowner:boss\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Tool("/usr/bin/qpdf", {"--requires-password", out}).rc, 0);  // 0: a password is required
  EXPECT_EQ(Tool("/usr/bin/qpdf", {"--check", "--password=opensesame", out}).rc, 0);
  // The owner password opens the file as well.
  EXPECT_EQ(Pages(out, "boss"), "3\n");
  ExpectInOrder(Text(out, "opensesame"), {"Alpha1", "Bravo1", "Bravo2"});
  const std::string shown = Tool("/usr/bin/qpdf", {"--show-encryption", "--password=boss", out}).out;
  // --allow-print was given and --allow-copy was not, and qpdf shows exactly these permissions.
  EXPECT_NE(shown.find("print low resolution: allowed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos) << shown;
}

TEST_F(CliMergeTest, ProtectedInputIsMergedThroughADecryptedCopy) {
  const std::string locked = (root / "locked-input.pdf").string();
  // b.pdf is protected with the user password "inpw" and the owner password "inowner" at 256 bits,
  // into a new file.
  ASSERT_EQ(Tool("/usr/bin/qpdf", {"--encrypt", "inpw", "inowner", "256", "--", (root / "b.pdf").string(), locked}).rc,
            0);
  const std::string out = (root / "merged.pdf").string();
  // "2:" gives the password of the second input, which is the protected one.
  TResult r = RunMerge({(root / "a.pdf").string(), locked, "-o", out, "--passwords", "-"}, home, "2:inpw\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  // The output is not protected, although one of its inputs was.
  EXPECT_EQ(Tool("/usr/bin/qpdf", {"--requires-password", out}).rc, 2);  // 2: not encrypted
  ExpectInOrder(Text(out), {"Alpha1", "Bravo1", "Bravo2"});
  // The decrypted copy made during the job must not remain in the cache folder.
  EXPECT_TRUE(!fs::exists(home / ".cache" / "tovel-pdf-merger") || fs::is_empty(home / ".cache" / "tovel-pdf-merger"));

  // Without the password and without a terminal: a clear message, nothing written.
  const std::string other = (root / "other.pdf").string();
  // No passwords file and no terminal: the protected input cannot be opened, and nothing may be
  // written.
  r = RunMerge({(root / "a.pdf").string(), locked, "-o", other}, home);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("needs a password"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(other));

  // A wrong password: the job names the input and fails.
  r = RunMerge({(root / "a.pdf").string(), locked, "-o", other, "--passwords", "-"}, home, "2:wrong\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("File \"" + locked + "\" is invalid or can not be opened\nMerging files failed!"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(CliMergeTest, ExistingOutputIsReplacedOnlyBySuccess) {
  const fs::path out = root / "existing.pdf";
  std::ofstream(out) << "older work";
  // A failing job leaves it alone...
  TResult r = RunMerge({(root / "a.pdf").string(), (root / "junk.pdf").string(), "-o", out.string()}, home);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(ReadFile(out), "older work");
  // ...rename mode writes beside it...
  r = RunMerge({(root / "a.pdf").string(), "-o", out.string(), "--if-exists", "rename"}, home);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out, out.string() + "\n");
  EXPECT_EQ(ReadFile(out), "older work");
  // ...and overwrite replaces it with the merge.
  r = RunMerge({(root / "a.pdf").string(), (root / "b.pdf").string(), "-o", out.string()}, home);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Pages(out.string()), "3\n");
}

// A watermark from the command line: the text on every page with the protection asked for, and a
// picture (a PNG turned into JPEG) drawn once per page from one object.
TEST_F(CliMergeTest, WatermarkTextAndPictureOnEveryPage) {
  const std::string text = (root / "text.pdf").string();
  // The text watermark goes together with AES-128 protection, and the text holds bytes beyond
  // ASCII, which must come through whole.
  TResult r = RunMerge({(root / "a.pdf").string(),
                        (root / "b.pdf").string(),
                        "-o",
                        text,
                        "--watermark-text",
                        "Entwurf \xE2\x80\x93 draft",
                        "--font",
                        "Liberation Serif",
                        "--bold",
                        "--font-size",
                        "30",
                        "--opacity",
                        "60",
                        "--rotation",
                        "0",
                        "--offset-left",
                        "2.54",
                        "--offset-units",
                        "cm",
                        "--offset-top",
                        "5",
                        "--encrypt",
                        "aes-128",
                        "--passwords",
                        "-"},
                       home, "user:u\nowner:o\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Tool("/usr/bin/qpdf", {"--check", "--password=u", text}).rc, 0);
  const std::string pages = Text(text, "u");
  size_t count = 0;
  // The first search is for the whole text and the later ones only for "Entwurf"; three finds
  // means one per page.
  for (size_t at = pages.find("Entwurf \xE2\x80\x93 draft"); at != std::string::npos;
       at = pages.find("Entwurf", at + 1))
    ++count;
  EXPECT_EQ(count, 3u) << pages;
  ExpectInOrder(pages, {"Alpha1", "Bravo1", "Bravo2"});

  const fs::path png = root / "mark.png";
  // A 96x48 PNG in a single colour, made with ImageMagick's convert, which must be on PATH.
  ASSERT_EQ(std::system(("convert -size 96x48 xc:blue '" + png.string() + "'").c_str()), 0);
  const std::string picture = (root / "picture.pdf").string();
  r = RunMerge({(root / "a.pdf").string(), (root / "b.pdf").string(), "-o", picture, "--watermark-image", png.string()},
               home);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Tool("/usr/bin/qpdf", {"--check", picture}).rc, 0);
  // pdfimages lists one row per image drawn, after two header rows; c[3] and c[4] are the width
  // and height, c[8] the encoding and c[10] the object number.
  const std::string images = Tool("/usr/bin/pdfimages", {"-list", picture}).out;
  std::istringstream rows(images);
  std::string row;
  std::set<std::string> objects;
  int drawn = 0;
  for (int n = 0; std::getline(rows, row); ++n) {
    if (n < 2) continue;
    std::istringstream cols(row);
    std::vector<std::string> c{std::istream_iterator<std::string>(cols), {}};
    ASSERT_GE(c.size(), 11u) << row;
    EXPECT_EQ(c[3] + "x" + c[4] + " " + c[8], "96x48 jpeg") << row;
    objects.insert(c[10]);
    ++drawn;
  }
  // Three drawings of a single object: the picture is stored once and shared by every page.
  EXPECT_EQ(drawn, 3) << images;
  EXPECT_EQ(objects.size(), 1u) << images;
}

// A picture that can not be stamped (not a picture, a named pipe no one writes to) is named once
// on standard error; the pages are merged unstamped and the job succeeds.
TEST_F(CliMergeTest, UnusableWatermarkPictureIsNamedOnceAndThePagesAreMerged) {
  const fs::path fake = root / "fake.jpg", pipe = root / "pipe.png";
  std::ofstream(fake) << "not a picture";
  // A named pipe nobody writes to; the job must still end, with status 0.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& picture : {fake, pipe}) {
    SCOPED_TRACE(picture.string());
    const std::string out = (root / "out.pdf").string();
    // The output is removed before each picture, so each run starts without one.
    fs::remove(out);
    const TResult r = RunMerge(
        {(root / "a.pdf").string(), (root / "b.pdf").string(), "-o", out, "--watermark-image", picture.string()}, home);
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string named = "The picture \"" + picture.string() + "\" can not be used as a watermark";
    const size_t at = r.err.find(named);
    EXPECT_NE(at, std::string::npos) << r.err;
    // A second search starting just past the first find proves the message appears only once.
    EXPECT_EQ(r.err.find(named, at + 1), std::string::npos) << "said once:\n" << r.err;
    EXPECT_EQ(Tool("/usr/bin/qpdf", {"--check", out}).rc, 0);
    EXPECT_EQ(Pages(out), "3\n");
    // No JPEG in the output: the pages were merged with no picture on them.
    EXPECT_EQ(Tool("/usr/bin/pdfimages", {"-list", out}).out.find("jpeg"), std::string::npos);
  }
}

// ---- Faults: stopped, killed, full disk ---------------------------------------------------------

namespace {

// A one-page PDF whose content stream carries about `megabytes` MB of comment lines: large enough
// that writing its merge takes a moment in which the program can be stopped.
void WriteLargePdf(const fs::path& path, const std::string& label, size_t megabytes) {
  // One page with a line of text; about `megabytes` MB of comment lines follow it in the same
  // content stream.
  std::string content = "BT /F1 24 Tf 72 700 Td (" + label + ") Tj ET\n";
  // Comment lines of noise: the job's output deflates content that shrinks, and these files must
  // stay as large in the output as they are.
  content.reserve(content.size() + megabytes * 1024 * 1024);
  // A fixed starting value, so every run makes the same bytes.
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < megabytes * 1024; ++i) {
    content += '%';
    for (int k = 0; k < 1022; ++k) {
      // Three xor-shifts by 13, 17 and 5 make the next pseudo-random value, and its top byte is
      // taken.
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      const char c = static_cast<char>(x >> 24);
      // A CR or LF would end the comment early and make the following bytes content operators, so
      // they become spaces.
      content += c == '\n' || c == '\r' ? ' ' : c;
    }
    content += '\n';
  }
  // Here the content stream is object 4 and the font object 5, unlike the layout WritePdf uses.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::ofstream(path, std::ios::binary) << tovel::testsupport::ClassicPdf(objects);
}

// tovel-merge started in the background, standard input given, standard error kept.
struct TRunning {
  // A pid of -1 means no child was started; err is the read end of the child's standard error.
  pid_t pid = -1;
  int err = -1;
};

// Starts the merge without waiting for it; the caller must reap the pid and Drain err. Standard
// output goes to /dev/null.
TRunning StartMerge(const std::vector<std::string>& args, const fs::path& home, const std::string& input) {
  int inPipe[2], errPipe[2];
  if (::pipe(inPipe) || ::pipe(errPipe)) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(inPipe[0], 0);
    // Standard output is dropped, and only standard error is kept for checks.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], errPipe[0], errPipe[1], null}) ::close(fd);
    // The same isolation as RunProgram, except that LANG is not set here.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                    "XDG_CONFIG_HOME=" + (home / ".config").string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> argv = {const_cast<char*>(TOVEL_MERGE_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(TOVEL_MERGE_BIN, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(errPipe[1]);
  (void)!::write(inPipe[1], input.data(), input.size());
  ::close(inPipe[1]);
  return {pid, errPipe[0]};
}

// Waits until the process has a file open for writing that holds at least `bytes` bytes (a
// partial output, named or not); false when the process ended first or it took too long.
bool WaitForPartialOf(pid_t pid, uintmax_t bytes) {
  // Each open descriptor of the process is a link in /proc; the loop looks at them about once a
  // millisecond, for at most 60000 rounds.
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int round = 0; round < 60000; ++round) {
    // A nonzero result means the child has ended, and in that case the wait also reaps it, or the
    // wait failed; either way there is nothing left to stop.
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
      const std::string link = fs::read_symlink(entry.path(), ec).string();
      // Only files whose link names a .pdf or ends with "(deleted)" count, which covers a partial
      // output with no name; device files are skipped.
      if (ec || link.find("/dev/") == 0 ||
          (link.find(".pdf") == std::string::npos && link.find("(deleted)") == std::string::npos))
        continue;
      std::ifstream flags(("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string()));
      std::string key, value;
      int mode = 0;
      while (flags >> key >> value)
        if (key == "flags:") mode = std::stoi(value, nullptr, 8);
      // Inputs opened read-only are skipped, so only a file being written can match.
      if ((mode & O_ACCMODE) == O_RDONLY) continue;
      // file_size through the /proc link reaches the open file itself, so it works even when that
      // file has been removed from its folder.
      if (fs::file_size(entry.path(), ec) >= bytes && !ec) return true;
    }
    ::usleep(1000);
  }
  return false;
}

}  // namespace

TEST_F(CliTest, StoppedOrKilledMergeLeavesNoPartialOutput) {
  // The worst case: a protected input merged into a protected output, so a partial beside the
  // target would hold decrypted pages.
  const size_t megabytes = 48;
  WriteLargePdf(root / "big.pdf", "Big", megabytes);
  const std::string locked = (root / "locked.pdf").string();
  // --compress-streams=n keeps the streams as they are, so the protected input stays about 48 MB.
  ASSERT_EQ(std::system(("qpdf --compress-streams=n --encrypt in inowner 256 -- '" + (root / "big.pdf").string() +
                         "' '" + locked + "'")
                            .c_str()),
            0);
  // Removed so root holds only the fixture files and the protected input when the snapshot is
  // taken.
  fs::remove(root / "big.pdf");
  const fs::path jobs = home / ".cache" / "tovel-pdf-merger";
  const std::string out = (root / "merged.pdf").string();
  // The names in root; every signal case must leave exactly the set taken before.
  const auto inputsOnly = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> before = inputsOnly();

  for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    // Written as stored: compacted, the two equal inputs would share every object and the output
    // would never outgrow one input.
    const TRunning run =
        StartMerge({locked, locked, "-o", out, "--encrypt", "aes-256", "--passwords", "-", "-q", "--no-compact"}, home,
                   "1:in\n2:in\nuser:u\nowner:o\n");
    ASSERT_GT(run.pid, 0);
    // Stopped while the merge writes: more than one input's worth is only ever the merged file.
    const bool writing = WaitForPartialOf(run.pid, megabytes * 1024 * 1024 * 5 / 4);
    ::kill(run.pid, signal);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    // Read only after the child has been reaped, when nothing more can arrive on the pipe.
    const std::string err = Drain(run.err);
    ASSERT_TRUE(writing) << "the merge ended before it could be stopped\n" << err;
    if (signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << err;
      // A stopped job exits with 128 plus the signal number: 143 for SIGTERM and 130 for SIGINT.
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
      EXPECT_NE(err.find("stopped; nothing was written"), std::string::npos) << err;
    }
    // Nothing beside the target, under any name.
    EXPECT_EQ(inputsOnly(), before);
    std::vector<std::string> left;
    // The cache's job folder may not exist at all, and it is then treated as empty.
    if (fs::exists(jobs))
      for (const auto& entry : fs::directory_iterator(jobs)) left.push_back(entry.path().filename().string());
    if (signal != SIGKILL) {
      EXPECT_TRUE(left.empty()) << left.front();
    } else {
      // The killed job's private folder stays until the next run, which removes it.
      ASSERT_EQ(left.size(), 1u);
      // The stale folder's name begins with "job-", the killed pid and a dash.
      EXPECT_EQ(left[0].rfind("job-" + std::to_string(run.pid) + "-", 0), 0u) << left[0];
      // The next run fails on junk with status 1, yet it still clears the stale job folder.
      const TResult next = RunMerge({(root / "junk.pdf").string(), "-o", (root / "x.pdf").string()}, home);
      EXPECT_EQ(next.rc, 1);
      EXPECT_TRUE(fs::is_empty(jobs));
      EXPECT_EQ(inputsOnly(), before);
    }
  }
}

TEST_F(CliTest, FullDiskIsNamedAndLeavesNothing) {
  // The output folder is a small file system of its own (a private mount in a user namespace),
  // the job folder is not: the output written there runs out of space.
  WriteLargePdf(root / "big.pdf", "Big", 1);
  const fs::path mount = root / "small";
  fs::create_directories(mount);
  // $0 is the size and $1 the mount point; after the shift, "$@" runs the merge, whose fourth word
  // is the output path, so dirname of $4 is the mount. The folder is then listed, and on success
  // qpdf prints the page count; 99 means the mount failed.
  const std::string script =
      "mount -t tmpfs -o size=$0 tmpfs \"$1\" || exit 99; shift; \"$@\"; rc=$?; ls -A \"$(dirname \"$4\")\"; "
      "[ $rc -ne 0 ] || qpdf --show-npages \"$4\"; exit $rc";
  // unshare -rm runs the script as root in its own user and mount namespaces, so the tmpfs mount
  // needs no privileges and is seen only there.
  const auto inSmall = [&](const std::string& size) {
    return RunProgram("/usr/bin/unshare",
                      {"-rm", "sh", "-c", script, size, mount.string(), TOVEL_MERGE_BIN, (root / "big.pdf").string(),
                       "-o", (mount / "out.pdf").string(), (root / "a.pdf").string()},
                      home);
  };
  // a.pdf is overwritten by a one-page file with no noise, "Small".
  WriteLargePdf(root / "a.pdf", "Small", 0);

  // 256 KB cannot hold the roughly 1 MiB noise page of big.pdf.
  TResult r = inSmall("256k");
  ASSERT_NE(r.rc, 99) << "no private mount: " << r.err;
  EXPECT_EQ(r.rc, 1) << r.err;
  const std::string target = (mount / "out.pdf").string();
  EXPECT_NE(r.err.find("The output file \"" + target + "\" can not be written.\nMerging files failed!\nFile \"" +
                       target + "\": the disk is full.\n"),
            std::string::npos)
      << r.err;
  // Standard output is empty: the merge printed no path, the listing of the mount found nothing,
  // and qpdf did not run.
  EXPECT_EQ(r.out, "");  // nothing left on the full file system

  // With room, the same copy across file systems gives the whole output.
  r = inSmall("16m");
  EXPECT_EQ(r.rc, 0) << r.err;
  // With 16 MB: the path from the merge, the one file in the folder, and 2 pages.
  EXPECT_EQ(r.out, target + "\nout.pdf\n2\n");
}

// Inputs are memory-mapped: without the mapping guard the truncation below would end the process
// with SIGBUS.
TEST_F(CliTest, InputTruncatedWhileMergedIsReportedAndLeavesNothing) {
  const size_t megabytes = 48;
  const fs::path big = root / "big.pdf";
  WriteLargePdf(big, "Big", megabytes);
  WriteLargePdf(root / "small.pdf", "Small", 0);
  const std::string out = (root / "merged.pdf").string();
  // The small input comes first and the big one second, so writing is under way when the big one
  // is cut.
  const TRunning run = StartMerge({(root / "small.pdf").string(), big.string(), "-o", out, "-q"}, home, "");
  ASSERT_GT(run.pid, 0);
  // Another program cuts the input short while the merge copies it.
  const bool writing = WaitForPartialOf(run.pid, 4 * 1024 * 1024);
  fs::resize_file(big, 4096);
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  const std::string err = Drain(run.err);
  ASSERT_TRUE(writing) << "the merge ended before the input could be cut\n" << err;
  // A normal exit, not a signal: the job must survive the shortened input.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(err.find("Merging files failed!\nFile \"" + big.string() + "\": it changed while it was being read.\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(out));
  // The job folder must be left empty.
  EXPECT_TRUE(fs::is_empty(home / ".cache" / "tovel-pdf-merger"));
}

// With a terminal, a protected input is asked for as the window asks for it (the input list's
// prompt through the job's interface), again after a wrong password, never echoed.
TEST_F(CliMergeTest, ProtectedInputIsAskedForOnTheTerminalUntilThePasswordFits) {
  const std::string locked = (root / "locked-input.pdf").string();
  ASSERT_EQ(Tool("/usr/bin/qpdf", {"--encrypt", "inpw", "inowner", "256", "--", (root / "b.pdf").string(), locked}).rc,
            0);
  const std::string out = (root / "merged.pdf").string();
  // A pseudo-terminal: the test holds the master side and the child gets the slave side as its
  // terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  int outPipe[2], errPipe[2];
  ASSERT_EQ(::pipe(outPipe), 0);
  ASSERT_EQ(::pipe(errPipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // After setsid the process has no controlling terminal, so opening the slave without O_NOCTTY
    // makes it one.
    const int tty = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
    if (tty < 0) ::_exit(126);
    // Standard input is /dev/null, so the password can only come from the terminal.
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // No XDG_CONFIG_HOME here, unlike in RunProgram.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string a = (root / "a.pdf").string();
    const char* argv[] = {TOVEL_MERGE_BIN, a.c_str(), locked.c_str(), "-o", out.c_str(), "-q", nullptr};
    ::execve(TOVEL_MERGE_BIN, const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Reads the terminal until the prompt has been shown `count` times.
  std::string screen;
  // The exact prompt text, with its line break; CR has already been removed from what the terminal
  // shows.
  const std::string prompt = "the file \"" + locked + "\" has encrypted files, \nplease enter the password";
  // Up to 200 polls of 100 ms each, so about 20 seconds for the prompt to appear `count` times.
  const auto waitForPrompt = [&](size_t count) {
    for (int round = 0; round < 200; ++round) {
      size_t seen = 0;
      // Counts every copy of the prompt seen so far.
      for (size_t at = screen.find(prompt); at != std::string::npos; at = screen.find(prompt, at + 1)) ++seen;
      if (seen >= count) return true;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buffer[512];
        // Blocks only after poll has reported data.
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // The terminal ends lines with CR LF.
        for (ssize_t i = 0; i < n; ++i)
          if (buffer[i] != '\r') screen += buffer[i];
      }
    }
    return false;
  };
  // Waits 300 ms before typing, so the answer arrives once echo is already off.
  const auto answer = [&](const char* text) {
    ::usleep(300 * 1000);  // the prompt turns echo off right after showing itself
    (void)!::write(master, text, std::strlen(text));
  };
  const bool first = waitForPrompt(1);
  if (first) answer("wrong\n");
  // The second prompt, after a wrong password, is waited for only if the first one came.
  const bool second = first && waitForPrompt(2);
  if (second) answer("inpw\n");
  // A program still waiting for an answer after 30 s would wait forever.
  int status = 0;
  // Up to 300 checks of 100 ms each: 30 seconds for the job to end.
  for (int round = 0; round < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++round) ::usleep(100 * 1000);
  // Still running: it is killed and reaped, so the test does not hang.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // Drained only after the child has ended, so both pipes reach end of file.
  const std::string stdoutText = Drain(outPipe[0]);
  const std::string stderrText = Drain(errPipe[0]);
  ::close(master);
  // The screen and standard error are shown if a prompt never came.
  ASSERT_TRUE(first && second) << screen << stderrText;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << stderrText;
  EXPECT_NE(stderrText.find("Invalid password, please enter again"), std::string::npos) << stderrText;
  // Neither password may appear on the screen.
  EXPECT_EQ(screen.find("wrong"), std::string::npos) << screen;  // not echoed
  EXPECT_EQ(screen.find("inpw"), std::string::npos) << screen;
  EXPECT_EQ(Pages(out), "3\n");
  ExpectInOrder(Text(out), {"Alpha1", "Bravo1", "Bravo2"});
}

// A two-page file whose links and outline item jump by name: "intro" (page 2) and "end" (page 1)
// in its name tree; with Older, also "chap" (page 2) in its catalog's older "Dests" dictionary
// and a second link that jumps to it.
std::string NamedDestPdf(const std::string& tag, bool older) {
  // Makes a content stream that shows the tag and the text in 12-point F1.
  auto content = [&](const std::string& text) {
    const std::string ops = "BT /F1 12 Tf 10 100 Td (" + tag + " " + text + ") Tj ET";
    return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  };
  // Objects: 1 the catalog, 2 the pages, 3 and 4 the pages themselves, 5 and 10 their contents, 6
  // the font, 7 the name tree, 8 the outlines and 9 the one outline item.
  return tovel::testsupport::ClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 7 0 R >> /Outlines 8 0 R" +
          std::string(older ? " /Dests << /chap [4 0 R /Fit] >>" : "") + " >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> "
      "/Annots [ << /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Dest (intro) >>" +
          std::string(older ? " << /Type /Annot /Subtype /Link /Rect [100 100 200 200] /Dest /chap >>" : "") + " ] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 10 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
      content("one"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Names [ (end) [3 0 R /Fit] (intro) [4 0 R /Fit] ] >>",
      "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
      "<< /Title (Go intro " + tag + ") /Parent 8 0 R /A << /S /GoTo /D (intro) >> >>",
      content("two"),
  });
}

// x, y and x again make six pages; y also has the older "chap" destination and its link.
TEST_F(CliTest, NamedDestinationsOfEveryInputKeepWorking) {
  std::ofstream(root / "x.pdf", std::ios::binary) << NamedDestPdf("X", false);
  std::ofstream(root / "y.pdf", std::ios::binary) << NamedDestPdf("Y", true);
  const fs::path out = root / "out.pdf";
  // Options come before the inputs here, showing that order is free.
  const TResult r = RunMerge(
      {"-q", "-o", out.string(), (root / "x.pdf").string(), (root / "y.pdf").string(), (root / "x.pdf").string()},
      home);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(tovel::testsupport::QpdfCheck(out), 0);
  // poppler's list of the output's named destinations: every input's, the later ones renamed.
  const std::string dests = tovel::testsupport::RunCommand("pdfinfo -dests " + tovel::testsupport::Quote(out)).out;
  // Names that repeat get suffixes in order of appearance: y's end becomes end_2 on page 3, y's
  // intro becomes intro_2 on page 4, and the second x's intro becomes intro_3 on page 6; chap is
  // unique and keeps its name.
  for (const char* line :
       {"   1 [ Fit                     ] \"end\"", "   2 [ Fit                     ] \"intro\"",
        "   3 [ Fit                     ] \"end_2\"", "   4 [ Fit                     ] \"chap\"",
        "   4 [ Fit                     ] \"intro_2\"", "   6 [ Fit                     ] \"intro_3\""})
    EXPECT_NE(dests.find(line), std::string::npos) << line << "\n" << dests;
  // Every outline item and every link lands on the page its own file meant (qpdf resolves the
  // names through the output's name tree and "Dests" dictionary).
  const std::string script =
      "import json,sys\n"
      "d = json.load(sys.stdin)\n"
      "print(' '.join('%s:%d' % (o['title'], o['destpageposfrom1']) for o in d['outlines']))\n"
      "objs = d['qpdf'][1]\n"
      "names = {}\n"
      "def walk(node):\n"
      "    node = objs[node]['value'] if isinstance(node, str) else node\n"
      "    for i in range(0, len(node.get('/Names', [])), 2):\n"
      "        names['str:' + node['/Names'][i][2:]] = node['/Names'][i + 1]\n"
      "    for kid in node.get('/Kids', []): walk('obj:' + kid)\n"
      "cat = objs['obj:' + objs['trailer']['value']['/Root']]['value']\n"
      "nd = cat['/Names']\n"
      "nd = objs['obj:' + nd]['value'] if isinstance(nd, str) else nd\n"
      "walk('obj:' + nd['/Dests'] if isinstance(nd['/Dests'], str) else nd['/Dests'])\n"
      "older = cat.get('/Dests', {})\n"
      "older = objs['obj:' + older]['value'] if isinstance(older, str) else older\n"
      "pages = [p['object'] for p in d['pages']]\n"
      "links = []\n"
      "for n, p in enumerate(d['pages']):\n"
      "    for a in objs['obj:' + p['object']]['value'].get('/Annots', []):\n"
      "        dest = (objs['obj:' + a]['value'] if isinstance(a, str) else a)['/Dest']\n"
      "        target = older[dest] if dest.startswith('/') else names['str:' + dest[2:]]\n"
      "        links.append('%d>%d' % (n + 1, pages.index(target[0]) + 1))\n"
      "print(' '.join(links))\n";
  const fs::path py = root / "links.py";
  std::ofstream(py) << script;
  const std::string seen = tovel::testsupport::RunCommand("qpdf --json " + tovel::testsupport::Quote(out) +
                                                          " | python3 " + tovel::testsupport::Quote(py))
                               .out;
  // The outline items land on pages 2, 4 and 6; y's page 3 has two links (intro and chap), and
  // both go to page 4.
  EXPECT_EQ(seen, "Go intro X:2 Go intro Y:4 Go intro X:6\n1>2 3>4 3>4 5>6\n") << seen;
}

// The job writes a compact file unless told otherwise; both read the same.
TEST_F(CliTest, OutputIsCompactUnlessAskedNotTo) {
  WritePdf(root / "a.pdf", {"First", "Second"});
  WritePdf(root / "b.pdf", {"Third"});
  std::string text;
  // The default comes first and --no-compact second, so the plain run can compare its text with
  // the compact one.
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "--no-compact" : "default");
    const fs::path out = root / (plain ? "plain.pdf" : "compact.pdf");
    std::vector<std::string> args = {"-q", "-o", out.string(), (root / "a.pdf").string(), (root / "b.pdf").string()};
    if (plain) args.push_back("--no-compact");
    const TResult r = RunMerge(args, home);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(tovel::testsupport::QpdfCheck(out), 0);
    const std::string xref = tovel::testsupport::RunCommand("qpdf --show-xref " + tovel::testsupport::Quote(out)).out;
    // Entries marked compressed in qpdf's xref listing mean objects stored in object streams,
    // which only the compact output has.
    EXPECT_EQ(xref.find(": compressed;") != std::string::npos, !plain) << xref;
    // The compact file starts with a 1.5 header and the plain one with a 1.4 header.
    EXPECT_EQ(tovel::testsupport::ReadFile(out).substr(0, 8), plain ? "%PDF-1.4" : "%PDF-1.5");
    const std::string pages = tovel::testsupport::PdfText(out);
    EXPECT_NE(pages.find("Third"), std::string::npos);
    if (plain) {
      EXPECT_EQ(pages, text);
    }
    // Kept from the default run, for the comparison in the plain one.
    text = pages;
  }
}

TEST_F(CliTest, PageRangesTakeOnlyThosePagesAndWhatTheyUse) {
  WritePdf(root / "a.pdf", {"Aone", "Atwo", "Athree", "Afour", "Afive"});
  WritePdf(root / "b.pdf", {"Bone", "Btwo", "Bthree"});
  const std::string a = (root / "a.pdf").string(), b = (root / "b.pdf").string();
  const fs::path all = root / "all.pdf", some = root / "some.pdf";
  ASSERT_EQ(RunMerge({"-q", "-o", all.string(), a, b}, home).rc, 0);
  const TResult r =
      RunMerge({"-q", "-o", some.string(), a, "--pages", "4-z,1", b, "--pages=r2", "--bookmark-per-file"}, home);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(tovel::testsupport::QpdfCheck(some), 0);
  // 3 pages from a and 1 from b.
  ASSERT_EQ(tovel::testsupport::QpdfPages(some), 4);
  const char* expected[] = {"Afour", "Afive", "Aone", "Btwo"};
  for (int page = 1; page <= 4; ++page)
    EXPECT_NE(tovel::testsupport::PageText(some, page).find(expected[page - 1]), std::string::npos) << page;
  // The pages left out, with their content, are not in the file.
  const std::string bytes = ReadFile(some);
  // Each label of a page left out, as WritePdf writes it in its content stream, must be absent
  // from the file's bytes.
  for (const char* dropped : {"(Atwo)", "(Athree)", "(Bone)", "(Bthree)"})
    EXPECT_EQ(bytes.find(dropped), std::string::npos) << dropped;
  // Smaller than the full merge of the same inputs.
  EXPECT_LT(fs::file_size(some), fs::file_size(all));
  // Each file's bookmark goes to the first page taken from it.
  EXPECT_EQ(tovel::testsupport::RunCommand("qpdf --json --json-key=outlines " + tovel::testsupport::Quote(some) +
                                           " | python3 -c \"import json,sys; print([o['destpageposfrom1'] for o in "
                                           "json.load(sys.stdin)['outlines']])\"")
                .out,
            "[1, 4]\n");

  // A range the file cannot give fails the merge and says why; nothing is written.
  const fs::path none = root / "none.pdf";
  // a has 5 pages, so "2-9" reaches past its end.
  const TResult bad = RunMerge({"-q", "-o", none.string(), a, "--pages", "2-9", b}, home);
  EXPECT_NE(bad.rc, 0);
  EXPECT_NE(
      bad.err.find("File \"" + a + "\": its pages \"2-9\" cannot be taken: \"2-9\" is not a page of its 5 pages."),
      std::string::npos)
      << bad.err;
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(CliTest, BlankIfOddStartsEveryInputOnAFrontSide) {
  WritePdf(root / "a.pdf", {"Aone"});
  WritePdf(root / "b.pdf", {"Bone", "Btwo"});
  WritePdf(root / "c.pdf", {"Cone", "Ctwo", "Cthree"});
  const fs::path out = root / "out.pdf";
  const TResult r = RunMerge({"-q", "-o", out.string(), (root / "a.pdf").string(), (root / "b.pdf").string(),
                              (root / "c.pdf").string(), "--blank-if-odd", "--bookmark-per-file"},
                             home);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(tovel::testsupport::QpdfCheck(out), 0);
  // a has 1 page and gets a blank after it, b's 2 pages need none, and c comes last: 1 + 1 + 2 + 3
  // = 7.
  ASSERT_EQ(tovel::testsupport::QpdfPages(out), 7);
  const char* expected[] = {"Aone", "", "Bone", "Btwo", "Cone", "Ctwo", "Cthree"};
  for (int page = 1; page <= 7; ++page) {
    const std::string text = tovel::testsupport::PageText(out, page);
    if (*expected[page - 1])
      EXPECT_NE(text.find(expected[page - 1]), std::string::npos) << page;
    else
      EXPECT_EQ(text.find_first_not_of(" \n\f"), std::string::npos) << page << ": " << text;
  }
  // Each file's bookmark still goes to its first page, past the blank one.
  EXPECT_EQ(tovel::testsupport::RunCommand("qpdf --json --json-key=outlines " + tovel::testsupport::Quote(out) +
                                           " | python3 -c \"import json,sys; print([o['destpageposfrom1'] for o in "
                                           "json.load(sys.stdin)['outlines']])\"")
                .out,
            "[1, 3, 5]\n");
}

TEST_F(CliTest, AlternateWithReversedBacksGivesReadingOrderAndRotateTurnsOneInput) {
  // A two-sided original scanned as its fronts, then its backs from the last to the first.
  WritePdf(root / "fronts.pdf", {"Pone", "Pthree", "Pfive"});
  WritePdf(root / "backs.pdf", {"Psix", "Pfour", "Ptwo"});
  const fs::path out = root / "out.pdf";
  // --rotate follows fronts and turns only that input; --reverse turns backs into Ptwo, Pfour,
  // Psix, and --alternate interleaves the two.
  const TResult r = RunMerge({"-q", "-o", out.string(), (root / "fronts.pdf").string(), "--rotate", "180",
                              (root / "backs.pdf").string(), "--reverse", "--alternate"},
                             home);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(tovel::testsupport::QpdfCheck(out), 0);
  ASSERT_EQ(tovel::testsupport::QpdfPages(out), 6);
  const char* expected[] = {"Pone", "Ptwo", "Pthree", "Pfour", "Pfive", "Psix"};
  for (int page = 1; page <= 6; ++page)
    EXPECT_NE(tovel::testsupport::PageText(out, page).find(expected[page - 1]), std::string::npos) << page;
  // Only the fronts are turned.
  EXPECT_EQ(tovel::testsupport::RunCommand("pdfinfo -f 1 -l 6 " + tovel::testsupport::Quote(out) +
                                           " | awk '/^Page.*rot:/ {printf \"%s \", $4}'")
                .out,
            "180 0 180 0 180 0 ");
}

TEST_F(CliTest, PerInputModifiersAreChecked) {
  WritePdf(root / "a.pdf", {"Aone"});
  const std::string a = (root / "a.pdf").string();
  const fs::path none = root / "none.pdf";
  struct TCase {
    std::vector<std::string> Args;
    std::string Error;
  };
  // Each case must exit with 2 and name its problem: a 45-degree turn, --reverse or --pages before
  // any input, and --page-size with "a5".
  const std::vector<TCase> cases = {
      {{"--rotate", "45", a}, "--rotate"},
      {{"--reverse", a}, "--reverse must follow the input it changes"},
      {{"--pages", "1", a}, "--pages must follow the input it changes"},
      {{a, "--page-size", "a5"}, "--page-size"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.front());
    // -o is given, so the check below shows that nothing was written to it.
    std::vector<std::string> args = {"-q", "-o", none.string()};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const TResult r = RunMerge(args, home);
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find(c.Error), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(none));
  }
}

TEST_F(CliTest, PageSizeBringsEveryPageToTheWidth) {
  WritePdf(root / "a.pdf", {"Aone", "Atwo"});
  const fs::path out = root / "out.pdf";
  const TResult r = RunMerge({"-q", "-o", out.string(), (root / "a.pdf").string(), "--page-size", "a4"}, home);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(tovel::testsupport::QpdfCheck(out), 0);
  // In pdfinfo's size line the fourth field is the width; both pages are 595.276 points wide, the
  // A4 width.
  EXPECT_EQ(tovel::testsupport::RunCommand("pdfinfo -f 1 -l 2 " + tovel::testsupport::Quote(out) +
                                           " | awk '/^Page.*size:/ {printf \"%s \", $4}'")
                .out,
            "595.276 595.276 ");
  // The second page keeps its text after being resized.
  EXPECT_NE(tovel::testsupport::PageText(out, 2).find("Atwo"), std::string::npos);
}
