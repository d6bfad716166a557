#pragma once

namespace vv::platform {

// Raises the calling thread's priority a little above the others (the
// network's threads, which wake every 20 ms and should not wait behind the
// frame); best effort: false, with nothing changed, when the system does
// not allow it.
bool RaiseThreadPriority();

}  // namespace vv::platform
