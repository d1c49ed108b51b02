/*
 * A facade over an owned list of documents, with one always selected, that hands out integer
 * handles for internal objects and resolves them back by kind. Handles are slot positions offset
 * by HandleBase; forgotten objects leave a null slot, so stale handles resolve to null instead of
 * to another object. The facade also keeps the last engine error, which reading clears. It checks
 * a temporary folder by writing and reading back a scratch file, converts between user units and
 * points for the selected document's scale and origin, and relays nested progress as one overall
 * percentage.
 */
#include "facade/Folio.h"
#include "facade/FolioFileOperation.h"
#include "security/Crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tovel {

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Eight lower-case hex digits from the strong random source, so two facades (or two runs) never
// pick the same scratch name.
std::string ScratchTag() { return crypto::ToHex(crypto::RandomBytes(4)); }

}  // namespace

// TMPDIR is used only when it is non-empty and names an existing folder; otherwise "/tmp/".
std::string SystemTempFolder() {
  const char* env = std::getenv("TMPDIR");
  if (env && *env && IsFolder(env)) return WithTrailingSlash(env);
  return "/tmp/";
}

// Starting with one blank document keeps FSelDoc non-null for the unit and origin methods.
TFolio::TFolio() : FTempPath(SystemTempFolder()) { AppendBlankDocument(); }

TFolio::~TFolio() = default;

// ---- Documents --------------------------------------------------------------------------------

TPDFDocument* TFolio::AppendBlankDocument() {
  std::unique_ptr<TPDFDocument> doc(TPDFDocument::NewBlank());
  TPDFDocument* raw = doc.get();
  FDocs.push_back(std::move(doc));
  FSelDoc = raw;
  return raw;
}

bool TFolio::OwnsDocument(const TPDFDocument* doc) const {
  for (const auto& d : FDocs)
    if (d.get() == doc) return true;
  return false;
}

// Any exception while creating the document yields 0.
int32_t TFolio::NewDocument() {
  FLastErrorCode = 0;
  try {
    return HandleOf(AppendBlankDocument(), TFolioObjectKind::okDocument);
  } catch (...) {
    return 0;
  }
}

int32_t TFolio::SelectDocument(int32_t documentId) {
  auto* doc = Resolve<TPDFDocument>(documentId, TFolioObjectKind::okDocument);
  // The handle must resolve to a document still held in FDocs, not just to a slot of the right
  // kind.
  if (!doc || !OwnsDocument(doc)) return 0;
  FSelDoc = doc;
  return 1;
}

int32_t TFolio::SelectedDocument() { return HandleOf(FSelDoc, TFolioObjectKind::okDocument); }

int32_t TFolio::RemoveDocument(int32_t documentId) {
  auto* doc = Resolve<TPDFDocument>(documentId, TFolioObjectKind::okDocument);
  if (!doc || !OwnsDocument(doc)) return 0;
  // Removing the last document first appends a blank one, which becomes selected. Otherwise a
  // selected document hands the selection to its predecessor, or to the next one when it is first.
  if (FDocs.size() == 1) {
    AppendBlankDocument();  // the facade never has zero documents
  } else if (doc == FSelDoc) {
    size_t pos = 0;
    while (FDocs[pos].get() != doc) ++pos;
    FSelDoc = FDocs[pos == 0 ? 1 : pos - 1].get();
  }
  // Handles of objects handed out from this document are forgotten so they resolve to null.
  if (const TDocumentExtension* ext = doc->Extension())
    for (const void* object : ext->HandedOutObjects()) ForgetObject(object);
  ForgetObject(doc);
  for (auto it = FDocs.begin(); it != FDocs.end(); ++it) {
    if (it->get() == doc) {
      FDocs.erase(it);
      break;
    }
  }
  return 1;
}

// ---- Errors -----------------------------------------------------------------------------------

int32_t TFolio::LastErrorCode() {
  // Reading the code clears it, so a second call returns 0.
  const int32_t code = FLastErrorCode;
  FLastErrorCode = 0;
  return code;
}

int32_t TFolio::TakeEngineResult(int32_t result, const TMergeContext& ctx) {
  FLastErrorCode = ctx.LastErrorCode;
  // The cause is copied only when a code is set, but Errno is always copied.
  FLastErrorCause = ctx.LastErrorCode != 0 ? ctx.Cause : TFailureCause{};
  // An output that could not be written explains a short merge even without a code.
  FLastErrorCause.Errno = ctx.Cause.Errno;
  FLastInputsWithoutPages = ctx.InputsWithoutPages;
  return result;
}

// ---- Handles ----------------------------------------------------------------------------------

int32_t TFolio::HandleOf(const void* object, TFolioObjectKind kind) {
  // The same object always gets the same handle, and the kind is recorded only on its first call.
  // Slots are never reused, and 0 is returned once positions pass HandleIndexMask.
  if (!object) return 0;
  auto found = FIntCastIndex.find(object);
  if (found != FIntCastIndex.end()) return HandleBase + found->second;
  const auto position = static_cast<int32_t>(FIntCasts.size());
  if (position > HandleIndexMask) return 0;
  FIntCasts.push_back({object, kind});
  FIntCastIndex.emplace(object, position);
  return HandleBase + position;
}

void* TFolio::ResolveHandle(int32_t handle, TFolioObjectKind kind) const {
  if ((handle & HandleBase) != HandleBase) return nullptr;
  const int32_t position = handle & HandleIndexMask;
  if (position >= static_cast<int32_t>(FIntCasts.size())) return nullptr;
  const THandleEntry& entry = FIntCasts[static_cast<size_t>(position)];
  if (!entry.Object || entry.Kind != kind) return nullptr;
  return const_cast<void*>(entry.Object);
}

// The slot stays in place with a null object, so later positions do not shift.
void TFolio::ForgetObject(const void* object) {
  auto found = FIntCastIndex.find(object);
  if (found == FIntCastIndex.end()) return;
  FIntCasts[static_cast<size_t>(found->second)].Object = nullptr;
  FIntCastIndex.erase(found);
}

// ---- Temporary folder -------------------------------------------------------------------------

int32_t TFolio::SetTempPath(const std::string& newPath) {
  const std::string previous = FTempPath;
  FTempPath = WithTrailingSlash(newPath);
  if (IsFolder(FTempPath) && TestTempPath() == 1) return 1;
  FTempPath = previous;
  return 0;
}

int32_t TFolio::TestTempPath() {
  if (!IsFolder(FTempPath)) return 0;
  const std::string name = FTempPath + ScratchTag() + ".dat";
  ::unlink(name.c_str());
  struct stat st {};
  // A name that still exists after unlink makes the test fail, rather than risk writing through
  // it.
  if (::lstat(name.c_str(), &st) == 0) return 0;

  const std::string drawn = crypto::RandomBytes(2);
  const auto* random = reinterpret_cast<const unsigned char*>(drawn.data());
  // A non-zero 16-bit value in 1..65534; e.g. bytes 0x01, 0x02 give 513, and 1 + 513 % 65534 =
  // 514.
  const uint16_t value = static_cast<uint16_t>(1 + (random[0] | (random[1] << 8)) % 65534);
  bool ok = false;
  const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out >= 0) {
    ok = ::write(out, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    ok = (::close(out) == 0) && ok;
    if (ok) {
      uint16_t back = 0;
      const int in = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      ok = in >= 0 && ::read(in, &back, sizeof back) == static_cast<ssize_t>(sizeof back) && back == value;
      if (in >= 0) ::close(in);
    }
    ::unlink(name.c_str());
  }
  return ok ? 1 : 0;
}

// ---- Units and origin -------------------------------------------------------------------------

int32_t TFolio::SetMeasurementUnits(int32_t units) {
  // Any value other than 1 or 2 selects points.
  switch (units) {
    case 1: FSelDoc->FScale = TPDFDocument::ScaleMillimetres; break;
    case 2: FSelDoc->FScale = TPDFDocument::ScaleInches; break;
    default: FSelDoc->FScale = TPDFDocument::ScalePoints; break;
  }
  return 1;
}

int32_t TFolio::SetOrigin(int32_t origin) {
  // Origins outside 0..3 fall back to 0.
  FSelDoc->FOrigin = (origin < 0 || origin > 3) ? 0 : origin;
  return 1;
}

int32_t TFolio::SetScale(double newScale) {
  // FScale divides user values into points, so a scale of 2 makes one user unit two points.
  FSelDoc->FScale = 1.0 / newScale;
  return 1;
}

int32_t TFolio::MultiplyScale(double multScaleBy) {
  FSelDoc->FScale /= multScaleBy;
  return 1;
}

double TFolio::ToPointsLength(double value) const { return value / FSelDoc->FScale; }

double TFolio::ToPointsX(double x) const {
  const double points = x / FSelDoc->FScale;
  const int origin = FSelDoc->FOrigin;
  // Origins 2 and 3 measure x from the right edge; with a scale of 1 and page width 595, x 100
  // becomes 495.
  return (origin == 2 || origin == 3) ? FSelDoc->SelectedPageSize().Width - points : points;
}

double TFolio::ToPointsY(double y) const {
  const double points = y / FSelDoc->FScale;
  const int origin = FSelDoc->FOrigin;
  // Origins 1 and 2 measure y from the top edge.
  return (origin == 1 || origin == 2) ? FSelDoc->SelectedPageSize().Height - points : points;
}

double TFolio::FromPointsLength(double value) const { return value * FSelDoc->FScale; }

double TFolio::FromPointsX(double x) const {
  const int origin = FSelDoc->FOrigin;
  // Exact inverse of ToPointsX: flip in points first, then scale.
  const double flipped = (origin == 2 || origin == 3) ? FSelDoc->SelectedPageSize().Width - x : x;
  return flipped * FSelDoc->FScale;
}

double TFolio::FromPointsY(double y) const {
  const int origin = FSelDoc->FOrigin;
  const double flipped = (origin == 1 || origin == 2) ? FSelDoc->SelectedPageSize().Height - y : y;
  return flipped * FSelDoc->FScale;
}

// ---- Progress relay ---------------------------------------------------------------------------

void TFolio::SetSubProgress(int32_t piece, int32_t count, double scale, int32_t offset) {
  // Count and piece are kept at least 1 so the division in ReportProgress never divides by zero.
  FSubProgressCount = count < 1 ? 1 : count;
  FSubProgressPiece = piece < 1 ? 1 : piece;
  FSubProgressScale = scale;
  FSubProgressOffset = offset;
}

void TFolio::ReportProgress(int32_t percent) {
  if (!FOnProgress) return;
  // Example: piece 2 of 4, scale 1, offset 0, percent 50 gives lround(50 / 4) = 13 plus 100 / 4 =
  // 25, so 38. The piece share uses integer division.
  const double scaled = std::round(percent * FSubProgressScale + FSubProgressOffset);
  const int32_t overall =
      static_cast<int32_t>(std::lround(scaled / FSubProgressCount)) + (FSubProgressPiece - 1) * 100 / FSubProgressCount;
  // Repeated percentages are not reported twice.
  if (overall == FLastProgress) return;
  FLastProgress = overall;
  FOnProgress(overall);
}

void TFolio::FinishProgress() {
  if (!FOnProgress) return;
  // FLastProgress is set to -1 afterwards so the next relay reports even a value equal to the last
  // one.
  FLastProgress = 100;
  FOnProgress(100);
  // The next operation starts a fresh relay.
  SetSubProgress(1, 1);
  FLastProgress = -1;
}

}  // namespace tovel
