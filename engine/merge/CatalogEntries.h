// Document-level entries of merged files that the output keeps from its first input, checked
// against the others: output intents (kept only when every input has the same), the form's
// default resources (later inputs' fonts joined) and the opening view (left out when it shows a
// page the merge does not take).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "merge/SmartPDFDocument.h"

namespace tovel {

// Output intents of every input: the first input's stay when every input has the same ones.
class TOutputIntentJoin {
public:
  // Input Input's "OutputIntents" (its catalog has the key): each intent dictionary with what it
  // refers to, its profile's data as stored.
  void Gather(size_t Input, TSmartPDFDocument& Doc);
  // The inputs whose intents the output cannot keep, given the inputs merged (those with pages):
  // none when every one of them has the same intents, else every input that has any.
  std::vector<size_t> Dropped(const std::vector<size_t>& Merged) const;

private:
  std::map<size_t, std::string> FIntents;  // by input: the intents as resolved text
};

// The fonts of the forms' default resources ("DR" "Font"): the first input's, then the fonts of
// later inputs under names the first does not use, so that a viewer that redraws a later input's
// field finds the font its appearance string names.
class TFormFontJoin {
public:
  struct TClash {
    size_t Input;
    std::string Name;  // the resource name, UTF-8
  };
  // The form of input Input (its catalog has "AcroForm" with "DR"), numbers shifted by Offset. A
  // name the fonts so far use for another font is a clash: the first font stays.
  void Gather(size_t Input, bool Base, TSmartPDFDocument& Doc, int32_t Offset, std::vector<TClash>& Clashes);
  // Whether a later input added a font, and the first form's new "DR" as text.
  bool Joined() const { return FAdded; }
  std::string Text() const;

private:
  std::string FBaseOther;                                   // the first form's other default resources, as text
  std::vector<std::pair<std::string, std::string>> FFonts;  // name, reference or dictionary as text
  std::map<std::string, std::string> FIdentity;             // name: what the font is (type, base font, encoding)
  bool FAdded = false;
};

// The page the first input's "OpenAction" shows (an explicit destination or a GoTo action to
// one); invalid when it names none.
TObjRef OpenActionPage(TSmartPDFDocument& Doc);

}  // namespace tovel
