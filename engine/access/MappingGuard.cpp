#include "access/MappingGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace tovel {

namespace {

constexpr int SlotCount = 256;

// One watched mapping. The handler reads Begin and End only; a free slot has Begin 0.
struct TSlot {
  std::atomic<std::uintptr_t> Begin{0};
  std::atomic<std::uintptr_t> End{0};
  std::atomic<bool> Hit{false};
};

TSlot GSlots[SlotCount];
// Under GMutex only, never read by the handler.
std::mutex GMutex;
std::string GFiles[SlotCount];
bool GReported[SlotCount];
bool GTaken[SlotCount];
std::vector<std::string> GUnregisteredHits;

std::atomic<std::uint64_t> GHitCount{0};
std::uintptr_t GPageSize = 4096;
struct sigaction GPrevious;
std::once_flag GInstalled;

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  const auto Address = reinterpret_cast<std::uintptr_t>(Info->si_addr);
  // Only a real fault (not a SIGBUS sent by a process) can be inside one of our mappings.
  if (Info->si_code > 0) {
    for (TSlot& Slot : GSlots) {
      const std::uintptr_t Begin = Slot.Begin.load(std::memory_order_acquire);
      const std::uintptr_t End = Slot.End.load(std::memory_order_acquire);
      if (Begin == 0 || Address < Begin || Address >= End) continue;
      // The file ends somewhere before this page: every page from here on is past its end.
      const std::uintptr_t From = Address & ~(GPageSize - 1);
      const std::uintptr_t To = (End + GPageSize - 1) & ~(GPageSize - 1);
      void* Zeros =
          ::mmap(reinterpret_cast<void*>(From), To - From, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (Zeros == MAP_FAILED) break;
      Slot.Hit.store(true, std::memory_order_release);
      GHitCount.fetch_add(1, std::memory_order_relaxed);
      return;  // the read is retried and finds zeros
    }
  }
  // Not ours: whoever handled SIGBUS before us, else the default action.
  if ((GPrevious.sa_flags & SA_SIGINFO) != 0 && GPrevious.sa_sigaction != nullptr) {
    GPrevious.sa_sigaction(Signal, Info, Context);
    return;
  }
  if (GPrevious.sa_handler != SIG_DFL && GPrevious.sa_handler != SIG_IGN) {
    GPrevious.sa_handler(Signal);
    return;
  }
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  ::sigaction(SIGBUS, &Default, nullptr);
  // A fault happens again when the instruction is retried; a sent signal must be sent again.
  if (Info->si_code <= 0) ::raise(SIGBUS);
}

void Install() {
  const long Page = ::sysconf(_SC_PAGESIZE);
  if (Page > 0) GPageSize = static_cast<std::uintptr_t>(Page);
  struct sigaction Action {};
  Action.sa_sigaction = OnBusError;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&Action.sa_mask);
  ::sigaction(SIGBUS, &Action, &GPrevious);
}

bool ValidToken(int Token) { return Token >= 0 && Token < SlotCount; }

}  // namespace

int TMappingGuard::Register(const void* Base, std::size_t Length, const std::string& File) {
  if (Base == nullptr || Length == 0) return -1;
  std::call_once(GInstalled, Install);
  std::lock_guard Lock(GMutex);
  for (int Token = 0; Token < SlotCount; ++Token) {
    if (GTaken[Token]) continue;
    GTaken[Token] = true;
    GFiles[Token] = File;
    GReported[Token] = false;
    TSlot& Slot = GSlots[Token];
    const auto Begin = reinterpret_cast<std::uintptr_t>(Base);
    Slot.Hit.store(false, std::memory_order_relaxed);
    Slot.End.store(Begin + Length, std::memory_order_release);
    Slot.Begin.store(Begin, std::memory_order_release);
    return Token;
  }
  return -1;
}

void TMappingGuard::Unregister(int Token) {
  if (!ValidToken(Token)) return;
  std::lock_guard Lock(GMutex);
  if (!GTaken[Token]) return;
  TSlot& Slot = GSlots[Token];
  Slot.Begin.store(0, std::memory_order_release);
  Slot.End.store(0, std::memory_order_release);
  if (Slot.Hit.load(std::memory_order_acquire) && !GReported[Token])
    GUnregisteredHits.push_back(std::move(GFiles[Token]));
  Slot.Hit.store(false, std::memory_order_relaxed);
  GFiles[Token].clear();
  GTaken[Token] = false;
}

bool TMappingGuard::WasHit(int Token) { return ValidToken(Token) && GSlots[Token].Hit.load(std::memory_order_acquire); }

std::uint64_t TMappingGuard::HitCount() { return GHitCount.load(std::memory_order_relaxed); }

std::vector<std::string> TMappingGuard::TakeHitFiles() {
  std::lock_guard Lock(GMutex);
  std::vector<std::string> Files = std::move(GUnregisteredHits);
  GUnregisteredHits.clear();
  for (int Token = 0; Token < SlotCount; ++Token) {
    if (!GTaken[Token] || GReported[Token] || !GSlots[Token].Hit.load(std::memory_order_acquire)) continue;
    GReported[Token] = true;
    Files.push_back(GFiles[Token]);
  }
  return Files;
}

}  // namespace tovel
