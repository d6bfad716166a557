/*
 * Stores each turn's records back to back in the ring slot given by the turn number modulo 65,
 * refuses what does not fit, and gives up old turns from the oldest end.
 */
#include "net/peer/TurnHistory.h"

namespace vv::net {

namespace {
const std::vector<unsigned char> kNothing;
}

void TurnHistory::Reset() {
  for (auto& slot : slots_) slot.clear();
  ticks_ = 0;
  inUse_ = 1;
}

bool TurnHistory::Append(const unsigned char* record) {
  std::vector<unsigned char>& open = slots_[IndexOf(ticks_)];
  const size_t size = size_t(record[1]) + 2;
  if (open.size() + size > kSlotCapacity) return false;
  open.insert(open.end(), record, record + size);
  return true;
}

bool TurnHistory::OpenTurn() {
  if (inUse_ >= kMostInUse) return false;
  ++ticks_;
  ++inUse_;
  slots_[IndexOf(ticks_)].clear();
  return true;
}

void TurnHistory::EmptyOpenSlot() { slots_[IndexOf(ticks_)].clear(); }

void TurnHistory::DropBelow(int64_t limit) {
  // With ticks_ 10 and inUse_ 4 the oldest turn is 7; a limit of 9 drops 7 and 8 and leaves 2 in
  // use.
  while (inUse_ > 1 && int64_t(OldestTurn()) < limit) {
    slots_[IndexOf(OldestTurn())].clear();
    --inUse_;
  }
}

const std::vector<unsigned char>& TurnHistory::Turn(uint32_t turn) const {
  return Holds(turn) ? slots_[IndexOf(turn)] : kNothing;
}

}  // namespace vv::net
