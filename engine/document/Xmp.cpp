// The XMP packet: a small DOM over pugixml with the properties the document information maps to.
#include "document/Xmp.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace tovel {

namespace {

// A namespace prefix paired with its URI: the URI is written as the xmlns attribute of new
// elements and is matched against existing rdf:Description elements to choose where a property
// goes.
struct TNamespace {
  const char* Prefix;
  const char* Uri;
};
constexpr TNamespace kNamespaces[] = {
    {"x", "adobe:ns:meta/"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"pdfaid", "http://www.aiim.org/pdfa/ns/id/"},
};

// Linear search of kNamespaces; a prefix not in the table gives an empty string rather than null,
// so the value can still be assigned to an attribute and passed to strcmp.
const char* UriOf(const char* Prefix) {
  for (const auto& ns : kNamespaces)
    if (std::strcmp(ns.Prefix, Prefix) == 0) return ns.Uri;
  return "";
}

// Value of the opening xpacket processing instruction that BuildSkeleton writes.
constexpr const char* kPacketBegin = "begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"";

// Compares only the part after the last colon, so "rdf:li", "foo:li" and a bare "li" all match
// "li"; this lets loaded packets that bind other prefixes still be found.
bool LocalNameIs(const pugi::xml_node& N, const char* Local) {
  const char* name = N.name();
  const char* colon = std::strrchr(name, ':');
  return std::strcmp(colon ? colon + 1 : name, Local) == 0;
}

// Searches the descendants of From depth first and returns the first element with that local name,
// or an empty node, which later pugixml calls accept and treat as absent.
pugi::xml_node FindElement(const pugi::xml_node& From, const char* Local) {
  return From.find_node(
      [Local](const pugi::xml_node& n) { return n.type() == pugi::node_element && LocalNameIs(n, Local); });
}

}  // namespace

TCorvidPDFLibraryXMP::TCorvidPDFLibraryXMP() : FXMLDoc(std::make_unique<pugi::xml_document>()) { BuildSkeleton(); }

TCorvidPDFLibraryXMP::~TCorvidPDFLibraryXMP() = default;

// The RDF element must exist before the properties are written, because WriteProperty looks it up
// and returns early without it; the cached dates are converted from PDF form on the way in.
void TCorvidPDFLibraryXMP::BuildSkeleton() {
  FXMLDoc->reset();
  pugi::xml_node begin = FXMLDoc->append_child(pugi::node_pi);
  begin.set_name("xpacket");
  begin.set_value(kPacketBegin);
  pugi::xml_node meta = FXMLDoc->append_child("x:xmpmeta");
  meta.append_attribute("xmlns:x") = UriOf("x");
  pugi::xml_node rdf = meta.append_child("rdf:RDF");
  rdf.append_attribute("xmlns:rdf") = UriOf("rdf");
  pugi::xml_node end = FXMLDoc->append_child(pugi::node_pi);
  end.set_name("xpacket");
  end.set_value("end=\"w\"");
  WriteProperty("dc", "format", "application/pdf", TForm::Simple);
  WriteProperty("dc", "creator", FAuthor, TForm::Seq);
  WriteProperty("dc", "description", FSubject, TForm::Alt);
  WriteProperty("dc", "title", FTitle, TForm::Alt);
  WriteProperty("xmp", "CreatorTool", FCreator, TForm::Simple);
  WriteProperty("xmp", "CreateDate", ConvertDate(FCreationDate), TForm::Simple);
  WriteProperty("xmp", "ModifyDate", ConvertDate(FModDate), TForm::Simple);
  WriteProperty("pdf", "Keywords", FKeywords, TForm::Simple);
  WriteProperty("pdf", "Producer", FProducer, TForm::Simple);
}

// Succeeds only when an xmpmeta element exists; a missing rdf:RDF is added, so WriteProperty
// always finds one afterwards.
bool TCorvidPDFLibraryXMP::FindNodes() {
  pugi::xml_node meta = FindElement(*FXMLDoc, "xmpmeta");
  if (!meta) return false;
  if (!FindElement(meta, "RDF")) {
    pugi::xml_node rdf = meta.append_child("rdf:RDF");
    rdf.append_attribute("xmlns:rdf") = UriOf("rdf");
  }
  return true;
}

// Empty or unparsable input leaves the current packet untouched.
void TCorvidPDFLibraryXMP::LoadFromString(std::string_view Source) {
  if (Source.empty()) return;
  auto doc = std::make_unique<pugi::xml_document>();
  // Processing instructions are kept (the xpacket wrapper); DTDs are skipped, never fetched.
  const pugi::xml_parse_result ok =
      doc->load_buffer(Source.data(), Source.size(), pugi::parse_default | pugi::parse_pi, pugi::encoding_utf8);
  if (!ok) return;
  // The parsed packet is swapped in to be checked; on failure the second swap puts the old packet
  // back and the rejected one is released with doc.
  std::swap(FXMLDoc, doc);
  if (!FindNodes()) {
    // Not an XMP packet: start over rather than write into an unknown document.
    std::swap(FXMLDoc, doc);
    return;
  }
  // What the loaded packet holds is not known to the caches: the first write of each property
  // must reach the packet even when it writes an empty value.
  const std::string unknown = "\x01";
  FTitle = FSubject = FKeywords = FCreator = FProducer = FCreationDate = FModDate = unknown;
  // Author and DC subject are read from the packet instead, so setting the value already there
  // writes nothing.
  FAuthor.clear();
  FDCSubject.clear();
  pugi::xml_node rdf = FindElement(FindElement(*FXMLDoc, "xmpmeta"), "RDF");
  // The first Description that holds each property supplies it; child() needs the exact name
  // "dc:creator", so a packet that binds dc to another prefix leaves these caches empty.
  for (pugi::xml_node desc : rdf.children()) {
    if (FAuthor.empty())
      if (pugi::xml_node creator = desc.child("dc:creator"))
        if (pugi::xml_node li = FindElement(creator, "li")) FAuthor = li.text().get();
    if (FDCSubject.empty())
      if (pugi::xml_node subject = desc.child("dc:subject"))
        if (pugi::xml_node li = FindElement(subject, "li")) FDCSubject = li.text().get();
  }
}

// Returns without writing when FError is set or the packet has no rdf:RDF; the cached values in
// the setters are updated either way.
void TCorvidPDFLibraryXMP::WriteProperty(const char* Prefix, const char* Name, const std::string& Value, TForm Form) {
  if (FError) return;
  pugi::xml_node rdf = FindElement(FindElement(*FXMLDoc, "xmpmeta"), "RDF");
  if (!rdf) return;
  const std::string qname = std::string(Prefix) + ":" + Name;
  const std::string xmlns = std::string("xmlns:") + Prefix;
  const char* uri = UriOf(Prefix);
  // The property is removed wherever it stands (as an element or in attribute form), so the
  // packet never holds two values for it.
  pugi::xml_node target;
  for (pugi::xml_node desc = rdf.first_child(); desc; desc = desc.next_sibling()) {
    if (desc.type() != pugi::node_element || !LocalNameIs(desc, "Description")) continue;
    while (pugi::xml_node old = desc.child(qname.c_str())) desc.remove_child(old);
    desc.remove_attribute(qname.c_str());
    // The first Description that declares this prefix's URI receives the property; removal still
    // runs over every Description.
    if (!target && std::strcmp(desc.attribute(xmlns.c_str()).value(), uri) == 0) target = desc;
  }
  if (!target) {
    target = rdf.append_child("rdf:Description");
    target.append_attribute(xmlns.c_str()) = uri;
  }
  // An empty Bag only removes the property, while the other forms write an element with an empty
  // value.
  if (Form == TForm::Bag && Value.empty()) return;
  pugi::xml_node prop = target.append_child(qname.c_str());
  if (Form == TForm::Simple) {
    prop.text() = Value.c_str();
    return;
  }
  // One rdf:li in the container: SetTitle with "Report" gives dc:title holding rdf:Alt holding an
  // rdf:li with xml:lang "x-default" and the text "Report".
  const char* container = Form == TForm::Alt ? "rdf:Alt" : Form == TForm::Seq ? "rdf:Seq" : "rdf:Bag";
  pugi::xml_node li = prop.append_child(container).append_child("rdf:li");
  if (Form == TForm::Alt) li.append_attribute("xml:lang") = "x-default";
  li.text() = Value.c_str();
}

std::string TCorvidPDFLibraryXMP::SaveToString() const {
  if (FError) return {};
  std::ostringstream out;
  FXMLDoc->save(out, " ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  std::string text = out.str();
  // Anything serialised before the first xpacket instruction is dropped; without one the whole
  // text is kept.
  const size_t start = text.find("<?xpacket");
  if (start != std::string::npos) text.erase(0, start);
  if (text.empty()) return {};
  const size_t end = text.rfind("<?xpacket end=");
  // Inserts 1023 spaces and a newline of whitespace just before the closing xpacket instruction.
  if (end != std::string::npos) text.insert(end, std::string(1023, ' ') + "\n");
  return text;
}

// Trace for "D:YYYYMMDDHHmmSSOHH'mm'": part(14,5) takes "SSOHH", part(20,2) the minutes after the
// apostrophe, giving "YYYY-MM-DDTHH:mm:SSOHH:mm"; with a bare "Z" offset it ends "SSZ:" and the
// colon is removed. Parts past the end become empty, but their separators stay.
std::string TCorvidPDFLibraryXMP::ConvertDate(const std::string& D) {
  if (D.rfind("D:", 0) != 0) return D;
  auto part = [&D](size_t from, size_t count) { return from < D.size() ? D.substr(from, count) : std::string(); };
  std::string out = part(2, 4) + "-" + part(6, 2) + "-" + part(8, 2) + "T" + part(10, 2) + ":" + part(12, 2) + ":" +
                    part(14, 5) + ":" + part(20, 2);
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "Z:") == 0) out.pop_back();
  return out;
}

// Each setter skips a value equal to its cache; otherwise it updates the cache and then rewrites
// the property.
void TCorvidPDFLibraryXMP::SetTitle(const std::string& V) {
  if (V == FTitle) return;
  FTitle = V;
  WriteProperty("dc", "title", V, TForm::Alt);
}
void TCorvidPDFLibraryXMP::SetAuthor(const std::string& V) {
  if (V == FAuthor) return;
  FAuthor = V;
  WriteProperty("dc", "creator", V, TForm::Seq);
}
void TCorvidPDFLibraryXMP::SetSubject(const std::string& V) {
  if (V == FSubject) return;
  FSubject = V;
  WriteProperty("dc", "description", V, TForm::Alt);
}
void TCorvidPDFLibraryXMP::SetKeywords(const std::string& V) {
  if (V == FKeywords) return;
  FKeywords = V;
  WriteProperty("pdf", "Keywords", V, TForm::Simple);
}
void TCorvidPDFLibraryXMP::SetCreator(const std::string& V) {
  if (V == FCreator) return;
  FCreator = V;
  WriteProperty("xmp", "CreatorTool", V, TForm::Simple);
}
void TCorvidPDFLibraryXMP::SetProducer(const std::string& V) {
  if (V == FProducer) return;
  FProducer = V;
  WriteProperty("pdf", "Producer", V, TForm::Simple);
}
void TCorvidPDFLibraryXMP::SetCreationDate(const std::string& V) {
  if (V == FCreationDate) return;
  FCreationDate = V;
  WriteProperty("xmp", "CreateDate", ConvertDate(V), TForm::Simple);
}
void TCorvidPDFLibraryXMP::SetModDate(const std::string& V) {
  if (V == FModDate) return;
  FModDate = V;
  WriteProperty("xmp", "ModifyDate", ConvertDate(V), TForm::Simple);
}
void TCorvidPDFLibraryXMP::SetDCSubject(const std::string& V) {
  if (V == FDCSubject) return;
  FDCSubject = V;
  WriteProperty("dc", "subject", V, TForm::Bag);
}
// No cache here: both pdfaid properties are rewritten on every call, the part as a decimal number.
void TCorvidPDFLibraryXMP::SetPDFAID(int Part, const std::string& Conformance) {
  WriteProperty("pdfaid", "part", std::to_string(Part), TForm::Simple);
  WriteProperty("pdfaid", "conformance", Conformance, TForm::Simple);
}

}  // namespace tovel
