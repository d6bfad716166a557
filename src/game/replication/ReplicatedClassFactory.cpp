#include "game/replication/ReplicatedClassFactory.h"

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
  static const bool filled = [] {
    table[ReplicatedStuntRound::kType] = MakeObject<ReplicatedStuntRound>;
    table[ReplicatedStuntScore::kType] = MakeObject<ReplicatedStuntScore>;
    table[ReplicatedStuntPlayerScore::kType] = MakeObject<ReplicatedStuntPlayerScore>;
    return true;
  }();
  (void)filled;
  return table;
}

}  // namespace

bool ReplicatedClassFactory::Register(uint16_t code, Make make) {
  if (!ValidTypeCode(code)) return false;
  Table()[code] = make;
  return true;
}

bool ReplicatedClassFactory::Has(uint16_t code) { return ValidTypeCode(code) && Table()[code]; }

ReplicatedObject* ReplicatedClassFactory::Create(uint16_t code) {
  if (!ValidTypeCode(code)) return nullptr;
  const Make make = Table()[code];
  return make ? make() : nullptr;
}

}  // namespace vv
