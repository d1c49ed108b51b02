// The profile reader on fuzzed text: whatever the bytes, reading ends with a result and never
// crashes, hangs or grows without bound. A profile that was read is written and read again: what
// the program writes must read back without a value ignored, to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Profile.h"

using namespace tovel::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TMergeJobSettings settings;
  TProfilePasswords passwords;
  const TProfileResult read = ReadProfileText(text, "fuzz.xml", settings, &passwords);
  if (!read.Ok) {
    if (read.Error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const std::string written = ProfileText(settings);
  TMergeJobSettings again;
  const TProfileResult reread = ReadProfileText(written, "again.xml", again);
  if (!reread.Ok || !reread.Notice.empty()) std::abort();
  if (ProfileText(again) != written) std::abort();
  return 0;
}
