// Chief header of the file merge engine: the direct-access document, the writer it copies into, and
// the two-file and file-list merges.
#pragma once

#include "access/SmartPDFReader.h"
#include "access/SmartPDFWriter.h"
#include "merge/FileMerge.h"
#include "merge/SmartPDFDocument.h"

namespace tovel {}  // namespace tovel
