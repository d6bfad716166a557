#pragma once

// The program's singletons: created by the first acquisition, deleted when
// the last acquisition is released. A class derives from
// RefCounted<Itself> and befriends it when its constructor is private.

namespace vv {

template <class T>
class RefCounted {
 public:
  static T* Acquire() {
    Slot& s = GetSlot();
    if (s.count++ == 0) s.instance = new T();
    return s.instance;
  }
  // Releasing more often than acquiring does nothing.
  static void Release() {
    Slot& s = GetSlot();
    if (s.count == 0) return;
    if (--s.count == 0) {
      T* instance = s.instance;
      s.instance = nullptr;
      delete instance;
    }
  }
  static T* Instance() { return GetSlot().instance; }
  static int References() { return GetSlot().count; }

 private:
  struct Slot {
    T* instance = nullptr;
    int count = 0;
  };
  static Slot& GetSlot() {
    static Slot slot;
    return slot;
  }
};

}  // namespace vv
