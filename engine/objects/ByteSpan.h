#pragma once
// The bytes of a string as unsigned values, for code that reads them as numbers (hex digits,
// escapes, sums, table indexes) whatever the signedness of char.
#include <span>
#include <string>
#include <string_view>

namespace tovel {

inline std::span<const unsigned char> ByteSpan(std::string_view Text) {
  return {reinterpret_cast<const unsigned char*>(Text.data()), Text.size()};
}
// A span over a temporary string would outlive it (in a range-for, the string is gone before the
// loop starts): name the string first.
std::span<const unsigned char> ByteSpan(std::string&& Text) = delete;

}  // namespace tovel
