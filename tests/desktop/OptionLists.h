#pragma once
// The options each place names, as sets of "--long" and "-s" words, so that the help, the manual
// pages and the README can be compared: the help's option table (up to the first empty line after
// its first option; the notes after it mention options too), the tags of a manual page's .TP
// blocks under OPTIONS, and the options a README section names.
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace tovel::testsupport {

using TOptionSet = std::set<std::string>;

// The words of text that are options: "--name" or "-x", standing alone (not inside "top-left").
inline TOptionSet OptionWords(const std::string& text) {
  static const std::regex word("(^|[^A-Za-z0-9-])(--[a-z0-9][a-z0-9-]*|-[A-Za-z])(?=[^A-Za-z0-9-]|$)");
  TOptionSet found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    found.insert((*it)[2].str());
  return found;
}

inline TOptionSet HelpOptions(const std::string& help) {
  static const std::regex optionLine("^ +((-[A-Za-z]),)?(--[a-z0-9][a-z0-9-]*)");
  TOptionSet found;
  std::istringstream in(help);
  std::string line;
  bool seen = false;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, optionLine)) {
      seen = true;
      if (m[2].matched) found.insert(m[2].str());
      found.insert(m[3].str());
    } else if (seen && line.empty()) {
      break;
    }
  }
  return found;
}

// A roff line as text: "\-" is a hyphen, font changes ("\fB") are dropped.
inline std::string RoffText(std::string line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
      out += '-';
      ++i;
    } else if (line[i] == '\\' && i + 2 < line.size() && line[i + 1] == 'f') {
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

inline TOptionSet ManPageOptions(const std::string& page) {
  TOptionSet found;
  std::istringstream in(page);
  std::string line;
  bool options = false, tag = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) {
      options = line.find("OPTIONS") != std::string::npos;
    } else if (options && line.rfind(".TP", 0) == 0) {
      tag = true;
    } else if (tag) {
      tag = false;
      // Only the option words before its value: "--if-exists overwrite|rename|ask".
      for (const auto& w : OptionWords(RoffText(line))) found.insert(w);
    }
  }
  return found;
}

// The options named in a README section: from its "## heading" line to the next "## ".
inline TOptionSet ReadmeSectionOptions(const std::string& readme, const std::string& heading, bool* present) {
  const size_t start = readme.find("\n## " + heading + "\n");
  *present = start != std::string::npos;
  if (!*present) return {};
  const size_t end = readme.find("\n## ", start + 1);
  return OptionWords(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

inline std::string Joined(const TOptionSet& options) {
  std::string out;
  for (const auto& o : options) out += (out.empty() ? "" : ", ") + o;
  return out;
}

inline TOptionSet Missing(const TOptionSet& wanted, const TOptionSet& have) {
  TOptionSet out;
  for (const auto& o : wanted)
    if (!have.count(o)) out.insert(o);
  return out;
}

}  // namespace tovel::testsupport
