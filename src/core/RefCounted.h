#pragma once

// The one lifetime rule for program-wide objects: the managers, registries
// and services of which the program has one instance (the script host, the
// message queue, the input manager, the settings, the application, the
// services of subsystems not built yet ...).
//
// - The class derives from RefCounted<Itself>. Unless tests make instances
//   of their own, it keeps its constructor private and befriends
//   RefCounted<Itself>.
// - Whoever needs the object for a while (start-up, a subsystem that holds
//   it, a test fixture) calls Acquire() once and Release() once, or holds an
//   Acquired<T>. An acquisition that finds no instance makes one; the last
//   release ends it. Start-up's acquisitions and releases (src/main.cpp)
//   fix the start-up and shutdown order.
// - Everyone else reads Instance(): the object, or null outside its life.
// - Two optional hooks, declared by the class itself as private static
//   members (RefCounted<T> finds them by name):
//     static T* Create();            how the instance is made (default:
//                                    new T). Null means it cannot exist now;
//                                    the reference still counts and the next
//                                    acquisition tries again.
//     static void Destroy(T* self);  how it ends (default: delete), for work
//                                    the destructor cannot do, such as
//                                    calling virtual functions.
// - A service of a later subsystem: an abstract interface that derives from
//   RefCounted<Interface>, declared in the caller's folder; its
//   implementation (a do-nothing stand-in whose class carries the one
//   marker line "Stand-in" that `git grep "Stand-in:"` lists, or the real
//   one) lives in the later subsystem's folder, and start-up installs it with
//   Interface::Install<Implementation>() before the first acquisition.
//
// Not objects of this rule: the memory heaps and the program's and the
// presentation's random generators, which serve from their first use to
// the end of the run (a heap must outlive every allocation, including those
// of static objects freed after main). Main thread only.

#include <type_traits>

namespace vv {

template <class T>
class RefCounted {
 public:
  using Factory = T* (*)();

  static T* Acquire() {
    Slot& s = GetSlot();
    if (!s.instance) s.instance = s.factory ? s.factory() : T::Create();
    ++s.count;
    return s.instance;
  }
  // The last release ends the instance (Instance() is null while it ends).
  // Releasing more often than acquiring does nothing.
  static void Release() {
    Slot& s = GetSlot();
    if (s.count == 0) return;
    if (--s.count == 0) {
      T* instance = s.instance;
      s.instance = nullptr;
      if (instance) T::Destroy(instance);
    }
  }
  static T* Instance() { return GetSlot().instance; }
  static int References() { return GetSlot().count; }

  // What the next acquisition that finds no instance makes; null goes back
  // to T::Create. An instance already made stays until its last release.
  static void Install(Factory factory) { GetSlot().factory = factory; }
  template <class Implementation>
  static void Install() {
    static_assert(std::is_base_of_v<T, Implementation>);
    Install([]() -> T* { return new Implementation(); });
  }

 protected:
  RefCounted() = default;
  ~RefCounted() = default;

  // The default hooks; T hides them with its own.
  static T* Create() {
    if constexpr (std::is_abstract_v<T>)
      return nullptr;  // an interface without an installed implementation
    else
      return new T();
  }
  static void Destroy(T* instance) { delete instance; }

 private:
  struct Slot {
    T* instance = nullptr;
    int count = 0;
    Factory factory = nullptr;
  };
  static Slot& GetSlot() {
    static Slot slot;
    return slot;
  }
};

// One acquisition held for a scope.
template <class T>
class Acquired {
 public:
  Acquired() : instance_(T::Acquire()) {}
  ~Acquired() { T::Release(); }
  Acquired(const Acquired&) = delete;
  Acquired& operator=(const Acquired&) = delete;

  T* get() const { return instance_; }
  T* operator->() const { return instance_; }
  T& operator*() const { return *instance_; }

 private:
  T* instance_;
};

}  // namespace vv
