/*
 * Helpers for a compact output's streams. MayDeflate and DeflateUnfiltered handle data held whole
 * in memory. WorthDeflating judges a large stream on a sample, and DeflateInPieces then feeds it
 * through zlib piece by piece into the sink, so the whole stream is never held at once.
 */
#include "merge/CompactOutput.h"

#include <zlib.h>

#include <algorithm>

#include "access/SmartPDFWriter.h"
#include "objects/PDFFilters.h"
#include "objects/PDFObjects.h"

namespace tovel {

bool MayDeflate(const TPDFDictionary& Dict) {
  if (Dict.HasKey("Filter") || Dict.HasKey("DecodeParms")) return false;
  // Data held outside the file (F, FFilter) is not in the stream at all.
  if (Dict.HasKey("F")) return false;
  return Dict.DictType() != "Metadata";
}

bool DeflateUnfiltered(TPDFDictionary& Dict, std::string_view Data, std::string& Deflated) {
  if (Data.empty() || !MayDeflate(Dict)) return false;
  std::string packed = FlateEncode(Data);
  // The deflated form is kept only when it is strictly smaller; an empty result counts as a
  // failure, and Dict is then left unchanged.
  if (packed.empty() || packed.size() >= Data.size()) return false;
  Deflated = std::move(packed);
  Dict.AddName("Filter", "FlateDecode");
  return true;
}

bool WorthDeflating(std::string_view Sample) {
  if (Sample.empty()) return false;
  const std::string packed = FlateEncode(Sample);
  // The limit uses integer division: a 65536-byte sample must deflate to at most 57344 bytes, and
  // a sample under 8 bytes never passes because its limit is 0.
  return !packed.empty() && packed.size() <= Sample.size() / 8 * 7;
}

std::int64_t DeflateInPieces(std::int64_t Length, const TPieceReader& Read, TPDFWriteSink& Sink) {
  constexpr std::size_t kPiece = 1u << 20;
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return -1;
  std::string in, out(256u << 10, '\0');
  std::int64_t written = 0;
  std::int64_t pos = 0;
  int result = Z_OK;
  bool readable = true;
  while (result != Z_STREAM_END) {
    // A new piece is read only once zlib has taken all of the previous one, so in can be reused as
    // the buffer.
    if (z.avail_in == 0 && pos < Length) {
      const auto want =
          static_cast<std::size_t>(std::min<std::int64_t>(Length - pos, static_cast<std::int64_t>(kPiece)));
      const std::string_view piece = Read(pos, want, in);
      // On a failed read the bytes already sent to Sink stay there, and the result is -1.
      if (piece.empty()) {
        readable = false;
        break;
      }
      pos += static_cast<std::int64_t>(piece.size());
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      z.avail_in = static_cast<uInt>(piece.size());
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH is asked for once the last piece is in. Z_BUF_ERROR only means no progress was
    // possible this round, so the loop goes on until Z_STREAM_END. With Length 0 the first call
    // finishes an empty stream at once.
    result = deflate(&z, pos < Length ? Z_NO_FLUSH : Z_FINISH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      readable = false;
      break;
    }
    const std::size_t produced = out.size() - z.avail_out;
    Sink.Write(std::string_view(out.data(), produced));
    written += static_cast<std::int64_t>(produced);
  }
  deflateEnd(&z);
  return readable ? written : -1;
}

}  // namespace tovel
