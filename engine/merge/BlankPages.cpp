#include "merge/BlankPages.h"

#include <array>
#include <cmath>

#include "objects/PDFText.h"
#include "objects/PageSize.h"

namespace tovel {

namespace {

// A box as four numbers, read through references; false when it is not one.
bool ReadBox(TSmartPDFDocument& doc, TPDFObject* value, std::array<double, 4>& box) {
  const TPDFArray* a = ToArray(doc.Fetch(value));
  if (!a || a->Count() < 4) return false;
  for (int32_t i = 0; i < 4; ++i) {
    const TPDFNumeric* n = ToNumeric(doc.Fetch(a->Item(i)));
    if (!n) return false;
    box[static_cast<size_t>(i)] = n->AsDouble();
  }
  return true;
}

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
