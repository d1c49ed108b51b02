/*
 * Builds, as text, an empty page dictionary that repeats the MediaBox, CropBox and Rotate a given
 * page shows, all written directly on the new page.
 */
#include "merge/BlankPages.h"

#include <array>
#include <cmath>

#include "merge/PageEdit.h"
#include "objects/PDFText.h"
#include "objects/PageSize.h"

namespace tovel {

namespace {

// Writes " /Key [" with the four numbers separated by single spaces.
void AppendBox(std::string& out, const char* key, const std::array<double, 4>& box) {
  out.append(" /").append(key).append(" [");
  for (size_t i = 0; i < box.size(); ++i) {
    if (i) out += ' ';
    AppendPDFNumber(out, box[i]);
  }
  out += ']';
}

}  // namespace

std::string BlankPageText(TSmartPDFDocument& Doc, TPDFDictionary& Page, TObjRef Parent) {
  std::array<double, 4> media{0, 0, kLetterPage.Width, kLetterPage.Height};
  ReadBox(Doc, Doc.GetInheritedValue(&Page, "MediaBox"), media);
  // The crop box starts as a copy of the media box after that is read, so a page without a CropBox
  // gets its MediaBox.
  std::array<double, 4> crop = media;
  ReadBox(Doc, Doc.GetInheritedValue(&Page, "CropBox"), crop);
  long rotate = 0;
  if (const TPDFNumeric* r = ToNumeric(Doc.Fetch(Doc.GetInheritedValue(&Page, "Rotate"))))
    rotate = std::lround(r->AsDouble()) % 360;
  if (rotate < 0) rotate += 360;
  if (rotate % 90 != 0) rotate = 0;  // readers ignore other angles

  std::string text = "<< /Type /Page /Parent " + std::to_string(Parent.Num) + " " + std::to_string(Parent.Gen) + " R";
  AppendBox(text, "MediaBox", media);
  AppendBox(text, "CropBox", crop);
  text.append(" /Rotate ").append(std::to_string(rotate)).append(" /Resources << >> >>");
  return text;
}

}  // namespace tovel
