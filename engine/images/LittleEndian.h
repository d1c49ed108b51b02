#pragma once
// Little-endian reads over a byte string, as picture headers and metafile records store their
// numbers. The reads themselves do not check: callers ask Has first.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovel {

struct TLittleEndianBytes {
  std::string_view D;
  bool Has(size_t At, size_t N) const { return At <= D.size() && N <= D.size() - At; }
  uint32_t U8(size_t At) const { return static_cast<uint8_t>(D[At]); }
  uint32_t U16(size_t At) const { return U8(At) | U8(At + 1) << 8; }
  uint32_t U32(size_t At) const { return U16(At) | U16(At + 2) << 16; }
  int32_t S16(size_t At) const { return static_cast<int16_t>(U16(At)); }
  int32_t S32(size_t At) const { return static_cast<int32_t>(U32(At)); }
};

}  // namespace tovel
