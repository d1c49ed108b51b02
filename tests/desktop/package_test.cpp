// The Debian package as a user gets it: CPack builds it from this build folder, lintian finds no
// error and no warning in it, it carries our fields, dependencies found from the binaries and
// every file a desktop needs, and the programs extracted from it into a scratch root (as dpkg
// would install them) run: versions, a merge checked by qpdf and pdftotext, the AppStream tree
// validated, the manual pages shown by man and the completion found by bash-completion's loader.
// One test, so that the package is built once per run.
#include <gtest/gtest.h>

#include <regex>

#include "TestTools.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

// Lines of text that start with one of the prefixes.
std::string LinesStartingWith(const std::string& text, std::initializer_list<const char*> prefixes) {
  std::istringstream in(text);
  std::string found;
  for (std::string line; std::getline(in, line);)
    for (const char* prefix : prefixes)
      if (line.rfind(prefix, 0) == 0) found += line + "\n";
  return found;
}

std::string Field(const fs::path& deb, const std::string& name) {
  std::string value = RunCommand("dpkg-deb -f " + Quote(deb) + " " + name).out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

}  // namespace

TEST(DebianPackage, BuildsCleanAndItsProgramsRunFromAnExtractedRoot) {
  const fs::path dir = TestScratchDir("desktop");
  const TRunResult cpack =
      RunCommand("cd " + Quote(TOVEL_BUILD_DIR) + " && cpack -G DEB -B " + Quote(dir / "pkg") + " 2>&1");
  ASSERT_EQ(cpack.status, 0) << cpack.out;
  const fs::path deb = dir / "pkg" /
                       (std::string("tovel-pdf-merger_") + TOVEL_PROJECT_VERSION + "_" +
                        RunCommand("dpkg --print-architecture | tr -d '\\n'").out + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << cpack.out;

  // Fields: ours, and the libraries dpkg-shlibdeps found the binaries to need.
  EXPECT_EQ(Field(deb, "Package"), "tovel-pdf-merger");
  EXPECT_EQ(Field(deb, "Version"), TOVEL_PROJECT_VERSION);
  EXPECT_EQ(Field(deb, "Section"), "text");
  EXPECT_TRUE(std::regex_match(Field(deb, "Maintainer"), std::regex("[A-Za-z][^<>]* <[^@<> ]+@[^@<> ]+\\.[a-z]+>")))
      << Field(deb, "Maintainer");
  const std::string depends = Field(deb, "Depends");
  for (const char* library : {"libc6 (", "libqt6widgets6 (", "libpoppler-qt6-3 (", "libssl3 (", "qt6-qpa-plugins"})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;

  const std::string listing = RunCommand("dpkg-deb -c " + Quote(deb)).out;
  for (const char* file :
       {"./usr/bin/tovel-merge", "./usr/bin/tovel-pdf-merger", "./usr/share/man/man1/tovel-merge.1.gz",
        "./usr/share/man/man1/tovel-pdf-merger.1.gz", "./usr/share/bash-completion/completions/tovel-merge",
        "./usr/share/applications/example.tovel.PdfMerger.desktop",
        "./usr/share/metainfo/example.tovel.PdfMerger.metainfo.xml",
        "./usr/share/icons/hicolor/scalable/apps/tovel-pdf-merger.svg", "./usr/share/tovel-pdf-merger/default.xml",
        "./usr/share/doc/tovel-pdf-merger/copyright", "./usr/share/doc/tovel-pdf-merger/changelog.gz"})
    EXPECT_NE(listing.find(std::string(" ") + file + "\n"), std::string::npos) << file << " not in\n" << listing;

  // lintian: errors and warnings fail; its notes ("I:") are shown in the log only.
  const TRunResult lintian = RunCommand("lintian --display-info " + Quote(deb) + " 2>&1");
  std::printf("lintian:\n%s", lintian.out.c_str());
  EXPECT_EQ(LinesStartingWith(lintian.out, {"E: ", "W: "}), "");
  EXPECT_EQ(lintian.status, 0) << lintian.out;

  const fs::path root = dir / "root";
  ASSERT_EQ(RunCommand("dpkg-deb -x " + Quote(deb) + " " + Quote(root)).status, 0);
  const fs::path bin = root / "usr/bin";
  // Without a display, as on a console: neither program needs one for its version.
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" + Quote(dir) + " ";
  EXPECT_EQ(RunCommand(env + Quote(bin / "tovel-merge") + " --version").out,
            std::string("tovel-merge ") + TOVEL_PROJECT_VERSION + "\n");
  EXPECT_EQ(RunCommand(env + Quote(bin / "tovel-pdf-merger") + " --version").out,
            std::string("tovel-pdf-merger ") + TOVEL_PROJECT_VERSION + "\n");

  // A small merge with the extracted program: two files, three pages, in order.
  const fs::path a = dir / "a.pdf", b = dir / "b.pdf", out = dir / "merged.pdf";
  WriteFile(a, PagesDocument({TextContent("Alpha"), TextContent("Bravo")}).Build());
  WriteFile(b, PagesDocument({TextContent("Charlie")}).Build());
  const TRunResult merged =
      RunCommand(env + Quote(bin / "tovel-merge") + " -q " + Quote(a) + " " + Quote(b) + " -o " + Quote(out) + " 2>&1");
  ASSERT_EQ(merged.status, 0) << merged.out;
  std::string check;
  EXPECT_EQ(QpdfCheck(out, "", &check), 0) << check;
  EXPECT_EQ(QpdfPages(out), 3);
  EXPECT_TRUE(std::regex_search(PdfText(out), std::regex("Alpha[^]*Bravo[^]*Charlie"))) << PdfText(out);

  // The installed tree as a software centre reads it: the metainfo with its desktop entry.
  const TRunResult appstream = RunCommand("appstreamcli validate-tree --no-net " + Quote(root) + " 2>&1");
  EXPECT_EQ(appstream.status, 0) << appstream.out;
  EXPECT_EQ(LinesStartingWith(appstream.out, {"  E: ", "  W: "}), "") << appstream.out;

  for (const std::string page : {"tovel-merge", "tovel-pdf-merger"}) {
    const TRunResult shown = RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man -l " +
                                        Quote(root / "usr/share/man/man1" / (page + ".1.gz")) + " 2>&1");
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("NAME\n       " + page + " - "), std::string::npos) << shown.out;
  }

  // bash-completion finds the completion where the package puts it, when the command is first
  // completed (its loader searches the data folders).
  const std::string loaded =
      RunCommand("HOME=" + Quote(dir) + " XDG_DATA_DIRS=" + Quote(root / "usr/share") +
                 " bash --norc --noprofile -c 'source /usr/share/bash-completion/bash_completion && "
                 "_completion_loader tovel-merge; complete -p tovel-merge' 2>&1")
          .out;
  EXPECT_EQ(loaded, "complete -F _tovel_merge tovel-merge\n");
}
