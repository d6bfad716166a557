#pragma once

// What a view's culling found visible: drawables with the frustum planes
// that still cut them. The view owns the list; its storage doubles when a
// view sees more than it holds (a dropped entry would be a hole in the
// world), so after the first busy frames it no longer allocates. The
// culling walks' own fixed stacks still drop and count what overflows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vv {

class Renderable;

struct VisibleEntry {
  Renderable* drawable = nullptr;
  uint32_t mask = 0;   // bit i: plane i still cuts the drawable's bounds
  bool overGround = false;   // a car's: drawn after the skid marks and the water
};

class VisibleList {
 public:
  static constexpr size_t kDefaultCapacity = 4096;

  explicit VisibleList(size_t capacity = kDefaultCapacity)
      : entries_(new VisibleEntry[capacity > 0 ? capacity : 1]), capacity_(capacity > 0 ? capacity : 1) {}

  // Rewinds the cursor for the next view, keeping the largest count seen.
  void Reset() {
    if (count_ > largest) largest = count_;
    count_ = 0;
  }
  void Append(Renderable* drawable, uint32_t mask, bool overGround = false) {
    if (count_ == capacity_) Grow();
    entries_[count_++] = {drawable, mask, overGround};
  }

  size_t Count() const { return count_; }
  size_t Capacity() const { return capacity_; }
  const VisibleEntry& operator[](size_t i) const { return entries_[i]; }
  const VisibleEntry* begin() const { return entries_.get(); }
  const VisibleEntry* end() const { return entries_.get() + count_; }

  // Statistics over the list's life.
  size_t largest = 0;
  uint32_t droppedNodes = 0;     // a walk's stack was full: a subtree or cell not visited
  uint32_t droppedRuns = 0;      // a walk's run list was full: leaves or a cell's objects not tested

 private:
  void Grow() {
    std::unique_ptr<VisibleEntry[]> larger(new VisibleEntry[capacity_ * 2]);
    for (size_t i = 0; i < count_; ++i) larger[i] = entries_[i];
    entries_ = std::move(larger);
    capacity_ *= 2;
  }

  std::unique_ptr<VisibleEntry[]> entries_;
  size_t capacity_;
  size_t count_ = 0;
};

// A culling walk's fixed array (on the call stack, never allocated): what
// does not fit is dropped and counted.
template <class T, size_t N>
class BoundedList {
 public:
  void Push(const T& item, uint32_t& dropped) {
    if (count_ < N) items_[count_++] = item;
    else ++dropped;
  }
  T Pop() { return items_[--count_]; }
  bool Empty() const { return count_ == 0; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + count_; }

 private:
  T items_[N];
  size_t count_ = 0;
};

// A walk's pending node or cell with the planes that still cut its parent.
struct CullItem {
  uint32_t index, mask;
};

}  // namespace vv
