#pragma once

// Every replicated object alive in the process, by a serial number that no
// later object takes again. A script value keeps the serial beside the
// address, so a value that outlives its object (or whose address a new
// object took over) is recognised without touching freed memory. Objects
// are made and deleted on the network threads as well as the main thread,
// hence the lock.

#include <cstdint>

namespace vv {

class ReplicatedObject;

class ReplicatedLiveObjects {
 public:
  // A fresh serial for the object (never 0).
  static uint64_t Add(ReplicatedObject* object);
  static void Remove(uint64_t serial);
  // The object that holds the serial now, or null.
  static ReplicatedObject* Find(uint64_t serial);
};

}  // namespace vv
