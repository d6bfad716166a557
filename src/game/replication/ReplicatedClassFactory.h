#pragma once

// The classes a receiver makes for the type codes of creation records.
// Codes 0 (a placeholder, never sent), 4 and 5 name no class and nothing
// above 13 exists; a code whose class is not registered makes nothing, and
// the registry drops the record.

#include <cstdint>

namespace vv {

class ReplicatedObject;

class ReplicatedClassFactory {
 public:
  using Make = ReplicatedObject* (*)();
  static constexpr uint16_t kMaxTypeCode = 13;

  // Whether the code may name a class at all.
  static bool ValidTypeCode(uint16_t code) { return code >= 1 && code <= kMaxTypeCode && code != 4 && code != 5; }
  // False for an invalid code.
  static bool Register(uint16_t code, Make make);
  static bool Has(uint16_t code);
  // A new object of the code's class, null when none is registered.
  static ReplicatedObject* Create(uint16_t code);
};

}  // namespace vv
