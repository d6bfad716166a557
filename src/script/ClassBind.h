#pragma once

// Binding of game objects to scripts. A bound object appears in Lua as a
// userdata holding its pointer, with the class metatable; methods are found
// by the CRC-32 of their name in the class's registration lists (newest list
// first), and classes may let scripts hang their own fields on objects.
//
// Binding a class takes one registration table and one call per script
// state:
//
//   class Car : public ClassBind {
//    public:
//     float GetSpeed() const;
//     void SetGear(int gear);
//   };
//   ScriptRegistration g_carMethods[] = {
//       ScriptMethod<&Car::GetSpeed>("GetSpeed"),
//       ScriptMethod<&Car::SetGear>("SetGear"),
//       kScriptListEnd,
//   };
//   RegisterScriptClass<Car>(L, "Car", {g_carMethods}, {.deleteOnCollect = false});
//   PushScriptObject(L, car);  // the same userdata every time
//
// By default collecting an object's userdata (at the latest when the state
// is closed) deletes the object: classes whose objects the program owns
// clear deleteOnCollect.
//
// Methods of the form `int Method(lua_State*)` are passed the state as they
// are (arguments from index 2); others have their arguments checked and
// converted and their result pushed (see ScriptArgument below).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "script/Lua.h"
#include "script/ScriptRegistration.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

inline constexpr int kMaxMethodLists = 3;
// Registry tables of the binding (made by the script host's Init).
inline constexpr const char* kClassBindTable = "ClassBind";         // object -> its Lua value
inline constexpr const char* kScriptVariablesTable = "__luavars";  // object -> its script fields
inline constexpr const char* kClassBindCppTable = "ClassBindCpp";  // address text -> Lua value
inline constexpr ScriptRegistration kScriptListEnd = {nullptr, nullptr, 0};

// One per bound class.
struct ClassBindDescriptor {
  const char* name = nullptr;
  bool objectVariables = false;  // each object gets a table of script fields
  int methodListCount = 0;
  ScriptRegistration* methodLists[5] = {};
  bool deleteOnCollect = true;   // collecting the userdata deletes the object
  // The bound base class, so that the base's methods accept derived objects.
  const ClassBindDescriptor* base = nullptr;
};

class ClassBind {
 public:
  ClassBind() = default;
  ClassBind(const ClassBind&) = delete;
  ClassBind& operator=(const ClassBind&) = delete;
  // While the script host is initialised, removes the object's script
  // variables and cache entry, and empties its userdata so that a script
  // still holding it gets an error instead of a dangling object.
  virtual ~ClassBind();

  // Resets the descriptor and registers the class metatable with the
  // default (or given) __index and __newindex and ClassBind::Collect; a
  // constructor, when given, becomes the global of the class name.
  static void RegisterClass(ClassBindDescriptor& d, lua_CFunction indexOverride, const char* name,
                            bool objectVariables, lua_State* L, lua_CFunction constructor,
                            lua_CFunction newIndexOverride);
  static void AddMethodList(ClassBindDescriptor& d, ScriptRegistration* list);
  // With the object's new userdata on top: gives it the class metatable,
  // caches it and, for classes with object variables, makes its variable
  // table.
  static void BindNewObject(lua_State* L, const ClassBindDescriptor& d, ClassBind* object);
  // ClassBind[object] = the value at index. Objects are keyed by their
  // address as a light userdata, so no two objects can share a key.
  static void CacheObject(lua_State* L, int index, const void* object);
  // Pushes ClassBind[object] (nil when it has no Lua value yet) and returns
  // its stack index.
  static int GetCachedObject(lua_State* L, const void* object);

  static lua_CFunction FindMethod(const char* name, ScriptRegistration* list);
  static lua_CFunction FindMethodByHash(ScriptRegistration* list, uint32_t hash);
  // Pushes the method of that name from the lists, the last one first, or
  // nil; returns 1.
  static int PushMethod(const char* name, ScriptRegistration* const* lists, lua_State* L, int count);

  // The default metamethods; their upvalue is the class descriptor.
  static int Index(lua_State* L);
  static int NewIndex(lua_State* L);
  static int Collect(lua_State* L);
  // __newindex of classes with class-wide variables: stores raw into the
  // table at the metatable field __luavars.
  static int SetClassVariable(lua_State* L);

  // The bound object at index when it is of the class d or derives from it;
  // otherwise Lua's type error naming the class (or an error for an object
  // already deleted).
  static ClassBind* CheckObject(lua_State* L, int index, const ClassBindDescriptor& d);
  // The same, but null for an object already deleted: for classes whose
  // scripts may keep references to objects the program has removed.
  static ClassBind* CheckObjectOrDead(lua_State* L, int index, const ClassBindDescriptor& d);
  // Pushes the object's userdata, binding a new one on first use; nil for
  // null.
  static void PushObject(lua_State* L, const ClassBindDescriptor& d, ClassBind* object);
};

// The descriptor of a bound class: one for each C++ class.
template <class T>
ClassBindDescriptor& ScriptClassDescriptor() {
  static ClassBindDescriptor descriptor;
  return descriptor;
}

struct ScriptClassOptions {
  bool objectVariables = false;
  lua_CFunction constructor = nullptr;  // made the global of the class name
  const ClassBindDescriptor* base = nullptr;
  // Whether collecting an object's userdata deletes the object: clear it
  // for classes whose objects the program owns.
  bool deleteOnCollect = true;
  lua_CFunction index = nullptr;     // overrides of the default metamethods
  lua_CFunction newIndex = nullptr;
};

// Registers T under `name` with up to three method lists (the later lists
// win over the earlier ones).
template <class T>
ClassBindDescriptor& RegisterScriptClass(lua_State* L, const char* name,
                                         std::initializer_list<ScriptRegistration*> lists,
                                         const ScriptClassOptions& options = {}) {
  static_assert(std::is_base_of_v<ClassBind, T>, "bound classes derive from ClassBind");
  ClassBindDescriptor& d = ScriptClassDescriptor<T>();
  ClassBind::RegisterClass(d, options.index, name, options.objectVariables, L, options.constructor,
                           options.newIndex);
  d.base = options.base;
  d.deleteOnCollect = options.deleteOnCollect;
  for (ScriptRegistration* list : lists) ClassBind::AddMethodList(d, list);
  return d;
}

template <class T>
T* CheckScriptObject(lua_State* L, int index) {
  return static_cast<T*>(ClassBind::CheckObject(L, index, ScriptClassDescriptor<T>()));
}

template <class T>
void PushScriptObject(lua_State* L, T* object) {
  ClassBind::PushObject(L, ScriptClassDescriptor<T>(), object);
}

// --- argument and result conversion for ScriptMethod / ScriptFunction ----

template <class A, class = void>
struct ScriptArgument;

template <class A>
struct ScriptArgument<A, std::enable_if_t<std::is_arithmetic_v<A> && !std::is_same_v<A, bool>>> {
  static A Get(lua_State* L, int i) {
    lua_Number n = luaL_checknumber(L, i);
    if constexpr (std::is_integral_v<A>)
      return A(ScriptNumberToInt(n));
    else
      return A(n);
  }
  static int Push(lua_State* L, A value) {
    lua_pushnumber(L, lua_Number(value));
    return 1;
  }
};

// Read as the game reads flags (ScriptValue::ToBool): scripts pass TRUE and
// FALSE, which are 1 and 0.
template <>
struct ScriptArgument<bool> {
  static bool Get(lua_State* L, int i) { return ScriptValue(L, i).ToBool(); }
  static int Push(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
  }
};

template <>
struct ScriptArgument<const char*> {
  static const char* Get(lua_State* L, int i) { return luaL_checkstring(L, i); }
  static int Push(lua_State* L, const char* value) {
    if (value)
      lua_pushstring(L, value);
    else
      lua_pushnil(L);
    return 1;
  }
};

template <>
struct ScriptArgument<std::string> {
  static std::string Get(lua_State* L, int i) {
    size_t n;
    const char* s = luaL_checklstring(L, i, &n);
    return std::string(s, n);
  }
  static int Push(lua_State* L, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    return 1;
  }
};

// Bound objects travel as their userdata.
template <class U>
struct ScriptArgument<U*, std::enable_if_t<std::is_base_of_v<ClassBind, U>>> {
  static U* Get(lua_State* L, int i) { return CheckScriptObject<U>(L, i); }
  static int Push(lua_State* L, U* value) {
    PushScriptObject(L, value);
    return 1;
  }
};

namespace detail {

template <class R, class... A, size_t... I>
int CallAndPush(lua_State* L, int first, auto&& call, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    call(ScriptArgument<std::decay_t<A>>::Get(L, first + int(I))...);
    return 0;
  } else {
    return ScriptArgument<std::decay_t<R>>::Push(L, call(ScriptArgument<std::decay_t<A>>::Get(L, first + int(I))...));
  }
}

template <auto Method>
struct MethodThunk;

template <class T, class R, class... A, bool NoExcept, R (T::*Method)(A...) noexcept(NoExcept)>
struct MethodThunk<Method> {
  static int Call(lua_State* L) {
    T* self = CheckScriptObject<T>(L, 1);
    if constexpr (sizeof...(A) == 1 && (std::is_same_v<A, lua_State*> && ...) && std::is_same_v<R, int>) {
      return (self->*Method)(L);
    } else {
      return CallAndPush<R, A...>(
          L, 2, [self](A... args) -> R { return (self->*Method)(std::forward<A>(args)...); },
          std::index_sequence_for<A...>());
    }
  }
};

template <class T, class R, class... A, bool NoExcept, R (T::*Method)(A...) const noexcept(NoExcept)>
struct MethodThunk<Method> {
  static int Call(lua_State* L) {
    const T* self = CheckScriptObject<T>(L, 1);
    return CallAndPush<R, A...>(
        L, 2, [self](A... args) -> R { return (self->*Method)(std::forward<A>(args)...); },
        std::index_sequence_for<A...>());
  }
};

template <auto Function>
struct FunctionThunk;

template <class R, class... A, bool NoExcept, R (*Function)(A...) noexcept(NoExcept)>
struct FunctionThunk<Function> {
  static int Call(lua_State* L) {
    return CallAndPush<R, A...>(
        L, 1, [](A... args) -> R { return Function(std::forward<A>(args)...); },
        std::index_sequence_for<A...>());
  }
};

}  // namespace detail

// A registration entry for a member function of a bound class.
template <auto Method>
constexpr ScriptRegistration ScriptMethod(const char* name) {
  return {name, &detail::MethodThunk<Method>::Call, 0};
}

// A registration entry for a free function with converted arguments.
template <auto Function>
constexpr ScriptRegistration ScriptFunction(const char* name) {
  return {name, &detail::FunctionThunk<Function>::Call, 0};
}

}  // namespace vv
