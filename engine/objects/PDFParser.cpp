// Lexer and object parser. Works directly on the byte string with one
// cursor; the only backtracking is the two-token look-ahead for "N G R".
#include "objects/PDFParser.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "objects/ByteSpan.h"

namespace tovel {

namespace {

// Whole number with optional leading "-" (or "+" when AllowPlus), int32
// range; nullopt when unreadable.
std::optional<int32_t> ReadWholeNumber(std::string_view T) {
  if (T.empty()) return std::nullopt;
  size_t I = 0;
  bool Neg = false;
  if (T[0] == '-' || T[0] == '+') {
    Neg = T[0] == '-';
    I = 1;
  }
  if (I >= T.size()) return std::nullopt;
  int64_t V = 0;
  for (; I < T.size(); ++I) {
    if (!IsPDFDigit(static_cast<unsigned char>(T[I]))) return std::nullopt;
    V = V * 10 + (T[I] - '0');
    // The bound is 2^31, not 2^31 - 1, so "-2147483648" can still be read. It also stops a long
    // digit run before the int64 overflows: "99999999999" gives nullopt once V passes 2147483648.
    if (V > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (Neg) V = -V;
  // After the sign is applied, "2147483648" is rejected here, while "-2147483648" passes.
  if (V > std::numeric_limits<int32_t>::max() || V < std::numeric_limits<int32_t>::min()) return std::nullopt;
  return static_cast<int32_t>(V);
}

// The decimal rule: only "0123456789.-", at most one ".", "-" only first;
// the integer part must fit 64 bits; at most 9 fraction digits count.
double ReadDecimal(std::string_view T) {
  while (!T.empty() && static_cast<unsigned char>(T.front()) <= 32) T.remove_prefix(1);
  while (!T.empty() && static_cast<unsigned char>(T.back()) <= 32) T.remove_suffix(1);
  bool Neg = false;
  size_t I = 0;
  // Only "-" is taken as a sign here, so "+1.5" reaches the digit check below and the whole token
  // reads as 0.
  if (!T.empty() && T[0] == '-') {
    Neg = true;
    I = 1;
  }
  uint64_t Int = 0;
  for (; I < T.size() && T[I] != '.'; ++I) {
    if (!IsPDFDigit(static_cast<unsigned char>(T[I]))) return 0;
    uint64_t D = static_cast<uint64_t>(T[I] - '0');
    // Int * 10 + D must stay at or below INT64_MAX. Any longer integer part makes the whole token
    // 0, not a clamped value.
    if (Int > (uint64_t(std::numeric_limits<int64_t>::max()) - D) / 10) return 0;  // beyond 64 bits
    Int = Int * 10 + D;
  }
  double V = static_cast<double>(Int);
  // The first loop stops at the point or at the end, so I < size means a point was found.
  if (I < T.size()) {  // at the point
    ++I;
    uint64_t Frac = 0;
    int Count = 0;
    for (; I < T.size(); ++I) {
      if (!IsPDFDigit(static_cast<unsigned char>(T[I]))) return 0;
      // Digits after the ninth are still checked but dropped, so "0.1234567891" reads as
      // 0.123456789.
      if (Count < 9) {
        Frac = Frac * 10 + static_cast<uint64_t>(T[I] - '0');
        ++Count;
      }
    }
    // Count picks the divisor. "3.25" gives Frac 25 and Count 2, so 3 + 25 / 100 = 3.25. "5." has
    // Count 0 and divides by 1, giving 5.0.
    static constexpr double kScale[10] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    V += static_cast<double>(Frac) / kScale[Count];
  }
  // "-.5" gives Int 0 and Frac 5 over 10, which is 0.5, and then -0.5.
  return Neg ? -V : V;
}

// Rounds toward zero and clamps to the int32 range, with NaN giving 0: 3.9 gives 3, -3.9 gives -3,
// and 1e10 gives INT32_MAX.
int32_t TruncInt32(double V) {
  if (std::isnan(V)) return 0;
  V = std::trunc(V);
  if (V >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (V <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(V);
}

// A recursive scanner with one cursor Pos over S, making objects in T. Each Scan reads one object.
// On unreadable bytes it returns nullptr and leaves Pos on them, so every enclosing container ends
// at that spot.
class TParser {
public:
  TParser(TPDFStructure& ATable, std::string_view ASource) : T(ATable), S(ASource), N(ASource.size()) {}

  // Public so DecodeWithLength can set the start and read back how far the parse got.
  size_t Pos = 0;
  TPDFObject* Scan(int Depth);
  size_t Skip(size_t P) const { return SkipPDFWhiteSpace(S, P); }

private:
  unsigned char At(size_t P) const { return static_cast<unsigned char>(S[P]); }
  // substr shortens at the end, so a word that would run past the text compares unequal. The P <=
  // N test keeps substr from being given a start beyond the text.
  bool StartsAt(size_t P, std::string_view W) const { return P <= N && S.substr(P, W.size()) == W; }
  TPDFObject* ScanDictionary(int Depth);
  TPDFObject* ScanArray(int Depth);
  TPDFObject* ScanNumber();
  TPDFObject* ScanLiteral();
  TPDFObject* ScanHex();
  std::string ScanNameBytes();
  // Each parsed object is marked unchanged, so that only later edits count as changes.
  TPDFObject* Done(TPDFObject* O) {
    O->SetChanged(false);
    return O;
  }

  TPDFStructure& T;
  std::string_view S;
  size_t N;
  // Start offset of the last literal found unterminated; SIZE_MAX while there is none.
  size_t UnterminatedAt = SIZE_MAX;
};

TPDFObject* TParser::Scan(int Depth) {
  if (Pos >= N) return nullptr;
  unsigned char C = At(Pos);
  // "<<" with fewer than four bytes left cannot hold "<<>>"; such input falls through to ScanHex
  // below.
  if (C == '<' && Pos + 1 < N && At(Pos + 1) == '<' && N - Pos >= 4) return ScanDictionary(Depth);
  if (C == '[') return ScanArray(Depth);
  if (C == 't' || C == 'f' || C == 'n') {
    for (std::string_view W : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (!StartsAt(Pos, W)) continue;
      size_t E = Pos + W.size();
      // The keyword must end at white space, a delimiter or the end of the text. "trueish" is
      // unreadable and leaves Pos unmoved.
      if (E < N && !IsPDFWhiteSpace(At(E)) && !IsPDFDelimiter(At(E))) return nullptr;
      Pos = E;
      if (W == "null") return Done(T.NewNull());
      return Done(T.NewBoolean(W == "true"));
    }
    return nullptr;
  }
  // A leading "+" is not a number start here, so "+5" ends the enclosing container.
  if (C == '-' || C == '.' || IsPDFDigit(C)) return ScanNumber();
  if (C == '(') return ScanLiteral();
  if (C == '<') return ScanHex();
  if (C == '/') {
    ++Pos;
    return Done(T.NewName(ScanNameBytes()));
  }
  // Any other byte, such as ")", ">", "]", "{" or a letter, ends the enclosing container.
  return nullptr;
}

TPDFObject* TParser::ScanDictionary(int Depth) {
  // Past the nesting bound the container ends here, like an unreadable token.
  if (Depth >= kPDFMaxNesting) return nullptr;
  Pos += 2;
  TPDFDictionary* D = T.NewDictionary();
  // Large dictionaries index their keys so duplicates are found in O(1);
  // hostile input with many keys must not turn the parse quadratic.
  std::unordered_map<std::string_view, int32_t> Index;
  for (;;) {
    Pos = Skip(Pos);
    // Only a name can start a key. ">>" or any other byte ends the entries.
    if (Pos >= N || At(Pos) != '/') break;
    ++Pos;
    std::string KeyText = ScanNameBytes();
    Pos = Skip(Pos);
    // An unreadable value drops its key and ends the dictionary, with Pos left on the bad byte.
    TPDFObject* V = Scan(Depth + 1);
    if (!V) break;
    TPDFName* Key = IsCommonName(KeyText) ? T.NewCommonName(KeyText) : T.NewName(KeyText);
    // Keys that are not common are marked unchanged like every other parsed object.
    if (!Key->IsCommon()) Key->SetChanged(false);
    // The index stays empty until the dictionary holds 16 entries; until then every entry goes
    // through SetEntry.
    if (D->Count() < 16) {
      D->SetEntry(Key, V);
      continue;
    }
    // Built once, from all keys read so far, when the 17th key arrives.
    if (Index.empty())
      for (int32_t I = 0; I < D->Count(); ++I) Index.emplace(D->Key(I)->Value(), I);
    auto It = Index.find(Key->Value());
    if (It != Index.end()) {
      D->SetEntryAt(It->second, Key, V);  // same position, the last value wins
    } else {
      D->AppendEntry(Key, V);
      // The appended entry is the last one, so its position is Count() - 1.
      Index.emplace(Key->Value(), D->Count() - 1);
    }
  }
  // A missing ">>" still returns the entries read so far.
  if (StartsAt(Pos, ">>")) Pos += 2;
  return Done(D);
}

TPDFObject* TParser::ScanArray(int Depth) {
  if (Depth >= kPDFMaxNesting) return nullptr;
  ++Pos;
  TPDFArray* A = T.NewArray();
  for (;;) {
    Pos = Skip(Pos);
    TPDFObject* V = Scan(Depth + 1);
    // An unreadable object or "]" ends the array.
    if (!V) break;
    A->Add(V);
  }
  // "[1 2 )" gives [1 2] with Pos left on ")".
  if (Pos < N && At(Pos) == ']') ++Pos;
  return Done(A);
}

TPDFObject* TParser::ScanNumber() {
  size_t Start = Pos;
  // The first byte is already known to be a digit, "-" or "."; the loop starts after it.
  size_t P = Pos + 1;
  // A leading point counts as the token's one point, so ".5.3" stops at the second point.
  bool Dot = At(Start) == '.';
  bool Exp = false;
  while (P < N) {
    unsigned char C = At(P);
    if (IsPDFDigit(C)) {
      ++P;
    } else if (C == '.' && !Dot) {
      Dot = true;
      ++P;
    } else if (C == 'E') {
      Exp = true;
      ++P;
    } else {
      break;
    }
  }
  // "1E-3": the first loop stops at "-", and this pass reads the whole "1E-3", which
  // ParsePDFNumberText turns into 1 * 10^-3.
  if (Exp) {
    // An exponent may carry a sign: re-measure the token more loosely.
    P = Start + 1;
    while (P < N && (IsPDFDigit(At(P)) || At(P) == '.' || At(P) == '-' || At(P) == 'E')) ++P;
  }
  std::string_view Token = S.substr(Start, P - Start);
  double First = ParsePDFNumberText(Token);
  Pos = P;
  // Only a token without a point can be an object number.
  if (Token.find('.') == std::string_view::npos) {
    // Look ahead for "G R": two integers and R make a reference.
    size_t Q = Skip(P);
    // If the look-ahead fails, Pos stays just after the first token, and the next Scan reads the
    // second number on its own.
    if (Q < N && IsPDFDigit(At(Q))) {
      size_t R = Q;
      while (R < N && (IsPDFDigit(At(R)) || At(R) == '.')) ++R;
      double Second = ParsePDFNumberText(S.substr(Q, R - Q));
      size_t Q2 = Skip(R);
      // "12 0 R" gives a reference to 12 0 with Pos after "R". "12 0 obj" gives the number 12 with
      // Pos after "12".
      if (Q2 < N && At(Q2) == 'R') {
        Pos = Q2 + 1;
        return Done(T.NewIndirectRef(TruncInt32(First), TruncInt32(Second)));
      }
    }
  }
  return Done(T.NewNumericAsRead(First));
}

TPDFObject* TParser::ScanLiteral() {
  // An unterminated string is retried at the same place by every enclosing
  // container; remembering the failure keeps that linear.
  if (Pos == UnterminatedAt) return nullptr;
  size_t I = Pos + 1;
  // Parentheses nest: in "(a(b)c)" the inner pair lifts Level to 2 and back, and only the last ")"
  // closes.
  int64_t Level = 1;
  for (; I < N; ++I) {
    unsigned char C = At(I);
    if (C == '\\') {
      // Only escaped parentheses and backslashes are skipped in this pass, so "\)" does not close
      // the string. All other escapes are decoded in the second pass.
      if (I + 1 < N && (At(I + 1) == '(' || At(I + 1) == ')' || At(I + 1) == '\\')) ++I;
      continue;
    }
    if (C == '(') {
      ++Level;
    } else if (C == ')') {
      if (--Level == 0) break;
    }
  }
  if (I >= N) {  // unterminated: no object, cursor unmoved
    UnterminatedAt = Pos;
    return nullptr;
  }
  // The second pass decodes the text between the outer parentheses.
  std::string_view Body = S.substr(Pos + 1, I - Pos - 1);
  std::string Out;
  Out.reserve(Body.size());
  for (size_t J = 0; J < Body.size(); ++J) {
    char C = Body[J];
    // A bare CR and a CR LF pair each become one LF.
    if (C == '\r') {
      Out.push_back('\n');
      if (J + 1 < Body.size() && Body[J + 1] == '\n') ++J;
      continue;
    }
    if (C != '\\') {
      Out.push_back(C);
      continue;
    }
    if (J + 1 >= Body.size()) {  // a reverse solidus as the very last byte stays
      Out.push_back(C);
      continue;
    }
    char D = Body[++J];
    switch (D) {
      case 'b': Out.push_back('\b'); break;
      case 't': Out.push_back('\t'); break;
      case 'n': Out.push_back('\n'); break;
      case 'f': Out.push_back('\f'); break;
      case 'r': Out.push_back('\r'); break;
      case '(':
      case ')':
      case '\\': Out.push_back(D); break;
      // A backslash before an end of line drops both.
      case '\n': break;  // line continuation
      case '\r':
        if (J + 1 < Body.size() && Body[J + 1] == '\n') ++J;
        break;
      default:
        // Up to three octal digits: "\101" gives byte 65, and "\0a" gives byte 0 followed by "a".
        if (D >= '0' && D <= '7') {
          unsigned V = static_cast<unsigned>(D - '0');
          for (int K = 0; K < 2 && J + 1 < Body.size() && Body[J + 1] >= '0' && Body[J + 1] <= '7'; ++K)
            V = V * 8 + static_cast<unsigned>(Body[++J] - '0');
          // Only the low 8 bits are kept: "\777" is 511 and becomes 255.
          Out.push_back(static_cast<char>(V & 0xFF));
        } else {
          // An unknown escape keeps both bytes: "\q" stays "\q".
          Out.push_back('\\');
          Out.push_back(D);
        }
    }
  }
  Pos = I + 1;
  return Done(T.NewString(Out, smLiteral));
}

// Any byte that is not a hex digit, white space included, is skipped. "4 1 42" gives the two bytes
// 0x41 and 0x42.
std::string DecodeHexDigits(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size() / 2 + 1);
  int Hi = -1;
  for (const char C : Text) {
    const int V = PDFHexDigitValue(C);
    if (V < 0) continue;
    if (Hi < 0) {
      Hi = V;
    } else {
      Out.push_back(static_cast<char>(Hi << 4 | V));
      Hi = -1;
    }
  }
  // "A" gives the byte 0xA0.
  if (Hi >= 0) Out.push_back(static_cast<char>(Hi << 4));  // odd count: a final 0
  return Out;
}

TPDFObject* TParser::ScanHex() {
  // The first ">" after the opening "<" ends the string; nothing nests inside.
  size_t E = S.find('>', Pos + 1);
  std::string_view Body;
  if (E != std::string_view::npos) {
    Body = S.substr(Pos + 1, E - Pos - 1);
    Pos = E + 1;
  } else {
    // Unterminated: the text up to, not including, the last byte.
    Body = N >= Pos + 2 ? S.substr(Pos + 1, N - Pos - 2) : std::string_view();
    Pos = N;
  }
  return Done(T.NewString(DecodeHexDigits(Body), smHex));
}

std::string TParser::ScanNameBytes() {
  size_t J = Pos;
  while (J < N && !IsPDFWhiteSpace(At(J)) && !IsPDFDelimiter(At(J))) ++J;
  std::string_view Raw = S.substr(Pos, J - Pos);
  Pos = J;
  return DecodePDFNameEscapes(Raw);
}

}  // namespace

std::string DecodePDFNameEscapes(std::string_view Raw) {
  std::string Out;
  Out.reserve(Raw.size());
  for (size_t I = 0; I < Raw.size(); ++I) {
    // An escape needs two more bytes: "#4" at the end of the name stays as written. "A#20B"
    // decodes to "A B".
    const int Hi = Raw[I] == '#' && I + 2 < Raw.size() ? PDFHexDigitValue(Raw[I + 1]) : -1;
    const int Lo = Hi >= 0 ? PDFHexDigitValue(Raw[I + 2]) : -1;
    if (Lo >= 0) {
      Out.push_back(static_cast<char>(Hi << 4 | Lo));
      I += 2;
    } else {
      Out.push_back(Raw[I]);
    }
  }
  return Out;
}

size_t SkipPDFWhiteSpace(std::string_view Text, size_t Pos) {
  const size_t N = Text.size();
  for (;;) {
    while (Pos < N && IsPDFWhiteSpace(static_cast<unsigned char>(Text[Pos]))) ++Pos;
    // A comment runs up to its CR or LF, and the next round skips that line end, so comments in a
    // row are all skipped.
    if (Pos >= N || Text[Pos] != '%') return Pos;
    while (Pos < N && Text[Pos] != '\r' && Text[Pos] != '\n') ++Pos;
  }
}

double ParsePDFNumberText(std::string_view Token) {
  if (Token.empty()) return 0;
  size_t E = Token.find('E');
  double V;
  if (E != std::string_view::npos) {
    double Mantissa = ReadDecimal(Token.substr(0, E));
    std::optional<int32_t> Exp = ReadWholeNumber(Token.substr(E + 1));
    // An unreadable exponent is ignored: "2E" reads as 2.
    V = Exp ? Mantissa * std::pow(10.0, *Exp) : Mantissa;
  } else if (Token.find('.') == std::string_view::npos && Token.size() < 9) {
    // Unreadable text such as "-" or "--1" gives 0.
    V = ReadWholeNumber(Token).value_or(0);
  } else {
    V = ReadDecimal(Token);  // a bare leading or trailing point reads as 0.x / x.0
  }
  // An exponent that overflows is as unreadable as any other bad number.
  return std::isfinite(V) ? V : 0;
}

TPDFObjHeader ReadPDFObjHeader(std::string_view Text) {
  TPDFObjHeader H;
  size_t P = SkipPDFWhiteSpace(Text, 0);
  auto NumberToken = [&](int32_t& Out) {
    size_t B = P;
    while (P < Text.size() && (IsPDFDigit(static_cast<unsigned char>(Text[P])) || Text[P] == '.')) ++P;
    if (P == B) return false;
    Out = TruncInt32(ParsePDFNumberText(Text.substr(B, P - B)));
    P = SkipPDFWhiteSpace(Text, P);
    return true;
  };
  // A failed header still carries any numbers already read, but Valid stays false.
  if (!NumberToken(H.ObjNum) || !NumberToken(H.GenNum)) return H;
  if (Text.substr(P, 3) != "obj") return H;
  P += 3;
  // "obj" may be glued to the value that follows ("obj<<", "obj[", ...).
  if (P < Text.size() && !IsPDFWhiteSpace(static_cast<unsigned char>(Text[P])) &&
      !IsPDFDelimiter(static_cast<unsigned char>(Text[P])))
    return H;
  H.Valid = true;
  // BodyStart points just after "obj", not past the white space that follows it.
  H.BodyStart = P;
  return H;
}

TPDFObject* DecodePDFObjBody(TPDFStructure& Table, std::string_view Body, const TPDFRefLookup& Lookup) {
  size_t DictLength = 0;
  // DictLength is how many bytes of Body the parsed object took up, leading white space included.
  TPDFObject* Obj = Table.DecodeWithLength(Body, DictLength);
  TPDFDictionary* Dict = ToDictionary(Obj);
  // A value that is not a dictionary, or a dictionary with nothing after it, is returned as it
  // stands.
  if (!Dict || DictLength >= Body.size()) return Obj;
  std::optional<TPDFStreamSpan> Span;
  try {
    Span = LocatePDFStreamData(Body, DictLength, *Dict, Lookup);
  } catch (...) {
    // The dictionary is then returned on its own, as if no stream keyword followed it.
    Span.reset();  // a lookup that fails leaves the dictionary alone
  }
  if (!Span) return Obj;
  TPDFStream* Stream = Table.NewStreamWithDict(std::string(Body.substr(Span->Start, Span->Length)), Dict);
  double Taken = static_cast<double>(Span->Length);
  TPDFNumeric* Len = ToNumeric(Dict->FindValueByKeyName("Length"));
  // The stored Length is compared as a double with the byte count actually taken.
  if (Len && Len->AsDouble() == Taken) {
    // already right
  } else if (Len) {
    Len->SetTo(Taken);
  } else {
    TPDFNumeric* NewLen = Table.NewNumeric(Taken);
    Dict->Add("Length", NewLen);
  }
  // Fixing Length is part of reading, not an edit, so both objects end up unchanged.
  Dict->SetChanged(false);
  Stream->SetChanged(false);
  return Stream;
}

// ---------------------------------------------------------------------------
// TPDFStructure parsing entry points

TPDFObject* TPDFStructure::DecodeWithLength(std::string_view Source, size_t& ObjectLength) {
  ObjectLength = 0;
  TPDFObject* Obj = nullptr;
  if (!Source.empty()) {
    try {
      TParser P(*this, Source);
      // Leading white space and comments are skipped here and counted in ObjectLength.
      P.Pos = P.Skip(0);
      Obj = P.Scan(0);
      ObjectLength = P.Pos;
    } catch (...) {
      // Only allocation can fail here; objects already made stay in the table.
      Obj = nullptr;
      ObjectLength = 0;
    }
  }
  // Never null: an empty, unreadable or failed parse gives a new null object.
  return Obj ? Obj : NewNull();
}

TPDFObject* TPDFStructure::Decode(std::string_view Source) {
  size_t Len = 0;
  return DecodeWithLength(Source, Len);
}

TPDFString* TPDFStructure::DecodeString(std::string_view Source) {
  size_t P = SkipPDFWhiteSpace(Source, 0);
  // Only text whose first token opens a literal string is parsed.
  if (P >= Source.size() || Source[P] != '(') return nullptr;
  size_t Len = 0;
  return ToPDFString(DecodeWithLength(Source.substr(P), Len));
}

TPDFString* TPDFStructure::DecodeHex(std::string_view Source) {
  size_t P = SkipPDFWhiteSpace(Source, 0);
  if (P < Source.size() && Source[P] == '<') {
    size_t Len = 0;
    return ToPDFString(DecodeWithLength(Source.substr(P), Len));
  }
  // Bare hex digits (inline image data, content-stream operands).
  TPDFString* S = NewString(DecodeHexDigits(Source), smHex);
  S->SetChanged(false);
  return S;
}

}  // namespace tovel
