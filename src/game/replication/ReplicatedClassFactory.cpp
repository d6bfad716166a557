/*
 * Turns a type code into a new object through two tables: a program-wide one indexed by the code,
 * and 32 slots keyed by scope and code. Create and Has consult both, and in Create the current
 * scope's slot wins. The mutex covers the slots alone, so Register must not overlap a lookup on
 * another thread.
 */
#include "game/replication/ReplicatedClassFactory.h"

#include <mutex>

#include "game/replication/ReplicationScope.h"
#include "game/rules/ReplicatedStuntScores.h"

namespace vv {

namespace {

template <typename T>
ReplicatedObject* MakeObject() {
  return new T;
}

// The game's own classes; the network's register theirs when it starts.
ReplicatedClassFactory::Make* Table() {
  static ReplicatedClassFactory::Make table[ReplicatedClassFactory::kMaxTypeCode + 1] = {};
  // Runs once, on the first call from anywhere, so a later Register replaces a built-in entry and
  // is never overwritten by it.
  static const bool filled = [] {
    table[ReplicatedStuntRound::kType] = MakeObject<ReplicatedStuntRound>;
    table[ReplicatedStuntScore::kType] = MakeObject<ReplicatedStuntScore>;
    table[ReplicatedStuntPlayerScore::kType] = MakeObject<ReplicatedStuntPlayerScore>;
    return true;
  }();
  (void)filled;
  return table;
}

struct ScopeClass {
  const ReplicationScope* scope = nullptr;
  uint16_t code = 0;
  ReplicatedClassFactory::MakeFor make = nullptr;
  void* user = nullptr;
};

// Machines of one test process may register from their own threads.
std::mutex scopeLock;
ScopeClass scopeClasses[32];

// The current scope's own class for the code; none when make is null.
ScopeClass FindScopeClass(uint16_t code) {
  const ReplicationScope* scope = &ReplicationScope::Current();
  std::lock_guard<std::mutex> lock(scopeLock);
  for (const ScopeClass& c : scopeClasses)
    if (c.make && c.scope == scope && c.code == code) return c;
  return {};
}

}  // namespace

bool ReplicatedClassFactory::RegisterInScope(const ReplicationScope& scope, uint16_t code, MakeFor make, void* user) {
  if (!ValidTypeCode(code)) return false;
  std::lock_guard<std::mutex> lock(scopeLock);
  ScopeClass* freeSlot = nullptr;
  for (ScopeClass& c : scopeClasses) {
    if (c.make && c.scope == &scope && c.code == code) {
      c = make ? ScopeClass{&scope, code, make, user} : ScopeClass{};
      return true;
    }
    // The scan goes on past a free slot, because the pair may sit further along and would
    // otherwise be stored twice.
    if (!c.make && !freeSlot) freeSlot = &c;
  }
  if (!make) return true;
  if (!freeSlot) return false;
  *freeSlot = ScopeClass{&scope, code, make, user};
  return true;
}

void ReplicatedClassFactory::ForgetScope(const ReplicationScope& scope) {
  std::lock_guard<std::mutex> lock(scopeLock);
  // Slots match by the scope's address, so one left behind would apply to a later scope at the
  // same address.
  for (ScopeClass& c : scopeClasses)
    if (c.scope == &scope) c = ScopeClass{};
}

bool ReplicatedClassFactory::Register(uint16_t code, Make make) {
  if (!ValidTypeCode(code)) return false;
  Table()[code] = make;
  return true;
}

bool ReplicatedClassFactory::Has(uint16_t code) {
  return ValidTypeCode(code) && (Table()[code] || FindScopeClass(code).make);
}

ReplicatedObject* ReplicatedClassFactory::Create(uint16_t code) {
  if (!ValidTypeCode(code)) return nullptr;
  // The slot comes back as a copy with the lock already released, so a maker may itself use the
  // factory without deadlocking.
  const ScopeClass own = FindScopeClass(code);
  if (own.make) return own.make(own.user);
  const Make make = Table()[code];
  return make ? make() : nullptr;
}

}  // namespace vv
