#include "Profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <sstream>

#include "Files.h"
#include "Messages.h"
#include "SettingsTable.h"
#include "access/PendingOutput.h"

#ifndef TOVEL_DATA_DIR
#define TOVEL_DATA_DIR "/usr/local/share/tovel-pdf-merger"
#endif

namespace tovel::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* Sections[] = {"DocInfo", "Watermarks", "Security"};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

TProfileResult Failure(const std::string& text) { return {false, text, {}}; }

TProfileResult ReadFailure(const std::string& name, const std::string& reason) {
  return Failure("The profile " + Quoted(name) + " can not be read: " + reason + ". Nothing was changed.");
}

int LineOf(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  int line = 1;
  for (size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') ++line;
  return line;
}

// Offset of the first byte that is not part of well-formed UTF-8 (overlong forms, surrogates,
// code points above U+10FFFF and NUL included), or npos.
size_t FirstInvalidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c == 0) return i;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    if (n - i < length) return i;
    for (size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return i;
    i += length;
  }
  return std::string_view::npos;
}

std::string_view Trimmed(std::string_view text) {
  const char* ws = " \t\r\n";
  const size_t first = text.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(ws) - first + 1);
}

// Deepest element nesting of the document, counted without recursion.
int DepthOf(const pugi::xml_document& doc) {
  int depth = 0, deepest = 0;
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
      if (node == doc) return deepest;
    }
    if (node) node = node.next_sibling();
  }
  return deepest;
}

constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_declaration |
                                  pugi::parse_doctype | pugi::parse_pi | pugi::parse_ws_pcdata_single;

enum class TParseState { psProfile, psEmpty, psError };

// Parses a profile's text into doc. No entity is ever expanded: pugixml knows only the five
// predefined ones and character references, and a document type declaration is refused.
TParseState ParseProfileDocument(std::string_view text, const std::string& name, pugi::xml_document& doc,
                                 TProfileResult& failure) {
  if (text.size() > MaxProfileSize) {
    failure = ReadFailure(name, "the file is larger than a profile can be");
    return TParseState::psError;
  }
  if (const size_t bad = FirstInvalidUtf8(text); bad != std::string_view::npos) {
    failure = ReadFailure(name, "it is not UTF-8 text (line " + std::to_string(LineOf(text, bad)) + ")");
    return TParseState::psError;
  }
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), ParseOptions, pugi::encoding_utf8);
  bool hasDoctype = false;
  for (const auto& child : doc.children())
    if (child.type() == pugi::node_doctype) hasDoctype = true;
  if (hasDoctype) {
    failure = ReadFailure(name, "it declares a document type, which profiles never do");
    return TParseState::psError;
  }
  // Nothing, or only a declaration, comments and white space: an empty document.
  if (parsed.status == pugi::status_no_document_element) return TParseState::psEmpty;
  if (!parsed) {
    failure =
        ReadFailure(name, std::string(parsed.description()) + " at line " +
                              std::to_string(LineOf(text, static_cast<size_t>(std::max<ptrdiff_t>(parsed.offset, 0)))));
    return TParseState::psError;
  }
  if (DepthOf(doc) > MaxProfileDepth) {
    failure = ReadFailure(name, "its elements are nested too deeply");
    return TParseState::psError;
  }
  if (std::strcmp(doc.document_element().name(), ProfileRoot) != 0) {
    failure = ReadFailure(name, "it is not a profile (its root element is not \"profile\")");
    return TParseState::psError;
  }
  return TParseState::psProfile;
}

// ---- Reading ---------------------------------------------------------------------------------

// The text of an element of a section; nullopt when the element is missing.
std::optional<std::string_view> ElementText(const pugi::xml_node& section, const char* name) {
  const pugi::xml_node element = section.child(name);
  if (!element) return std::nullopt;
  return std::string_view(element.child_value());
}

// A string applied only when present and not empty.
void ReadNonEmpty(const pugi::xml_node& section, const char* name, std::string& target) {
  const auto text = ElementText(section, name);
  if (text && !text->empty()) target = std::string(*text);
}

// A string applied always: empty when missing.
void ReadAlways(const pugi::xml_node& section, const char* name, std::string& target) {
  target = std::string(ElementText(section, name).value_or(""));
}

// The elements whose values could not be applied (malformed, or outside their range): named
// with their text, so that a profile that says less than it seems to is not read in silence.
using TIgnored = std::vector<std::string>;

void NoteIgnored(TIgnored& ignored, const char* name, std::string_view text) {
  std::string item = "\"";
  item.append(name).append("\" (").append(Trimmed(text)).append(")");
  ignored.push_back(std::move(item));
}

// A boolean: false when missing; a malformed value leaves it as it was.
void ReadBool(TIgnored& ignored, const pugi::xml_node& section, const char* name, bool& target) {
  const auto text = ElementText(section, name);
  if (!text) {
    target = false;
    return;
  }
  bool value;
  if (ParseProfileBool(*text, value))
    target = value;
  else
    NoteIgnored(ignored, name, *text);
}

// An integer applied only when present, well formed and within [low, high]. -1 is how a profile
// says "none chosen" (and, for the font's parts, "absent"): left as it is without a word.
void ReadIntInRange(TIgnored& ignored, const pugi::xml_node& section, const char* name, int low, int high,
                    int& target) {
  const auto text = ElementText(section, name);
  if (!text || Trimmed(*text).empty()) return;
  int value;
  if (ParseProfileInt(*text, value) && value >= low && value <= high)
    target = value;
  else if (!(ParseProfileInt(*text, value) && value == -1))
    NoteIgnored(ignored, name, *text);
}

// A real: fallback when missing; a malformed or out-of-range value leaves it as it was.
void ReadReal(TIgnored& ignored, const pugi::xml_node& section, const char* name, double fallback, double low,
              double high, double& target) {
  const auto text = ElementText(section, name);
  if (!text) {
    target = fallback;
    return;
  }
  double value;
  if (ParseProfileReal(*text, value) && value >= low && value <= high)
    target = value;
  else
    NoteIgnored(ignored, name, *text);
}

// A colour: any number, -1 counting as absent. A system colour code (high byte 0xFF) reads as a
// negative number.
void ReadColour(TIgnored& ignored, const pugi::xml_node& section, const char* name, int& target) {
  int color = target;
  if (const auto text = ElementText(section, name); text && !Trimmed(*text).empty()) {
    if (!ParseProfileInt(*text, color))
      NoteIgnored(ignored, name, *text);
    else if (color != -1)
      target = color;
  }
}

void ReadSetting(const TSettingDef& def, const pugi::xml_node& section, TMergeJobSettings& s,
                 TProfilePasswords* passwords, TIgnored& ignored) {
  switch (def.Kind) {
    case TSettingKind::skOutputFolder:
      // Only an absolute path: a folder of a profile made on another system ("C:\My PDF") or a
      // relative one would be created wherever the program happens to run.
      if (const auto path = ElementText(section, def.Element); path && !path->empty() && path->front() == '/')
        SetText(def, s, std::string(*path));
      return;
    case TSettingKind::skPassword:
      if (passwords) {
        std::string& clear = std::string_view(def.Element) == "OpenPassword" ? passwords->Open : passwords->Permission;
        ReadAlways(section, def.Element, clear);
      }
      return;
    case TSettingKind::skConfirmation:
    case TSettingKind::skDerived: return;
    case TSettingKind::skOwnElement:
      // Written only when not the default: a profile without it asks for the default.
      if (!section.child(def.Element)) {
        if (def.Type == TSettingType::stString)
          SetText(def, s, def.Defaults[srRecord].Text);
        else
          SetNumber(def, s, def.Defaults[srRecord].Number);
        return;
      }
      break;
    case TSettingKind::skPlain: break;
  }
  switch (def.Type) {
    case TSettingType::stBool:
      ReadBool(ignored, section, def.Element, s.*std::get<bool TMergeJobSettings::*>(def.Member));
      break;
    case TSettingType::stInt:
    case TSettingType::stChoice:
      ReadIntInRange(ignored, section, def.Element, static_cast<int>(def.Low), static_cast<int>(def.High),
                     s.*std::get<int TMergeJobSettings::*>(def.Member));
      break;
    case TSettingType::stColour:
      ReadColour(ignored, section, def.Element, s.*std::get<int TMergeJobSettings::*>(def.Member));
      break;
    case TSettingType::stReal:
      ReadReal(ignored, section, def.Element, def.Defaults[srRecord].Number, def.Low, def.High,
               s.*std::get<double TMergeJobSettings::*>(def.Member));
      break;
    case TSettingType::stString: {
      std::string& target = s.*std::get<std::string TMergeJobSettings::*>(def.Member);
      if (def.EmptyKeeps)
        ReadNonEmpty(section, def.Element, target);
      else
        ReadAlways(section, def.Element, target);
      break;
    }
  }
}

void ApplyProfile(const pugi::xml_node& root, TMergeJobSettings& s, TProfilePasswords* passwords, TIgnored& ignored) {
  for (const char* name : Sections) {
    const pugi::xml_node section = root.child(name);
    if (!section) continue;
    for (const auto& def : SettingsTable())
      if (def.Section && std::strcmp(def.Section, name) == 0) ReadSetting(def, section, s, passwords, ignored);
    // The offsets in inches follow what the section said of the offsets and their unit.
    if (std::strcmp(name, "Watermarks") == 0) UpdateWatermarkOffsetsInInches(s);
  }
}

// ---- Writing ---------------------------------------------------------------------------------

pugi::xml_node SectionOf(pugi::xml_node root, const char* name) {
  pugi::xml_node section = root.child(name);
  return section ? section : root.append_child(name);
}

void SetElement(pugi::xml_node section, const char* name, const std::string& value) {
  pugi::xml_node element = section.child(name);
  if (!element) element = section.append_child(name);
  while (element.first_child()) element.remove_child(element.first_child());
  if (!value.empty()) element.append_child(pugi::node_pcdata).set_value(value.c_str());
}

std::string BoolText(bool value) { return value ? "true" : "false"; }

// A setting's value as its element holds it.
std::string ElementValue(const TSettingDef& def, const TMergeJobSettings& s) {
  if (def.Kind == TSettingKind::skPassword) return {};  // the secret store keeps it
  switch (def.Type) {
    case TSettingType::stBool: return BoolText(NumberOf(def, s) != 0);
    case TSettingType::stInt:
    case TSettingType::stColour: return std::to_string(static_cast<int>(NumberOf(def, s)));
    case TSettingType::stChoice: {
      const double value = NumberOf(def, s);
      return std::to_string(static_cast<int>(value >= def.Low && value <= def.High ? value : def.OutOfRange));
    }
    case TSettingType::stReal: return FormatProfileReal(NumberOf(def, s));
    case TSettingType::stString: return TextOf(def, s);
  }
  return {};
}

void StoreSettings(pugi::xml_node root, const TMergeJobSettings& s) {
  for (const char* name : Sections) {
    pugi::xml_node section = SectionOf(root, name);
    for (const auto& def : SettingsTable()) {
      if (!def.Section || std::strcmp(def.Section, name) != 0) continue;
      if (def.Kind == TSettingKind::skOwnElement && IsUnset(def, s) && !section.child(def.Element)) continue;
      SetElement(section, def.Element, ElementValue(def, s));
    }
  }
}

std::string Serialise(pugi::xml_document& doc) {
  // One declaration, saying UTF-8, whatever the file had.
  for (pugi::xml_node child = doc.first_child(); child;) {
    const pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_declaration) doc.remove_child(child);
    child = next;
  }
  pugi::xml_node declaration = doc.prepend_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

// Reads a whole regular file of at most limit bytes. Sets missing when it does not exist.
std::string ReadSmallFile(const std::string& path, size_t limit, bool& missing, std::string& error) {
  std::string text;
  const char* cause = ReadUserFile(path, limit, text);
  missing = cause == CauseMissing;
  if (cause && !missing) error = cause == CauseTooLarge ? "the file is larger than a profile can be" : cause;
  return text;
}

std::string EscapeXmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

// ---- Value texts -------------------------------------------------------------------------------

bool ParseProfileInt(std::string_view text, int& value) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

bool ParseProfileReal(std::string_view text, double& value) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool ParseProfileBool(std::string_view text, bool& value) {
  text = Trimmed(text);
  auto is = [&](std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  if (is("true") || text == "1")
    value = true;
  else if (is("false") || text == "0")
    value = false;
  else
    return false;
  return true;
}

std::string FormatProfileReal(double value) {
  if (!std::isfinite(value) || value == 0) return "0";
  char buffer[400];
  // Shortest text that reads back to the same value, never an exponent, "." as the separator.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

// ---- Reading and writing -------------------------------------------------------------------------

TProfileResult ReadProfileText(std::string_view text, const std::string& name, TMergeJobSettings& settings,
                               TProfilePasswords* clearPasswords) {
  pugi::xml_document doc;
  TProfileResult failure;
  switch (ParseProfileDocument(text, name, doc, failure)) {
    case TParseState::psError: return failure;
    case TParseState::psEmpty: return {true, {}, {}};
    case TParseState::psProfile: break;
  }
  TIgnored ignored;
  ApplyProfile(doc.document_element(), settings, clearPasswords, ignored);
  TProfileResult result{true, {}, {}};
  if (!ignored.empty()) {
    std::string list;
    for (const auto& item : ignored) list += (list.empty() ? "" : ", ") + item;
    result.Notice = "The profile " + Quoted(name) + " holds values that can not be used, which were ignored: " + list +
                    ". The other settings were read.";
  }
  return result;
}

TProfileResult ReadProfile(const std::string& path, TMergeJobSettings& settings, TProfilePasswords* clearPasswords) {
  bool missing = false;
  std::string error;
  const std::string text = ReadSmallFile(path, MaxProfileSize, missing, error);
  if (missing) return {true, {}, {}};
  if (!error.empty()) return ReadFailure(path, error);
  return ReadProfileText(text, path, settings, clearPasswords);
}

std::string ProfileText(const TMergeJobSettings& settings) {
  pugi::xml_document doc;
  StoreSettings(doc.append_child(ProfileRoot), settings);
  return Serialise(doc);
}

TProfileResult WriteProfile(const std::string& path, const TMergeJobSettings& settings) {
  bool missing = false;
  std::string error;
  const std::string existing = ReadSmallFile(path, MaxProfileSize, missing, error);
  if (!error.empty()) return Failure("The profile " + Quoted(path) + " can not be written: " + error + ".");
  std::string text;
  pugi::xml_document doc;
  TProfileResult failure;
  if (missing || ParseProfileDocument(existing, path, doc, failure) == TParseState::psEmpty) {
    text = ProfileText(settings);
  } else if (!failure.Error.empty()) {
    // Never replace a file the user may still need with a fresh profile.
    return Failure("The profile " + Quoted(path) + " was not written: the file there can not be read as a profile (" +
                   failure.Error + ")");
  } else {
    StoreSettings(doc.document_element(), settings);
    text = Serialise(doc);
  }
  if (const std::string reason = WriteFileAtomically(path, text); !reason.empty())
    return Failure("The profile " + Quoted(path) + " can not be written: " + reason + ".");
  return {true, {}, {}};
}

std::string WriteFileAtomically(const std::string& path, std::string_view text) {
  std::string target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = resolved.string();
  }
  // The owner's alone (0600), whatever the file it replaces allowed.
  TPendingOutput out(target, TPendingOutput::omPrivate);
  if (!out.Ok()) return "its folder is missing or not writable";
  if (!out.Write(text) || !out.Commit()) return std::strerror(errno);
  return {};
}

// ---- The default profile ---------------------------------------------------------------------------

std::string DefaultProfileText(const std::string& savePath) {
  // The text the program always shipped: tab indents and "<Name/>" for an empty element (the
  // output folder is written out even when empty), which is not how pugixml lays out a file.
  TMergeJobSettings s;
  ApplyRoadDefaults(s, srDefaultProfile);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile>\n";
  for (const char* name : Sections) {
    text.append("\t<").append(name).append(">\n");
    for (const auto& def : SettingsTable()) {
      if (!def.Section || std::strcmp(def.Section, name) != 0) continue;
      if (def.Kind == TSettingKind::skOwnElement && IsUnset(def, s)) continue;
      const std::string value = def.Kind == TSettingKind::skOutputFolder ? savePath : ElementValue(def, s);
      text.append("\t\t<").append(def.Element);
      if (value.empty() && def.Kind != TSettingKind::skOutputFolder)
        text.append("/>\n");
      else
        text.append(">").append(EscapeXmlText(value)).append("</").append(def.Element).append(">\n");
    }
    text.append("\t</").append(name).append(">\n");
  }
  return text + "</profile>\n";
}

std::string DefaultProfileSavePath() { return WithTrailingSeparator(HomeFolder()) + "My PDF"; }

std::string DefaultProfilePath() {
  return WithTrailingSeparator(DocumentsFolder()) + "Tovel Free PDF Merger/default.xml";
}

std::vector<std::string> FallbackProfilePaths() {
  std::vector<std::string> paths;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) paths.push_back((program.parent_path().parent_path() / "share/tovel-pdf-merger/default.xml").string());
  const std::string installed = std::string(TOVEL_DATA_DIR) + "/default.xml";
  if (paths.empty() || paths.front() != installed) paths.push_back(installed);
  return paths;
}

void ResetToNewProfile(TMergeJobSettings& s) { ApplyRoadDefaults(s, srNewProfile); }

}  // namespace tovel::app
