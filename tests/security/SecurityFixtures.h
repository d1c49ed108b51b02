// Helpers shared by the security tests: running the independent tools and reading the few
// encryption values straight out of the bytes qpdf writes (qpdf writes binary strings in hex and
// never puts the encryption dictionary or the trailer inside an object stream).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tovel::testing {

inline std::filesystem::path TestDir(const std::string& name) {
  auto dir = std::filesystem::path(TOVEL_TEST_TMP) / "security" / name;
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs a shell command; returns its exit status and captures standard output.
inline int RunTool(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  const int status = pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::filesystem::path& p) {
  std::string out = "'";
  out += p.string();
  out += '\'';
  return out;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Written under a temporary name and renamed, so test processes that ctest runs side by side
// never read a half-written shared fixture.
inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  const auto temp = p.string() + ".part" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary);
    out << bytes;
  }
  std::filesystem::rename(temp, p);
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
  RunTool("qpdf --show-encryption --show-encryption-key --password='" + password + "' " + Quote(file),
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
  std::string objs[] = {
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
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::ostringstream xref;
  const int count = static_cast<int>(std::size(objs));
  xref << "xref\n0 " << count + 1 << "\n0000000000 65535 f \n";
  for (int k = 0; k < count; ++k) {
    char row[21];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", pdf.size());
    xref << row;
    pdf += std::to_string(k + 1) + " 0 obj\n" + objs[k] + "\nendobj\n";
  }
  const std::size_t xrefPos = pdf.size();
  pdf += xref.str();
  pdf += "trailer\n<< /Size " + std::to_string(count + 1) +
         " /Root 1 0 R /Info 6 0 R /ID [<00112233445566778899aabbccddeeff>"
         "<00112233445566778899aabbccddeeff>] >>\nstartxref\n" +
         std::to_string(xrefPos) + "\n%%EOF\n";
  return pdf;
}

// Encrypts `plain` with qpdf into `out`. `strength` is what follows the passwords in qpdf's
// --encrypt (for example "128 --use-aes=y"); `extra` goes before --encrypt.
inline bool QpdfEncrypt(const std::filesystem::path& plain, const std::filesystem::path& out,
                        const std::string& user, const std::string& owner,
                        const std::string& strength, const std::string& extra = "") {
  std::string log;
  const int rc = RunTool("qpdf --allow-weak-crypto " + extra + " --encrypt '" + user + "' '" + owner +
                         "' " + strength + " -- " + Quote(plain) + " " + Quote(out),
                     &log);
  return rc == 0 || rc == 3;  // 3: written with warnings
}

}  // namespace tovel::testing
