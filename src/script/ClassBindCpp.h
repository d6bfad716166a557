#pragma once

#include "script/Lua.h"

namespace vv {

// The lighter binding: a Lua value is bound to an object under the
// object's address written in hexadecimal (all its digits, so that no two
// live objects share a key). The destructor unbinds it.
class ClassBindCpp {
 public:
  ClassBindCpp() = default;
  ClassBindCpp(const ClassBindCpp&) = delete;
  ClassBindCpp& operator=(const ClassBindCpp&) = delete;
  virtual ~ClassBindCpp();

  // A methods table that is both __index and __newindex of the class
  // metatable; "Class name not given!" for a null name.
  static void RegisterClass(const char* name, lua_State* L);
  // ClassBindCpp[address of object] = the value at index.
  static void Bind(lua_State* L, int index, const void* object);
  // Pushes the value bound to the object (nil when none); returns 1.
  static int PushBound(lua_State* L, const void* object);
};

}  // namespace vv
