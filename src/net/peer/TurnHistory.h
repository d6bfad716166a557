#pragma once

// One machine's recent turns as this machine holds them: a ring of 65 turn
// slots, each the records that machine sent after one of its ticks. The
// slot opened by the k-th tick holds turn k; a fresh history holds one open
// slot for turn 0. At most 64 slots are in use before a tick opens a new
// one, so a full history refuses the tick instead of growing, and each
// slot holds a bounded number of bytes.
//
// Slots keep their storage when reused: appending copies the record's
// bytes and allocates only while a slot grows past its largest turn yet.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vv::net {

class TurnHistory {
 public:
  static constexpr int kSlots = 65;
  static constexpr int kMostInUse = 64;
  // A race turn carries a few dozen events; this is room for some
  // hundreds, and a bound a flooding peer cannot pass.
  static constexpr size_t kSlotCapacity = 8192;
  // What each slot holds from the start: a race turn's events, so that a
  // race does not allocate as it reaches each slot for the first time.
  static constexpr size_t kSlotReserve = 512;

  TurnHistory() {
    for (auto& slot : slots_) slot.reserve(kSlotReserve);
    Reset();
  }

  // One open slot for turn 0, no ticks recorded.
  void Reset();
  // A record into the open slot; false (nothing stored) when the slot has
  // no room for it.
  bool Append(const unsigned char* record);
  // A tick: the open slot closes and the next turn's opens. False (nothing
  // recorded) when 64 slots are in use.
  bool OpenTurn();
  // Drops what the open slot holds (a partial turn that will come again).
  void EmptyOpenSlot();
  // Removes the oldest slots while the oldest recorded turn is below
  // `limit`; the open slot always stays.
  void DropBelow(int64_t limit);

  uint32_t TicksRecorded() const { return ticks_; }
  int SlotsInUse() const { return inUse_; }
  uint32_t OldestTurn() const { return ticks_ + 1 - uint32_t(inUse_); }
  // Whether turn k is held (closed or open).
  bool Holds(uint32_t turn) const { return turn >= OldestTurn() && turn <= ticks_; }
  // Whether turn k is held and closed by its tick.
  bool HoldsClosed(uint32_t turn) const { return turn < ticks_ && Holds(turn); }
  // The records of a held turn, one after the other; empty when not held.
  const std::vector<unsigned char>& Turn(uint32_t turn) const;

  // Calls f(record, position) for every record of a held turn.
  template <class F>
  void ForEach(uint32_t turn, F f) const {
    const std::vector<unsigned char>& bytes = Turn(turn);
    size_t at = 0;
    for (int position = 0; at + 2 <= bytes.size(); ++position) {
      f(bytes.data() + at, position);
      at += size_t(bytes[at + 1]) + 2;
    }
  }

 private:
  int IndexOf(uint32_t turn) const { return int(turn % uint32_t(kSlots)); }

  std::vector<unsigned char> slots_[kSlots];
  uint32_t ticks_ = 0;
  int inUse_ = 1;
};

}  // namespace vv::net
