/*
 * Resolves host names on a worker thread through a small table of slots. Start claims a free slot
 * and queues the name, Work moves it through resolving to done or failed, and Poll hands out the
 * result and frees the slot. The slots, the handle counter and the stop flag are shared between
 * the threads and are touched only under lock_.
 */
#include "platform/matchmaking/HostLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vv::platform {

bool HostLookup::SystemResolver(const std::string& name, uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

HostLookup::~HostLookup() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  // The join waits for a resolver call already under way, so destruction can take as long as that
  // call.
  if (worker_.joinable()) worker_.join();
}

HostLookup::Slot* HostLookup::Find(int handle) {
  for (Slot& s : slots_)
    if (s.state != kFree && s.handle == handle) return &s;
  return nullptr;
}

int HostLookup::Start(const std::string& name) {
  if (name.empty() || name.size() > kMaxName) return -1;
  std::lock_guard<std::mutex> hold(lock_);
  for (Slot& s : slots_) {
    if (s.state != kFree) continue;
    s.state = kQueued;
    s.handle = nextHandle_;
    // After 0x7FFFFFFF the count restarts at 1, which keeps handles positive and apart from the -1
    // of a failed Start.
    nextHandle_ = nextHandle_ == 0x7FFFFFFF ? 1 : nextHandle_ + 1;
    s.name = name;
    s.address = 0;
    // The thread is created by the first accepted name. It blocks on lock_ until Start returns, so
    // it sees the slot fully filled in.
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    wake_.notify_one();
    return s.handle;
  }
  return -1;
}

int64_t HostLookup::Poll(int handle) {
  std::lock_guard<std::mutex> hold(lock_);
  Slot* s = Find(handle);
  if (!s || s->state == kAbandoned) return -1;
  if (s->state == kQueued || s->state == kResolving) return 0;
  const int64_t result = s->state == kDone ? int64_t(s->address) : -1;
  s->state = kFree;
  return result;
}

void HostLookup::Abort(int handle) {
  std::lock_guard<std::mutex> hold(lock_);
  Slot* s = Find(handle);
  if (!s) return;
  // A name being resolved keeps its slot until the worker lets go of it.
  s->state = s->state == kResolving ? kAbandoned : kFree;
}

void HostLookup::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    Slot* next = nullptr;
    wake_.wait(hold, [&] {
      for (Slot& s : slots_)
        if (s.state == kQueued) next = &s;
      return stop_ || next;
    });
    if (stop_) return;
    next->state = kResolving;
    const std::string name = next->name;
    // Resolving runs unlocked so that callers needn't wait for it. `next` stays valid because a
    // slot in kResolving can't be claimed by Start, and an abort only marks it.
    hold.unlock();
    uint32_t address = 0;
    // An address of 0.0.0.0 is no server's.
    const bool found = resolver_(name, &address) && address != 0;
    hold.lock();
    if (next->state == kAbandoned) {
      next->state = kFree;
    } else {
      next->state = found ? kDone : kFailed;
      next->address = address;
    }
  }
}

}  // namespace vv::platform
