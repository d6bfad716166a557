#pragma once

// What is drawn over every frame whatever the mode: up to 16 callbacks in
// ascending priority, equal priorities in the order they were added. Keys
// come from a counter that never goes back, so a stale key never removes
// another entry.

#include <cstdint>
#include <string>

namespace vv {

class OverlayList {
 public:
  static constexpr int kCapacity = 16;
  using DrawFn = void (*)(int32_t realMs, void* user);

  struct Entry {
    DrawFn function = nullptr;
    int32_t priority = 0;
    void* user = nullptr;
    std::string name;
    int32_t key = 0;
  };

  // With a nonzero key of a listed entry, replaces that entry; otherwise
  // appends one under the next key. Returns the entry's key, or 0 when
  // all 16 are taken.
  int32_t Add(DrawFn function, void* user, int32_t priority, const char* name, int32_t key = 0);
  void RemoveByFunction(DrawFn function);
  // Removes the entry of the key and sets the key to 0.
  void Remove(int32_t& key);
  void Clear() { count_ = 0; }

  void DrawAll(int32_t realMs) const;
  int Count() const { return count_; }
  const Entry& At(int index) const { return entries_[index]; }

 private:
  void Sort();
  void Erase(int index);

  Entry entries_[kCapacity];
  int count_ = 0;
  int32_t lastKey_ = 0;
};

}  // namespace vv
