#pragma once

// Keys that a template camera shares with its running copies: a handle on
// one pool cell {reference count, value}. Copying the handle shares the
// cell; the last handle frees it.

#include <cstdint>
#include <vector>

#include "camera/CameraPool.h"

namespace vv {

template <class T>
class CameraShared {
 public:
  CameraShared() : cell_(CameraPool::New<Cell>()) {}
  CameraShared(const CameraShared& other) : cell_(other.cell_) { ++cell_->refs; }
  CameraShared& operator=(const CameraShared&) = delete;
  ~CameraShared() {
    if (--cell_->refs == 0) CameraPool::Delete(cell_);
  }

  T& operator*() const { return cell_->value; }
  T* operator->() const { return &cell_->value; }
  int32_t RefCount() const { return cell_->refs; }

 private:
  struct Cell {
    int32_t refs = 1;
    T value;
  };
  Cell* cell_;
};

template <class K>
using CameraKeyVector = std::vector<K, CameraPoolAllocator<K>>;
template <class K>
using CameraKeyArray = CameraShared<CameraKeyVector<K>>;

}  // namespace vv
