// Turning a password the user typed (wide text) into the bytes the key algorithms take.
//
// Revisions 2..4 hash "bytes in the system code page". This platform has none, so we take
// Windows-1252 first (what files made on Western Windows systems hold; characters outside it
// become "?"), then the PDFDocEncoding and the UTF-8 bytes, which other producers use. Revisions 5
// and 6 take UTF-8 after the cheap part of SASLprep (RFC 4013 mapping: non-ASCII spaces become
// U+0020, "commonly mapped to nothing" characters are dropped; no NFKC normalisation, which would
// need the Unicode tables), then the unmapped UTF-8 bytes, each cut to 127 bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovel::security {

std::string ToWindows1252(std::u16string_view text);
std::string ToPDFDocEncoding(std::u16string_view text);
std::string ToUTF8(std::u16string_view text);
std::u16string FromUTF8(std::string_view utf8);        // invalid sequences become U+FFFD
std::string SASLprepMapped(std::u16string_view text);  // UTF-8 of the mapped text

// The byte forms worth trying for `password` under revision R, most likely first, without
// duplicates. Never empty: the empty password gives one empty candidate.
std::vector<std::string> PasswordCandidates(std::u16string_view password, int R);

}  // namespace tovel::security
