#pragma once

// Host-name look-ups off the caller's thread: one worker thread resolves
// the names queued to it, at most kMaxLookups at once. Start, Poll and
// Abort are serialised by one lock, so an aborted look-up's handle is
// never answered again (a later Poll of it reports failure) and a slot is
// reused only once the worker has let go of it. The resolver is injected
// (tests never ask a DNS server).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vv::platform {

class HostLookup {
 public:
  static constexpr int kMaxLookups = 4;
  static constexpr size_t kMaxName = 255;
  // The first IPv4 address of the name, network byte order; false when
  // it has none.
  using Resolver = std::function<bool(const std::string& name, uint32_t* address)>;
  // getaddrinfo's first IPv4 address.
  static bool SystemResolver(const std::string& name, uint32_t* address);

  explicit HostLookup(Resolver resolver = SystemResolver) : resolver_(std::move(resolver)) {}
  ~HostLookup();
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // A handle (> 0), or -1 when the name is empty or too long or every
  // slot is busy.
  int Start(const std::string& name);
  // Zero while pending, -1 failed (or an unknown or aborted handle), else the
  // address; an answered handle is finished.
  int64_t Poll(int handle);
  void Abort(int handle);

 private:
  enum State { kFree, kQueued, kResolving, kDone, kFailed, kAbandoned };
  struct Slot {
    State state = kFree;
    int handle = 0;
    std::string name;
    uint32_t address = 0;
  };
  Slot* Find(int handle);
  void Work();

  Resolver resolver_;
  std::mutex lock_;
  std::condition_variable wake_;
  Slot slots_[kMaxLookups];
  int nextHandle_ = 1;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace vv::platform
