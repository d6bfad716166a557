#pragma once

// The classes a receiver makes for the type codes of creation records.
// Codes 0 (a placeholder, never sent), 4 and 5 name no class and nothing
// above 13 exists; a code whose class is not registered makes nothing, and
// the registry drops the record.
//
// A scope may have classes of its own for some codes (a session's own
// subclass bound to it, players from its machine's pool): while that scope
// is current, they are made in place of the program-wide class.

#include <cstdint>

namespace vv {

class ReplicatedObject;
class ReplicationScope;

class ReplicatedClassFactory {
 public:
  using Make = ReplicatedObject* (*)();
  using MakeFor = ReplicatedObject* (*)(void* user);
  static constexpr uint16_t kMaxTypeCode = 13;

  // Whether the code may name a class at all.
  static bool ValidTypeCode(uint16_t code) { return code >= 1 && code <= kMaxTypeCode && code != 4 && code != 5; }
  // False for an invalid code.
  static bool Register(uint16_t code, Make make);
  static bool Has(uint16_t code);
  // The scope's own class for the code (null make: none again). False for
  // an invalid code or when the table of scope classes is full.
  static bool RegisterInScope(const ReplicationScope& scope, uint16_t code, MakeFor make, void* user);
  // Every class of the scope's own (its owner is going).
  static void ForgetScope(const ReplicationScope& scope);
  // A new object of the code's class (the current scope's own first),
  // null when none is registered.
  static ReplicatedObject* Create(uint16_t code);
};

}  // namespace vv
