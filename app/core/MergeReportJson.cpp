/*
 * Turns a job report into JSON text and into short lines for people. MergeReportJson writes the
 * outcome, the output name, the failure, one object per input and totals summed across all inputs.
 * WriteMergeReport sends that text through a pending output. ReportSummaryLines lists each rename
 * and each left-out item, input by input, up to a cap.
 */
#include "MergeReportJson.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "Files.h"
#include "MergeJob.h"
#include "access/PendingOutput.h"
#include "objects/PDFText.h"

namespace tovel::app {

namespace {

// A JSON string: text that is not UTF-8 is read as far as it is, each bad byte as U+FFFD.
std::string Quoted(const std::string& text) {
  // The escaping below runs byte by byte on this repaired text, so multi-byte UTF-8 sequences pass
  // through unchanged, since every byte in them is 0x80 or above.
  const std::string valid = Utf16ToUtf8(Utf8ToUtf16(text));
  std::string out = "\"";
  for (const char c : valid) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// {"key": "text", ...}
std::string Object(std::initializer_list<std::pair<const char*, const std::string&>> members) {
  std::string out = "{";
  for (const auto& [key, value] : members)
    out.append(out.size() > 1 ? ", \"" : "\"").append(key).append("\": ").append(Quoted(value));
  return out + "}";
}

// [item, ...], each written by write.
template <class TItem, class TWrite>
std::string List(const std::vector<TItem>& items, TWrite write) {
  std::string out = "[";
  // Works like Object: no comma before the first item, since "[" alone has size 1.
  for (const TItem& item : items) out.append(out.size() > 1 ? ", " : "").append(write(item));
  return out + "]";
}

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

bool TJobReport::HasChanges() const {
  for (const TInput& input : Inputs)
    if (!input.Merge.Renamed.empty() || !input.Merge.Dropped.empty()) return true;
  return false;
}

std::string MergeReportJson(const TJobReport& report) {
  std::string out = "{\n  \"succeeded\": ";
  out.append(Bool(report.Succeeded)).append(",\n  \"output\": ");
  out.append(report.Output.empty() ? "null" : Quoted(report.Output)).append(",\n  \"failure\": ");
  out.append(report.Failure.empty() ? "null" : Quoted(report.Failure)).append(",\n  \"inputs\": [");
  // Each bool adds as 0 or 1, so decrypted and repaired count inputs.
  long pages = 0, decrypted = 0, repaired = 0, renamed = 0, dropped = 0, warnings = 0;
  // The first entry is preceded by a newline only, and every later one by a comma and a newline.
  const char* separator = "\n";
  for (const TJobReport::TInput& input : report.Inputs) {
    const TInputReport& m = input.Merge;
    out.append(separator).append("    {\"file\": ").append(Quoted(input.File));
    out.append(", \"pages_taken\": ").append(std::to_string(m.PagesTaken));
    out.append(", \"decrypted\": ").append(Bool(m.Decrypted));
    out.append(", \"repaired\": ").append(Bool(m.Repaired));
    out.append(",\n     \"renamed\": ").append(List(m.Renamed, [](const TInputReport::TRename& r) {
      return Object({{"kind", r.Kind}, {"from", r.From}, {"to", r.To}});
    }));
    out.append(",\n     \"dropped\": ").append(List(m.Dropped, [](const TInputReport::TDrop& d) {
      return Object({{"kind", d.Kind}, {"what", d.What}, {"why", d.Why}});
    }));
    out.append(",\n     \"warnings\": ").append(List(input.Warnings, Quoted));
    out.append("}");
    separator = ",\n";
    pages += m.PagesTaken;
    decrypted += m.Decrypted;
    repaired += m.Repaired;
    renamed += static_cast<long>(m.Renamed.size());
    dropped += static_cast<long>(m.Dropped.size());
    warnings += static_cast<long>(input.Warnings.size());
  }
  // An empty input list closes on its own line as "[]", otherwise the bracket goes on a line of
  // its own after the last entry.
  out.append(report.Inputs.empty() ? "],\n" : "\n  ],\n");
  out.append("  \"totals\": {\"inputs\": ").append(std::to_string(report.Inputs.size()));
  out.append(", \"pages_taken\": ").append(std::to_string(pages));
  out.append(", \"decrypted\": ").append(std::to_string(decrypted));
  out.append(", \"repaired\": ").append(std::to_string(repaired));
  out.append(", \"renamed\": ").append(std::to_string(renamed));
  out.append(", \"dropped\": ").append(std::to_string(dropped));
  out.append(", \"warnings\": ").append(std::to_string(warnings));
  return out.append("}\n}\n");
}

bool WriteMergeReport(const std::string& file, const TJobReport& report) {
  TPendingOutput out(file);
  // Short-circuits: nothing is written when Ok fails, and Commit is not called when Write fails.
  return out.Ok() && out.Write(MergeReportJson(report)) && out.Commit();
}

std::vector<std::string> ReportSummaryLines(const TJobReport& report, std::size_t maxLines) {
  std::vector<std::string> lines;
  auto add = [&](std::string line) {
    // With maxLines 2 and five changes, the result is two lines and then "..."; further lines are
    // dropped.
    if (lines.size() < maxLines)
      lines.push_back(std::move(line));
    else if (lines.size() == maxLines)
      lines.emplace_back("...");
  };
  for (const TJobReport::TInput& input : report.Inputs) {
    const std::string file = FileNameOf(input.File);
    for (const auto& r : input.Merge.Renamed)
      add(FormatCause(file, r.Kind + " \"" + r.From + "\" was renamed \"" + r.To + "\""));
    for (const auto& d : input.Merge.Dropped)
      add(FormatCause(
          file, d.Kind + (d.What.empty() ? std::string() : " \"" + d.What + "\"") + " was left out (" + d.Why + ")"));
  }
  return lines;
}

}  // namespace tovel::app
