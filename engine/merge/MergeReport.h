// What a merge did to each input besides copying it: the pages it took, what it renamed so that
// two inputs do not collide, and what it left out and why. The job writes it out as a report and
// the window sums it up; the merge itself only records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovel {

// Kinds of the things a merge renames or drops, as the report names them.
inline constexpr const char* kReportField = "field";
inline constexpr const char* kReportDestination = "destination";
inline constexpr const char* kReportAttachment = "attachment";
inline constexpr const char* kReportScript = "script";
inline constexpr const char* kReportStructureID = "structure ID";
inline constexpr const char* kReportStructureElement = "structure element";
inline constexpr const char* kReportRole = "role";
inline constexpr const char* kReportClass = "class";
inline constexpr const char* kReportLayer = "layer";
inline constexpr const char* kReportSignature = "signature";
inline constexpr const char* kReportOutline = "outline";
inline constexpr const char* kReportPageLabels = "page labels";
inline constexpr const char* kReportOutputIntents = "output intents";

struct TInputReport {
  struct TRename {
    std::string Kind;      // one of the kReport* kinds
    std::string From, To;  // UTF-8
  };
  struct TDrop {
    std::string Kind;
    std::string What;  // UTF-8; empty when the kind says it all
    std::string Why;
  };
  // Pages of the input that reached the output (0 for an input without pages).
  int32_t PagesTaken = 0;
  // Its objects were read from a decrypted copy (the job sets this: it decrypts before merging).
  bool Decrypted = false;
  // It needed repair to be read: a rebuilt cross-reference table or its objects numbered anew.
  bool Repaired = false;
  std::vector<TRename> Renamed;
  std::vector<TDrop> Dropped;
};

}  // namespace tovel
