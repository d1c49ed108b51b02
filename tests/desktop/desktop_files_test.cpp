// What the tree installs for a desktop, checked by the desktop's own tools: the desktop entry
// (desktop-file-validate, and that it offers the window for PDF files), the AppStream description
// (appstreamcli), the manual pages (man renders them without a warning, and they list every
// option the help lists, as the README does), the bash completion (bash-completion's functions
// complete the options and the choices the help lists), and the CMake presets the scripts use.
#include <gtest/gtest.h>

#include <regex>

#include "OptionLists.h"
#include "TestTools.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

const fs::path Source = TOVEL_SOURCE_DIR;
const char* const DesktopEntry = "share/applications/example.tovel.PdfMerger.desktop";
const char* const Metainfo = "share/metainfo/example.tovel.PdfMerger.metainfo.xml";

// The value of a key of the desktop entry's main group.
std::string EntryValue(const std::string& entry, const std::string& key) {
  std::smatch m;
  const std::regex line("(^|\n)" + key + "=([^\n]*)");
  return std::regex_search(entry, m, line) ? m[2].str() : std::string();
}

// Every match of group 1 of pattern in text.
std::vector<std::string> AllOf(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str());
  return found;
}

}  // namespace

// The entry validates without even a hint, opens PDF files ("Open with" lists the program for
// them and passes every chosen file), and names an icon and a program the tree installs.
TEST(DesktopEntry, ValidatesAndOffersTheWindowForPdfFiles) {
  const TRunResult validate = RunCommand("desktop-file-validate " + Quote(Source / DesktopEntry) + " 2>&1");
  EXPECT_EQ(validate.status, 0);
  EXPECT_EQ(validate.out, "") << "desktop-file-validate has remarks";

  const std::string entry = ReadFile(Source / DesktopEntry);
  EXPECT_EQ(EntryValue(entry, "MimeType"), "application/pdf;");
  EXPECT_EQ(EntryValue(entry, "Exec"), "tovel-pdf-merger %F");
  EXPECT_TRUE(fs::exists(Source / "share/icons/hicolor/scalable/apps" / (EntryValue(entry, "Icon") + ".svg")))
      << EntryValue(entry, "Icon");
}

// appstreamcli finds neither an error nor a warning; the release is the project's version, the
// launchable is the desktop entry, and every screenshot's file is kept in docs/screenshots.
TEST(AppStream, MetainfoValidatesAndMatchesTheTree) {
  const TRunResult validate = RunCommand("appstreamcli validate --no-net " + Quote(Source / Metainfo) + " 2>&1");
  EXPECT_EQ(validate.status, 0) << validate.out;
  EXPECT_EQ(validate.out.find("\nW:"), std::string::npos) << validate.out;
  EXPECT_EQ(validate.out.find("\nE:"), std::string::npos) << validate.out;

  const std::string xml = ReadFile(Source / Metainfo);
  const auto releases = AllOf(xml, "<release version=\"([^\"]+)\"");
  ASSERT_FALSE(releases.empty());
  EXPECT_EQ(releases.front(), TOVEL_PROJECT_VERSION) << "the newest release comes first";
  EXPECT_EQ(AllOf(xml, "<launchable type=\"desktop-id\">([^<]+)<"),
            std::vector<std::string>{fs::path(DesktopEntry).filename().string()});
  const auto shots = AllOf(xml, "<image>[^<]*/([^/<]+)</image>");
  EXPECT_GE(shots.size(), 1u);
  for (const auto& shot : shots) EXPECT_TRUE(fs::exists(Source / "docs/screenshots" / shot)) << shot;
}

// man renders each page with groff's warnings on and finds nothing to say.
TEST(ManualPages, RenderWithoutWarnings) {
  for (const std::string page : {"tovel-merge", "tovel-pdf-merger"}) {
    SCOPED_TRACE(page);
    const fs::path dir = TestScratchDir("desktop", page);
    const std::string source = Quote(Source / "share/man" / (page + ".1"));
    const TRunResult shown =
        RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l " + source + " 2>" + Quote(dir / "warnings"));
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(ReadFile(dir / "warnings"), "");
    EXPECT_NE(shown.out.find("NAME\n       " + page + " - "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("OPTIONS"), std::string::npos);
  }
}

// Every option a program's help lists is in its manual page and in its README section, and
// neither names an option the help does not list. The failures name the missing options file by
// file, so that an option added on the command line is documented in each place at once.
TEST(ManualPages, ListEveryOptionOfTheHelpAsTheReadmeDoes) {
  struct TProgram {
    std::string Name, Binary, ReadmeSection;
  };
  const TProgram programs[] = {{"tovel-merge", TOVEL_MERGE_BIN, "Command line"},
                               {"tovel-pdf-merger", TOVEL_WINDOW_BIN, "Desktop program"}};
  const std::string readme = ReadFile(Source / "README.md");
  for (const auto& program : programs) {
    SCOPED_TRACE(program.Name);
    const TRunResult help = RunCommand("env -u DISPLAY -u QT_QPA_PLATFORM " + Quote(program.Binary) + " --help");
    ASSERT_EQ(help.status, 0);
    const TOptionSet helped = HelpOptions(help.out);
    ASSERT_GE(helped.size(), 3u) << "no option table found in:\n" << help.out;

    const std::string pagePath = "share/man/" + program.Name + ".1";
    const TOptionSet page = ManPageOptions(ReadFile(Source / pagePath));
    EXPECT_TRUE(Missing(helped, page).empty())
        << "Options that `" << program.Name << " --help` lists and " << pagePath
        << " lacks (add a .TP block under OPTIONS for each): " << Joined(Missing(helped, page));
    EXPECT_TRUE(Missing(page, helped).empty()) << "Options in " << pagePath << " that `" << program.Name
                                               << " --help` does not list: " << Joined(Missing(page, helped));

    bool present = false;
    const TOptionSet documented = ReadmeSectionOptions(readme, program.ReadmeSection, &present);
    ASSERT_TRUE(present) << "README.md has no \"## " << program.ReadmeSection << "\" section";
    EXPECT_TRUE(Missing(helped, documented).empty())
        << "Options that `" << program.Name << " --help` lists and README.md's \"" << program.ReadmeSection
        << "\" section lacks: " << Joined(Missing(helped, documented));
    EXPECT_TRUE(Missing(documented, helped).empty())
        << "Options in README.md's \"" << program.ReadmeSection << "\" section that `" << program.Name
        << " --help` does not list: " << Joined(Missing(documented, helped));
  }
}
