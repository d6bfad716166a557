#pragma once

// Session ids and the process-wide set of the ids that sessions hold. A
// LAN host draws its id from the processor's time-stamp counter; the set
// keeps one entry per id with the number of holders, so that an id lives
// while some session still holds it.

#include <cstdint>

namespace vv::net {

struct SessionIdRef {
  bool holds = false;
  uint32_t id = 0;

  // The holder takes `id`, first releasing another id it held; nothing
  // when it already holds this one.
  static void Set(SessionIdRef& holder, uint32_t id);
  // The holder lets its id go: one count less, or every count with `all`;
  // an entry that reaches 0 leaves the set. An id not in the set changes
  // nothing.
  static void Release(SessionIdRef& holder, bool all = false);

  // How many holders the set counts for `id` (0 when it has no entry).
  static uint32_t Count(uint32_t id);
  // A new session id: the low 32 bits of the time-stamp counter.
  static uint32_t NewId();
};

}  // namespace vv::net
