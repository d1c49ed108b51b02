// JPEG marker scan: frame size, component count and resolution, without decoding. The file's
// bytes themselves become the image's DCTDecode stream.
#include "images/ImageDecode.h"

#include <cmath>

namespace tovel {

namespace {

struct TReader {
  std::string_view D;
  bool Big = true;
  bool Has(size_t At, size_t N) const { return At <= D.size() && N <= D.size() - At; }
  unsigned U8(size_t At) const { return static_cast<uint8_t>(D[At]); }
  unsigned U16(size_t At) const { return Big ? (U8(At) << 8 | U8(At + 1)) : (U8(At + 1) << 8 | U8(At)); }
  uint32_t U32(size_t At) const {
    return Big ? (static_cast<uint32_t>(U16(At)) << 16 | U16(At + 2))
               : (static_cast<uint32_t>(U16(At + 2)) << 16 | U16(At));
  }
};

// Resolution from the TIFF structure of an Exif segment: IFD0's XResolution, YResolution and
// ResolutionUnit. Anything out of bounds leaves Res alone.
void ReadExifResolution(std::string_view Tiff, TImageResolution& Res) {
  TReader r{Tiff};
  if (!r.Has(0, 8)) return;
  if (Tiff.substr(0, 2) == "II")
    r.Big = false;
  else if (Tiff.substr(0, 2) != "MM")
    return;
  const uint32_t ifd = r.U32(4);
  if (!r.Has(ifd, 2)) return;
  const unsigned count = r.U16(ifd);
  double x = 0, y = 0;
  unsigned unit = 2;
  for (unsigned i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + static_cast<size_t>(i) * 12;
    if (!r.Has(e, 12)) return;
    const unsigned tag = r.U16(e), type = r.U16(e + 2);
    if (tag == 0x128 && type == 3) unit = r.U16(e + 8);
    if ((tag == 0x11A || tag == 0x11B) && type == 5) {
      const uint32_t at = r.U32(e + 8);
      if (!r.Has(at, 8) || r.U32(at + 4) == 0) continue;
      const double v = static_cast<double>(r.U32(at)) / r.U32(at + 4);
      (tag == 0x11A ? x : y) = v;
    }
  }
  if (x <= 0 || y <= 0 || x > 1e6 || y > 1e6) return;
  Res.HDPI = static_cast<int>(std::lround(x));
  Res.VDPI = static_cast<int>(std::lround(y));
  Res.Units = unit == 3 ? 3 : unit == 1 ? 1 : 2;
}

}  // namespace

bool ReadJpegInfo(std::string_view Data, TJpegInfo& Info) {
  Info = TJpegInfo{};
  TReader r{Data};
  bool jfifUnit = false;
  size_t pos = 2;  // after SOI
  while (r.Has(pos, 2)) {
    if (r.U8(pos) != 0xFF) {  // not at a marker: resynchronise on the next FF
      ++pos;
      continue;
    }
    const unsigned m = r.U8(pos + 1);
    // Fill bytes, and markers that carry no length (TEM, RSTn, SOI, EOI), are skipped.
    if (m == 0xFF) {
      ++pos;
      continue;
    }
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
      pos += 2;
      continue;
    }
    if (!r.Has(pos + 2, 2)) return false;
    const size_t len = r.U16(pos + 2);
    if (len < 2 || !r.Has(pos + 2, len)) return false;
    const std::string_view seg = Data.substr(pos + 4, len - 2);
    if (m == 0xE0 && seg.size() >= 12 && seg.substr(0, 5) == std::string_view("JFIF\0", 5)) {
      TReader s{seg};
      const unsigned unit = s.U8(7);
      Info.Resolution.HDPI = static_cast<int>(s.U16(8));
      Info.Resolution.VDPI = static_cast<int>(s.U16(10));
      // JFIF units: 0 aspect only, 1 per inch, 2 per centimetre.
      Info.Resolution.Units = unit == 1 ? 2 : unit == 2 ? 3 : 1;
      jfifUnit = unit != 0;
    } else if (m == 0xE1 && !jfifUnit && seg.size() > 6 && seg.substr(0, 5) == std::string_view("Exif\0", 5)) {
      ReadExifResolution(seg.substr(6), Info.Resolution);
    } else if (m >= 0xC0 && m <= 0xC3) {
      if (seg.size() < 6) return false;
      TReader s{seg};
      const unsigned precision = s.U8(0);
      Info.Height = static_cast<int>(s.U16(1));
      Info.Width = static_cast<int>(s.U16(3));
      Info.Components = static_cast<int>(s.U8(5));
      // DCTDecode reads 8-bit samples in one, three or four components only.
      return precision == 8 && Info.Width > 0 && Info.Height > 0 &&
             (Info.Components == 1 || Info.Components == 3 || Info.Components == 4);
    } else if (m == 0xDA) {
      return false;  // scan data before any frame header
    }
    pos += 2 + len;
  }
  return false;
}

}  // namespace tovel
