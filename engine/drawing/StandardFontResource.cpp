// The fourteen standard fonts as font resources, and the one-byte encoding map they share with
// simple TrueType fonts.
#include "drawing/FontResources.h"

#include "drawing/DrawingState.h"
#include "fonts/Encodings.h"
#include "fonts/StandardFonts.h"

namespace tovel {

// Rebuilds the font's encoding CMap from a one-byte table. A one-byte codespace from FirstCode to
// LastCode is added only when FirstCode is not negative, then each code whose Unicode entry is
// non-zero maps that character to its single code byte. Codes whose entry is 0 get no mapping.
void SetSimpleEncoding(TPDFFont& Font, const TSimpleEncoding& Encoding) {
  Font.FEncodingCMap.Clear();
  if (Encoding.FirstCode >= 0)
    Font.FEncodingCMap.AddCodespaceRange(static_cast<uint32_t>(Encoding.FirstCode),
                                         static_cast<uint32_t>(Encoding.LastCode), 1);
  for (int code = 0; code < 256; ++code)
    if (const char16_t u = Encoding.Unicode[static_cast<size_t>(code)]; u != 0)
      Font.FEncodingCMap.AddMapping(2, u, std::string(1, static_cast<char>(code)));
}

// Returns null for an unknown Id, or when the dictionary cannot be made an indirect object.
// WinAnsi fonts get the named encoding and its table. Symbol gets its own code table and no
// Encoding entry. Any other font maps codes 32..254 to themselves. Widths, box and ascent come
// from the font table, with a height of 1000.
std::unique_ptr<TPDFFont> NewStandardFont(TDrawingState& State, int Id) {
  const TStandardFontInfo* info = StandardFont(Id);
  if (!info) return nullptr;
  TPDFDocument& doc = State.Document();
  auto font = std::make_unique<TPDFFont>();
  font->FName = State.NewResourceName("FolioF");
  font->FFontName = std::string(info->BaseFont);

  TPDFDictionary* dict = doc.Structure().NewDictionary();
  dict->AddName("Type", "Font");
  dict->AddName("Subtype", "Type1");
  dict->AddName("BaseFont", info->BaseFont);
  if (info->WinAnsi) {
    dict->AddName("Encoding", "WinAnsiEncoding");
    SetSimpleEncoding(*font, BuildSimpleEncoding(TBaseEncoding::WinAnsi));
  } else if (info->BaseFont == "Symbol") {
    for (const TCodeMapping& m : SymbolEncoding())
      font->FEncodingCMap.AddMapping(2, m.Unicode, std::string(1, static_cast<char>(m.Code)));
  } else {
    for (int code = 32; code <= 254; ++code)
      font->FEncodingCMap.AddMapping(2, static_cast<uint32_t>(code), std::string(1, static_cast<char>(code)));
  }
  font->FirstChar = info->FirstChar;
  font->LastChar = info->LastChar;
  font->Widths.assign(info->Widths.begin(), info->Widths.end());
  font->FBound = {info->BoxLeft, info->BoxTop, info->BoxRight, info->BoxBottom};
  font->FAscent = info->Ascent;
  font->FDescent = info->Descent;
  font->FHeight = 1000;

  TPDFIndRef* ref = doc.NewObjRef(dict);
  if (!ref) return nullptr;
  font->FObjNum = ref->ObjNum();
  font->FFontType = ftStandard;
  return font;
}

}  // namespace tovel
