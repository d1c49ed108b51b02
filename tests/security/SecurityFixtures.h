// Helpers shared by the security tests: running the independent tools and reading the few
// encryption values straight out of the bytes qpdf writes (qpdf writes binary strings in hex and
// never puts the encryption dictionary or the trailer inside an object stream).
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "TestTools.h"

namespace tovel::testing {

using tovel::testsupport::Quote;
using tovel::testsupport::ReadFile;
using tovel::testsupport::WriteFile;

inline std::filesystem::path TestDir(const std::string& name) {
  return tovel::testsupport::ScratchDir("security", name, /*fresh=*/false);
}

// Runs a shell command; returns its exit status and captures standard output and error.
inline int RunTool(const std::string& command, std::string* out = nullptr) {
  tovel::testsupport::TRunResult r = tovel::testsupport::RunCommand(command + " 2>&1");
  if (out) *out = std::move(r.out);
  return r.status;
}

inline std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
    out += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
  return out;
}

// The hex string value of `/Key <...>` in `pdf`, decoded; empty when absent.
inline std::string HexEntry(const std::string& pdf, const std::string& key) {
  std::smatch m;
  if (std::regex_search(pdf, m, std::regex("/" + key + "\\s*<([0-9a-fA-F]*)>"))) return Unhex(m[1]);
  return {};
}

inline long IntEntry(const std::string& pdf, const std::string& key, long fallback = 0) {
  std::smatch m;
  if (std::regex_search(pdf, m, std::regex("/" + key + "\\s+(-?[0-9]+)"))) return std::stol(m[1]);
  return fallback;
}

// The file key qpdf derives for `password`, in lower-case hex ("" when qpdf cannot open it).
inline std::string QpdfFileKey(const std::filesystem::path& file, const std::string& password) {
  std::string out;
  RunTool("qpdf --show-encryption --show-encryption-key --password=" + Quote(password) + " " + Quote(file),
      &out);
  std::smatch m;
  if (std::regex_search(out, m, std::regex("Encryption key = ([0-9a-f]+)"))) return m[1];
  return {};
}

// A one-page PDF with a line of text, a title in the information dictionary and a metadata
// stream: enough for the tools to show that strings and streams survive encryption.
inline std::string MakePlainPdf(const std::string& text = "Hello Tovel") {
  std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
  std::string xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                    "xmlns:x='adobe:ns:meta/'></x:xmpmeta><?xpacket end='w'?>";
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      ">> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (Tovel test " + text + ") /Producer (tovel tests) >>",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" +
          xmp + "\nendstream",
  };
  return tovel::testsupport::ClassicPdf(objs,
                                        "/Root 1 0 R /Info 6 0 R /ID [<00112233445566778899aabbccddeeff>"
                                        "<00112233445566778899aabbccddeeff>]");
}

// Encrypts `plain` with qpdf into `out`. `strength` is what follows the passwords in qpdf's
// --encrypt (for example "128 --use-aes=y"); `extra` goes before --encrypt.
inline bool QpdfEncrypt(const std::filesystem::path& plain, const std::filesystem::path& out,
                        const std::string& user, const std::string& owner,
                        const std::string& strength, const std::string& extra = "") {
  std::string log;
  const int rc = RunTool("qpdf --allow-weak-crypto " + extra + " --encrypt " + Quote(user) + " " + Quote(owner) +
                         " " + strength + " -- " + Quote(plain) + " " + Quote(out),
                     &log);
  return rc == 0 || rc == 3;  // 3: written with warnings
}

}  // namespace tovel::testing
