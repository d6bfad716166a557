#pragma once

#include <cstdint>

#include "core/Message.h"

namespace vv {

using MessageCallback = void (*)(const Message& message, void* user);

// A fixed table of message listeners {mask, callback, user data}, one per
// callback. Callbacks may add and remove listeners while a message is being
// dispatched: a removal then only marks the entry, which is skipped and
// purged when the outermost dispatch ends, so no listener is skipped or
// called after its removal; a listener added during a dispatch is called
// from the next message on.
template <int N>
class ListenerTable {
 public:
  static constexpr int kCapacity = N;

  // Appends a listener unless the callback is listed already (then nothing
  // changes). False when the table is full.
  bool Add(MessageCallback callback, uint32_t mask, void* user) {
    for (int i = 0; i < count_; ++i)
      if (entries_[i].callback == callback) {
        if (entries_[i].removed) entries_[i] = {mask, callback, user, false};
        return true;
      }
    if (count_ == N) return false;
    entries_[count_++] = {mask, callback, user, false};
    return true;
  }

  // Unknown callbacks are ignored.
  void Remove(MessageCallback callback) {
    for (int i = 0; i < count_; ++i)
      if (entries_[i].callback == callback && !entries_[i].removed) {
        entries_[i].removed = true;
        if (dispatching_ == 0) Purge();
        return;
      }
  }

  // Calls, in table order, every listener whose mask shares a bit with the
  // message's category.
  void Dispatch(const Message& message) {
    ++dispatching_;
    int count = count_;  // taken when the dispatch begins
    for (int i = 0; i < count; ++i) {
      Entry entry = entries_[i];
      if (!entry.removed && (entry.mask & message.category)) entry.callback(message, entry.user);
    }
    if (--dispatching_ == 0) Purge();
  }

  // Closes the gaps of removed listeners (not while dispatching).
  void Purge() {
    if (dispatching_) return;
    int kept = 0;
    for (int i = 0; i < count_; ++i)
      if (!entries_[i].removed) entries_[kept++] = entries_[i];
    count_ = kept;
  }

  void Clear() { count_ = 0; }
  int Count() const {
    int live = 0;
    for (int i = 0; i < count_; ++i) live += !entries_[i].removed;
    return live;
  }

 private:
  struct Entry {
    uint32_t mask;
    MessageCallback callback;
    void* user;
    bool removed;
  };

  Entry entries_[N] = {};
  int count_ = 0;
  int dispatching_ = 0;
};

}  // namespace vv
