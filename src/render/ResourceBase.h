#pragma once

// Reference counting of device resources: created with a count of 1; the
// holder that drops the last reference deletes the object.

namespace vv {

class ResourceBase {
 public:
  virtual ~ResourceBase() = default;
  ResourceBase() = default;
  ResourceBase(const ResourceBase&) = delete;
  ResourceBase& operator=(const ResourceBase&) = delete;

  void AddRef() { ++refCount_; }
  // Drops one reference; deletes the object when none is left. Returns the
  // count that remains.
  int Release() {
    int left = --refCount_;
    if (left <= 0) delete this;
    return left;
  }
  int RefCount() const { return refCount_; }

 private:
  int refCount_ = 1;
};

}  // namespace vv
