// GIF reader over giflib's record interface (not DGifSlurp, which allocates every frame at the
// size its header claims): frames are decoded line by line onto one RGB canvas of the logical
// screen size. giflib reports errors by return codes; nothing jumps.
#include "images/ImageDecode.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>

namespace tovel {

namespace {

struct TSource {
  std::string_view Data;
  size_t Pos = 0;
};

int ReadGif(GifFileType* Gif, GifByteType* Buf, int Len) {
  auto* s = static_cast<TSource*>(Gif->UserData);
  if (Len <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(Len), s->Data.size() - s->Pos);
  std::memcpy(Buf, s->Data.data() + s->Pos, n);
  s->Pos += n;
  return static_cast<int>(n);
}

struct TGifCloser {
  void operator()(GifFileType* Gif) const {
    int err = 0;
    DGifCloseFile(Gif, &err);
  }
};

}  // namespace

bool DecodeGif(std::string_view Data, TBitmap& Out) {
  Out = TBitmap{};
  TSource src{Data};
  int err = 0;
  std::unique_ptr<GifFileType, TGifCloser> gif(DGifOpen(&src, ReadGif, &err));
  if (!gif) return false;
  const size_t w = static_cast<size_t>(gif->SWidth), h = static_cast<size_t>(gif->SHeight);
  if (!FitsImageLimits(w, h, 3)) return false;

  // The canvas starts in the background colour of the global table, black without one.
  uint8_t bg[3] = {0, 0, 0};
  if (const ColorMapObject* map = gif->SColorMap; map && gif->SBackGroundColor < map->ColorCount) {
    const GifColorType& c = map->Colors[gif->SBackGroundColor];
    bg[0] = c.Red, bg[1] = c.Green, bg[2] = c.Blue;
  }
  std::string canvas(w * h * 3, '\0');
  for (size_t i = 0; i < w * h; ++i) std::memcpy(canvas.data() + i * 3, bg, 3);

  int transparent = -1;  // from the graphics control extension before the next frame
  int frames = 0;
  std::string line;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;  // a truncated tail keeps the frames read
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      bool extOk = true;
      while (ext && extOk) extOk = DGifGetExtensionNext(gif.get(), &ext) != GIF_ERROR;
      if (!extOk) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    const size_t fw = static_cast<size_t>(d.Width), fh = static_cast<size_t>(d.Height);
    if (!map || fw == 0 || fh == 0 || !FitsImageLimits(fw, fh, 1)) break;
    line.assign(fw, '\0');
    // Interlaced frames arrive in four passes: every 8th row from 0, from 4, every 4th from 2,
    // every 2nd from 1.
    static const size_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    bool ok = true;
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes && ok; ++pass) {
      for (size_t y = d.Interlace ? start[pass] : 0; y < fh; y += d.Interlace ? step[pass] : 1) {
        if (DGifGetLine(gif.get(), reinterpret_cast<GifPixelType*>(line.data()), static_cast<int>(fw)) == GIF_ERROR) {
          ok = false;
          break;
        }
        const size_t cy = static_cast<size_t>(d.Top) + y;
        if (cy >= h) continue;
        for (size_t x = 0; x < fw; ++x) {
          const size_t cx = static_cast<size_t>(d.Left) + x;
          const int idx = static_cast<uint8_t>(line[x]);
          if (cx >= w || idx == transparent) continue;
          char* px = canvas.data() + (cy * w + cx) * 3;
          if (idx < map->ColorCount) {
            px[0] = static_cast<char>(map->Colors[idx].Red);
            px[1] = static_cast<char>(map->Colors[idx].Green);
            px[2] = static_cast<char>(map->Colors[idx].Blue);
          } else {
            px[0] = px[1] = px[2] = 0;
          }
        }
      }
    }
    if (!ok) break;  // a damaged frame ends the picture; the frames before it stay
    ++frames;
    transparent = -1;
  }
  if (frames == 0) return false;
  Out.Width = static_cast<int>(w);
  Out.Height = static_cast<int>(h);
  Out.Format = TBitmapFormat::bfRgb24;
  Out.Pixels = std::move(canvas);
  return true;
}

}  // namespace tovel
