// Helpers of the drawing tests: the selected page's layer text and font, and pdffonts' rows; the
// renderings read back as grey pixels are in tests/support (GreyRender.h).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "GreyRender.h"
#include "PdfFixture.h"
#include "TestTools.h"
#include "document/PageTree.h"
#include "drawing/DrawingState.h"
#include "facade/Folio.h"

namespace tovel::testsupport {

// The layer of the selected page as it will be written.
inline std::string LayerText(tovel::TFolio& Folio) {
  tovel::TPDFDocument* doc = Folio.SelDoc();
  tovel::TDrawingState::Of(*doc).Flush();
  const TPDFStream* layer = doc->PageTree()->Layer();
  return layer ? layer->GetDecodedStream() : std::string();
}

inline std::string SelectedFontName(tovel::TFolio& Folio) {
  const tovel::TPDFFont* f = tovel::TDrawingState::Of(*Folio.SelDoc()).SelFont();
  return f ? f->FName : std::string();
}

// pdffonts rows: name, type, encoding, emb, sub, uni (split on runs of spaces after the header).
inline std::vector<std::string> PdfFontLines(const fs::path& Pdf) {
  std::istringstream in(RunCommand("pdffonts " + Quote(Pdf) + " 2>&1").out);
  std::vector<std::string> lines;
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (++n > 2) lines.push_back(line);
  return lines;
}

}  // namespace tovel::testsupport
