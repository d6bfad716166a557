/*
 * Puts the program's own pthread_setaffinity_np in front of the system's. A per-thread count of
 * living guard objects decides whether a call is refused or forwarded.
 */
#include "platform/DriverStartAffinity.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>

namespace vv::platform {
namespace {

// Static thread-local data of the program itself: reading it never enters
// the loader, whose locks the driver's start may hold.
thread_local int guards = 0;
std::atomic<int> refused{0};

using SetAffinity = int (*)(pthread_t, size_t, const cpu_set_t*);

// RTLD_NEXT skips this program's definition, without which forwarding would call itself forever.
// The versioned names are tried first, newest first, and the result is looked up once.
SetAffinity SystemSetAffinity() {
  static const SetAffinity next = [] {
    void* found = dlvsym(RTLD_NEXT, "pthread_setaffinity_np", "GLIBC_2.34");
    if (!found) found = dlvsym(RTLD_NEXT, "pthread_setaffinity_np", "GLIBC_2.3.4");
    if (!found) found = dlsym(RTLD_NEXT, "pthread_setaffinity_np");
    return reinterpret_cast<SetAffinity>(found);
  }();
  return next;
}

}  // namespace

// A count rather than a flag lets guards nest: the inner one's end leaves the outer one in force.
DriverStartAffinity::DriverStartAffinity() { ++guards; }

DriverStartAffinity::~DriverStartAffinity() { --guards; }

int DriverStartAffinity::Refused() { return refused.load(); }

}  // namespace vv::platform

extern "C" __attribute__((visibility("default"))) int pthread_setaffinity_np(pthread_t thread, size_t size,
                                                                               const cpu_set_t* set) {
  using namespace vv::platform;
  if (guards > 0 && pthread_equal(thread, pthread_self()) && CPU_COUNT_S(size, set) == 1) {
    refused.fetch_add(1);
    // Pthread functions return the error number itself and do not set errno.
    return EINVAL;
  }
  const SetAffinity next = SystemSetAffinity();
  return next ? next(thread, size, set) : ENOSYS;
}
