/*
 * Reads and writes Lua values through a state pointer and an absolute stack index. GetIndex and
 * GetField push a value and return a new handle on it, so nested tables are walked by chaining
 * them. The typed field readers share ReadField, which pushes the field, converts it and restores
 * the top, while the setters push a value that lua_setfield pops. A handle keeps nothing alive: it
 * is good only while its slot stays on the stack.
 */
#include "script/ScriptValue.h"

#include "script/ScriptState.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {
// Registry slot that keeps the text of the last number field read as text.
constexpr const char* kNumberTextAnchor = "vv.NumberText";
}  // namespace

void ScriptValue::Assign(const ScriptState& state, int index) {
  state_ = state.State();
  // A negative index is fixed against the current top, so later pushes do not shift it: with 5
  // values on the stack, -2 becomes slot 4. Pseudo-indices stay as they are.
  index_ = Absolute(state_, index);
}

ScriptValue ScriptValue::GetIndex(int i) const {
  // A raw read of anything but a table would read it as one.
  if (lua_istable(state_, index_))
    lua_rawgeti(state_, index_, i);
  else
    lua_pushnil(state_);
  return ScriptValue(state_, lua_gettop(state_));
}

ScriptValue ScriptValue::GetField(const char* name) const {
  // Unlike GetIndex there is no table check here: the slot must hold something Lua can index, or
  // Lua raises an error.
  lua_getfield(state_, index_, name);
  return ScriptValue(state_, lua_gettop(state_));
}

int ScriptValue::ToInt() const {
  if (lua_type(state_, index_) == LUA_TBOOLEAN) return lua_toboolean(state_, index_);
  return ScriptNumberToInt(lua_tonumber(state_, index_));
}

bool ScriptValue::ToBool() const {
  if (lua_isnil(state_, index_)) return false;
  // lua_isnumber also accepts numeric strings, so this test has to come before Lua truth, under
  // which "0" would be true.
  if (lua_isnumber(state_, index_)) return ToInt() != 0;
  return lua_toboolean(state_, index_);
}

// A number in the slot is turned into a string in place, so the slot's type changes with this
// call.
const char* ScriptValue::ToString() const { return lua_tostring(state_, index_); }

void* ScriptValue::ToUserData() const { return lua_touserdata(state_, index_); }

template <int N>
std::array<float, N> ScriptValue::ToFloats(int index) const {
  std::array<float, N> out{};
  if (!lua_istable(state_, index)) return out;
  for (int i = 0; i < N; ++i) {
    lua_rawgeti(state_, index, i + 1);
    // A nil element converts to 0, so {1, 2} read with N = 3 gives 1, 2, 0.
    out[i] = lua_tonumber(state_, -1);
    lua_pop(state_, 1);
  }
  return out;
}

template <typename Read>
auto ScriptValue::ReadField(const char* name, Read read) const {
  int top = lua_gettop(state_);
  lua_getfield(state_, index_, name);
  // The field sits at top + 1. The result is taken before the stack is cut back, so read must not
  // return anything that depends on the slot itself.
  auto value = read(top + 1);
  lua_settop(state_, top);
  return value;
}

template <int N>
std::array<float, N> ScriptValue::GetFloats(const char* name) const {
  return ReadField(name, [&](int slot) { return ToFloats<N>(slot); });
}

std::array<float, 2> ScriptValue::ToVector2() const { return ToFloats<2>(index_); }
std::array<float, 3> ScriptValue::ToVector3() const { return ToFloats<3>(index_); }
std::array<float, 4> ScriptValue::ToVector4() const { return ToFloats<4>(index_); }
std::array<float, 2> ScriptValue::GetVector2(const char* name) const { return GetFloats<2>(name); }
std::array<float, 3> ScriptValue::GetVector3(const char* name) const { return GetFloats<3>(name); }
std::array<float, 4> ScriptValue::GetVector4(const char* name) const { return GetFloats<4>(name); }

int ScriptValue::GetInt(const char* name) const {
  return ReadField(name, [&](int slot) { return ScriptNumberToInt(lua_tonumber(state_, slot)); });
}

float ScriptValue::GetFloat(const char* name) const {
  return ReadField(name, [&](int slot) { return float(lua_tonumber(state_, slot)); });
}

const char* ScriptValue::GetString(const char* name) const {
  return ReadField(name, [&](int slot) -> const char* {
    // The type is tested first because lua_tostring would turn a number in the slot into a string,
    // hiding which case this is.
    if (lua_type(state_, slot) != LUA_TNUMBER) return lua_tostring(state_, slot);
    // The table keeps its number, not the text made from it: anchor the
    // text so the pointer outlives the read.
    const char* text = lua_tostring(state_, slot);
    lua_pushvalue(state_, slot);
    lua_setfield(state_, LUA_REGISTRYINDEX, kNumberTextAnchor);
    return text;
  });
}

void ScriptValue::SetBool(const char* name, bool value) const {
  // index_ is absolute, so it still names the table after this push; the same holds in the setters
  // below.
  lua_pushboolean(state_, value);
  lua_setfield(state_, index_, name);
}

void ScriptValue::SetInt(const char* name, int value) const {
  lua_pushnumber(state_, lua_Number(value));
  lua_setfield(state_, index_, name);
}

void ScriptValue::SetFloat(const char* name, float value) const {
  lua_pushnumber(state_, value);
  lua_setfield(state_, index_, name);
}

void ScriptValue::SetString(const char* name, const char* value) const {
  lua_pushstring(state_, value);
  lua_setfield(state_, index_, name);
}

void ScriptValue::SetWString(const char* name, const char16_t* value) const {
  PushScriptWString(state_, value);
  lua_setfield(state_, index_, name);
}

void ScriptValue::SetValue(const char* name, const ScriptValue& value) const {
  // Only the other handle's index is used, so both handles must belong to the same Lua state.
  lua_pushvalue(state_, value.index_);
  lua_setfield(state_, index_, name);
}

void ScriptValue::SetMetatable(const ScriptValue& metatable) const {
  lua_pushvalue(state_, metatable.index_);
  lua_setmetatable(state_, index_);
}

// The block holds the pointer, so ToUserData on this slot gives the address of the stored pointer,
// which has to be read once more to reach the object.
ScriptValue ScriptValue::NewPointerUserData(lua_State* L, void* pointer) {
  *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = pointer;
  return ScriptValue(L, lua_gettop(L));
}

}  // namespace vv
