#pragma once
// Chief header of the PDF objects and syntax layer.
//
// Accessors never throw: a missing key, an index out of range or an object of
// the wrong kind gives nil (nullptr), -1, an empty text or the default given.
// Parsers and decoders never throw either, whatever the bytes.
//
//   PDFText.h     number formatting, text strings (PDFDocEncoding / UTF-16BE)
//   PDFObjects.h  the nine object kinds, TPDFStructure, null-tolerant casts
//   PDFParser.h   lexer and parser, stream-data delimiting, TFPLBuffer
//   PDFFilters.h  Flate / LZW / ASCII85 / ASCIIHex / RunLength, predictors
//   PDFIndObj.h   TPDFIndObj, a numbered object of a document

#include "objects/PDFFilters.h"
#include "objects/PDFIndObj.h"
#include "objects/PDFObjects.h"
#include "objects/PDFParser.h"
#include "objects/PDFText.h"

namespace tovel {}  // namespace tovel
