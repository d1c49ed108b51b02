#pragma once
// The report of one merge job: the output, what the merge did to each input (the pages it took,
// what it renamed and left out, whether the job decrypted or repaired it first), the problems it
// went past, and totals. Written as JSON for `tovel-merge --report` and summed up in lines for the
// window's message after a merge.
#include <cstddef>
#include <string>
#include <vector>

#include "merge/MergeReport.h"

namespace tovel::app {

struct TJobReport {
  bool Succeeded = false;
  std::string Output;   // the output file the job formed; empty when it formed none
  std::string Failure;  // why the job failed, as the user was told; empty on success
  struct TInput {
    std::string File;  // as the user named it
    TInputReport Merge;
    std::vector<std::string> Warnings;
  };
  std::vector<TInput> Inputs;
  // Whether the merge renamed or left out anything.
  bool HasChanges() const;
};

// The report as JSON text (UTF-8; bytes of a name that are not UTF-8 become U+FFFD):
// {"succeeded", "output", "failure", "inputs": [{"file", "pages_taken", "decrypted", "repaired",
// "renamed": [{"kind", "from", "to"}], "dropped": [{"kind", "what", "why"}], "warnings": [...]}],
// "totals": {"inputs", "pages_taken", "decrypted", "repaired", "renamed", "dropped", "warnings"}}.
std::string MergeReportJson(const TJobReport& report);
// Writes it to file, whole or not at all; false (errno set) when it cannot be written.
bool WriteMergeReport(const std::string& file, const TJobReport& report);

// One line per rename or drop, in input order ("File "a.pdf": field "x" was renamed "x_2"."): at
// most maxLines, then "..." when there are more.
inline constexpr std::size_t kSummaryLines = 5;
std::vector<std::string> ReportSummaryLines(const TJobReport& report, std::size_t maxLines = kSummaryLines);

}  // namespace tovel::app
