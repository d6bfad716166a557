#pragma once

#include <array>

#include "script/Lua.h"

namespace vv {

class ScriptState;

// A handle on one slot of a Lua stack, through which game code reads and
// writes script data. It does not own the slot: operations that push leave
// the stack changed (callers drop what they pushed with RestoreTop), while
// field readers and setters leave the stack as they found it.
//
// The readers are forgiving: a missing or mistyped field reads as 0, false
// or null, so data files may leave out what they do not need.
class ScriptValue {
 public:
  ScriptValue() = default;
  ScriptValue(lua_State* L, int index) : state_(L), index_(L ? Absolute(L, index) : 0) {}
  void Assign(const ScriptState& state, int index);

  lua_State* State() const { return state_; }
  int Index() const { return index_; }

  // Push t[i] (raw; nil when the slot holds no table) or t[name] (through
  // metamethods) of the table at the slot and return the pushed slot.
  ScriptValue GetIndex(int i) const;
  ScriptValue GetField(const char* name) const;
  // Drops everything above this slot.
  void RestoreTop() const { lua_settop(state_, index_); }

  // The slot itself. ToBool: nil is false; a number or numeric string is
  // true when its ToInt is non-zero (so 0.5 and "0" are false); otherwise
  // Lua truth. ToInt: a boolean is 0 or 1; otherwise the number conversion
  // truncated toward zero (non-numbers give 0).
  bool ToBool() const;
  int ToInt() const;
  const char* ToString() const;  // null unless a string or a number
  void* ToUserData() const;      // full or light userdata, else null
  // The table at the slot read as an array of floats, elements 1..n read
  // raw; missing elements, and a slot that is not a table, give 0.
  std::array<float, 2> ToVector2() const;
  std::array<float, 3> ToVector3() const;
  std::array<float, 4> ToVector4() const;
  bool IsLuaFunction() const { return lua_isfunction(state_, index_); }

  // Fields of the table at the slot. GetInt is stricter than ToInt: a
  // boolean field, true included, reads as 0.
  int GetInt(const char* name) const;
  float GetFloat(const char* name) const;
  // The field's text, or null. The text of a number field is kept alive
  // until the next such read on this state.
  const char* GetString(const char* name) const;
  std::array<float, 2> GetVector2(const char* name) const;
  std::array<float, 3> GetVector3(const char* name) const;
  std::array<float, 4> GetVector4(const char* name) const;

  void SetBool(const char* name, bool value) const;
  void SetInt(const char* name, int value) const;
  void SetFloat(const char* name, float value) const;
  void SetString(const char* name, const char* value) const;
  void SetWString(const char* name, const char16_t* value) const;
  void SetValue(const char* name, const ScriptValue& value) const;
  // Makes the value at `metatable` this slot's metatable.
  void SetMetatable(const ScriptValue& metatable) const;

  // Pushes a userdata holding just the pointer (the class binding gives it
  // its metatable) and returns its slot.
  static ScriptValue NewPointerUserData(lua_State* L, void* pointer);

 private:
  static int Absolute(lua_State* L, int index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
  }
  template <int N>
  std::array<float, N> ToFloats(int index) const;
  template <int N>
  std::array<float, N> GetFloats(const char* name) const;
  // Pushes the field and runs read on the pushed slot, then drops it.
  template <typename Read>
  auto ReadField(const char* name, Read read) const;

  lua_State* state_ = nullptr;
  int index_ = 0;
};

}  // namespace vv
