// Settings profiles: the file format both ways, the reading rules, the default profile, the
// session's New/Open/Save/Save as with passwords in a secret store, and hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "MergeJob.h"
#include "Messages.h"
#include "Profile.h"
#include "ProfileSession.h"

namespace fs = std::filesystem;
using namespace tovel::app;

namespace {

fs::path FreshDir(const std::string& name) {
  const fs::path dir = fs::path(TOVEL_TEST_TMP) / "profile" / name;
  // Emptied and made again on every call, so a test never sees files from an earlier run.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The path in double quotes, as messages name files.
std::string InQuotes(const std::string& path) {
  // For example, /a/b.xml becomes "/a/b.xml" with the quote characters included, which is how
  // error messages are matched below.
  std::string quoted(1, '"');
  quoted += path;
  quoted += '"';
  return quoted;
}

// Binary mode keeps the bytes exactly as given, which the Latin-1 and embedded NUL cases rely on.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Returns the permission bits together with the setuid, setgid and sticky bits. If stat fails,
  // the result is 0, because the zeroed struct is returned unchanged.
  return st.st_mode & 07777;
}

// Records every message as a title and text pair so that tests can count and compare them. Every
// yes/no question is answered yes.
class TRecorderUI : public IMergeUI {
public:
  void ShowMessage(const std::string& title, const std::string& text) override { Shown.push_back({title, text}); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::vector<std::pair<std::string, std::string>> Shown;
};

// An in-memory store. When Available is false, each call fails: Read reports ssUnavailable, and
// Write and Remove return false. Removing a key that is not there still succeeds.
class TFakeSecretStore : public ISecretStore {
public:
  TSecretStatus Read(const std::string& key, std::string& secret) override {
    if (!Available) return TSecretStatus::ssUnavailable;
    const auto it = Secrets.find(key);
    if (it == Secrets.end()) return TSecretStatus::ssNotFound;
    secret = it->second;
    return TSecretStatus::ssFound;
  }
  bool Write(const std::string& key, const std::string& secret) override {
    if (!Available) return false;
    Secrets[key] = secret;
    return true;
  }
  bool Remove(const std::string& key) override {
    if (!Available) return false;
    Secrets.erase(key);
    return true;
  }
  bool Available = true;
  std::map<std::string, std::string> Secrets;
};

// Every setting a profile holds, each different from the defaults of both the settings record
// and the default profile.
TMergeJobSettings Unusual() {
  TMergeJobSettings s;
  // Holds &, <, > and both quote kinds. The byte-exact test shows that the first three are escaped
  // and the quotes are written as they are.
  s.SavePath = "/srv/out & <more> \"q\" 'a'";
  s.FileExistMode = 2;
  s.CanOpenFolder = true;
  s.BookmarkPerFile = true;
  s.KeepFieldNames = true;
  s.CanAddInfoToDoc = true;
  // Leading and trailing blanks and non-ASCII characters check that text is kept untrimmed and
  // written as UTF-8.
  s.DocTitle = "  Größe ✓ — title  ";
  s.DocSubject = "Subject";
  s.DocAuthor = "A. Author";
  s.DocKeyword = "k1, k2";
  s.AddWatermarks = true;
  s.WatermarksMode = 1;
  s.WatermarksText = "DRAFT <x>";
  s.TextFontname = "DejaVu Sans";
  // Written as the signed 32-bit value -16777211, because 0x100000000 - 0xFF000005 = 0xFFFFFB =
  // 16777211.
  s.TextFontcolor = static_cast<TColor>(0xFF000005);  // a system colour code
  s.TextFontsize = 14;
  s.TextFontcharset = 204;
  // Written as 9 in the byte-exact test; fsBold alone is written as 1.
  s.TextFontstyle = fsBold | fsStrikeOut;
  s.ImageWatermarksPath = "/pics/mark.png";
  // Fractional and negative reals check that the decimal point and the sign survive in every
  // locale.
  s.WatermarkOpacity = 37.25;
  s.WatermarksRotation = -12.5;
  s.WatermarksOffsetUnits = 2;
  s.WatermarksOffsetLeft = 0.1;
  s.WatermarksOffsetTop = 1234.5678;
  s.EnabledPassword = true;
  s.RequirePassword = true;
  s.OpenPassword = "open-secret";
  s.RequirePermission = true;
  s.PermissionPassword = "perm-secret";
  s.EnabledCopy = true;
  s.EnabledPrint = true;
  s.EncryptAlogrithm = 2;
  return s;
}

// Compares every setting that is stored in the file. The passwords and their confirmations are
// left out because they never reach the file.
void ExpectSameProfileValues(const TMergeJobSettings& a, const TMergeJobSettings& b) {
  EXPECT_EQ(a.SavePath, b.SavePath);
  EXPECT_EQ(a.FileExistMode, b.FileExistMode);
  EXPECT_EQ(a.CanOpenFolder, b.CanOpenFolder);
  EXPECT_EQ(a.BookmarkPerFile, b.BookmarkPerFile);
  EXPECT_EQ(a.KeepFieldNames, b.KeepFieldNames);
  EXPECT_EQ(a.CanAddInfoToDoc, b.CanAddInfoToDoc);
  EXPECT_EQ(a.DocTitle, b.DocTitle);
  EXPECT_EQ(a.DocSubject, b.DocSubject);
  EXPECT_EQ(a.DocAuthor, b.DocAuthor);
  EXPECT_EQ(a.DocKeyword, b.DocKeyword);
  EXPECT_EQ(a.AddWatermarks, b.AddWatermarks);
  EXPECT_EQ(a.WatermarksMode, b.WatermarksMode);
  EXPECT_EQ(a.WatermarksText, b.WatermarksText);
  EXPECT_EQ(a.TextFontname, b.TextFontname);
  EXPECT_EQ(a.TextFontcolor, b.TextFontcolor);
  EXPECT_EQ(a.TextFontsize, b.TextFontsize);
  EXPECT_EQ(a.TextFontcharset, b.TextFontcharset);
  EXPECT_EQ(a.TextFontstyle, b.TextFontstyle);
  EXPECT_EQ(a.ImageWatermarksPath, b.ImageWatermarksPath);
  EXPECT_EQ(a.WatermarkOpacity, b.WatermarkOpacity);
  EXPECT_EQ(a.WatermarksRotation, b.WatermarksRotation);
  EXPECT_EQ(a.WatermarksOffsetUnits, b.WatermarksOffsetUnits);
  EXPECT_EQ(a.WatermarksOffsetLeft, b.WatermarksOffsetLeft);
  EXPECT_EQ(a.WatermarksOffsetTop, b.WatermarksOffsetTop);
  EXPECT_EQ(a.EnabledPassword, b.EnabledPassword);
  EXPECT_EQ(a.RequirePassword, b.RequirePassword);
  EXPECT_EQ(a.RequirePermission, b.RequirePermission);
  EXPECT_EQ(a.EnabledCopy, b.EnabledCopy);
  EXPECT_EQ(a.EnabledPrint, b.EnabledPrint);
  EXPECT_EQ(a.EncryptAlogrithm, b.EncryptAlogrithm);
}

// A locale whose decimal separator is a comma, compiled at test time from a two-file definition
// so that no system locale package is needed.
std::string CommaLocale(const fs::path& dir) {
  // Only LC_NUMERIC is defined, with a comma as decimal point and a point as thousands separator,
  // which is enough to change number formatting.
  WriteText(dir / "comma.def", "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
  std::string charmap = "<code_set_name> TOVELASCII\n<mb_cur_min> 1\n<mb_cur_max> 1\nCHARMAP\n";
  // Maps the 128 ASCII code points to the byte of the same value, for example c = 65 gives
  // "<U0041> /x41".
  for (int c = 0; c < 128; ++c) {
    char line[32];
    std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", c, c);
    charmap += line;
  }
  WriteText(dir / "ascii.cm", charmap + "END CHARMAP\n");
  // The result is ignored: if localedef fails, the setlocale call in the test returns null and
  // ASSERT_NE stops that round.
  const std::string command = "localedef -c -f '" + (dir / "ascii.cm").string() + "' -i '" +
                              (dir / "comma.def").string() + "' '" + (dir / "tovelcomma").string() +
                              "' >/dev/null 2>&1";
  (void)std::system(command.c_str());
  ::setenv("LOCPATH", dir.c_str(), 1);
  return "tovelcomma";
}

// A profile text with the given sections inside the root.
std::string Profile(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile>\n" + body + "</profile>\n";
}

}  // namespace

TEST(ProfileFile, EveryElementRoundTripsWithAPointWhateverTheLocale) {
  const fs::path dir = FreshDir("round-trip");
  const std::string comma = CommaLocale(dir);
  // Each round writes and reads a file named after the locale, C.xml and tovelcomma.xml.
  for (const std::string locale : {"C", comma.c_str()}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale.c_str()), nullptr);
    // Both the C locale and the global C++ locale are switched, so a comma would appear whichever
    // formatting path the writer uses.
    std::locale::global(std::locale(locale));
    if (locale != "C") {
      // Proves the comma locale really took effect; otherwise the round would pass without testing
      // anything.
      ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }

    const fs::path file = dir / (locale + ".xml");
    const TMergeJobSettings written = Unusual();
    ASSERT_TRUE(WriteProfile(file.string(), written).Ok);
    EXPECT_EQ(ModeOf(file), 0600u);

    const std::string text = ReadText(file);
    // rfind with position 0 is a starts-with check on the declaration, root and first element with
    // their tab indentation.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile>\n\t<DocInfo>\n\t\t<SavePath>", 0), 0u);
    for (const char* element :
         {"<WatermarkOpacity>37.25</WatermarkOpacity>", "<WatermarksRotation>-12.5</WatermarksRotation>",
          "<WatermarksOffsetLeft>0.1</WatermarksOffsetLeft>", "<WatermarksOffsetTop>1234.5678</WatermarksOffsetTop>",
          "<TextFontcolor>-16777211</TextFontcolor>", "<CanOpenFolder>true</CanOpenFolder>",
          "<EncryptAlogrithm>2</EncryptAlogrithm>", "<BookmarkPerFile>true</BookmarkPerFile>"})
      EXPECT_NE(text.find(element), std::string::npos) << element << "\n" << text;
    // Passwords never reach the file.
    EXPECT_EQ(text.find("secret"), std::string::npos);

    TMergeJobSettings read;  // defaults differ from every written value
    // Starts non-empty so that the test sees ReadProfile overwrite both passwords with the file's
    // empty ones.
    TProfilePasswords clear{"x", "y"};
    ASSERT_TRUE(ReadProfile(file.string(), read, &clear).Ok);
    ExpectSameProfileValues(read, written);
    EXPECT_EQ(clear.Open, "");
    EXPECT_EQ(clear.Permission, "");
    // With offset unit 2, the stored 0.1 is divided by 25.39 on reading, giving about 0.003939.
    EXPECT_NEAR(read.FWatermarksOffsetLeftOfInch, 0.1 / 25.39, 1e-12);  // recomputed from the unit
  }
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
  // The temporary file of each atomic save is gone.
  size_t files = 0;
  // Counts regular .xml files; only the two profiles written above may be present.
  for (const auto& entry : fs::directory_iterator(dir))
    files += entry.is_regular_file() && entry.path().extension() == ".xml";
  EXPECT_EQ(files, 2u);
}

TEST(ProfileFile, SavingUpdatesAHandWrittenProfileInPlace) {
  const fs::path dir = FreshDir("in-place");
  const fs::path file = dir / "hand.xml";
  // Unknown elements and a comment, clear passwords from an older version, no Security section.
  WriteText(file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!-- kept by hand -->\n"
            "<profile>\n"
            "  <DocInfo>\n"
            "    <Colour shade=\"dark\">blue</Colour>\n"
            "    <DocTitle>Old</DocTitle>\n"
            "  </DocInfo>\n"
            "  <Extra><Deep a=\"1\">keep me</Deep></Extra>\n"
            "  <Watermarks><WatermarksText>old mark</WatermarksText></Watermarks>\n"
            "</profile>\n");
  TMergeJobSettings settings = Unusual();
  ASSERT_TRUE(WriteProfile(file.string(), settings).Ok);
  const std::string text = ReadText(file);
  for (const char* kept :
       {"<!-- kept by hand -->", "<Colour shade=\"dark\">blue</Colour>", "<Deep a=\"1\">keep me</Deep>"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  // Known elements take the new values, so neither old text may remain.
  EXPECT_EQ(text.find("Old"), std::string::npos);
  EXPECT_EQ(text.find("old mark"), std::string::npos);
  // The existing element is replaced where it was; the missing section comes last.
  EXPECT_LT(text.find("<Colour"), text.find("<DocTitle>"));
  EXPECT_LT(text.find("<Extra>"), text.find("<Watermarks>"));
  // Security did not exist, so it is appended after every existing section.
  EXPECT_LT(text.find("</Watermarks>"), text.find("<Security>"));
  // Searching again from one past the first DocTitle must find nothing.
  EXPECT_EQ(text.find("<DocTitle>", text.find("<DocTitle>") + 1), std::string::npos);  // not added twice
  TMergeJobSettings read;
  ASSERT_TRUE(ReadProfile(file.string(), read).Ok);
  ExpectSameProfileValues(read, settings);
}

TEST(ProfileFile, ReadingRules) {
  // Each case starts from a titled, configured state and reads one hand-written profile.
  TMergeJobSettings before = Unusual();
  // These two values differ from Unusual so that "keeps the earlier value" is distinguishable from
  // "took a default".
  before.FileExistMode = 1;
  before.DocTitle = "Earlier title";
  struct Case {
    const char* name;
    std::string body;
    std::function<void(const TMergeJobSettings&)> expect;
    // The values the reader says it ignored (-1 is "none chosen" and passes without a word).
    std::string ignored = {};
  };
  const Case cases[] = {
      {"FileExistMode 5 leaves the choice", "<DocInfo><FileExistMode>5</FileExistMode></DocInfo>",
       [](const auto& s) { EXPECT_EQ(s.FileExistMode, 1); }, "\"FileExistMode\" (5)"},
      {"FileExistMode -1 leaves the choice", "<DocInfo><FileExistMode>-1</FileExistMode></DocInfo>",
       [](const auto& s) { EXPECT_EQ(s.FileExistMode, 1); }},
      {"empty title keeps the earlier one", "<DocInfo><DocTitle/><DocAuthor></DocAuthor></DocInfo>",
       [](const auto& s) {
         // Both an empty element and an empty pair count as absent for these texts, so the earlier
         // values stay.
         EXPECT_EQ(s.DocTitle, "Earlier title");
         EXPECT_EQ(s.DocAuthor, "A. Author");
       }},
      {"empty SavePath keeps the folder", "<DocInfo><SavePath/></DocInfo>",
       [&](const auto& s) { EXPECT_EQ(s.SavePath, before.SavePath); }},
      {"a folder of another system keeps the folder", "<DocInfo><SavePath>C:\\My PDF</SavePath></DocInfo>",
       [&](const auto& s) { EXPECT_EQ(s.SavePath, before.SavePath); }},
      {"a relative folder keeps the folder", "<DocInfo><SavePath>out</SavePath></DocInfo>",
       [&](const auto& s) { EXPECT_EQ(s.SavePath, before.SavePath); }},
      {"an absolute SavePath is taken", "<DocInfo><SavePath>/data/merged</SavePath></DocInfo>",
       [](const auto& s) { EXPECT_EQ(s.SavePath, "/data/merged"); }},
      {"missing booleans read false", "<DocInfo/><Security/>",
       [](const auto& s) {
         // Missing booleans inside a present section become false, for example CanOpenFolder
         // changes from true to false. The missing EncryptAlogrithm number keeps 2.
         EXPECT_FALSE(s.CanOpenFolder);
         EXPECT_FALSE(s.CanAddInfoToDoc);
         EXPECT_FALSE(s.EnabledPassword);
         EXPECT_FALSE(s.EnabledPrint);
         EXPECT_EQ(s.EncryptAlogrithm, 2);
       }},
      {"a missing section changes nothing", "<DocInfo><FileExistMode>0</FileExistMode></DocInfo>",
       [](const auto& s) {
         // Watermarks and Security are absent, so all of their settings keep the values from
         // before.
         EXPECT_EQ(s.FileExistMode, 0);
         EXPECT_TRUE(s.AddWatermarks);
         EXPECT_EQ(s.WatermarksText, "DRAFT <x>");
         EXPECT_TRUE(s.EnabledPassword);
       }},
      {"malformed booleans leave the setting, letter case does not matter",
       "<DocInfo><CanOpenFolder>yes</CanOpenFolder><CanAddInfoToDoc>FALSE</CanAddInfoToDoc></DocInfo>",
       [](const auto& s) {
         // "yes" is not a boolean, so CanOpenFolder stays true and is reported. "FALSE" is read
         // regardless of letter case.
         EXPECT_TRUE(s.CanOpenFolder);
         EXPECT_FALSE(s.CanAddInfoToDoc);
       },
       "\"CanOpenFolder\" (yes)"},
      {"watermark texts are always taken, reals fall back when missing", "<Watermarks/>",
       [](const auto& s) {
         // In a present but empty section, texts become empty, reals take 100 and 0, AddWatermarks
         // reads false, and mode, font name and size keep their earlier values.
         EXPECT_EQ(s.WatermarksText, "");
         EXPECT_EQ(s.ImageWatermarksPath, "");
         EXPECT_EQ(s.WatermarkOpacity, 100);
         EXPECT_EQ(s.WatermarksRotation, 0);
         EXPECT_EQ(s.WatermarksOffsetTop, 0);
         EXPECT_EQ(s.WatermarksMode, 1);
         EXPECT_EQ(s.TextFontname, "DejaVu Sans");
         EXPECT_EQ(s.TextFontsize, 14);
         EXPECT_FALSE(s.AddWatermarks);
       }},
      {"malformed and out-of-range numbers leave the setting",
       "<Watermarks><WatermarkOpacity>abc</WatermarkOpacity><WatermarksRotation>1e400</WatermarksRotation>"
       "<WatermarksOffsetLeft>nan</WatermarksOffsetLeft><WatermarksOffsetTop>12,5</WatermarksOffsetTop>"
       "<WatermarksMode>-1</WatermarksMode><WatermarksOffsetUnits>3</WatermarksOffsetUnits>"
       "<TextFontsize>99999999999</TextFontsize><TextFontcharset>256</TextFontcharset><TextFontstyle>16</TextFontstyle>"
       "<TextFontcolor>-1</TextFontcolor><TextFontname></TextFontname></Watermarks>"
       "<Security><EncryptAlogrithm>7</EncryptAlogrithm></Security>",
       [](const auto& s) {
         // Every refused value keeps the earlier setting: 1e400 overflows a double, "12,5" uses a
         // comma, charset 256 and style 16 are refused. The -1 values of WatermarksMode and
         // TextFontcolor and the empty font name change nothing and are not listed. The notice
         // lists names in the reader's own order, not the document's.
         EXPECT_EQ(s.WatermarkOpacity, 37.25);
         EXPECT_EQ(s.WatermarksRotation, -12.5);
         EXPECT_EQ(s.WatermarksOffsetLeft, 0.1);
         EXPECT_EQ(s.WatermarksOffsetTop, 1234.5678);
         EXPECT_EQ(s.WatermarksMode, 1);
         EXPECT_EQ(s.WatermarksOffsetUnits, 2);
         EXPECT_EQ(s.TextFontsize, 14);
         EXPECT_EQ(s.TextFontcharset, 204);
         EXPECT_EQ(s.TextFontstyle, fsBold | fsStrikeOut);
         EXPECT_EQ(s.TextFontcolor, static_cast<TColor>(0xFF000005));
         EXPECT_EQ(s.TextFontname, "DejaVu Sans");
         EXPECT_EQ(s.EncryptAlogrithm, 2);
       },
       "\"TextFontsize\" (99999999999), \"TextFontcharset\" (256), \"TextFontstyle\" (16), "
       "\"WatermarkOpacity\" (abc), \"WatermarksRotation\" (1e400), \"WatermarksOffsetUnits\" (3), "
       "\"WatermarksOffsetLeft\" (nan), \"WatermarksOffsetTop\" (12,5), \"EncryptAlogrithm\" (7)"},
      {"numbers with blanks, a sign and an exponent",
       "<Watermarks><WatermarkOpacity> +5e1 </WatermarkOpacity><WatermarksMode>0</WatermarksMode>"
       "<WatermarksOffsetUnits>1</WatermarksOffsetUnits><WatermarksOffsetLeft>2.54</WatermarksOffsetLeft></Watermarks>",
       [](const auto& s) {
         // " +5e1 " with blanks, a sign and an exponent reads as 50. With unit 1, the value 2.54
         // gives 25.4 / 25.39, which is ten times the value over 25.39.
         EXPECT_EQ(s.WatermarkOpacity, 50);
         EXPECT_EQ(s.WatermarksMode, 0);
         EXPECT_NEAR(s.FWatermarksOffsetLeftOfInch, 25.4 / 25.39, 1e-12);
       }},
  };
  const fs::path dir = FreshDir("reading-rules");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMergeJobSettings s = before;
    // The name is used only in messages; parsing works from the text itself.
    const TProfileResult r = ReadProfileText(Profile(c.body), "case.xml", s);
    ASSERT_TRUE(r.Ok) << r.Error;
    c.expect(s);
    // Without ignored values the notice must be empty; with them it names the file and lists each
    // value in quotes with the raw text in brackets.
    EXPECT_EQ(r.Notice, c.ignored.empty() ? std::string()
                                          : "The profile \"case.xml\" holds values that can not be used, which were "
                                            "ignored: " +
                                                c.ignored + ". The other settings were read.");
  }
  // A missing file and an empty document change nothing.
  TMergeJobSettings s = before;
  // A declaration and a comment without a root element read as Ok and change nothing.
  WriteText(dir / "empty.xml", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n");
  for (const fs::path& p : {dir / "missing.xml", dir / "empty.xml"}) EXPECT_TRUE(ReadProfile(p.string(), s).Ok);
  // Comparing the written texts compares every stored setting at once.
  EXPECT_EQ(ProfileText(s), ProfileText(before));
}

// The bytes a profile is written as, for every setting set and for a fresh record (elements of
// this program's own left out, empty strings as pugixml writes them).
TEST(ProfileFile, ProfileTextIsByteForByteTheFormat) {
  // Tab indentation, entity escapes and empty elements written as "<Name />" with a space are all
  // part of the expected bytes.
  const char* unusual = R"(<?xml version="1.0" encoding="UTF-8"?>
<profile>
	<DocInfo>
		<SavePath>/srv/out &amp; &lt;more&gt; "q" 'a'</SavePath>
		<FileExistMode>2</FileExistMode>
		<CanOpenFolder>true</CanOpenFolder>
		<BookmarkPerFile>true</BookmarkPerFile>
		<KeepFieldNames>true</KeepFieldNames>
		<CanAddInfoToDoc>true</CanAddInfoToDoc>
		<DocTitle>  Größe ✓ — title  </DocTitle>
		<DocSubject>Subject</DocSubject>
		<DocAuthor>A. Author</DocAuthor>
		<DocKeyword>k1, k2</DocKeyword>
	</DocInfo>
	<Watermarks>
		<AddWatermarks>true</AddWatermarks>
		<WatermarksMode>1</WatermarksMode>
		<WatermarksText>DRAFT &lt;x&gt;</WatermarksText>
		<TextFontname>DejaVu Sans</TextFontname>
		<TextFontcolor>-16777211</TextFontcolor>
		<TextFontsize>14</TextFontsize>
		<TextFontcharset>204</TextFontcharset>
		<TextFontstyle>9</TextFontstyle>
		<ImageWatermarksPath>/pics/mark.png</ImageWatermarksPath>
		<WatermarkOpacity>37.25</WatermarkOpacity>
		<WatermarksRotation>-12.5</WatermarksRotation>
		<WatermarksOffsetUnits>2</WatermarksOffsetUnits>
		<WatermarksOffsetLeft>0.1</WatermarksOffsetLeft>
		<WatermarksOffsetTop>1234.5678</WatermarksOffsetTop>
	</Watermarks>
	<Security>
		<EnabledPassword>true</EnabledPassword>
		<RequirePassword>true</RequirePassword>
		<OpenPassword />
		<RequirePermission>true</RequirePermission>
		<PermissionPassword />
		<EnabledCopy>true</EnabledCopy>
		<EnabledPrint>true</EnabledPrint>
		<EncryptAlogrithm>2</EncryptAlogrithm>
	</Security>
</profile>
)";
  // A default record writes no BookmarkPerFile and KeepFieldNames elements; Unusual, which sets
  // both to true, has them.
  const char* record = R"(<?xml version="1.0" encoding="UTF-8"?>
<profile>
	<DocInfo>
		<SavePath />
		<FileExistMode>0</FileExistMode>
		<CanOpenFolder>false</CanOpenFolder>
		<CanAddInfoToDoc>false</CanAddInfoToDoc>
		<DocTitle />
		<DocSubject />
		<DocAuthor />
		<DocKeyword />
	</DocInfo>
	<Watermarks>
		<AddWatermarks>false</AddWatermarks>
		<WatermarksMode>0</WatermarksMode>
		<WatermarksText />
		<TextFontname>Tahoma</TextFontname>
		<TextFontcolor>0</TextFontcolor>
		<TextFontsize>8</TextFontsize>
		<TextFontcharset>1</TextFontcharset>
		<TextFontstyle>0</TextFontstyle>
		<ImageWatermarksPath />
		<WatermarkOpacity>100</WatermarkOpacity>
		<WatermarksRotation>0</WatermarksRotation>
		<WatermarksOffsetUnits>0</WatermarksOffsetUnits>
		<WatermarksOffsetLeft>0</WatermarksOffsetLeft>
		<WatermarksOffsetTop>0</WatermarksOffsetTop>
	</Watermarks>
	<Security>
		<EnabledPassword>false</EnabledPassword>
		<RequirePassword>false</RequirePassword>
		<OpenPassword />
		<RequirePermission>false</RequirePermission>
		<PermissionPassword />
		<EnabledCopy>false</EnabledCopy>
		<EnabledPrint>false</EnabledPrint>
		<EncryptAlogrithm>0</EncryptAlogrithm>
	</Security>
</profile>
)";
  EXPECT_EQ(ProfileText(Unusual()), unusual);
  EXPECT_EQ(ProfileText(TMergeJobSettings{}), record);
}

// EncryptAlogrithm and WatermarksMode are -1 after the reset and are written as 0. The
// out-of-range FileExistMode 7 is written as -1. EnabledPassword is true while the password
// element stays empty.
TEST(ProfileFile, NothingChosenIsWrittenAsTheFormatSays) {
  TMergeJobSettings s;
  ResetToNewProfile(s);  // no watermark mode and no algorithm chosen
  s.EnabledPassword = true;
  s.TextFontstyle = fsBold;
  s.FileExistMode = 7;
  const std::string text = ProfileText(s);
  for (const char* element : {"<EncryptAlogrithm>0</EncryptAlogrithm>", "<WatermarksMode>0</WatermarksMode>",
                              "<FileExistMode>-1</FileExistMode>", "<TextFontstyle>1</TextFontstyle>",
                              "<EnabledPassword>true</EnabledPassword>", "<OpenPassword />"})
    EXPECT_NE(text.find(element), std::string::npos) << element << "\n" << text;
}

TEST(ProfileFile, DefaultProfileTextAndTheInstalledFallback) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile>\n"
      "\t<DocInfo>\n\t\t<SavePath>/home/ann &amp; bob/My PDF</SavePath>\n\t\t<FileExistMode>0</FileExistMode>\n"
      "\t\t<CanOpenFolder>true</CanOpenFolder>\n\t\t<CanAddInfoToDoc>false</CanAddInfoToDoc>\n\t\t<DocTitle/>\n"
      "\t\t<DocSubject/>\n\t\t<DocAuthor/>\n\t\t<DocKeyword/>\n\t</DocInfo>\n"
      "\t<Watermarks>\n\t\t<AddWatermarks>false</AddWatermarks>\n\t\t<WatermarksMode>0</WatermarksMode>\n"
      "\t\t<WatermarksText/>\n\t\t<TextFontname>Tahoma</TextFontname>\n\t\t<TextFontcolor>0</TextFontcolor>\n"
      "\t\t<TextFontsize>8</TextFontsize>\n\t\t<TextFontcharset>1</TextFontcharset>\n\t\t<TextFontstyle>0</"
      "TextFontstyle>\n"
      "\t\t<ImageWatermarksPath/>\n\t\t<WatermarkOpacity>100</WatermarkOpacity>\n"
      "\t\t<WatermarksRotation>0</WatermarksRotation>\n\t\t<WatermarksOffsetUnits>0</WatermarksOffsetUnits>\n"
      "\t\t<WatermarksOffsetLeft>0</WatermarksOffsetLeft>\n\t\t<WatermarksOffsetTop>0</WatermarksOffsetTop>\n"
      "\t</Watermarks>\n"
      "\t<Security>\n\t\t<EnabledPassword>false</EnabledPassword>\n\t\t<RequirePassword>false</RequirePassword>\n"
      "\t\t<OpenPassword/>\n\t\t<RequirePermission>false</RequirePermission>\n\t\t<PermissionPassword/>\n"
      "\t\t<EnabledCopy>false</EnabledCopy>\n\t\t<EnabledPrint>false</EnabledPrint>\n"
      "\t\t<EncryptAlogrithm>0</EncryptAlogrithm>\n\t</Security>\n</profile>\n";
  // This text writes empty elements as "<Name/>" without the space that ProfileText uses, and
  // escapes & in the folder path.
  EXPECT_EQ(DefaultProfileText("/home/ann & bob/My PDF"), expected);

  // The installed fallback is the same text without an output folder (a fixed file cannot know
  // the user's home), so reading it keeps the folder the program already has.
  const std::string shipped = ReadText(fs::path(TOVEL_SOURCE_DIR) / "share/tovel-pdf-merger/default.xml");
  std::string withoutFolder = DefaultProfileText("");
  // DefaultProfileText("") gives "<SavePath></SavePath>", which is 10 + 11 = 21 characters; the
  // installed file has the self-closing form instead.
  withoutFolder.replace(withoutFolder.find("<SavePath></SavePath>"), 21, "<SavePath/>");
  EXPECT_EQ(shipped, withoutFolder);

  // Both start from Unusual. The default text sets SavePath, while the shipped file has an empty
  // one, which keeps the earlier folder.
  TMergeJobSettings fromDefault = Unusual(), fromShipped = Unusual();
  ASSERT_TRUE(ReadProfileText(expected, "default.xml", fromDefault).Ok);
  ASSERT_TRUE(ReadProfileText(shipped, "fallback.xml", fromShipped).Ok);
  EXPECT_EQ(fromDefault.SavePath, "/home/ann & bob/My PDF");
  EXPECT_EQ(fromShipped.SavePath, Unusual().SavePath);
  // Once SavePath is made equal, every other setting read from the two files must match.
  fromShipped.SavePath = fromDefault.SavePath;
  ExpectSameProfileValues(fromDefault, fromShipped);
  EXPECT_TRUE(fromDefault.CanOpenFolder);
  EXPECT_EQ(fromDefault.TextFontname, "Tahoma");
  EXPECT_EQ(fromDefault.EncryptAlogrithm, 0);
  EXPECT_FALSE(fromDefault.EnabledPassword);
}

TEST(ProfileFile, HostileFilesAreRefusedAndNeverOverwritten) {
  const fs::path dir = FreshDir("hostile");
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // Far deeper than a profile, closed properly and still below the size limit.
  std::string nested = "<profile>";
  // 100000 levels of "<a>" and "</a>" make 9 + 300000 + 400000 + 10 = 700019 bytes.
  for (int i = 0; i < 100000; ++i) nested += "<a>";
  for (int i = 0; i < 100000; ++i) nested += "</a>";
  nested += "</profile>";
  static const char withNul[] = "<DocInfo><DocTitle>a\0b</DocTitle></DocInfo>";
  const Case cases[] = {
      {"syntax.xml", Profile("<DocInfo>\n<DocTitle>x</DocTitle>\n<DocAuthor>y</DocTitel>\n</DocInfo>\n"), "at line 5"},
      {"nested.xml", nested, "nested too deeply"},
      {"nested-closed.xml",
       Profile("<Extra><a><b><c><d><e><f><g><h><i><j><k><l><m><n><o><p><q><r><s><t><u><v><w><x><y><z>"
               "<a1><a2><a3><a4><a5><a6><a7><a8></a8></a7></a6></a5></a4></a3></a2></a1>"
               "</z></y></x></w></v></u></t></s></r></q></p></o></n></m></l></k></j></i></h></g></f>"
               "</e></d></c></b></a></Extra>"),
       "nested too deeply"},
      {"entities.xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE profile [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
       "<profile><DocInfo><DocTitle>&b;</DocTitle></DocInfo></profile>\n",
       "document type"},
      {"external.xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE profile SYSTEM "
       "\"file:///etc/passwd\">\n<profile><DocInfo><DocTitle>t</DocTitle></DocInfo></profile>\n",
       "document type"},
      {"latin1.xml",
       Profile("<DocInfo>\n<DocTitle>Gr\xF6\xDF"
               "e</DocTitle></DocInfo>\n"),
       "not UTF-8 text (line 4)"},
      {"overlong.xml", Profile("<DocInfo><DocTitle>\xC0\xAF</DocTitle></DocInfo>"), "not UTF-8"},
      {"nul.xml", Profile(std::string(withNul, sizeof withNul - 1)), "not UTF-8"},
      {"other-root.xml", "<settings><DocInfo><DocTitle>t</DocTitle></DocInfo></settings>", "not a profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    WriteText(file, c.text);
    TMergeJobSettings s = Unusual();
    const TProfileResult r = ReadProfile(file.string(), s);
    EXPECT_FALSE(r.Ok);
    // Every refusal names the file in quotes as well as its reason.
    EXPECT_NE(r.Error.find(InQuotes(file.string())), std::string::npos) << r.Error;
    EXPECT_NE(r.Error.find(c.reason), std::string::npos) << r.Error;
    EXPECT_EQ(ProfileText(s), ProfileText(Unusual()));  // nothing changed
    // A file that could not be read as a profile is never overwritten, so its bytes must be
    // unchanged.
    EXPECT_FALSE(WriteProfile(file.string(), TMergeJobSettings{}).Ok);
    EXPECT_EQ(ReadText(file), c.text);  // nothing written
  }

  // 100 MB: refused from its size, without reading it.
  const fs::path huge = dir / "huge.xml";
  { std::ofstream(huge) << "<profile>"; }
  // resize_file pads the file with zero bytes up to 100 << 20 = 104857600 bytes, so the refusal
  // has to come from the size.
  fs::resize_file(huge, 100u << 20);
  TMergeJobSettings s = Unusual();
  const TProfileResult r = ReadProfile(huge.string(), s);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("larger than a profile"), std::string::npos) << r.Error;
  EXPECT_FALSE(WriteProfile(huge.string(), s).Ok);
  EXPECT_EQ(fs::file_size(huge), 100u << 20);
  // A folder is no profile either, nor a named pipe, which is refused at once instead of being
  // waited on (no one writes to it), for reading and for writing.
  EXPECT_FALSE(ReadProfile(dir.string(), s).Ok);
  const fs::path pipe = dir / "pipe.xml";
  // Opening a FIFO for reading would block with no writer, so it must be refused from its type as
  // CauseNotRegular.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const TProfileResult fromPipe = ReadProfile(pipe.string(), s);
  EXPECT_FALSE(fromPipe.Ok);
  EXPECT_NE(fromPipe.Error.find(CauseNotRegular), std::string::npos) << fromPipe.Error;
  EXPECT_FALSE(WriteProfile(pipe.string(), s).Ok);
  EXPECT_EQ(ProfileText(s), ProfileText(Unusual()));
}

// ---- The open profile of the desktop program ---------------------------------------------------

class ProfileSessionTest : public testing::Test {
protected:
  void SetUp() override {
    dir = FreshDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    // The Docs folder is not created, so starting up has to make it. The first fallback does not
    // exist and has to be skipped.
    session.DefaultPath = (dir / "Docs" / "Tovel Free PDF Merger" / "default.xml").string();
    session.FallbackPaths = {(dir / "missing-fallback.xml").string(), (dir / "fallback.xml").string()};
    session.DefaultSavePath = (dir / "My PDF").string();
    // New Profile makes the default output folder: keep it inside the test's folder.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved[name] = value;
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "home" / ".config").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      if (saved.count(name))
        ::setenv(name, saved[name].c_str(), 1);
      else
        ::unsetenv(name);
    }
  }
  std::map<std::string, std::string> saved;
  fs::path dir;
  TRecorderUI ui;
  TFakeSecretStore secrets;
  // Declared after ui and secrets, so both are constructed before the session that is given them.
  TProfileSession session{ui, &secrets};
};

TEST_F(ProfileSessionTest, FirstStartCreatesTheDefaultProfileThenReadsIt) {
  TMergeJobSettings s;
  ASSERT_TRUE(session.StartUp(s));
  // The first start writes DefaultProfileText for DefaultSavePath with mode 0600 and shows no
  // message.
  EXPECT_EQ(ReadText(session.DefaultPath), DefaultProfileText((dir / "My PDF").string()));
  EXPECT_EQ(ModeOf(session.DefaultPath), 0600u);
  EXPECT_EQ(session.ProfilePath(), session.DefaultPath);
  EXPECT_TRUE(session.ProjectValid());
  EXPECT_EQ(s.SavePath, (dir / "My PDF").string());
  EXPECT_TRUE(s.CanOpenFolder);
  EXPECT_TRUE(ui.Shown.empty());

  // Later starts read what is there and do not write it again.
  WriteText(session.DefaultPath, Profile("<DocInfo><DocTitle>Mine</DocTitle></DocInfo>"));
  // This session has no DefaultSavePath set and only reads the existing file, which stays byte for
  // byte as it was written.
  TProfileSession again(ui, &secrets);
  again.DefaultPath = session.DefaultPath;
  TMergeJobSettings t;
  ASSERT_TRUE(again.StartUp(t));
  EXPECT_EQ(t.DocTitle, "Mine");
  EXPECT_EQ(ReadText(session.DefaultPath), Profile("<DocInfo><DocTitle>Mine</DocTitle></DocInfo>"));
}

TEST_F(ProfileSessionTest, UnreadableOrUnwritableDefaultFallsBackToTheInstalledProfile) {
  WriteText(dir / "fallback.xml", Profile("<DocInfo><DocTitle>Fallback</DocTitle></DocInfo>"));
  // The default profile cannot be parsed: the user is told which file and line, then the
  // fallback is opened.
  fs::create_directories(fs::path(session.DefaultPath).parent_path());
  WriteText(session.DefaultPath, "<profile>\n<DocInfo>\n</profile>\n");
  TMergeJobSettings s;
  ASSERT_TRUE(session.StartUp(s));
  EXPECT_EQ(s.DocTitle, "Fallback");
  // missing-fallback.xml was skipped and the second fallback was opened.
  EXPECT_EQ(session.ProfilePath(), (dir / "fallback.xml").string());
  ASSERT_EQ(ui.Shown.size(), 1u);
  EXPECT_NE(ui.Shown[0].second.find(InQuotes(session.DefaultPath)), std::string::npos);
  EXPECT_NE(ui.Shown[0].second.find("line 3"), std::string::npos) << ui.Shown[0].second;

  // Its folder cannot be made (a file is in the way): silently the fallback.
  TProfileSession blocked(ui, &secrets);
  // A plain file named "blocker" stands where a folder is needed, so the default cannot be made.
  WriteText(dir / "blocker", "");
  blocked.DefaultPath = (dir / "blocker" / "default.xml").string();
  blocked.FallbackPaths = session.FallbackPaths;
  TMergeJobSettings t;
  ASSERT_TRUE(blocked.StartUp(t));
  EXPECT_EQ(blocked.ProfilePath(), (dir / "fallback.xml").string());
  // Still one message, so this failure adds none.
  EXPECT_EQ(ui.Shown.size(), 1u);
}

TEST_F(ProfileSessionTest, SaveAsThenSaveKeepsTheOpenProfile) {
  const fs::path first = dir / "first.xml", second = dir / "second.xml";
  TMergeJobSettings s;
  // Before New, no profile is open, so Save is not offered.
  EXPECT_FALSE(session.CanSave());
  ASSERT_TRUE(session.New(first.string(), s));
  EXPECT_TRUE(session.ProjectValid());
  EXPECT_TRUE(session.CanSaveAs());
  // New resets the settings: nothing chosen for the algorithm, full opacity, open folder on.
  EXPECT_EQ(s.EncryptAlogrithm, -1);  // reset: nothing chosen
  EXPECT_EQ(s.WatermarkOpacity, 100);
  EXPECT_TRUE(s.CanOpenFolder);

  s.DocTitle = "Saved as";
  ASSERT_TRUE(session.SaveAs(second.string(), s));
  ASSERT_EQ(ui.Shown.size(), 1u);
  EXPECT_EQ(ui.Shown[0], (std::pair<std::string, std::string>{"Save file", "File is saved successfully!"}));
  // SaveAs writes the second file and shows one message, but the open profile stays the first
  // file.
  EXPECT_EQ(session.ProfilePath(), first.string());

  s.DocTitle = "Saved";
  ASSERT_TRUE(session.Save(s));
  // The plain Save writes to the open profile without a message.
  EXPECT_EQ(ui.Shown.size(), 1u);  // Save says nothing
  TMergeJobSettings a, b;
  ASSERT_TRUE(ReadProfile(first.string(), a).Ok);
  ASSERT_TRUE(ReadProfile(second.string(), b).Ok);
  EXPECT_EQ(a.DocTitle, "Saved");
  EXPECT_EQ(b.DocTitle, "Saved as");

  // Opening a missing file does nothing; a failed save is reported, not passed over.
  EXPECT_FALSE(session.Open((dir / "nope.xml").string(), s));
  EXPECT_EQ(session.ProfilePath(), first.string());
  EXPECT_FALSE(session.SaveAs((dir / "no-folder" / "x.xml").string(), s));
  ASSERT_EQ(ui.Shown.size(), 2u);
  // The failed SaveAs adds a second message saying the file can not be written.
  EXPECT_NE(ui.Shown[1].second.find("can not be written"), std::string::npos);
}

TEST_F(ProfileSessionTest, PasswordsLiveInTheSecretStoreAndConfirmationsAreNeverRead) {
  const fs::path file = dir / "protected.xml";
  TMergeJobSettings s = Unusual();
  ASSERT_TRUE(session.New(file.string(), s));
  // Assigned again because New reset s.
  s = Unusual();
  ASSERT_TRUE(session.Save(s));
  EXPECT_EQ(ReadText(file).find("secret"), std::string::npos);
  const std::string canonical = fs::canonical(file).string();
  // Secrets are stored under the canonical path followed by "#OpenPassword" or
  // "#PermissionPassword".
  EXPECT_EQ(secrets.Secrets.at(canonical + "#OpenPassword"), "open-secret");
  EXPECT_EQ(secrets.Secrets.at(canonical + "#PermissionPassword"), "perm-secret");

  // Opened through another name of the same file: the same secrets.
  fs::create_symlink(file, dir / "link.xml");
  TMergeJobSettings opened;
  ASSERT_TRUE(session.Open((dir / "link.xml").string(), opened));
  EXPECT_EQ(opened.OpenPassword, "open-secret");
  EXPECT_EQ(opened.PermissionPassword, "perm-secret");
  EXPECT_EQ(opened.OpenPasswordRepeat, "");
  EXPECT_EQ(opened.PermissionPasswordRepeat, "");

  // Without confirmations the job refuses instead of encrypting with empty passwords; typed
  // confirmations let it protect the output with the stored password.
  const fs::path input = dir / "in.pdf", out = dir / "out.pdf";
  ASSERT_EQ(std::system(("python3 '" + std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/make_pdf.py' --pages 2 -o '" +
                         input.string() + "'")
                            .c_str()),
            0);
  opened.AddWatermarks = false;
  TPDFLibrary lib;
  TRecorderUI jobUI;
  TMergeJob job(lib, jobUI);
  job.JobFolderBase = dir.string();
  // Empty confirmations make the job refuse with MsgOpenPasswordInvalid and create no output.
  EXPECT_EQ(job.Run({{input.string(), ""}}, opened, out.string()), TMergeOutcome::moRefused);
  ASSERT_EQ(jobUI.Shown.size(), 1u);
  EXPECT_EQ(jobUI.Shown[0].second, MsgOpenPasswordInvalid);
  EXPECT_FALSE(fs::exists(out));
  opened.OpenPasswordRepeat = "OPEN-SECRET";  // compared without regard to case
  opened.PermissionPasswordRepeat = "perm-secret";
  ASSERT_EQ(job.Run({{input.string(), ""}}, opened, out.string()), TMergeOutcome::moSucceeded);
  const std::string qpdf = "qpdf --show-npages '" + out.string() + "' >/dev/null 2>&1";
  // Without a password, qpdf cannot open the output; with the stored open password, it can.
  EXPECT_NE(std::system(qpdf.c_str()), 0);  // the open password is needed
  EXPECT_EQ(std::system(("qpdf --password=open-secret --show-npages '" + out.string() + "' >/dev/null 2>&1").c_str()),
            0);

  // Passwords cleared: their entries go.
  opened.OpenPassword.clear();
  opened.PermissionPassword.clear();
  ASSERT_TRUE(session.Save(opened));
  // Clearing both passwords and saving removes their entries. No message was shown at any point in
  // this test.
  EXPECT_TRUE(secrets.Secrets.empty());
  EXPECT_TRUE(ui.Shown.empty());
}

TEST_F(ProfileSessionTest, ClearPasswordsOfAnOlderProfileMoveToTheSecretStore) {
  const fs::path file = dir / "old.xml";
  WriteText(file, Profile("<Security><EnabledPassword>true</EnabledPassword><RequirePassword>true</RequirePassword>"
                          "<OpenPassword>clear-open</OpenPassword><RequirePermission>true</RequirePermission>"
                          "<PermissionPassword>clear-perm</PermissionPassword></Security>"));
  TMergeJobSettings s;
  ASSERT_TRUE(session.Open(file.string(), s));
  EXPECT_EQ(s.OpenPassword, "clear-open");
  EXPECT_EQ(s.PermissionPassword, "clear-perm");
  // Saving moves the clear passwords from the older file into the store and leaves empty password
  // elements in the file.
  ASSERT_TRUE(session.Save(s));
  EXPECT_EQ(ReadText(file).find("clear-"), std::string::npos);
  EXPECT_NE(ReadText(file).find("<OpenPassword />"), std::string::npos);
  TMergeJobSettings again;
  // Reopening takes the passwords from the store, because the file no longer holds them.
  ASSERT_TRUE(session.Open(file.string(), again));
  EXPECT_EQ(again.OpenPassword, "clear-open");
  EXPECT_EQ(again.PermissionPassword, "clear-perm");
}

TEST_F(ProfileSessionTest, WithoutASecretStorePasswordsAreNotKeptAndTheUserIsToldOnce) {
  secrets.Available = false;
  const fs::path file = dir / "p.xml";
  TMergeJobSettings s = Unusual();
  ASSERT_TRUE(session.New(file.string(), s));
  s = Unusual();
  ASSERT_TRUE(session.Save(s));
  ASSERT_TRUE(session.SaveAs((dir / "q.xml").string(), s));
  TMergeJobSettings opened;
  ASSERT_TRUE(session.Open(file.string(), opened));
  EXPECT_EQ(opened.OpenPassword, "");
  EXPECT_EQ(ReadText(file).find("secret"), std::string::npos);
  // With the store unavailable, New, Save, SaveAs and Open keep no password. MsgNoSecretStore is
  // shown once, and the second message is the SaveAs confirmation.
  ASSERT_EQ(ui.Shown.size(), 2u);
  EXPECT_EQ(ui.Shown[0].second, MsgNoSecretStore);
  EXPECT_EQ(ui.Shown[1].second, MsgProfileSaved);

  // The command line's case: no store at all.
  TRecorderUI other;
  // A null store is treated like an unavailable one, and the first of the two messages is
  // MsgNoSecretStore.
  TProfileSession none(other, nullptr);
  ASSERT_TRUE(none.SaveAs((dir / "r.xml").string(), Unusual()));
  ASSERT_EQ(other.Shown.size(), 2u);
  EXPECT_EQ(other.Shown[0].second, MsgNoSecretStore);
}
