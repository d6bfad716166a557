#pragma once

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/FatalError.h"

namespace vv {

// A growable array of pointers {begin, end, limit}. When full it grows to 4
// items while it holds fewer than 4, else to one and a half times its count.
template <class T>
class PtrArray {
 public:
  PtrArray() = default;
  ~PtrArray() { std::free(begin_); }
  PtrArray(const PtrArray&) = delete;
  PtrArray& operator=(const PtrArray&) = delete;
  PtrArray(PtrArray&& other) noexcept { Swap(other); }
  PtrArray& operator=(PtrArray&& other) noexcept {
    Swap(other);
    return *this;
  }

  size_t Count() const { return size_t(end_ - begin_); }
  size_t Capacity() const { return size_t(limit_ - begin_); }
  bool Empty() const { return end_ == begin_; }

  T*& operator[](size_t i) {
    assert(i < Count());
    return begin_[i];
  }
  T* operator[](size_t i) const {
    assert(i < Count());
    return begin_[i];
  }
  T** begin() { return begin_; }
  T** end() { return end_; }
  T* const* begin() const { return begin_; }
  T* const* end() const { return end_; }

  void Push(T* item) {
    if (end_ == limit_) Grow();
    *end_++ = item;
  }
  T* Pop() { return Empty() ? nullptr : *--end_; }
  void Insert(size_t index, T* item) {
    assert(index <= Count());
    if (end_ == limit_) Grow();
    std::memmove(begin_ + index + 1, begin_ + index, (Count() - index) * sizeof(T*));
    begin_[index] = item;
    ++end_;
  }
  T* RemoveAt(size_t index) {
    assert(index < Count());
    T* item = begin_[index];
    std::memmove(begin_ + index, begin_ + index + 1, (Count() - index - 1) * sizeof(T*));
    --end_;
    return item;
  }
  // Index of the first slot holding the item, or -1.
  ptrdiff_t IndexOf(const T* item) const {
    for (T* const* p = begin_; p != end_; ++p)
      if (*p == item) return p - begin_;
    return -1;
  }
  bool Remove(const T* item) {
    ptrdiff_t i = IndexOf(item);
    if (i < 0) return false;
    RemoveAt(size_t(i));
    return true;
  }
  void Clear() { end_ = begin_; }

  // The growth step taken when end reaches limit.
  void Grow() {
    size_t count = Count();
    Reserve(count < 4 ? 4 : (count * 3) >> 1);
  }
  // Makes room for at least `capacity` items without changing the count.
  void Reserve(size_t capacity) {
    if (Capacity() >= capacity) return;
    size_t count = Count();
    auto* storage = static_cast<T**>(std::realloc(begin_, capacity * sizeof(T*)));
    if (!storage) FatalError("PtrArray: out of memory growing to %zu items", capacity);
    begin_ = storage;
    end_ = storage + count;
    limit_ = storage + capacity;
  }

  void Swap(PtrArray& other) noexcept {
    T** b = begin_; T** e = end_; T** l = limit_;
    begin_ = other.begin_; end_ = other.end_; limit_ = other.limit_;
    other.begin_ = b; other.end_ = e; other.limit_ = l;
  }

 private:
  T** begin_ = nullptr;
  T** end_ = nullptr;
  T** limit_ = nullptr;
};

}  // namespace vv
