// Signed inputs of a merge. A digital signature covers the bytes of its own file; a merged file has
// other bytes, so a signature copied into it only ever reports that it does not verify. What the page
// showed is kept instead: each signature widget stays on its page as a plain stamp annotation with the
// same appearance, while the signature fields leave the form, their values (the signature
// dictionaries) are written as null, and the catalog's "Perms" (certification, usage rights) and the
// form's "SigFlags" go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "merge/SmartPDFDocument.h"

namespace tovel {

// The reason of a merge that refuses a signed input, of one whose caller did not approve a signed
// input, and why the report says a signature was left out.
inline constexpr const char* kSignedInput = "it is digitally signed";
inline constexpr const char* kSignedNotApproved = "merging it was not approved";
inline constexpr const char* kSignatureBroken = "merging breaks a signature";

// What makes an input signed, in its own numbers.
struct TSignatures {
  struct TField {
    TObjRef Field;
    TObjRef Parent;                // the field whose "Kids" hold it; invalid: the form's "Fields"
    std::string Name;              // its full name, UTF-8
    std::vector<TObjRef> Widgets;  // the field itself when it is its own widget
  };
  // Terminal fields of type "Sig" that hold a value ("V", their own or inherited).
  std::vector<TField> Fields;
  // The keys of the catalog's "Perms" ("DocMDP", "UR3").
  std::vector<std::string> Permissions;
  // Objects that nothing in the output may keep: signature dictionaries and signature fields that
  // are not their own widget (sorted, each once).
  std::vector<int32_t> Nulls;
  bool Signed() const { return !Fields.empty() || !Permissions.empty(); }
};

// Finds Doc's signature fields (a walk of the form's "Fields" and their "Kids", each node once, no
// deeper than kMaxTreeDepth and within kMaxTreeNodes nodes) and its catalog's "Perms". Reads only the
// catalog for a file without a form.
TSignatures FindSignatures(TSmartPDFDocument& Doc);

// Removes Found's fields from Refs (a form's "Fields" or "CO" as read for joining it to another).
void ForgetSignatureFields(const TSignatures& Found, TFieldRefs& Refs);

// Turns Found's widgets into stamp annotations that keep their appearance and rectangle, takes the
// fields out of the form's "Fields" and their parents' "Kids", and removes the catalog's "Perms" and
// the form's "SigFlags"; every object changed is recorded in Doc.
void KeepSignatureAppearances(TSmartPDFDocument& Doc, const TSignatures& Found);

}  // namespace tovel
