/*
 * Ties C++ objects to Lua userdata through two registry tables keyed by object address, one for
 * the userdata and one for script fields. RegisterClass prepares a metatable whose metamethods get
 * the class descriptor as upvalue, and method lists are added after it. PushObject reuses the
 * cached userdata or binds a new one; Index and NewIndex then serve field access, and CheckObject
 * turns an argument back into its object. Destruction can start from either side, so the
 * destructor empties the userdata and Collect skips an empty one.
 */
#include "script/ClassBind.h"

#include "core/Crc32.h"
#include "core/FatalError.h"
#include "script/LuaClass.h"
#include "script/ScriptHost.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

// Metatable key (a light userdata) under which a class keeps its descriptor,
// so that argument checks can tell a class and its bound bases apart.
const char kDescriptorKey = 0;

const ClassBindDescriptor* UpvalueDescriptor(lua_State* L) {
  return static_cast<const ClassBindDescriptor*>(lua_touserdata(L, lua_upvalueindex(1)));
}

ClassBind* UserDataObject(lua_State* L, int index) {
  // lua_touserdata also accepts light userdata, whose pointer is no block holding a ClassBind*, so
  // the type is checked before reading through it.
  void* block = lua_touserdata(L, index);
  return block && lua_type(L, index) == LUA_TUSERDATA ? *static_cast<ClassBind**>(block) : nullptr;
}

// Pushes registry[table][object] (raw); nil when the table is missing.
void PushEntry(lua_State* L, const char* table, const void* object) {
  lua_getfield(L, LUA_REGISTRYINDEX, table);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_rawget(L, -2);
    lua_remove(L, -2);
  } else {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

// registry[table][object] = the value on top (popped).
void SetEntry(lua_State* L, const char* table, const void* object) {
  lua_getfield(L, LUA_REGISTRYINDEX, table);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
  }
  // Pops the value along with whatever lua_getfield pushed, so the stack balances even without the
  // table.
  lua_pop(L, 2);
}

}  // namespace

ClassBind::~ClassBind() {
  lua_State* L = ScriptHostBindingState();
  if (!L) return;
  int top = lua_gettop(L);
  PushEntry(L, kScriptVariablesTable, this);
  if (!lua_isnil(L, -1)) {
    lua_pushnil(L);
    SetEntry(L, kScriptVariablesTable, this);
  }
  PushEntry(L, kClassBindTable, this);
  if (!lua_isnil(L, -1)) {
    // The userdata has to be emptied before its entry goes, as it is found through the cache. The
    // comparison leaves alone a cached value that is not this object's userdata.
    if (UserDataObject(L, -1) == this) *static_cast<ClassBind**>(lua_touserdata(L, -1)) = nullptr;
    lua_pushnil(L);
    SetEntry(L, kClassBindTable, this);
  }
  lua_settop(L, top);
}

void ClassBind::RegisterClass(ClassBindDescriptor& d, lua_CFunction indexOverride, const char* name,
                              bool objectVariables, lua_State* L, lua_CFunction constructor,
                              lua_CFunction newIndexOverride) {
  // Drops the lists of an earlier registration, which would otherwise add up to the limit. Callers
  // set base and deleteOnCollect afterwards, as this resets them too.
  d = ClassBindDescriptor{};
  d.name = name;
  d.objectVariables = objectVariables;
  // The metamethods keep the address of d, so it must outlive the Lua state.
  LuaClass::Register(indexOverride ? indexOverride : Index, L, name, constructor, Collect,
                     newIndexOverride ? newIndexOverride : NewIndex, &d);
  luaL_getmetatable(L, name);
  lua_pushlightuserdata(L, const_cast<char*>(&kDescriptorKey));
  lua_pushlightuserdata(L, &d);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void ClassBind::AddMethodList(ClassBindDescriptor& d, ScriptRegistration* list) {
  if (d.methodListCount >= kMaxMethodLists) FatalError("ClassBind: class '%s' has too many method lists", d.name);
  d.methodLists[d.methodListCount++] = list;
}

void ClassBind::BindNewObject(lua_State* L, const ClassBindDescriptor& d, ClassBind* object) {
  LuaClass::SetMetatable(d.name, L, -1);
  CacheObject(L, -1, object);
  if (d.objectVariables) {
    lua_newtable(L);
    SetEntry(L, kScriptVariablesTable, object);
  }
}

void ClassBind::CacheObject(lua_State* L, int index, const void* object) {
  lua_pushvalue(L, index);
  SetEntry(L, kClassBindTable, object);
}

int ClassBind::GetCachedObject(lua_State* L, const void* object) {
  PushEntry(L, kClassBindTable, object);
  return lua_gettop(L);
}

lua_CFunction ClassBind::FindMethod(const char* name, ScriptRegistration* list) {
  return FindMethodByHash(list, Crc32String(name));
}

lua_CFunction ClassBind::FindMethodByHash(ScriptRegistration* list, uint32_t hash) {
  // The hash is computed on first use and kept in the entry, so lists must be writable; 0 means
  // not yet computed. Names are not compared: of two with the same hash the first wins.
  for (; list->name && list->function; ++list) {
    if (list->hash == 0) list->hash = Crc32String(list->name);
    if (list->hash == hash) return list->function;
  }
  return nullptr;
}

int ClassBind::PushMethod(const char* name, ScriptRegistration* const* lists, lua_State* L, int count) {
  uint32_t hash = Crc32String(name);
  for (int i = count - 1; i >= 0; --i) {
    if (lua_CFunction f = FindMethodByHash(lists[i], hash)) {
      lua_pushcfunction(L, f);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

int ClassBind::Index(lua_State* L) {
  const ClassBindDescriptor* d = UpvalueDescriptor(L);
  // A script field hides a method of the same name; an unset field falls through to the methods.
  // Extra stack values do no harm, because Lua takes only the returned top one.
  if (d->objectVariables) {
    if (ClassBind* object = UserDataObject(L, 1)) {
      PushEntry(L, kScriptVariablesTable, object);
      if (lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) return 1;
      }
    }
  }
  return PushMethod(luaL_checkstring(L, 2), d->methodLists, L, d->methodListCount);
}

// Assignments are dropped without an error when the class has no script fields or the object is
// already deleted.
int ClassBind::NewIndex(lua_State* L) {
  if (!UpvalueDescriptor(L)->objectVariables) return 0;
  ClassBind* object = UserDataObject(L, 1);
  if (!object) return 0;
  PushEntry(L, kScriptVariablesTable, object);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, -3);
  }
  return 0;
}

int ClassBind::Collect(lua_State* L) {
  ClassBind* object = UserDataObject(L, 1);
  if (object && UpvalueDescriptor(L)->deleteOnCollect) delete object;
  return 0;
}

int ClassBind::SetClassVariable(lua_State* L) {
  if (!lua_getmetatable(L, 1)) return 0;
  lua_getfield(L, -1, kScriptVariablesTable);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, -3);
  }
  return 0;
}

namespace {

ClassBind* CheckBound(lua_State* L, int index, const ClassBindDescriptor& d, bool deadIsNull) {
  ClassBind** block = static_cast<ClassBind**>(lua_touserdata(L, index));
  const ClassBindDescriptor* actual = nullptr;
  if (block && lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
    lua_pushlightuserdata(L, const_cast<char*>(&kDescriptorKey));
    lua_rawget(L, -2);
    actual = static_cast<const ClassBindDescriptor*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    // Walks from the object's own class through its bases, comparing descriptor addresses: an
    // object whose class names d as its base matches on the second step.
    for (const ClassBindDescriptor* c = actual; c; c = c->base) {
      if (c != &d) continue;
      if (!*block && !deadIsNull) luaL_error(L, "%s object used after it was deleted", d.name);
      return *block;
    }
  }
  // Lua's type error, naming the bound class of a wrong object.
  const char* got = actual && actual->name ? actual->name : luaL_typename(L, index);
  // luaL_argerror does not return, so no caller gets null for a wrong type.
  luaL_argerror(L, index, lua_pushfstring(L, "%s expected, got %s", d.name ? d.name : "bound object", got));
  return nullptr;
}

}  // namespace

ClassBind* ClassBind::CheckObject(lua_State* L, int index, const ClassBindDescriptor& d) {
  return CheckBound(L, index, d, false);
}

ClassBind* ClassBind::CheckObjectOrDead(lua_State* L, int index, const ClassBindDescriptor& d) {
  return CheckBound(L, index, d, true);
}

void ClassBind::PushObject(lua_State* L, const ClassBindDescriptor& d, ClassBind* object) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  GetCachedObject(L, object);
  // The cached userdata stays on top, so one object keeps a single identity in scripts.
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  ScriptValue::NewPointerUserData(L, object);
  BindNewObject(L, d, object);
}

}  // namespace vv
