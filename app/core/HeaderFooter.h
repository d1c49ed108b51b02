#pragma once
// Headers and footers: the placeholder texts of the settings, read once and filled in per page,
// and what the merge job hands the engine.
//
// A text may hold {page} (the output page's number, counted from the first number), {pages} (the
// last page's number), {file} (the input's file name without its folder), {title} (its document
// title, else its file name), {filepage} and {filepages} (the page's number in its own file, and
// that file's number of pages). A number placeholder may carry a width, padded with zeros:
// {page:6} is "000123". "{{" and "}}" are literal braces.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MergeSettings.h"

namespace tovel {
struct TPageTexts;
}

namespace tovel::app {

// What a page's placeholders stand for.
struct TPageFacts {
  int64_t Page = 0, Pages = 0;
  std::string File, Title;
  int64_t FilePage = 0, FilePages = 0;
};

class TPlaceholderText {
public:
  // Reads Text; nullopt with Error (naming the placeholder or the brace) when it cannot be used.
  static std::optional<TPlaceholderText> Parse(const std::string& text, std::string& error);
  std::string Expand(const TPageFacts& facts) const;
  bool Empty() const { return FParts.empty(); }

private:
  enum TField { tfText, tfPage, tfPages, tfFile, tfTitle, tfFilePage, tfFilePages };
  struct TPart {
    TField Field = tfText;
    std::string Text;  // tfText
    int Width = 0;     // numbers: padded with zeros to this many digits
  };
  std::vector<TPart> FParts;
};

// The placeholders a header or footer may use, as the window lists them.
extern const char* const kPlaceholderHelp;

// Empty when the header and footer settings can be used; else the reason ("--header: unknown
// placeholder {pgae}").
std::string CheckHeaderFooterSettings(const TMergeJobSettings& settings);

// The margin in points (the setting is in its unit: inches, centimetres or millimetres).
double HeaderFooterMarginPoints(const TMergeJobSettings& settings);
// The engine's font request for the headers and footers: the family (the desktop's sans serif
// when none is set) and the style.
std::string HeaderFooterFontRequest(const TMergeJobSettings& settings);

// The engine's request for the settings' headers and footers, Names naming the inputs as the
// user listed them (by index); nullopt without header and footer, or when a text cannot be
// read (CheckHeaderFooterSettings says why).
std::optional<TPageTexts> PageTextsOf(const TMergeJobSettings& settings, std::vector<std::string> names);

// Lines of text measured in the face the engine embeds for them (the family resolved with every
// character of the lines), for a preview that places them as the output does. Widths, ascent and
// descent in 1/1000 em (descent negative).
struct TLineMeasure {
  bool Valid = false;  // a face was found
  std::string Family;  // the family really resolved
  double Ascent = 0, Descent = 0;
  std::vector<double> Widths;  // one per line
};
TLineMeasure MeasureLines(const std::string& family, const std::vector<std::string>& lines);

// The facts a preview shows: a page of a twelve-page file "example.pdf" titled "Example", the
// first page of the output counted from the first number.
TPageFacts PreviewFacts(const TMergeJobSettings& settings);

}  // namespace tovel::app
