#pragma once
// TCorvidPDFLibraryXMP: the XMP metadata packet of a document, kept in step with the document
// information. pugixml holds the XML; it expands no external entities and fetches nothing, so
// hostile metadata in a loaded file stays inert text.
#include <memory>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace tovel {

class TCorvidPDFLibraryXMP {
public:
  // An empty packet: xpacket wrapper, x:xmpmeta, rdf:RDF and the basic properties (empty).
  TCorvidPDFLibraryXMP();
  ~TCorvidPDFLibraryXMP();

  // Replaces the packet by Source (UTF-8 XML). An empty source changes nothing; a source that
  // does not parse leaves the current packet in place.
  void LoadFromString(std::string_view Source);
  // The packet as UTF-8 with the 1024-byte padding block before the closing xpacket.
  std::string SaveToString() const;

  // Values are UTF-8.
  void SetTitle(const std::string& V);
  void SetAuthor(const std::string& V);
  void SetSubject(const std::string& V);
  void SetKeywords(const std::string& V);
  void SetCreator(const std::string& V);
  void SetProducer(const std::string& V);
  void SetCreationDate(const std::string& V);
  void SetModDate(const std::string& V);
  void SetDCSubject(const std::string& V);
  void SetPDFAID(int Part, const std::string& Conformance);

  const std::string& Author() const { return FAuthor; }
  const std::string& DCSubject() const { return FDCSubject; }

  // A PDF date ("D:20190517102030Z") as an XMP date ("2019-05-17T10:20:30Z").
  static std::string ConvertDate(const std::string& PDFDate);

private:
  enum class TForm { Simple, Alt, Seq, Bag };
  void BuildSkeleton();
  bool FindNodes();
  void WriteProperty(const char* Prefix, const char* Name, const std::string& Value, TForm Form);

  std::unique_ptr<pugi::xml_document> FXMLDoc;
  bool FError = false;
  std::string FTitle, FAuthor, FSubject, FKeywords, FCreator, FProducer, FCreationDate, FModDate, FDCSubject;
};

// Sets the packet's property that mirrors an information entry ("Title", "Author", ...,
// "dc:subject"); other keys change nothing. The value is UTF-8.
void SetXmpInfo(TCorvidPDFLibraryXMP& Xmp, std::string_view Key, const std::string& Utf8);

}  // namespace tovel
