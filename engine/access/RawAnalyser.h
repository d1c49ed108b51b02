// The repair scan: finds objects without any cross-reference information by
// scanning the whole file for "N G obj" headers, and keeps the text of the
// last trailer dictionary.  It is the one repair path; the full-document
// loader enters it when its cross-reference chain cannot be used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovel {

class TPDFByteSource;

class TFPLRawAnalyser {
public:
  TFPLRawAnalyser() = default;

  // Scans the whole source.  Never fails: a source without headers leaves
  // FObjectCount at 0 and FTrailer empty.
  void LoadFromStream(TPDFByteSource& Input);

  // Values of header Index (0-based, file order); 0 outside the range.
  int32_t GetObjNum(int32_t Index) const;
  int32_t GetGenNum(int32_t Index) const;
  int64_t GetLocation(int32_t Index) const;

  int32_t ObjectCount() const { return FObjectCount; }
  const std::string& Trailer() const { return FTrailer; }
  const std::string& Debug() const { return FDebug; }

  // Read directly by the owner, as the loader expects.
  std::string FDebug;
  int32_t FObjectCount = 0;
  std::vector<int32_t> FObjNumList;
  std::vector<int32_t> FGenNumList;
  std::vector<int64_t> FLocationList;
  std::string FTrailer;

private:
  void FindTrailer(TPDFByteSource& Input);
};

}  // namespace tovel
