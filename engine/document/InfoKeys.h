#pragma once
// The facade's numbers of the document information entries.
#include <cstdint>

namespace tovel {

// 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator, 6 Producer, 7 CreationDate, 8 ModDate,
// 9 the XMP packet's dc:subject; nullptr for any other number.
inline const char* InfoKeyName(int32_t key) {
  static const char* const names[] = {nullptr,   "Author",   "Title",        "Subject", "Keywords",
                                      "Creator", "Producer", "CreationDate", "ModDate", "dc:subject"};
  return (key >= 1 && key <= 9) ? names[key] : nullptr;
}

}  // namespace tovel
