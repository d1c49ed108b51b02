// Keeps a read-only file mapping from killing the process when the file shrinks under it.
//
// Reading a page of a mapped file beyond the file's current end raises SIGBUS, which ends the
// process; another program that truncates an input while it is being read would do just that.
// A mapping registered here is watched by one process-wide SIGBUS handler: a fault inside it
// replaces the pages from the faulting one to the end of the mapping with zero-filled memory, so
// the read goes on (and finds zeros, which no parser takes for a valid end of file), and marks
// the mapping as hit. The reader then reports the file as changed while it was read, instead of
// trusting what it read. A fault anywhere else is not ours: the handler puts back the action that
// was there before (by default, ending the process) and lets the fault happen again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tovel {

class TMappingGuard {
public:
  // Watches [Base, Base + Length) of a read-only mapping of File; installs the handler on first
  // use. Returns a token for the other calls, or -1 when the table of watched mappings is full
  // (the mapping then works as before, unwatched). Call before the mapping is read.
  static int Register(const void* Base, std::size_t Length, const std::string& File);
  // Stops watching; call before the mapping is unmapped. A hit is remembered for TakeHitFiles.
  static void Unregister(int Token);
  // Whether a fault was absorbed in this mapping since it was registered.
  static bool WasHit(int Token);

  // How many faults were absorbed in this process so far: a caller compares the count before and
  // after reading to learn whether any of its files changed meanwhile.
  static std::uint64_t HitCount();
  // The files of the mappings hit since the last call (unregistered ones included), each once.
  static std::vector<std::string> TakeHitFiles();
};

}  // namespace tovel
