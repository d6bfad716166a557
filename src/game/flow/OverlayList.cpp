#include "game/flow/OverlayList.h"

#include <algorithm>
#include <cstdio>

namespace vv {

int32_t OverlayList::Add(DrawFn function, void* user, int32_t priority, const char* name, int32_t key) {
  Entry* entry = nullptr;
  if (key != 0)
    for (int i = 0; i < count_; ++i)
      if (entries_[i].key == key) entry = &entries_[i];
  if (!entry) {
    if (count_ == kCapacity) {
      std::fprintf(stderr, "Velvane 2: no room for the overlay \"%s\"\n", name ? name : "");
      return 0;
    }
    entry = &entries_[count_++];
    entry->key = ++lastKey_;
  }
  entry->function = function;
  entry->user = user;
  entry->priority = priority;
  entry->name = name ? name : "";
  const int32_t added = entry->key;
  Sort();
  return added;
}

void OverlayList::Erase(int index) {
  std::move(entries_ + index + 1, entries_ + count_, entries_ + index);
  --count_;
}

void OverlayList::RemoveByFunction(DrawFn function) {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].function == function) {
      Erase(i);
      return;
    }
}

void OverlayList::Remove(int32_t& key) {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].key == key) {
      Erase(i);
      break;
    }
  key = 0;
}

void OverlayList::Sort() {
  std::stable_sort(entries_, entries_ + count_,
                   [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
}

void OverlayList::DrawAll(int32_t realMs) const {
  // An overlay may remove itself (a text whose time is up) or add one while
  // it draws: the entries listed at the start are drawn once each, in their
  // order, unless removed before their turn; new ones wait for the next
  // frame.
  int32_t keys[kCapacity];
  const int listed = count_;
  for (int i = 0; i < listed; ++i) keys[i] = entries_[i].key;
  for (int k = 0; k < listed; ++k)
    for (int i = 0; i < count_; ++i)
      if (entries_[i].key == keys[k]) {
        if (entries_[i].function) entries_[i].function(realMs, entries_[i].user);
        break;
      }
}

}  // namespace vv
