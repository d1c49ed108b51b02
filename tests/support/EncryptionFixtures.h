#pragma once
// Encrypted inputs from an independent producer: a small plain file whose strings and streams
// show whether they survive encryption, and qpdf's encryption of it.
#include <string>
#include <vector>

#include "TestTools.h"

namespace tovel::testsupport {

// A one-page PDF with a line of text, a title in the information dictionary and a metadata
// stream: enough for the tools to show that strings and streams survive encryption.
inline std::string MakePlainPdf(const std::string& text = "Hello Tovel") {
  std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
  std::string xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
      "xmlns:x='adobe:ns:meta/'></x:xmpmeta><?xpacket end='w'?>";
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      ">> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (Tovel test " + text + ") /Producer (tovel tests) >>",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream",
  };
  return ClassicPdf(objs,
                    "/Root 1 0 R /Info 6 0 R /ID [<00112233445566778899aabbccddeeff>"
                    "<00112233445566778899aabbccddeeff>]");
}

// Encrypts `plain` with qpdf into `out`. `strength` is what follows the passwords in qpdf's
// --encrypt (for example "128 --use-aes=y"); `extra` goes before --encrypt.
inline bool QpdfEncrypt(const fs::path& plain, const fs::path& out, const std::string& user, const std::string& owner,
                        const std::string& strength, const std::string& extra = "") {
  const int rc = RunCommand("qpdf --allow-weak-crypto " + extra + " --encrypt " + Quote(user) + " " + Quote(owner) +
                            " " + strength + " -- " + Quote(plain) + " " + Quote(out) + " 2>&1")
                     .status;
  return rc == 0 || rc == 3;  // 3: written with warnings
}

}  // namespace tovel::testsupport
