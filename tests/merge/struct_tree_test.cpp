// Tagged inputs stay tagged in the merged file: the output's structure tree holds every input's
// elements in list order, each page's marked content and each link annotation still lead through
// the parent tree to elements on that page, and clashing IDs, roles and classes are renamed.
// Checked with poppler (pdfinfo -struct-text), qpdf (--check, --json) and MuPDF (mutool show).
#include "merge/FileMerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfFixture.h"
#include "TestTools.h"

namespace fs = std::filesystem;
using namespace tovel;

namespace {

// A tagged file: one P element per page (marked content ID 0 on that page, text "<Tag> page K"),
// all under one Document element; optionally a link on page 1 tagged through an OBJR, a form
// XObject drawn on page 1 whose own marked content a Figure element holds, an ID on every P
// element, a role map, a class on every P element and a language.
struct TTagged {
  std::string Tag;
  int Pages = 2;
  bool Link = false;
  bool Form = false;
  bool IDs = false;  // element k has the ID "e<k>"
  std::string Role;  // the elements' /S, mapped to /P by the role map; empty: /P, no role map
  std::string RoleMapsTo = "P";
  std::string ClassMap;  // the class "c1" with this attribute text; empty: no class
  std::string Lang;
  bool Marked = true;
};

TTagged Plain(const std::string& tag, int pages, bool link, bool ids = false, bool form = false) {
  TTagged t;
  t.Tag = tag;
  t.Pages = pages;
  t.Link = link;
  t.Form = form;
  t.IDs = ids;
  return t;
}

std::string TaggedPdf(const TTagged& t) {
  // 1 catalog, 2 pages, 3 font, 4 root, 5 Document, 6 parent tree, 7 ID tree, then per page:
  // page, content, element; then the link annotation and its element, the form and its element,
  // and page 1's parent-tree array as an object of its own.
  const int firstPage = 8;
  auto page = [&](int k) { return firstPage + 3 * k; };
  const int annot = firstPage + 3 * t.Pages, linkElem = annot + 1, form = annot + 2, figure = annot + 3,
            firstArray = annot + 4;
  const int formKey = t.Pages + (t.Link ? 1 : 0);
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  std::vector<std::string> b(static_cast<size_t>(firstArray));
  auto set = [&](int n, std::string body) { b[static_cast<size_t>(n - 1)] = std::move(body); };

  std::string catalog = "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R";
  if (t.Marked) catalog += " /MarkInfo << /Marked true >>";
  if (!t.Lang.empty()) catalog += " /Lang (" + t.Lang + ")";
  set(1, catalog + " >>");
  std::string kids, elems, nums, names;
  for (int k = 0; k < t.Pages; ++k) {
    kids += ref(page(k)) + " ";
    elems += ref(page(k) + 2) + " ";
    nums += std::to_string(k) + (k == 0 ? " " + ref(firstArray) + " " : " [ " + ref(page(k) + 2) + " ] ");
    if (t.IDs) names += "(e" + std::to_string(k) + ") " + ref(page(k) + 2) + " ";
  }
  if (t.Link) {
    elems += ref(linkElem);
    nums += std::to_string(t.Pages) + " " + ref(linkElem) + " ";
  }
  if (t.Form) {
    elems += " " + ref(figure);
    nums += std::to_string(formKey) + " [ " + ref(figure) + " ]";
  }
  set(2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(t.Pages) + " >>");
  set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string root = "<< /Type /StructTreeRoot /K 5 0 R /ParentTree 6 0 R /ParentTreeNextKey " +
                     std::to_string(formKey + (t.Form ? 1 : 0));
  if (t.IDs) root += " /IDTree 7 0 R";
  if (!t.Role.empty()) root += " /RoleMap << /" + t.Role + " /" + t.RoleMapsTo + " >>";
  if (!t.ClassMap.empty()) root += " /ClassMap << /c1 " + t.ClassMap + " >>";
  set(4, root + " >>");
  set(5, "<< /Type /StructElem /S /Document /P 4 0 R /K [ " + elems + "] >>");
  set(6, "<< /Nums [ " + nums + "] >>");
  set(7, "<< /Names [ " + names + "] >>");
  for (int k = 0; k < t.Pages; ++k) {
    const std::string text = t.Tag + " page " + std::to_string(k + 1);
    const bool drawsForm = t.Form && k == 0;
    const std::string data =
        "/P << /MCID 0 >> BDC BT /F1 18 Tf 20 40 Td (" + text + ") Tj ET EMC" + (drawsForm ? " q /Fm0 Do Q" : "");
    std::string p = "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 80 ] /Resources << /Font << /F1 3 0 R >>" +
                    (drawsForm ? " /XObject << /Fm0 " + ref(form) + " >>" : std::string()) + " >> /Contents " +
                    ref(page(k) + 1) + " /StructParents " + std::to_string(k);
    if (t.Link && k == 0) p += " /Annots [ " + ref(annot) + " ]";
    set(page(k), p + " >>");
    set(page(k) + 1, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    std::string e = "<< /Type /StructElem /S /" + (t.Role.empty() ? std::string("P") : t.Role) + " /P 5 0 R /Pg " +
                    ref(page(k)) + " /K 0";
    if (t.IDs) e += " /ID (e" + std::to_string(k) + ")";
    if (!t.ClassMap.empty()) e += " /C /c1";
    set(page(k) + 2, e + " >>");
  }
  set(annot, t.Link ? "<< /Type /Annot /Subtype /Link /Rect [ 0 0 100 20 ] /Border [ 0 0 0 ] /A << /S /URI /URI "
                      "(https://example.org/) >> /StructParent " +
                          std::to_string(t.Pages) + " >>"
                    : "null");
  set(linkElem, t.Link ? "<< /Type /StructElem /S /Link /P 5 0 R /Pg " + ref(page(0)) + " /K << /Type /OBJR /Obj " +
                             ref(annot) + " >> >>"
                       : "null");
  const std::string formData = "/Figure << /MCID 0 >> BDC BT /F1 10 Tf 20 10 Td (" + t.Tag + " form) Tj ET EMC";
  set(form, t.Form ? "<< /Type /XObject /Subtype /Form /BBox [ 0 0 200 80 ] /Resources << /Font << /F1 3 0 R >> >>"
                     " /StructParents " +
                         std::to_string(formKey) + " /Length " + std::to_string(formData.size()) + " >>\nstream\n" +
                         formData + "\nendstream"
                   : "null");
  set(figure, t.Form ? "<< /Type /StructElem /S /Figure /P 5 0 R /Pg " + ref(page(0)) + " /K << /Type /MCR /Pg " +
                           ref(page(0)) + " /Stm " + ref(form) + " /MCID 0 >> >>"
                     : "null");
  set(firstArray, "[ " + ref(page(0) + 2) + " ]");
  return testsupport::ClassicPdf(b);
}

// Checks through qpdf's JSON that the output's tree holds together: every page's StructParents
// key and every annotation's StructParent key resolve through the parent tree to elements on that
// page (or to the element whose OBJR names that annotation), every element reached from the root
// has the parent that lists it, and no element or marked-content reference names a page that is
// not in the file. Prints "ok" or the faults, one a line, then the facts the tests compare.
const char* kCheckScript = R"PY(
import json, sys
d = json.load(sys.stdin)
objs = d['qpdf'][1]
def get(v):
    while isinstance(v, str) and v.endswith(' R'):
        v = objs.get('obj:' + v, {}).get('value')
    return v
faults = []
root = get(objs['trailer']['value']['/Root'])
tree = get(root.get('/StructTreeRoot'))
pages = [p['object'] for p in d['pages']]
nums = {}
def walk_nums(n):
    n = get(n)
    for i in range(0, len(n.get('/Nums', [])), 2):
        nums[n['/Nums'][i]] = n['/Nums'][i + 1]
    for k in n.get('/Kids', []):
        walk_nums(k)
walk_nums(tree['/ParentTree'])
def stm_of(e):
    k = get(get(e).get('/K')) if isinstance(get(e), dict) else None
    return k.get('/Stm') if isinstance(k, dict) else None
forms = 0
for pi, p in enumerate(pages):
    page = get(p)
    if '/StructParents' in page:
        v = get(nums.get(page['/StructParents']))
        if not isinstance(v, list) or not v:
            faults.append('page %d: key %d not in the parent tree' % (pi + 1, page['/StructParents']))
        else:
            for e in v:
                if e is not None and get(e).get('/Pg') != p:
                    faults.append('page %d: element %s is on %s' % (pi + 1, e, get(e).get('/Pg')))
    for name, x in get(get(page.get('/Resources', {})).get('/XObject', {})).items():
        key = objs.get('obj:' + x, {}).get('stream', {}).get('dict', {}).get('/StructParents')
        if key is None:
            continue
        v = get(nums.get(key))
        if not isinstance(v, list) or not v or any(stm_of(e) != x for e in v):
            faults.append('form %s on page %d: key %s leads to %s' % (name, pi + 1, key, v))
        forms += 1
    for a in get(page.get('/Annots', [])):
        key = get(a).get('/StructParent')
        if key is None:
            continue
        e = get(nums.get(key))
        k = get(e.get('/K')) if isinstance(e, dict) else None
        if not isinstance(k, dict) or k.get('/Obj') != a:
            faults.append('annotation %s: key %d leads to %s' % (a, key, nums.get(key)))
elements = 0
def walk(ref, parent, depth):
    global elements
    e = get(ref)
    if not isinstance(e, dict):
        faults.append('%s is not an element' % ref)
        return
    elements += 1
    if e.get('/P') != parent:
        faults.append('%s has parent %s, not %s' % (ref, e.get('/P'), parent))
    for key in ('/Pg',):
        if key in e and e[key] not in pages:
            faults.append('%s points at %s, not a page of the file' % (ref, e[key]))
    k = e.get('/K')
    k = k if isinstance(k, list) else [k]
    for kid in k:
        v = get(kid)
        if isinstance(v, dict) and ('/MCID' in v or '/Obj' in v):
            if '/Pg' in v and v['/Pg'] not in pages:
                faults.append('%s: a kid points at %s' % (ref, v['/Pg']))
        elif isinstance(v, dict):
            walk(kid, ref, depth + 1)
top = tree['/K']
for t in (top if isinstance(top, list) else [top]):
    walk(t, root['/StructTreeRoot'], 0)
print('\n'.join(faults) if faults else 'ok')
print('forms', forms)
print('langs', [get(p).get('/Lang') for p in get(get(tree['/K'])['/K'])])
print('next', tree.get('/ParentTreeNextKey'))
print('marked', get(root.get('/MarkInfo', {})).get('/Marked'))
print('roles', json.dumps(tree.get('/RoleMap'), sort_keys=True))
print('classes', sorted(get(tree.get('/ClassMap', {})).keys()))
ids = get(tree.get('/IDTree', {})).get('/Names', [])
print('ids', [[ids[i], get(ids[i + 1]).get('/ID') == ids[i]] for i in range(0, len(ids), 2)])
)PY";

struct TTreeFacts {
  std::string Faults;  // "ok" when the tree holds together
  std::vector<std::string> Lines;
  std::string Fact(const std::string& name) const {
    for (const std::string& l : Lines)
      if (l.rfind(name + " ", 0) == 0) return l.substr(name.size() + 1);
    return "(none)";
  }
};

TTreeFacts CheckTree(const fs::path& pdf) {
  const fs::path py = pdf.parent_path() / "tree.py";
  testsupport::WriteFile(py, kCheckScript);
  const std::string text = testsupport::RunCommand("qpdf --json=2 " + testsupport::Quote(pdf) + " | python3 " +
                                                   testsupport::Quote(py) + " 2>&1")
                               .out;
  TTreeFacts facts;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    facts.Lines.push_back(text.substr(start, end - start));
  facts.Faults = facts.Lines.empty() ? text : facts.Lines.front();
  return facts;
}

// pdfinfo's structure text of a file, one line an element or a text; the object numbers of
// annotations ("Object 11 0"), which a merge shifts, left out.
std::vector<std::string> StructText(const fs::path& pdf) {
  const std::string text = testsupport::RunCommand("pdfinfo -struct-text " + testsupport::Quote(pdf) + " 2>&1").out;
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (const size_t o = line.find("Object "); o != std::string::npos) line = line.substr(0, o + 6);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The texts of the elements in pdfinfo's structure text, in order.
std::vector<std::string> StructTexts(const fs::path& pdf) {
  std::vector<std::string> texts;
  for (const std::string& l : StructText(pdf))
    if (const size_t q = l.find('"'); q != std::string::npos && l.find_first_not_of(' ') == q)
      texts.push_back(l.substr(q + 1, l.size() - q - 2));
  return texts;
}

// What the output's tree should read as: a Document, then per tagged input a Part holding that
// input's own tree (indented two levels deeper).
std::vector<std::string> ExpectedStructText(const std::vector<fs::path>& taggedInputs) {
  std::vector<std::string> lines = {"Document"};
  for (const fs::path& in : taggedInputs) {
    lines.push_back("  Part");
    for (const std::string& l : StructText(in)) lines.push_back("    " + l);
  }
  return lines;
}

struct TMerged {
  fs::path Out;
  TMergeContext Ctx;
};

TMerged Merge(const fs::path& dir, const std::vector<std::string>& pdfs, const std::vector<std::string>& ranges = {}) {
  std::vector<std::string> files;
  for (size_t i = 0; i < pdfs.size(); ++i)
    files.push_back(testsupport::SaveFile(dir / ("in" + std::to_string(i + 1) + ".pdf"), pdfs[i]));
  TMergeExtras extras;
  extras.PageRanges = ranges;
  TMerged m;
  m.Ctx.Extras = ranges.empty() ? nullptr : &extras;
  m.Out = dir / "out.pdf";
  EXPECT_EQ(MergeFileList(files, m.Out.string(), m.Ctx), static_cast<int32_t>(files.size())) << m.Ctx.Cause.Reason;
  m.Ctx.Extras = nullptr;
  return m;
}

void ExpectSound(const fs::path& out) {
  std::string qpdf;
  EXPECT_EQ(testsupport::QpdfCheck(out, "", &qpdf), 0) << qpdf;
  EXPECT_EQ(qpdf.find("WARNING"), std::string::npos) << qpdf;
  const auto mutool =
      testsupport::RunCommand("mutool show " + testsupport::Quote(out) + " trailer/Root/StructTreeRoot 2>&1");
  EXPECT_EQ(mutool.status, 0) << mutool.out;
  EXPECT_NE(mutool.out.find("/StructTreeRoot"), std::string::npos) << mutool.out;
}

TEST(StructTree, TaggedInputsFollowOneAnotherUnderOneDocument) {
  const auto dir = testsupport::TestScratchDir("merge", "struct");
  const std::vector<TTagged> inputs = {Plain("Alpha", 2, true, false, true), Plain("Beta", 3, true, false, true),
                                       Plain("Gamma", 1, false)};
  std::vector<std::string> pdfs;
  std::vector<fs::path> paths;
  for (size_t i = 0; i < inputs.size(); ++i) {
    pdfs.push_back(TaggedPdf(inputs[i]));
    paths.push_back(testsupport::SaveFile(dir / ("in" + std::to_string(i + 1) + ".pdf"), pdfs.back()));
  }
  TMerged m = Merge(dir, pdfs);
  ExpectSound(m.Out);
  EXPECT_EQ(StructText(m.Out), ExpectedStructText(paths));
  const TTreeFacts facts = CheckTree(m.Out);
  EXPECT_EQ(facts.Faults, "ok") << testing::PrintToString(facts.Lines);
  // Keys 0..3 (Alpha: pages, link, form), 4..8 (Beta), 9 (Gamma).
  EXPECT_EQ(facts.Fact("next"), "10");
  EXPECT_EQ(facts.Fact("forms"), "2");
  EXPECT_EQ(facts.Fact("marked"), "True");
  EXPECT_TRUE(m.Ctx.Warnings.empty()) << m.Ctx.Warnings.front();
  for (const TInputReport& r : m.Ctx.Report) {
    EXPECT_TRUE(r.Renamed.empty());
    EXPECT_TRUE(r.Dropped.empty());
  }
  // The first input's own root, Document element's old parent and parent tree are not carried on.
  EXPECT_EQ(testsupport::QpdfObject(m.Out, 4), "null\n");
  EXPECT_EQ(testsupport::QpdfObject(m.Out, 6), "null\n");
  EXPECT_EQ(testsupport::QpdfObject(m.Out, 18), "null\n");  // page 1's array, now inside the new tree
}

TEST(StructTree, AnUntaggedInputLeavesItsPagesUntaggedAndTheFileUnmarked) {
  const auto dir = testsupport::TestScratchDir("merge", "struct-untagged");
  const std::string untagged =
      testsupport::TPdfFixture(
          testsupport::PagesDocument({testsupport::TextContent("plain one"), testsupport::TextContent("plain two")}))
          .Build();
  // Untagged first: the output's catalog is the untagged file's, and gets the tree.
  for (const bool untaggedFirst : {true, false}) {
    SCOPED_TRACE(untaggedFirst);
    const std::string a = TaggedPdf(Plain("Alpha", 2, true)), c = TaggedPdf(Plain("Gamma", 2, true));
    const std::vector<std::string> pdfs =
        untaggedFirst ? std::vector<std::string>{untagged, a, c} : std::vector<std::string>{a, untagged, c};
    TMerged m = Merge(dir, pdfs);
    ExpectSound(m.Out);
    const fs::path pa = testsupport::SaveFile(dir / "a.pdf", a), pc = testsupport::SaveFile(dir / "c.pdf", c);
    EXPECT_EQ(StructText(m.Out), ExpectedStructText({pa, pc}));
    const TTreeFacts facts = CheckTree(m.Out);
    EXPECT_EQ(facts.Faults, "ok") << testing::PrintToString(facts.Lines);
    // Not every input is marked: the first catalog's flag is cleared, or stays absent.
    EXPECT_EQ(facts.Fact("marked"), untaggedFirst ? "None" : "False");
    ASSERT_EQ(m.Ctx.Warnings.size(), 1u);
    EXPECT_NE(m.Ctx.Warnings[0].find("not tagged"), std::string::npos) << m.Ctx.Warnings[0];
    const size_t untaggedIndex = untaggedFirst ? 0 : 1;
    EXPECT_TRUE(m.Ctx.Report[untaggedIndex].Dropped.empty());
  }
}

TEST(StructTree, ClashingIDsRolesAndClassesOfALaterInputAreRenamed) {
  const auto dir = testsupport::TestScratchDir("merge", "struct-clash");
  auto styled = [](TTagged t, const std::string& mapsTo, const std::string& align, const std::string& lang) {
    t.Role = "Para";
    t.RoleMapsTo = mapsTo;
    t.ClassMap = "<< /O /Layout /TextAlign /" + align + " >>";
    t.Lang = lang;
    return t;
  };
  const TTagged a = styled(Plain("Alpha", 2, false, true), "P", "Center", "en-GB");
  const TTagged b = styled(Plain("Beta", 2, false, true), "H1", "End", "de-DE");
  // The same role mapped the same way, and the same class, are shared, not renamed.
  const TTagged c = styled(Plain("Gamma", 1, true), "P", "Center", "en-GB");
  TMerged m = Merge(dir, {TaggedPdf(a), TaggedPdf(b), TaggedPdf(c)});
  ExpectSound(m.Out);
  const TTreeFacts facts = CheckTree(m.Out);
  EXPECT_EQ(facts.Faults, "ok") << testing::PrintToString(facts.Lines);
  EXPECT_EQ(facts.Fact("roles"), "{\"/Para\": \"/P\", \"/Para_2\": \"/H1\"}");
  EXPECT_EQ(facts.Fact("classes"), "['/c1', '/c1_2']");
  // Every ID names the element that carries it, and the second input's are renamed.
  EXPECT_EQ(facts.Fact("ids"), "[['u:e0', True], ['u:e0_2', True], ['u:e1', True], ['u:e1_2', True]]");
  ASSERT_EQ(m.Ctx.Report.size(), 3u);
  std::vector<std::string> renames;
  for (const auto& r : m.Ctx.Report[1].Renamed) renames.push_back(r.Kind + ":" + r.From + ">" + r.To);
  EXPECT_EQ(renames, (std::vector<std::string>{"structure ID:e0>e0_2", "structure ID:e1>e1_2", "role:Para>Para_2",
                                               "class:c1>c1_2"}));
  EXPECT_TRUE(m.Ctx.Report[2].Renamed.empty());
  // poppler reads each element's role through the joined role map: the second input's elements
  // are headings, the others paragraphs. The second input's language is on its Part.
  const std::string text = testsupport::RunCommand("pdfinfo -struct " + testsupport::Quote(m.Out) + " 2>&1").out;
  std::vector<std::string> roles;
  for (size_t at = 0; (at = text.find(" (block)", at)) != std::string::npos; ++at)
    roles.push_back(text.substr(text.rfind('\n', at) + 1, at - text.rfind('\n', at) - 1));
  EXPECT_EQ(roles,
            (std::vector<std::string>{"      P <e0>", "      P <e1>", "      H1 <e0_2>", "      H1 <e1_2>", "      P"}))
      << text;
  EXPECT_EQ(facts.Fact("langs"), "[None, 'u:de-DE', None]");
  EXPECT_EQ(testsupport::RunCommand("mutool show " + testsupport::Quote(m.Out) + " trailer/Root/Lang").out,
            "(en-GB)\n");
}

TEST(StructTree, ElementsOfPagesNotTakenAreLeftOut) {
  const auto dir = testsupport::TestScratchDir("merge", "struct-ranges");
  const std::string a = TaggedPdf(Plain("Alpha", 3, true, true, true)),
                    b = TaggedPdf(Plain("Beta", 3, true, false, true));
  // Alpha's page 1 (with the link and the form) is left out, Beta's page 2; a single file with a
  // range too.
  struct TCase {
    std::vector<std::string> Pdfs, Ranges;
    std::vector<std::string> Texts;  // the elements' text, in order
    std::vector<size_t> LeftOut;     // elements left out, per input
  };
  const std::vector<TCase> cases = {
      {{a, b}, {"2-3", "3,1"}, {"Alpha page 2", "Alpha page 3", "Beta page 1", "Beta page 3", "Beta form"}, {3, 1}},
      {{a}, {"2"}, {"Alpha page 2"}, {4}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ranges[0]);
    TMerged m = Merge(dir, c.Pdfs, c.Ranges);
    ExpectSound(m.Out);
    const TTreeFacts facts = CheckTree(m.Out);
    EXPECT_EQ(facts.Faults, "ok") << testing::PrintToString(facts.Lines);
    // The elements keep their own order; only those of pages taken are there.
    EXPECT_EQ(StructTexts(m.Out), c.Texts);
    for (size_t i = 0; i < c.Pdfs.size(); ++i) {
      const auto& dropped = m.Ctx.Report[i].Dropped;
      ASSERT_EQ(dropped.size(), 1u);
      EXPECT_EQ(dropped[0].Kind, "structure element");
      EXPECT_EQ(dropped[0].What, std::to_string(c.LeftOut[i]) + (c.LeftOut[i] == 1 ? " element" : " elements"));
      EXPECT_EQ(dropped[0].Why, "its pages were not taken");
    }
  }
}

}  // namespace
