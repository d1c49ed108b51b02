// tovel-merge with profiles: --profile gives what the same options give, options override it,
// --save-profile writes what the desktop program opens, and passwords never come from a profile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PdfInfoText.h"
#include "Profile.h"

using tovel::testsupport::PdfInfoField;

namespace fs = std::filesystem;
using namespace tovel::app;

namespace {

// rc stays -1 when the program did not exit normally, for example when a signal ended it.
struct TRun {
  int rc = -1;
  std::string out, err;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program in work, in a new session (no terminal), HOME in the test's folder; standard
// streams go through files in work.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& work,
                const std::string& input = {}) {
  // Standard input is written to a file before forking, so the child can open it as its stdin.
  const fs::path in = work / "stdin", out = work / "stdout", err = work / "stderr";
  std::ofstream(in, std::ios::binary) << input;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // 126 marks a failed chdir and 127 a failed execve, so setup failures show up as distinct
    // codes.
    if (::chdir(work.c_str()) != 0) ::_exit(126);
    const int fdIn = ::open(in.c_str(), O_RDONLY), fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
              fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fdIn, 0);
    ::dup2(fdOut, 1);
    ::dup2(fdErr, 2);
    const std::string home = "HOME=" + (work / "home").string();
    const std::string config = "XDG_CONFIG_HOME=" + (work / "home" / ".config").string();
    const std::string cache = "XDG_CACHE_HOME=" + (work / "home" / ".cache").string();
    // The environment is replaced as a whole: only these five variables reach the program, with
    // LANG=C keeping messages in the expected wording.
    std::vector<char*> envp = {const_cast<char*>(home.c_str()),  const_cast<char*>(config.c_str()),
                               const_cast<char*>(cache.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                               const_cast<char*>("LANG=C"),      nullptr};
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Collects both output files only after the child has ended, so they are complete.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

// The lines of pdfinfo that settings decide.
std::string InfoLines(const std::string& info) {
  std::istringstream lines(info);
  std::string line, kept;
  // The text is scanned once per key, in this list's order, so the result follows the list rather
  // than pdfinfo's order; clear() resets end-of-file before the rewind. Lines not listed, such as
  // dates and file size, are left out so two outputs compare equal.
  for (const char* key : {"Title:", "Subject:", "Author:", "Keywords:", "Pages:", "Encrypted:"}) {
    lines.clear();
    lines.seekg(0);
    while (std::getline(lines, line))
      if (line.rfind(key, 0) == 0) kept += line + "\n";
  }
  return kept;
}

class CliProfileTest : public testing::Test {
protected:
  void SetUp() override {
    // Each test gets a folder named after itself, emptied first, so files from earlier runs cannot
    // satisfy a check.
    root = fs::path(TOVEL_TEST_TMP) / "cli-profile" / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    fs::create_directories(root / "home" / ".config");
    // a.pdf gets one page and b.pdf two, so merging both gives the 3 pages checked later.
    for (const auto& [name, pages] : {std::pair<const char*, int>{"a.pdf", 1}, {"b.pdf", 2}}) {
      const std::string command = "python3 '" + std::string(TOVEL_SOURCE_DIR) +
                                  "/tests/fixtures/make_pdf.py' --pages " + std::to_string(pages) + " -o '" +
                                  (root / name).string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
  }
  TRun Merge(const std::vector<std::string>& args, const std::string& input = {}) {
    // The program runs with root as its working folder, so relative paths it is given resolve
    // there.
    return RunProgram(TOVEL_MERGE_BIN, args, root, input);
  }
  std::string Tool(const std::string& program, const std::vector<std::string>& args) {
    return RunProgram(program, args, root).out;
  }
  std::string A() const { return (root / "a.pdf").string(); }
  std::string B() const { return (root / "b.pdf").string(); }
  fs::path root;
};

// A profile as the desktop program writes it, with an open password still in clear text (an
// older version wrote them) that must never be used.
const char* const ProtectedProfile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile>\n"
    "\t<DocInfo>\n\t\t<SavePath>/nonexistent/never used</SavePath>\n\t\t<FileExistMode>0</FileExistMode>\n"
    "\t\t<CanOpenFolder>false</CanOpenFolder>\n\t\t<CanAddInfoToDoc>true</CanAddInfoToDoc>\n"
    "\t\t<DocTitle>Profile title</DocTitle>\n\t\t<DocSubject>Profile subject</DocSubject>\n"
    "\t\t<DocAuthor>Profile author</DocAuthor>\n\t\t<DocKeyword>one two</DocKeyword>\n\t</DocInfo>\n"
    "\t<Security>\n\t\t<EnabledPassword>true</EnabledPassword>\n\t\t<RequirePassword>true</RequirePassword>\n"
    "\t\t<OpenPassword>clear-in-xml</OpenPassword>\n\t\t<RequirePermission>true</RequirePermission>\n"
    "\t\t<PermissionPassword>perm-in-xml</PermissionPassword>\n\t\t<EnabledCopy>false</EnabledCopy>\n"
    "\t\t<EnabledPrint>true</EnabledPrint>\n\t\t<EncryptAlogrithm>1</EncryptAlogrithm>\n\t</Security>\n"
    "</profile>\n";

}  // namespace

TEST_F(CliProfileTest, ProfileGivesWhatTheSameOptionsGiveAndOptionsOverrideIt) {
  const fs::path profile = root / "p.xml";
  std::ofstream(profile) << ProtectedProfile;
  const std::string passwords = "user:U1\nowner:O1\n";
  const std::string fromProfile = (root / "from-profile.pdf").string(),
                    fromOptions = (root / "from-options.pdf").string(), overridden = (root / "overridden.pdf").string();

  // "--passwords -" reads the passwords from standard input, which gets the user and owner lines
  // given here.
  TRun r = Merge({"--profile", profile.string(), A(), B(), "-o", fromProfile, "--passwords", "-", "-q"}, passwords);
  ASSERT_EQ(r.rc, 0) << r.err;
  r = Merge(
      {A(), B(), "-o", fromOptions, "--title", "Profile title", "--subject", "Profile subject", "--author",
       "Profile author", "--keywords", "one two", "--encrypt", "aes-128", "--allow-print", "--passwords", "-", "-q"},
      passwords);
  ASSERT_EQ(r.rc, 0) << r.err;

  const std::string info = InfoLines(Tool("/usr/bin/pdfinfo", {"-upw", "U1", fromProfile}));
  EXPECT_EQ(info, InfoLines(Tool("/usr/bin/pdfinfo", {"-upw", "U1", fromOptions})));
  EXPECT_EQ(PdfInfoField(info, "Title"), "Profile title") << info;
  EXPECT_EQ(PdfInfoField(info, "Keywords"), "one two") << info;
  EXPECT_EQ(PdfInfoField(info, "Pages"), "3") << info;
  const std::string encryption = Tool("/usr/bin/qpdf", {"--show-encryption", "--password=O1", fromProfile});
  EXPECT_EQ(encryption, Tool("/usr/bin/qpdf", {"--show-encryption", "--password=O1", fromOptions}));
  // AESv2 is 128-bit AES; print is allowed and extraction is not, as the profile's EnabledPrint
  // and EnabledCopy say.
  EXPECT_NE(encryption.find("AESv2"), std::string::npos) << encryption;
  EXPECT_NE(encryption.find("print high resolution: allowed"), std::string::npos) << encryption;
  EXPECT_NE(encryption.find("extract for any purpose: not allowed"), std::string::npos) << encryption;
  // The clear password in the file opens nothing.
  EXPECT_EQ(Tool("/usr/bin/qpdf", {"--show-npages", "--password=clear-in-xml", fromProfile}), "");

  // Options given win over the profile, setting by setting.
  r = Merge({"--profile", profile.string(), A(), "-o", overridden, "--title", "Other title", "--encrypt", "rc4-128",
             "--passwords", "-", "-q"},
            passwords);
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string other = Tool("/usr/bin/pdfinfo", {"-upw", "U1", overridden});
  EXPECT_EQ(PdfInfoField(other, "Title"), "Other title") << other;
  EXPECT_EQ(PdfInfoField(other, "Subject"), "Profile subject") << other;
  const std::string rc4 = Tool("/usr/bin/qpdf", {"--show-encryption", "--password=O1", overridden});
  EXPECT_NE(rc4.find("R = 3\n"), std::string::npos) << rc4;  // 128-bit RC4
  EXPECT_EQ(rc4.find("AES"), std::string::npos) << rc4;
  EXPECT_NE(rc4.find("print high resolution: allowed"), std::string::npos) << rc4;
}

TEST_F(CliProfileTest, SaveProfileWritesWhatTheDesktopOpensWithoutPasswords) {
  const fs::path saved = root / "saved.xml";
  // No input is given: with --save-profile the run only writes the profile, and exits 0.
  TRun r = Merge(
      {"--title", "Saved title", "--author", "Saved author", "--encrypt", "aes-256", "--allow-copy", "--if-exists",
       "rename", "--save-path", "relative/out", "--passwords", "-", "--save-profile", saved.string()},
      "user:U2\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.err.find("keeps no passwords"), std::string::npos) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  // The profile is readable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadText(saved);
  EXPECT_EQ(text.find("U2"), std::string::npos);
  // The password element is written, but empty.
  EXPECT_NE(text.find("<OpenPassword />"), std::string::npos) << text;

  TMergeJobSettings read;
  ASSERT_TRUE(ReadProfile(saved.string(), read).Ok);
  EXPECT_TRUE(read.CanAddInfoToDoc);
  EXPECT_EQ(read.DocTitle, "Saved title");
  EXPECT_EQ(read.DocAuthor, "Saved author");
  EXPECT_EQ(read.DocSubject, "");
  // --if-exists rename is stored as femTimestampName.
  EXPECT_EQ(read.FileExistMode, femTimestampName);
  // The relative save path is stored made absolute against the working folder.
  EXPECT_EQ(read.SavePath, (root / "relative" / "out").string());  // the program ran in root
  EXPECT_TRUE(read.EnabledPassword);
  EXPECT_TRUE(read.RequirePassword);
  // Only a user password was given, so no permission password is required.
  EXPECT_FALSE(read.RequirePermission);
  EXPECT_TRUE(read.EnabledCopy);
  EXPECT_FALSE(read.EnabledPrint);
  // 3 is what aes-256 is saved as; reading the profile back below gives AESv3 encryption.
  EXPECT_EQ(read.EncryptAlogrithm, 3);
  // Nothing was merged: no default output folder was even made.
  EXPECT_FALSE(fs::exists(root / "home" / "Tovel Free PDF Merger"));
  EXPECT_FALSE(fs::exists(root / "relative"));

  // The saved profile used again: the same protection, the password given anew.
  const std::string out = (root / "again.pdf").string();
  // The profile keeps no passwords, so the user password is given again on standard input.
  r = Merge({"--profile", saved.string(), A(), B(), "-o", out, "--passwords", "-", "-q"}, "user:U2\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string encryption = Tool("/usr/bin/qpdf", {"--show-encryption", "--password=U2", out});
  EXPECT_NE(encryption.find("file encryption method: AESv3"), std::string::npos) << encryption;  // 256-bit AES
  EXPECT_NE(encryption.find("extract for any purpose: allowed"), std::string::npos) << encryption;
  EXPECT_EQ(PdfInfoField(Tool("/usr/bin/pdfinfo", {"-upw", "U2", out}), "Title"), "Saved title");
}

TEST_F(CliProfileTest, UnusableProfilesAndMissingPasswordsStopBeforeAnythingIsWritten) {
  const std::string out = (root / "out.pdf").string();
  const fs::path broken = root / "broken.xml", saved = root / "saved.xml";
  std::ofstream(broken)
      << "<?xml version=\"1.0\"?>\n<profile>\n<DocInfo>\n<DocTitle>x</Doctitle>\n</DocInfo>\n</profile>\n";
  const fs::path pipe = root / "pipe.xml";  // a named pipe nobody writes to: refused, not waited on
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--profile", (root / "missing.xml").string(), A(), "-o", out}, "does not exist"},
      {{"--profile", broken.string(), A(), "-o", out, "--save-profile", saved.string()}, "line 4"},
      {{"--profile", root.string(), A(), "-o", out}, "not a file"},
      {{"--profile", pipe.string(), A(), "-o", out}, "not a regular file"},
      {{"-o", out}, "INPUT is required"},
      {{A(), "-o", out, "--allow-copy"}, "--allow-copy needs --encrypt"},
  };
  for (const auto& c : cases) {
    const TRun r = Merge(c.args);
    EXPECT_EQ(r.rc, 2) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // saved.xml is still missing, so a profile that fails to load stops the run before
  // --save-profile writes anything.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(saved));

  // A profile that asks for passwords, no passwords file and no terminal: the clear ones in the
  // file are not taken instead.
  const fs::path profile = root / "p.xml";
  std::ofstream(profile) << ProtectedProfile;
  TRun r = Merge({"--profile", profile.string(), A(), "-o", out});
  // Failures of the job itself exit with 1, unlike the usage errors above.
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
  // A passwords file without the open password the profile asks for: the job refuses.
  r = Merge({"--profile", profile.string(), A(), "-o", out, "--passwords", "-"}, "owner:O1\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("The password to open the document is empty"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));

  // A profile that cannot be written is reported, and nothing is merged.
  r = Merge({A(), "-o", out, "--save-profile", (root / "no-folder" / "p.xml").string()});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("can not be written"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));

  const TRun help = Merge({"--help"});
  // The help text must mention both profile options and its profiles section.
  for (const char* text : {"--save-profile", "--profile", "Profiles:"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
}
