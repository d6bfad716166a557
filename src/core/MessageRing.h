#pragma once

#include <cstdint>

#include "core/Message.h"

namespace vv {

// A fixed ring of 257 message slots: up to 256 pending messages (equal read
// and write positions mean empty). Never allocates.
class MessageRing {
 public:
  static constexpr int kSlots = 257;
  static constexpr int kCapacity = kSlots - 1;

  bool Empty() const { return read_ == write_; }
  bool Full() const { return Next(write_) == read_; }
  int Count() const { return (write_ - read_ + kSlots) % kSlots; }

  // False (nothing stored) when full.
  bool Push(const Message& message) {
    if (Full()) return false;
    slots_[write_] = message;
    write_ = Next(write_);
    return true;
  }
  // Takes the oldest message; false when empty.
  bool Pop(Message& out) {
    if (Empty()) return false;
    out = slots_[read_];
    read_ = Next(read_);
    return true;
  }
  // The oldest pending message with this id, or null.
  Message* FindPending(int32_t id) {
    for (int i = read_; i != write_; i = Next(i))
      if (slots_[i].id == id) return &slots_[i];
    return nullptr;
  }
  void Clear() { read_ = write_ = 0; }

 private:
  static int Next(int i) { return i + 1 == kSlots ? 0 : i + 1; }

  Message slots_[kSlots];
  int read_ = 0;
  int write_ = 0;
};

}  // namespace vv
