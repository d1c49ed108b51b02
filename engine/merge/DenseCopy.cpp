#include "merge/DenseCopy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"
#include "access/SmartPDFWriter.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PDFStreamData.h"

namespace tovel {

namespace {

// New numbers by old number: the old numbers the file defines, ascending;
// the new number of old number n is its place in the list plus one.
class TDenseNumbers {
public:
  explicit TDenseNumbers(std::vector<int32_t> Defined) : FDefined(std::move(Defined)) {}
  int32_t Count() const { return static_cast<int32_t>(FDefined.size()); }
  int32_t Old(int32_t New) const { return FDefined[static_cast<size_t>(New - 1)]; }
  // 0 when the file does not define Old.
  int32_t New(int32_t Old) const {
    auto it = std::lower_bound(FDefined.begin(), FDefined.end(), Old);
    return it != FDefined.end() && *it == Old ? static_cast<int32_t>(it - FDefined.begin()) + 1 : 0;
  }

private:
  std::vector<int32_t> FDefined;
};

// Gives every reference inside Obj its new number, or null when its target
// does not exist. Nesting deeper than the parser builds is left alone.
void Renumber(TPDFObject* Obj, const TDenseNumbers& Numbers, TPDFStructure& Table, int Depth) {
  if (!Obj || Depth >= kPDFMaxNesting) return;
  // The replacement for one value: the value itself, renumbered, or null.
  auto replace = [&](TPDFObject* Value) -> TPDFObject* {
    TPDFIndRef* ref = ToIndRef(Value);
    if (!ref) {
      Renumber(Value, Numbers, Table, Depth + 1);
      return Value;
    }
    const int32_t now = Numbers.New(ref->ObjNum());
    if (now == 0) return Table.NewNull();
    ref->SetObjNum(now);
    return Value;
  };
  if (TPDFStream* s = ToStream(Obj)) {
    Renumber(s->Dictionary(), Numbers, Table, Depth + 1);
  } else if (TPDFArray* a = ToArray(Obj)) {
    for (int32_t i = 0; i < a->Count(); ++i)
      if (TPDFObject* v = replace(a->Item(i)); v != a->Item(i)) a->ReplaceNoKill(i, v);
  } else if (TPDFDictionary* d = ToDictionary(Obj)) {
    for (int32_t i = 0; i < d->Count(); ++i) {
      const TPDFEntry e = d->Entry(i);
      if (TPDFObject* v = replace(e.Value); v != e.Value) d->SetEntryAt(i, e.Key, v);
    }
  }
}

}  // namespace

std::optional<std::string> MakeDenseCopy(TPDFByteSource& Input, const std::function<std::string()>& IDSource) {
  TSmartPDFReader reader(Input);
  if (IDSource) reader.SetIDSource(IDSource);
  if (reader.ErrorCode() != recNone || !reader.TrailerDict() || reader.IsEncrypted()) return std::nullopt;
  std::vector<int32_t> defined;
  for (int32_t n = 1; n <= reader.ObjectCount(); ++n)
    if (const char t = reader.Entry(n).T; t == 'n' || t == 'c') defined.push_back(n);
  const TDenseNumbers numbers(std::move(defined));

  TStringWriteSink sink;
  TSmartPDFWriter writer(sink);
  writer.New(reader.Version().empty() ? "1.4" : reader.Version());
  auto scratch = std::make_unique<TPDFStructure>();
  for (int32_t now = 1; now <= numbers.Count(); ++now) {
    const int32_t old = numbers.Old(now);
    TPDFObject* obj = reader.GetObject(old, scratch.get());
    const int32_t gen = reader.GetGenNum(old);
    if (!obj) {
      writer.AddObject(now, gen, "null");
    } else if (const TPDFStream* s = ToStream(obj)) {
      // The Length is made a number before renumbering: an indirect one may point at nothing.
      MatchPDFStreamLength(*s->Dictionary(), s->Data().size(),
                           [&](const TPDFIndRef& r) { return reader.GetObject(r.ObjNum(), nullptr); });
      Renumber(obj, numbers, *scratch, 0);
      writer.AddObjectParts(now, gen, {s->Dictionary()->Output(), "stream\n", s->Data(), "\nendstream"});
    } else if (ToIndRef(obj)) {
      const int32_t target = numbers.New(ToIndRef(obj)->ObjNum());
      writer.AddObject(now, gen, target ? std::to_string(target) + " 0 R" : "null");
    } else {
      Renumber(obj, numbers, *scratch, 0);
      writer.AddObject(now, gen, obj->Output());
    }
    if (scratch->ObjectCount() > 100) scratch = std::make_unique<TPDFStructure>();
  }
  reader.FixTrailer();
  TPDFDictionary* trailer = reader.TrailerDict();
  Renumber(trailer, numbers, reader.ReaderStructure(), 0);
  trailer->AddNumber("Size", static_cast<double>(numbers.Count()) + 1);
  writer.AddTrailer(trailer->Output(), 0);
  return std::move(sink.Data());
}

}  // namespace tovel
