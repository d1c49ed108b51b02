#pragma once
// Reading pdfinfo's output in tests: the value of one "Key:   value" line.
#include <sstream>
#include <string>

namespace tovel::testsupport {

// The value after "Key:" with its leading spaces removed; "<missing>" when there is no such line.
inline std::string PdfInfoField(const std::string& info, const std::string& key) {
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + ":", 0) != 0) continue;
    const size_t start = line.find_first_not_of(' ', key.size() + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return "<missing>";
}

}  // namespace tovel::testsupport
