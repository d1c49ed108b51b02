#include "document/PDFDocument.h"

#include <cstdio>
#include <ctime>

namespace tovel {

const char* const FolioBanner = "Tovel Folio PDF Library 0.1 (https://tovel.example/pdf)";

TPDFDocument* TPDFDocument::NewBlank() {
  auto* doc = new TPDFDocument();
  doc->FPages.push_back(TPageSize{});
  doc->FSelectedPage = 1;
  doc->FInfo["Producer"] = FolioBanner;
  doc->FInfo["Creator"] = FolioBanner;
  const std::string now = PDFDateText(std::time(nullptr));
  doc->FInfo["CreationDate"] = now;
  doc->FInfo["ModDate"] = now;
  return doc;
}

TPageSize TPDFDocument::SelectedPageSize() const {
  if (FSelectedPage < 1 || FSelectedPage > PageCount()) return TPageSize{};
  return FPages[FSelectedPage - 1];
}

std::string PDFDateText(int64_t unixTime) {
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out = text;
  const long offsetMinutes = local.tm_gmtoff / 60;
  if (offsetMinutes == 0) return out + "Z";
  const long a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  std::snprintf(text, sizeof text, "%c%02ld'%02ld'", offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
  return out + text;
}

}  // namespace tovel
