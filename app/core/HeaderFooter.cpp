/*
 * Reads header and footer templates once into literal and placeholder parts, and fills them in for
 * each page. PageTextsOf bundles both parsed templates with the font request, size, colour, margin
 * and alignment into the engine's request, together with a callback that expands them from each
 * output page's numbers. CheckHeaderFooterSettings runs the same parse to report why a template is
 * refused. MeasureLines resolves one face for all lines so a preview can place the text the way
 * the output does.
 */
#include "HeaderFooter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "Files.h"
#include "facade/PageTexts.h"
#include "fonts/InstalledFont.h"
#include "objects/PDFText.h"

namespace tovel::app {

namespace {

// Zero padding stops here: a Bates number has six to ten digits, and a wider field is a typo.
constexpr int kMaxWidth = 20;
constexpr double kPointsPerInch = 72;

struct TFieldName {
  std::string_view Name;
  int Field;
  bool Number;
};

// The sign goes before the padding and the width counts digits only: -5 at width 3 is "-005". A
// width of 0 pads nothing.
std::string Padded(int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

}  // namespace

const char* const kPlaceholderHelp =
    "{page} page number, {pages} last page number, {file} file name, {title} document title (else the "
    "file name), {filepage} page in its file, {filepages} pages of its file; {page:6} pads to 6 digits; "
    "{{ and }} for braces";

// Literal characters gather in literal and are flushed as one part before each placeholder and at
// the end. Doubled braces become one literal brace. Example: "p{page:3}}}" gives the text "p", a
// page field of width 3, and the text "}".
std::optional<TPlaceholderText> TPlaceholderText::Parse(const std::string& text, std::string& error) {
  static constexpr TFieldName kFields[] = {{"page", tfPage, true},         {"pages", tfPages, true},
                                           {"file", tfFile, false},        {"title", tfTitle, false},
                                           {"filepage", tfFilePage, true}, {"filepages", tfFilePages, true}};
  TPlaceholderText result;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) result.FParts.push_back({tfText, std::move(literal), 0});
    literal.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        literal += '}';
        ++i;
        continue;
      }
      error = "a lone \"}\" (write \"}}\" for a brace)";
      return std::nullopt;
    }
    if (c != '{') {
      literal += c;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      literal += '{';
      ++i;
      continue;
    }
    const size_t close = text.find('}', i);
    const size_t nextOpen = text.find('{', i + 1);
    // A "{" whose "}" comes after another "{" is refused, so "{pa{ge}" is an error rather than a
    // placeholder named "pa{ge".
    if (close == std::string::npos || (nextOpen != std::string::npos && nextOpen < close)) {
      error = "a \"{\" without its \"}\" (write \"{{\" for a brace)";
      return std::nullopt;
    }
    const std::string inside = text.substr(i + 1, close - i - 1);
    const size_t colon = inside.find(':');
    // With no colon, substr(0, npos) takes the whole inside as the name.
    const std::string name = inside.substr(0, colon);
    const auto field =
        std::find_if(std::begin(kFields), std::end(kFields), [&](const TFieldName& f) { return f.Name == name; });
    if (field == std::end(kFields)) {
      error = "unknown placeholder {" + inside + "}";
      return std::nullopt;
    }
    TPart part{static_cast<TField>(field->Field), {}, 0};
    if (colon != std::string::npos) {
      const std::string width = inside.substr(colon + 1);
      // from_chars must consume the whole width, so "3x" and " 3" are refused; a width on {file}
      // or {title} is refused too.
      const auto [end, ec] = std::from_chars(width.data(), width.data() + width.size(), part.Width);
      if (!field->Number || width.empty() || ec != std::errc() || end != width.data() + width.size() ||
          part.Width < 1 || part.Width > kMaxWidth) {
        error = field->Number
                    ? "placeholder {" + inside + "}: the width must be a number from 1 to " + std::to_string(kMaxWidth)
                    : "placeholder {" + inside + "}: only numbers take a width";
        return std::nullopt;
      }
    }
    flush();
    result.FParts.push_back(std::move(part));
    // The loop's ++i then resumes right after the closing brace.
    i = close;
  }
  flush();
  return result;
}

std::string TPlaceholderText::Expand(const TPageFacts& facts) const {
  std::string out;
  for (const TPart& part : FParts) {
    switch (part.Field) {
      case tfText: out += part.Text; break;
      case tfPage: out += Padded(facts.Page, part.Width); break;
      case tfPages: out += Padded(facts.Pages, part.Width); break;
      case tfFile: out += facts.File; break;
      // {title} falls back to the file name when the page has no title.
      case tfTitle: out += facts.Title.empty() ? facts.File : facts.Title; break;
      case tfFilePage: out += Padded(facts.FilePage, part.Width); break;
      case tfFilePages: out += Padded(facts.FilePages, part.Width); break;
    }
  }
  return out;
}

std::string CheckHeaderFooterSettings(const TMergeJobSettings& settings) {
  std::string error;
  if (!TPlaceholderText::Parse(settings.HeaderText, error)) return "--header: " + error;
  if (!TPlaceholderText::Parse(settings.FooterText, error)) return "--footer: " + error;
  return {};
}

// Unit 1 is centimetres and 2 is millimetres; anything else is inches. Example: 2.54 cm is 72
// points.
double HeaderFooterMarginPoints(const TMergeJobSettings& settings) {
  switch (settings.HeaderFooterUnits) {
    case 1: return settings.HeaderFooterMargin / 2.54 * kPointsPerInch;
    case 2: return settings.HeaderFooterMargin / 25.4 * kPointsPerInch;
    default: return settings.HeaderFooterMargin * kPointsPerInch;
  }
}

std::string HeaderFooterFontRequest(const TMergeJobSettings& settings) {
  TFontSpec font;
  font.Name = settings.HeaderFooterFont.empty() ? "sans-serif" : settings.HeaderFooterFont;
  font.Style = 0;
  return ComposeSubsetFontName(font);
}

// Every line's characters go to Resolve together, so all widths come from one face. Each width is
// a sum of advances taken per UTF-16 unit.
TLineMeasure MeasureLines(const std::string& family, const std::vector<std::string>& lines) {
  TLineMeasure m;
  std::u32string wanted;
  std::vector<std::u16string> units;
  for (const std::string& line : lines) {
    units.push_back(Utf8ToUtf16(line));
    wanted.append(units.back().begin(), units.back().end());
  }
  const auto face = TInstalledFont::Resolve({family.empty() ? "sans-serif" : family, false, false, 1}, wanted);
  if (!face) return m;
  m.Valid = true;
  m.Family = face->Family();
  m.Ascent = face->Metrics().Ascent;
  // Descent is made negative whatever sign the font reports.
  m.Descent = -std::abs(face->Metrics().Descent);
  for (const std::u16string& line : units) {
    double width = 0;
    for (char16_t c : line) width += face->AdvanceWidth(c);
    m.Widths.push_back(width);
  }
  return m;
}

TPageFacts PreviewFacts(const TMergeJobSettings& settings) {
  const int64_t first = settings.NumberStart;
  // Example: with NumberStart 100, the preview shows page 100 of pages up to 111, as page 1 of 12
  // in its file.
  return {first, first + 11, "example.pdf", "Example", 1, 12};
}

std::optional<TPageTexts> PageTextsOf(const TMergeJobSettings& settings, std::vector<std::string> names) {
  if (settings.HeaderText.empty() && settings.FooterText.empty()) return std::nullopt;
  std::string error;
  auto header = TPlaceholderText::Parse(settings.HeaderText, error);
  // The two parses share error; the callers' reason comes from CheckHeaderFooterSettings instead.
  auto footer = TPlaceholderText::Parse(settings.FooterText, error);
  if (!header || !footer) return std::nullopt;
  TPageTexts texts;
  texts.FontName = HeaderFooterFontRequest(settings);
  texts.Size = settings.HeaderFooterSize;
  texts.Color = ColorToRGBFractions(settings.HeaderFooterColor);
  texts.Margin = HeaderFooterMarginPoints(settings);
  texts.HeaderAlign = settings.HeaderAlign;
  texts.FooterAlign = settings.FooterAlign;
  const int64_t start = settings.NumberStart;
  // The last number is the count of pages, added ones too, from the first number on; it is the
  // same on every page, so it is taken from the list once the engine numbers it.
  texts.Texts = [start, header = std::move(*header), footer = std::move(*footer), names = std::move(names)](
                    const TOutputPage& page, const std::string& title) {
    TPageFacts facts;
    // page.Number counts from 1: with NumberStart 100, page 3 shows 102.
    facts.Page = start + page.Number - 1;
    facts.Pages = start + page.Pages - 1;
    const size_t input = static_cast<size_t>(page.Input);
    // An input index outside names gives an empty file name, and {title} then falls back to it
    // only if there is no title.
    facts.File = input < names.size() ? FileNameOf(names[input]) : std::string();
    facts.Title = title;
    facts.FilePage = page.OwnPage;
    facts.FilePages = page.OwnPages;
    return std::pair(header.Expand(facts), footer.Expand(facts));
  };
  return texts;
}

}  // namespace tovel::app
