// The direct-access reader: reads single objects of a PDF file by number,
// straight from the file, without loading the document.  Its header check,
// cross-reference table and entry rules are TPDFXRefLoader's (XRefTable.h),
// shared with the document model; it keeps the newest trailer and all older
// ones, and returns
// objects as text or parsed, from a file position or from inside an object
// stream.
//
// It never decrypts an object itself: for an encrypted file each object
// stream is handed to OnObjStreamDecrypt before it is decoded, and every
// other object comes back as stored.
//
// Accessors never throw: unknown, free or unreadable objects give empty text
// or nil.  Positions are 64-bit everywhere.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/ObjectStreamIndex.h"
#include "access/SortedInt64List.h"
#include "access/XRefTable.h"

namespace tovel {

class TPDFByteSource;
class TPDFStructure;
class TPDFObject;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;

enum TSmartPDFErrorCode : int32_t { recNone = 0, recBadHeader = 1, recBadTrailer = 2 };

// Lets the owner decrypt an object stream before the reader decodes it.
using TObjStreamDecryptEvent = std::function<void(int32_t ObjNum, TPDFStream& Stream)>;
using TNotifyEvent = std::function<void()>;

class TSmartPDFReader {
public:
  // Checks the header and reads the cross-reference chain.  ErrorCode() tells
  // whether the reader is usable; recNone is required before reading objects.
  // The input is not owned and must outlive the reader.
  explicit TSmartPDFReader(TPDFByteSource& InputStream);
  ~TSmartPDFReader();
  TSmartPDFReader(const TSmartPDFReader&) = delete;
  TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

  TSmartPDFErrorCode ErrorCode() const { return FErrorCode; }
  // The highest object number seen (entries - 1).
  int32_t ObjectCount() const { return FXRefEntries.Length() > 0 ? FXRefEntries.Length() - 1 : 0; }
  const std::string& Version() const { return FVersion; }
  // The newest trailer, or nil.
  TPDFDictionary* TrailerDict() const { return FTrailerDict; }
  // The first reported trailer (the newest), or nil.
  TPDFDictionary* PreviousTrailer() const;
  // Every reported trailer dictionary, newest first.
  const std::vector<TPDFDictionary*>& PreviousTrailers() const { return FPreviousTrailers; }
  // The reader's own table: owns trailers, cached objects and every object
  // read without a caller's table.
  TPDFStructure& ReaderStructure() { return *FStructure; }
  int64_t LastXRefPos() const { return FLastXRefPos; }
  bool HasXRefStream() const { return FHasXRefStream; }
  // 0-based offset of "%PDF-", -1 when only a PostScript header was found.
  int32_t HeaderPosition() const { return FHeaderPosition; }
  // True when all offsets count from the header, not from the file start.
  bool ShiftedHeader() const { return FShiftedHeader; }
  bool IsEncrypted() const { return FIsEncrypted; }
  const TPDFXRefEntry& Entry(int32_t ObjNum) const { return FXRefEntries[ObjNum]; }

  void SetOnIDChange(TNotifyEvent Event) { FOnIDChange = std::move(Event); }
  void SetOnObjStreamDecrypt(TObjStreamDecryptEvent Event) { FOnObjStreamDecrypt = std::move(Event); }
  // The 16 bytes of a new file identifier (FixTrailer).  Defaults to bytes
  // from a cryptographically strong source; tests pin it.
  void SetIDSource(std::function<std::string()> Source) { FIDSource = std::move(Source); }

  // The object's body: the bytes after its "obj" keyword (or its text inside
  // an object stream).  Empty when unknown, free or not found.  Limit caps
  // the bytes read from the file (an object stream is read whole).
  std::string GetObjectSource(int32_t ObjectNumber, int64_t Limit = INT64_MAX);
  // Whether the number names no object: outside the table, free, listed at
  // no offset, or an object that is null (or empty).  Reads the object's
  // first bytes only, never a stream's data.
  bool NamesNoObject(int32_t ObjectNumber);
  // Object ObjNum at position Index of object stream StreamObjectNum.
  std::string GetObjectSourceFromStream(int32_t StreamObjectNum, int32_t ObjNum, int32_t Index);
  // Whether Content (an object body) is a stream; SStart is the 0-based
  // offset of its data in Content and SLen the byte count (the declared
  // length, stretched up to "endstream" when that comes later).  An indirect
  // "Length" is resolved through GetObject.
  bool IsStream(std::string_view Content, int64_t& SStart, int64_t& SLen);

  // The object parsed into Structure (the reader's table when nil), not
  // cached.  Streams keep their data as stored: still filtered, still
  // encrypted, "Length" untouched.
  TPDFObject* GetRawObject(int32_t ObjectNumber, TPDFStructure* Structure);
  // Through the cache of the last 100 objects, parsed into the reader's table.
  TPDFObject* GetCachedObject(int32_t ObjectNumber);
  // GetRawObject with a table, else GetCachedObject.
  TPDFObject* GetObject(int32_t ObjectNumber, TPDFStructure* Structure = nullptr);

  // Trailer look-ups (newest trailer first, then the older ones).
  TPDFDictionary* FindDict(std::string_view Name);
  TPDFIndRef* FindDictRef(std::string_view Name);

  // The entry's generation; 0 out of range and for objects in object streams.
  int32_t GetGenNum(int32_t ObjectNumber) const;
  // The entry's offset; -1 out of range and for objects in object streams.
  int64_t GetObjectPosition(int32_t ObjectNumber) const;
  // Whether the object lives in an object stream.
  bool IsCompact(int32_t ObjNum) const;

  // Prepares the newest trailer for being written into a new file: Size,
  // Info/Root from older trailers when missing, a fresh second identifier,
  // and every cross-reference key removed.
  void FixTrailer();

  // Recoverable problems met while loading and reading.
  const std::vector<std::string>& Warnings() const { return FWarnings; }

  static constexpr int32_t kObjectCacheSize = 100;

private:
  struct TObjStm {
    std::string Data;  // decoded
    TPDFObjectStreamIndex Index;
  };

  void Load();
  TObjStm& OpenObjectStream(int32_t StreamObjectNum);
  std::string ReadLargeWindow(int64_t Pos, int64_t Count);
  TPDFObject* ResolveRef(int32_t ObjNum);
  void Warn(std::string Text);

  TPDFByteSource& FStream;
  std::unique_ptr<TPDFStructure> FStructure;
  std::string FVersion;
  TPDFDictionary* FTrailerDict = nullptr;
  TSmartPDFErrorCode FErrorCode = recNone;
  std::unordered_map<int32_t, TObjStm> FObjectStreams;
  int64_t FLastXRefPos = 0;
  TNotifyEvent FOnIDChange;
  TObjStreamDecryptEvent FOnObjStreamDecrypt;
  std::function<std::string()> FIDSource;
  bool FIsEncrypted = false;
  TPDFXRefTable FXRefEntries;
  TFPLSortedInt64List FObjectPosList;
  std::vector<TPDFDictionary*> FPreviousTrailers;
  // Cache: object by number, and the numbers oldest first.
  std::unordered_map<int32_t, TPDFObject*> FObjectCache;
  std::deque<int32_t> FObjectCacheIndex;
  bool FHasXRefStream = false;
  int32_t FHeaderPosition = -1;
  bool FShiftedHeader = false;
  int64_t FFileSize = 0;
  // Numbers being resolved right now: re-entry (a "Length" that refers to
  // its own object, an object stream inside itself) yields nil, not recursion.
  std::unordered_set<int32_t> FResolving;
  std::vector<std::string> FWarnings;
  // Object windows above this size are read in steps (ReadLargeWindow).
  static constexpr int64_t kLargeWindow = 1 << 20;
  int64_t FLargeWindowPos = -1;
  int64_t FLargeWindowCount = -1;
  std::string FLargeWindowText;
};

}  // namespace tovel
