// Contents pages and separator pages written by tovel-merge, read back by qpdf (pages, links,
// outline, labels, --check) and poppler (text per page, fonts, rendering).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestTools.h"

namespace fs = std::filesystem;
namespace ts = tovel::testsupport;

namespace {

// Describes one input PDF for WriteInput; the defaulted constructor arguments let a test write
// only the words and, if needed, the title, as in {{"Aone"}, "(Annual Report)"}.
struct TInput {
  TInput(std::vector<std::string> words, std::string title = {}, std::string pageExtra = {},
         std::string catalogExtra = {})
      : Words(std::move(words)),
        Title(std::move(title)),
        PageExtra(std::move(pageExtra)),
        CatalogExtra(std::move(catalogExtra)) {}
  std::vector<std::string> Words;  // one page per word, each page showing its word
  std::string Title;               // the Info dictionary's Title as written (a PDF string), none when empty
  std::string PageExtra;           // more entries of every page (boxes, Rotate)
  std::string CatalogExtra;        // more entries of the catalog (PageLabels)
};

// GCC 12 misreads a literal added to a temporary string (-Wrestrict): appended instead.
std::string Named(const char* prefix, int i, const char* suffix) {
  // Builds a numbered name, for example Named("f", 3, ".pdf") gives "f3.pdf" and Named("Word", 3,
  // "\n") gives "Word3" followed by a line break.
  return std::string(prefix).append(std::to_string(i)).append(suffix);
}

// Lays objects out at fixed numbers: catalog first, page tree second, font third, then each word's
// page and content stream as a pair, with the Info dictionary last. The references written here
// assume an object's number is its position in the vector, counted from 1.
fs::path WriteInput(const fs::path& path, const TInput& in) {
  std::vector<std::string> objects;
  std::string kids;
  // Page i is object 4 + 2i, so two words give kids "4 0 R 6 0 R ".
  for (size_t i = 0; i < in.Words.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R " + in.CatalogExtra + " >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(in.Words.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < in.Words.size(); ++i) {
    // The word is written raw inside a PDF literal string, so words must not hold parentheses or
    // backslashes; it is drawn at 24 points, 72 points in and 500 up.
    const std::string content = "BT /F1 24 Tf 72 500 Td (" + in.Words[i] + ") Tj ET";
    std::string page = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                       std::to_string(5 + 2 * i) + " 0 R ";
    // PageExtra replaces the default box instead of adding to it, so callers that pass it also
    // give their own /MediaBox.
    page += in.PageExtra.empty() ? "/MediaBox [0 0 612 792]" : in.PageExtra;
    objects.push_back(page + " >>");
    // Length counts only the content bytes, not the line breaks that frame the stream data.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string trailer = "/Root 1 0 R";
  if (!in.Title.empty()) {
    objects.push_back("<< /Title " + in.Title + " >>");
    // The Info object was just appended, so its number is the vector's new size: with three words
    // that is 3 + 2 * 3 + 1 = 10.
    trailer += " /Info " + std::to_string(objects.size()) + " 0 R";
  }
  std::ofstream(path, std::ios::binary) << ts::ClassicPdf(objects, trailer);
  return path;
}

// Each test works in its own scratch folder, with an empty home and config folder, so settings of
// the user running the tests cannot change what tovel-merge writes.
class AddedPages : public testing::Test {
protected:
  void SetUp() override {
    dir = ts::TestScratchDir("added-pages");
    fs::create_directories(dir / "home" / ".config");
  }
  // Runs tovel-merge with a home of its own; its exit status, stderr in err.
  int Merge(const std::vector<std::string>& args) {
    // HOME and XDG_CONFIG_HOME both point into the scratch folder, and -q is always passed before
    // the test's own arguments.
    std::string command = "env HOME=";
    command.append(ts::Quote(dir / "home")).append(" XDG_CONFIG_HOME=").append(ts::Quote(dir / "home/.config"));
    command.append(" ").append(TOVEL_MERGE_BIN).append(" -q");
    for (const std::string& a : args) command.append(" ").append(ts::Quote(a));
    // The 2>&1 sends standard output into err as well, so an assertion's message shows everything
    // the program printed.
    const ts::TRunResult r = ts::RunCommand(command + " 2>&1");
    err = r.out;
    return r.status;
  }
  // Writes the input under dir and returns its path as a string, ready to pass as a command line
  // argument.
  std::string In(const std::string& name, const TInput& input) { return WriteInput(dir / name, input).string(); }
  fs::path dir;
  std::string err;
};

// qpdf's view of the output: page objects in order, each page's links (their destination page's
// position, from 1), labels and the top-level outline items (title and page position).
struct TQpdfView {
  // One entry per page, in page order, even for pages without links; a link whose destination is
  // not a page of the document is recorded as 0.
  std::vector<std::vector<int>> Links;
  // One per page: the label's prefix text, else its numbering style such as "/D" or "/r", else
  // empty.
  std::vector<std::string> Labels;
  std::vector<std::pair<std::string, int>> Outline;
};

// Pipes qpdf's JSON into a Python script written next to the PDF; the script prints a "links" and
// a "label" line for every page, then an "outline" line for every top-level outline item, and
// those lines are parsed back here.
TQpdfView ReadWithQpdf(const fs::path& pdf, const std::string& password = "") {
  // The script maps each page object to its position from 1, follows /Annots when it is an
  // indirect reference, accepts annotations given inline or by reference, and takes each link's
  // /Dest first element as its target page. A label's /P loses its first two characters, the
  // marker qpdf's JSON puts before a text string.
  const std::string script = R"(
import json, sys
j = json.load(sys.stdin)
objs = j['qpdf'][1]
pos = {p['object']: i + 1 for i, p in enumerate(j['pages'])}
for p in j['pages']:
    page = objs['obj:' + p['object']]['value']
    annots = page.get('/Annots', [])
    if isinstance(annots, str): annots = objs['obj:' + annots]['value']
    links = []
    for a in annots:
        v = objs['obj:' + a]['value'] if isinstance(a, str) else a
        if v.get('/Subtype') == '/Link': links.append(str(pos.get(v['/Dest'][0], 0)))
    print('links ' + ' '.join(links))
    label = p.get('label') or {}
    print('label ' + (label['/P'][2:] if '/P' in label else label.get('/S', '')))
for o in j['outlines']:
    print('outline ' + str(o['destpageposfrom1']) + ' ' + o['title'])
)";
  ts::WriteFile(pdf.string() + ".py", script);
  const std::string out = ts::RunCommand("qpdf --json=2 " + ts::PasswordOption(password) + ts::Quote(pdf) +
                                         " | python3 " + ts::Quote(pdf.string() + ".py"))
                              .out;
  TQpdfView view;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // A prefix test: a page without links still prints "links " and so still adds an empty vector,
    // keeping Links aligned with the pages.
    if (line.rfind("links", 0) == 0) {
      std::istringstream words(line.substr(5));
      view.Links.emplace_back();
      for (int n; words >> n;) view.Links.back().push_back(n);
    } else if (line.rfind("label ", 0) == 0) {
      // A label line may carry an empty value, which is kept so Labels also stays one per page.
      view.Labels.push_back(line.substr(6));
    } else if (line.rfind("outline ", 0) == 0) {
      std::istringstream words(line.substr(8));
      int page = 0;
      std::string title;
      words >> page;
      // The position is read first, then std::ws skips the separating space and the rest of the
      // line becomes the title, so titles with spaces survive whole.
      std::getline(words >> std::ws, title);
      view.Outline.emplace_back(title, page);
    }
  }
  return view;
}

// The contents lines as poppler reads them: a title, a leader of dots and a number.
std::vector<std::pair<std::string, int>> ContentsLines(const fs::path& pdf, int page) {
  // -layout keeps each title, its dot leader and its page number on one text line, which the
  // pattern below depends on.
  const std::string text = ts::RunCommand("pdftotext -layout -f " + std::to_string(page) + " -l " +
                                          std::to_string(page) + " " + ts::Quote(pdf) + " -")
                               .out;
  std::vector<std::pair<std::string, int>> lines;
  // A lazy title, at least three dots (each optionally followed by spaces), then a number ending
  // the line: "Annual Report ....... 2" gives ("Annual Report", 2). Lines without a leader, such
  // as a heading, are dropped.
  const std::regex line(R"(^\s*(.*?)\s*(?:\.\s*){3,}(\d+)\s*$)");
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (std::smatch m; std::regex_match(l, m, line)) lines.emplace_back(m[1], std::stoi(m[2]));
  return lines;
}

TEST_F(AddedPages, ContentsListTitlesWithTheirFirstPagesAndEachLineLinksThere) {
  const std::string a = In("a.pdf", {{"Aone"}, "(Annual Report)"});
  const std::string b = In("b.pdf", {{"Bone", "Btwo", "Bthree"}});
  const std::string c = In("c.pdf", {{"Cone", "Ctwo", "Cthree"}, "(Chapter Three)", "/MediaBox [0 0 842 595]"});
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::pair<std::string, int>> Lines;  // title and page, as listed
    int Pages;
    std::vector<std::string> Words;  // each output page's word, "" for an added page
  };
  // Listed pages count the contents page first: in "all pages" a is page 2, b's three pages start
  // at 3, and c starts at 6, for 8 pages in all. With b's pages 2-3 and c's page 3 only, c moves
  // to page 5. --no-compact is expected to change none of these numbers.
  const std::vector<TCase> cases = {
      {"all pages",
       {a, b, c},
       {{"Annual Report", 2}, {"b.pdf", 3}, {"Chapter Three", 6}},
       8,
       {"Contents", "Aone", "Bone", "Btwo", "Bthree", "Cone", "Ctwo", "Cthree"}},
      {"page ranges",
       {a, b, "--pages", "2-3", c, "--pages", "3"},
       {{"Annual Report", 2}, {"b.pdf", 3}, {"Chapter Three", 5}},
       5,
       {"Contents", "Aone", "Btwo", "Bthree", "Cthree"}},
      {"no compact",
       {a, b, "--pages", "2-3", c, "--pages", "3", "--no-compact"},
       {{"Annual Report", 2}, {"b.pdf", 3}, {"Chapter Three", 5}},
       5,
       {"Contents", "Aone", "Btwo", "Bthree", "Cthree"}},
      // One contents page and one page of a: each followed by a blank; b has 2 pages taken.
      {"blank if odd",
       {a, b, "--pages", "1-2", c, "--blank-if-odd"},
       {{"Annual Report", 3}, {"b.pdf", 5}, {"Chapter Three", 7}},
       9,
       {"Contents", "", "Aone", "", "Bone", "Btwo", "Cone", "Ctwo", "Cthree"}},
  };
  // Every case writes the same out.pdf, replacing the previous case's output.
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    const fs::path out = dir / "out.pdf";
    std::vector<std::string> args = {"-o", out.string(), "--toc"};
    args.insert(args.end(), t.Args.begin(), t.Args.end());
    ASSERT_EQ(Merge(args), 0) << err;
    EXPECT_EQ(ts::QpdfCheck(out), 0);
    ASSERT_EQ(ts::QpdfPages(out), t.Pages);
    for (int page = 1; page <= t.Pages; ++page) {
      const std::string text = ts::PageText(out, page);
      const std::string& word = t.Words[static_cast<size_t>(page - 1)];
      // An added blank page must give no text beyond spaces, line breaks and form feeds.
      if (word.empty())
        EXPECT_EQ(text.find_first_not_of(" \n\f"), std::string::npos) << page << ": " << text;
      else
        EXPECT_NE(text.find(word), std::string::npos) << page << ": " << text;
    }
    // Every list here fits on the first page, so only page 1 is read.
    EXPECT_EQ(ContentsLines(out, 1), t.Lines);
    const TQpdfView view = ReadWithQpdf(out);
    std::vector<int> targets;
    for (const auto& line : t.Lines) targets.push_back(line.second);
    ASSERT_FALSE(view.Links.empty());
    // The contents page links, in listed order, to exactly the pages its numbers show; the
    // following loop checks that no other page carries a link.
    EXPECT_EQ(view.Links[0], targets);
    for (size_t page = 1; page < view.Links.size(); ++page) EXPECT_TRUE(view.Links[page].empty()) << page;
    // Without --bookmark-per-file the outline holds only the contents entry, pointing at page 1.
    ASSERT_EQ(view.Outline.size(), 1u);
    EXPECT_EQ(view.Outline[0], std::make_pair(std::string("Contents"), 1));
  }
}

TEST_F(AddedPages, ManyInputsSpillOntoMoreContentsPagesAndTheNumbersCountThem) {
  std::vector<std::string> args = {"-o", (dir / "out.pdf").string(), "--toc", "--toc-title", "Bundle index"};
  // Seventy one-page inputs are enough to need at least two contents pages; since each input adds
  // exactly one page, the contents page count is the total minus the inputs.
  const int inputs = 70;
  for (int i = 1; i <= inputs; ++i) args.push_back(In(Named("f", i, ".pdf"), {{Named("Word", i, "")}}));
  ASSERT_EQ(Merge(args), 0) << err;
  const fs::path out = dir / "out.pdf";
  EXPECT_EQ(ts::QpdfCheck(out), 0);
  const int pages = ts::QpdfPages(out);
  const int contents = pages - inputs;
  ASSERT_GE(contents, 2);
  std::vector<std::pair<std::string, int>> listed;
  for (int page = 1; page <= contents; ++page)
    for (const auto& line : ContentsLines(out, page)) listed.push_back(line);
  ASSERT_EQ(listed.size(), static_cast<size_t>(inputs));
  const TQpdfView view = ReadWithQpdf(out);
  std::vector<int> links;
  for (int page = 0; page < contents; ++page) {
    EXPECT_FALSE(view.Links[static_cast<size_t>(page)].empty()) << page + 1;
    links.insert(links.end(), view.Links[static_cast<size_t>(page)].begin(),
                 view.Links[static_cast<size_t>(page)].end());
  }
  // Input i has no title, so it is listed by file name, on page contents + i: with two contents
  // pages f1.pdf is on page 3. The links, taken across all contents pages, follow the same order
  // as the listed lines.
  for (int i = 1; i <= inputs; ++i) {
    const auto k = static_cast<size_t>(i - 1);
    EXPECT_EQ(listed[k].first, Named("f", i, ".pdf"));
    EXPECT_EQ(listed[k].second, contents + i);
    EXPECT_EQ(links[k], contents + i);
    // The trailing line break keeps "Word1" from matching inside the text "Word10".
    EXPECT_NE(ts::PageText(out, contents + i).find(Named("Word", i, "\n")), std::string::npos) << i;
  }
  ASSERT_FALSE(view.Outline.empty());
  EXPECT_EQ(view.Outline[0], std::make_pair(std::string("Bundle index"), 1));
}

TEST_F(AddedPages, SeparatorPagesNameEachInputAndTheirBookmarksShowThem) {
  // b labels its pages "B-1", "B-2"; the others have no labels, so they show their own numbers.
  const std::string a = In("a.pdf", {{"Aone"}, "(Annual Report)", "/MediaBox [0 0 612 792] /Rotate 90"});
  const std::string b = In("b.pdf", {{"Bone", "Btwo"}, "", "", "/PageLabels << /Nums [0 << /S /D /P (B-) >>] >>"});
  const std::string c = In("c.pdf", {{"Cone"}, "(Chapter Three)"});
  const fs::path out = dir / "out.pdf";
  // Contents lines point to each input's first page, after its separator (3, 5, 8), while the
  // per-file bookmarks point to the separators themselves (2, 4, 7).
  ASSERT_EQ(Merge({"-o", out.string(), a, b, c, "--separator-pages", "--bookmark-per-file", "--toc"}), 0) << err;
  EXPECT_EQ(ts::QpdfCheck(out), 0);
  ASSERT_EQ(ts::QpdfPages(out), 8);
  // contents, sep a, Aone, sep b, Bone, Btwo, sep c, Cone
  EXPECT_EQ(ContentsLines(out, 1),
            (std::vector<std::pair<std::string, int>>{{"Annual Report", 3}, {"b.pdf", 5}, {"Chapter Three", 8}}));
  // Turns line breaks and form feeds into spaces and trims trailing spaces; a page with no text
  // gives "", because npos + 1 wraps to 0.
  auto words = [&](int page) {
    std::string text = ts::PageText(out, page);
    for (char& ch : text)
      if (ch == '\n' || ch == '\f') ch = ' ';
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(words(2), "Annual Report a.pdf");
  EXPECT_EQ(words(4), "b.pdf");  // without a title, the file name once
  EXPECT_EQ(words(7), "Chapter Three c.pdf");
  EXPECT_EQ(words(3), "Aone");
  const TQpdfView view = ReadWithQpdf(out);
  EXPECT_EQ(view.Outline, (std::vector<std::pair<std::string, int>>{
                              {"Contents", 1}, {"Annual Report", 2}, {"b.pdf", 4}, {"Chapter Three", 7}}));
  // Labels: roman for the contents, the title alone for a separator, each input's own after it.
  EXPECT_EQ(view.Labels,
            (std::vector<std::string>{"/r", "Annual Report", "/D", "b.pdf", "B-", "B-", "Chapter Three", "/D"}));
  // The separator of the turned page is upright: the same size as the page is seen (792 x 612).
  const std::string boxes = ts::RunCommand("pdfinfo -f 2 -l 3 " + ts::Quote(out)).out;
  EXPECT_TRUE(std::regex_search(boxes, std::regex(R"(Page +2 size: +792 x 612 pts)"))) << boxes;
  EXPECT_TRUE(std::regex_search(boxes, std::regex(R"(Page +2 rot: +0\n)"))) << boxes;
  EXPECT_TRUE(std::regex_search(boxes, std::regex(R"(Page +3 rot: +90\n)"))) << boxes;
}

TEST_F(AddedPages, TitlesInAnyScriptAreEmbeddedAndTheProtectedOutputOpens) {
  // "Ελληνικά Дело" as a UTF-16BE title.
  const std::string title = "<FEFF039503BB03BB03B703BD03B903BA03AC002004140435043B043E>";
  const std::string a = In("a.pdf", {{"Aone"}, title});
  const std::string b = In("b.pdf", {{"Bone"}});
  const fs::path out = dir / "out.pdf";
  const fs::path passwords = dir / "passwords.txt";
  // The file gives one password per line as role:password; the user password "Secret" is then
  // passed to every reader below.
  ts::WriteFile(passwords, "user:Secret\nowner:Own\n");
  ASSERT_EQ(Merge({"-o", out.string(), a, b, "--toc", "--separator-pages", "--encrypt", "aes-128", "--passwords",
                   passwords.string()}),
            0)
      << err;
  EXPECT_EQ(ts::QpdfCheck(out, "Secret"), 0);
  // Contents, separator of a, Aone, separator of b, Bone.
  ASSERT_EQ(ts::QpdfPages(out, "Secret"), 5);
  const std::string contents = ts::RunCommand("pdftotext -upw Secret -f 1 -l 1 " + ts::Quote(out) + " -").out;
  EXPECT_NE(contents.find("Ελληνικά Дело"), std::string::npos) << contents;
  const std::string separator = ts::RunCommand("pdftotext -upw Secret -f 2 -l 2 " + ts::Quote(out) + " -").out;
  EXPECT_NE(separator.find("Ελληνικά Дело"), std::string::npos) << separator;
  // One embedded subset serves every added page.
  const std::string fonts = ts::RunCommand("pdffonts -upw Secret -f 1 -l 4 " + ts::Quote(out)).out;
  // A subset font name is six capitals and a plus sign; the trailing "yes yes" matches pdffonts'
  // embedded and subset columns.
  std::regex subset(R"([A-Z]{6}\+\S+\s+CID TrueType.*yes\s+yes)");
  EXPECT_TRUE(std::regex_search(fonts, subset)) << fonts;
  const TQpdfView view = ReadWithQpdf(out, "Secret");
  ASSERT_FALSE(view.Links.empty());
  // The contents page links skip the separators, to a's page 3 and b's page 5.
  EXPECT_EQ(view.Links[0], (std::vector<int>{3, 5}));
}

TEST_F(AddedPages, WithoutTheSettingsTheOutputIsTheSame) {
  const std::string a = In("a.pdf", {{"Aone"}, "(Annual Report)"});
  const std::string b = In("b.pdf", {{"Bone", "Btwo"}});
  ASSERT_EQ(Merge({"-o", (dir / "one.pdf").string(), a, b}), 0) << err;
  ASSERT_EQ(Merge({"-o", (dir / "two.pdf").string(), a, b, "--toc-title", "X"}), 0) << err;
  // Two inputs give 1 + 2 pages; --toc-title alone adds one contents page, making 4.
  EXPECT_EQ(ts::QpdfPages(dir / "two.pdf"), 4);  // the title turns the contents on
  EXPECT_EQ(ts::QpdfPages(dir / "one.pdf"), 3);
}

}  // namespace
