#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vv::platform {

bool RaiseThreadPriority() {
  // A nice value per thread rather than a real-time class: a real-time
  // thread that ever spun would starve the game.
  const id_t thread = id_t(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, thread, -5) == 0;
}

}  // namespace vv::platform
