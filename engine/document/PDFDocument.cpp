// TPDFDocument: what is shared by the parts of the document model lives in the files named in
// PDFDocument.h; this unit keeps the page-tree and XMP types complete where the document's
// owning pointers are destroyed.
#include "document/PDFDocument.h"

#include "document/PageTree.h"
#include "document/Xmp.h"
