// A file whose object numbers run far past the objects it defines (one
// damaged entry numbered in the millions is enough) would make a merge
// write every number in between as an empty object: hundreds of megabytes
// and seconds of work for nothing. Such a file is first copied into memory
// with its objects numbered 1..K in the order of their old numbers, every
// reference changed to match; a reference to a number the file does not
// define becomes null, which is what a reader makes of it anyway.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovel {

class TPDFByteSource;

// The renumbered copy; nothing when the direct reader cannot read the file
// (header, cross-reference chain) or the file is encrypted (its strings and
// streams are encrypted with keys made from the old numbers). IDSource,
// when given, supplies the copy's new second identifier.
std::optional<std::string> MakeDenseCopy(TPDFByteSource& Input, const std::function<std::string()>& IDSource = nullptr);

}  // namespace tovel
