/*
 * Gives Lua scripts access to the property database through userdata that each hold one PropertyDb
 * pointer. Open builds the metatables and publishes the root as the global db. Reading a field
 * runs Index, which tries the binding's functions, then child tables, then properties through
 * PushValue. Writing a field runs NewIndex, and Assign passes the value to StoreValue, going down
 * into child tables when it is given a Lua table. The userdata own nothing: no __gc is set, so
 * collecting one leaves its table alone.
 */
#include "script/PropertyDbBinding.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/PropertyDb.h"
#include "script/ScriptRegistration.h"
#include "script/ScriptState.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

// Open, PushTable and CheckTable must agree on this registry name, as luaL_checkudata accepts a
// userdata by its metatable alone.
constexpr const char* kTableClass = "propertydbbind";
constexpr const char* kCommandClass = "propertydbcommand";

PropertyDb* CheckTable(lua_State* L, int index) {
  return *static_cast<PropertyDb**>(luaL_checkudata(L, index, kTableClass));
}

// lua_tonumber gives 0 for a missing or non-numeric argument, so an element index left out means
// the first element.
int ArgInt(lua_State* L, int index) { return ScriptNumberToInt(lua_tonumber(L, index)); }

const PropertyHeader& CheckProperty(lua_State* L, PropertyDb* table, const char* name) {
  const PropertyHeader* h = table->FindProperty(name);
  // luaL_error does not return, so the dereference below is reached only with a header.
  if (!h) luaL_error(L, "PropertyDb: could not found property '%s' in table '%s'", name, table->GetName());
  return *h;
}

void CheckElement(lua_State* L, const PropertyHeader& h, int index) {
  size_t element = GetPropertyTypeSize(h.Type());
  // The end of the element must lie within the property: with 4-byte elements in 12 bytes, index 2
  // needs exactly 12 and passes, while index 3 needs 16 and fails. The cast comes before the
  // addition so that the largest int cannot overflow.
  if (index < 0 || (size_t(index) + 1) * element > h.Size())
    luaL_error(L, "PropertyDb: out-of-bounds access of property '%s'", h.name);
}

void PushFloats(lua_State* L, const float* v, int n) {
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; ++i) {
    lua_pushnumber(L, v[i]);
    lua_rawseti(L, -2, i + 1);
  }
}

// Element i (1-based) of the Lua table at index, as a number (0 when
// missing).
lua_Number TableNumber(lua_State* L, int index, int i) {
  lua_rawgeti(L, index, i);
  lua_Number n = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return n;
}

const char* CheckText(lua_State* L, int value, size_t* length) {
  // Numbers are accepted as well, and lua_tolstring turns them into strings in their stack slot.
  // That is harmless during the lua_next loop in Assign because the slot given is the value, not
  // the key.
  const char* text = lua_tolstring(L, value, length);
  if (!text) luaL_error(L, "PropertyDb: text expected, got %s", luaL_typename(L, value));
  return text;
}

// --- the functions reached through table objects --------------------------

// db.GetArrayObject(path, index)
int GetArrayObject(lua_State* L) {
  // Called with a dot, so the path is argument 1 and there is no self. Cutting the stack to two
  // pads missing arguments with nil and fixes where the built path lands.
  lua_settop(L, 2);
  const char* path = lua_tostring(L, 1);
  PropertyDb* root = GetPropertyDb();
  if (!path || !root) return 0;
  // Path "Items" and index 2 look up "Items[2]". The built string stays on the stack, which keeps
  // it from being collected during the lookup.
  lua_pushfstring(L, "%s[%d]", path, ArgInt(L, 2));
  PropertyDb* table = root->FindTable(lua_tostring(L, -1), false);
  if (!table) return 0;
  PropertyDbBinding::PushTable(L, table);
  return 1;
}

// db.GetArraySize(path, index): when path[index] resolves, the array size
// of the table reference property the path names.
int GetArraySize(lua_State* L) {
  lua_settop(L, 2);
  const char* path = lua_tostring(L, 1);
  PropertyDb* root = GetPropertyDb();
  if (!path || !root) return 0;
  lua_pushfstring(L, "%s[%d]", path, ArgInt(L, 2));
  // The index serves only for this existence test; the size returned below belongs to the property
  // as a whole.
  if (!root->FindTable(lua_tostring(L, -1), false)) return 0;
  PropertyDb* parent = root;
  const char* name = path;
  // Split at the last dot: "A.B.C" asks table "A.B" for property "C", and a path without a dot
  // asks the root.
  if (const char* dot = std::strrchr(path, '.')) {
    lua_pushlstring(L, path, size_t(dot - path));
    parent = root->FindTable(lua_tostring(L, -1), false);
    name = dot + 1;
  }
  if (!parent || !parent->HasProperty(name)) return 0;
  lua_pushnumber(L, parent->GetArraySize(name));
  return 1;
}

// For callers that need the table: a failed lookup raises a Lua error, where GetTable quietly
// returns nothing.
PropertyDb* CheckTableAt(lua_State* L, PropertyDb* self, const char* path) {
  PropertyDb* table = self->FindTable(path, false);
  if (!table) luaL_error(L, "PropertyDb: Table '%s' not found!", path);
  return table;
}

int AddTable(lua_State* L) {
  lua_settop(L, 3);
  PropertyDb* self = CheckTable(L, 1);
  PropertyDbBinding::PushTable(L, CheckTableAt(L, self, luaL_checkstring(L, 2)));
  return 1;
}

int RemoveTable(lua_State* L) {
  lua_settop(L, 2);
  PropertyDb* self = CheckTable(L, 1);
  // A missing path has become nil through lua_settop, and it selects the table itself, with
  // everything DeleteTree takes along.
  if (lua_isnil(L, 2))
    self->DeleteTree();
  else
    CheckTableAt(L, self, luaL_checkstring(L, 2))->DeleteTree();
  return 0;
}

int GetTable(lua_State* L) {
  lua_settop(L, 2);
  PropertyDb* self = CheckTable(L, 1);
  const char* path = lua_tostring(L, 2);
  PropertyDb* table = path ? self->FindTable(path, false) : nullptr;
  if (!table) return 0;
  PropertyDbBinding::PushTable(L, table);
  return 1;
}

int GetParent(lua_State* L) {
  PropertyDb* parent = CheckTable(L, 1)->GetParent();
  // The root is not handed out as a parent, so a script climbing upwards gets nothing at a
  // top-level table and can stop there.
  if (!parent || parent == GetPropertyDb()) return 0;
  PropertyDbBinding::PushTable(L, parent);
  return 1;
}

int GetName(lua_State* L) {
  lua_pushstring(L, CheckTable(L, 1)->GetName());
  return 1;
}

int GetFullPath(lua_State* L) {
  PropertyDb* self = CheckTable(L, 1);
  {
    std::string path = self->GetPath();
    // Lua copies the bytes, so the std::string may end with this block.
    lua_pushlstring(L, path.data(), path.size());
  }
  return 1;
}

// Properties cannot be created once the database is loaded.
int CreateProperty(lua_State* L) {
  lua_settop(L, 5);
  PropertyDb* self = CheckTable(L, 1);
  uint32_t flags = lua_isnil(L, 5) ? 1 : uint32_t(ArgInt(L, 5));
  // A refusal by SetValue comes back to the script as false and not as an error; a name that is no
  // string does raise one.
  lua_pushboolean(L, self->SetValue(luaL_checkstring(L, 2), uint32_t(ArgInt(L, 3)), uint32_t(ArgInt(L, 4)), flags));
  return 1;
}

int SetProperty(lua_State* L) {
  lua_settop(L, 4);
  PropertyDb* self = CheckTable(L, 1);
  // The arguments are name, value and element index. A nil value leaves the property as it was.
  PropertyDbBinding::StoreValue(L, 3, self, luaL_checkstring(L, 2), ArgInt(L, 4));
  return 0;
}

int GetProperty(lua_State* L) {
  lua_settop(L, 3);
  PropertyDb* self = CheckTable(L, 1);
  return PropertyDbBinding::PushValue(L, self, luaL_checkstring(L, 2), ArgInt(L, 3));
}

int GetPropertyArraySize(lua_State* L) {
  lua_settop(L, 2);
  PropertyDb* self = CheckTable(L, 1);
  const char* name = luaL_checkstring(L, 2);
  // An unknown property returns nothing here, whereas GetProperty raises an error for it, so
  // scripts can use this call to test for one.
  if (!self->HasProperty(name)) return 0;
  lua_pushnumber(L, self->GetArraySize(name));
  return 1;
}

int GetNumChildren(lua_State* L) {
  lua_pushnumber(L, CheckTable(L, 1)->GetNumChildren());
  return 1;
}

int GetChildByIndex(lua_State* L) {
  lua_settop(L, 2);
  PropertyDb* self = CheckTable(L, 1);
  if (!lua_isnumber(L, 2)) return 0;
  int index = ArgInt(L, 2);
  // Children count from 0, unlike Lua arrays. A negative index starts with no child and so ends in
  // the same error as one past the end. Each call walks the sibling chain from its start, so
  // visiting all children by index takes quadratic time.
  PropertyDb* child = index >= 0 ? self->GetFirstChild() : nullptr;
  for (int i = 0; child && i < index; ++i) child = child->GetNextSibling();
  if (!child) luaL_error(L, "PropertyDb: Out-of-bounds child access (%s, %d)", self->GetName(), index);
  PropertyDbBinding::PushTable(L, child);
  return 1;
}

int GetNumProperties(lua_State* L) {
  lua_pushnumber(L, CheckTable(L, 1)->GetNumProperties());
  return 1;
}

int GetPropertyNameByIndex(lua_State* L) {
  lua_settop(L, 2);
  const char* name = CheckTable(L, 1)->GetPropertyName(ArgInt(L, 2));
  if (name)
    lua_pushstring(L, name);
  else
    lua_pushnil(L);
  return 1;
}

// Index looks here first, so these names hide children and properties of the same name: a property
// called "GetName" has to be read with GetProperty. The null entry ends the list.
const ScriptRegistration kFunctions[] = {
    {"GetArrayObject", GetArrayObject, 0},
    {"GetArraySize", GetArraySize, 0},
    {"AddTable", AddTable, 0},
    {"RemoveTable", RemoveTable, 0},
    {"GetTable", GetTable, 0},
    {"GetParent", GetParent, 0},
    {"GetName", GetName, 0},
    {"GetFullPath", GetFullPath, 0},
    {"CreateProperty", CreateProperty, 0},
    {"SetProperty", SetProperty, 0},
    {"GetProperty", GetProperty, 0},
    {"GetPropertyArraySize", GetPropertyArraySize, 0},
    {"GetNumChildren", GetNumChildren, 0},
    {"GetChildByIndex", GetChildByIndex, 0},
    {"GetNumProperties", GetNumProperties, 0},
    {"GetPropertyNameByIndex", GetPropertyNameByIndex, 0},
    {nullptr, nullptr, 0},
};

// Calling a command property does nothing.
int CallCommand(lua_State*) { return 0; }

// table[key] = value for the table object's table, the value at `value`.
void Assign(lua_State* L, PropertyDb* table, int key, int value) {
  // The type is tested before lua_tostring because that call would turn a numeric key into a
  // string in place, and lua_next in the loop below would then lose its position.
  if (lua_type(L, key) != LUA_TSTRING) return;
  const char* name = lua_tostring(L, key);
  // A child wins over a property of the same name, the same order as in Index.
  if (PropertyDb* child = table->FindTable(name, false)) {
    // A child table cannot be replaced, only filled, so any other kind of value is ignored.
    if (!lua_istable(L, value)) return;
    // Each field of the Lua table goes to the child's table object.
    luaL_checkstack(L, 4, "PropertyDb: tables nested too deep");
    // lua_next leaves the key just below the value at the top; popping the value keeps the key for
    // the next step. With db.A = {B = {x = 1}}, the call for A recurses into B, which stores x.
    // Both indices must be absolute, since the stack grows at each level.
    for (lua_pushnil(L); lua_next(L, value); lua_pop(L, 1)) Assign(L, child, lua_gettop(L) - 1, lua_gettop(L));
    return;
  }
  if (table->HasProperty(name)) {
    // Assignment by field reaches element 0 only; other elements need SetProperty with an index.
    PropertyDbBinding::StoreValue(L, value, table, name, 0);
    return;
  }
  // Writing nil to an unknown name passes silently, while any other value raises an error, which
  // catches misspelt names.
  if (!lua_isnil(L, value))
    luaL_error(L, "PropertyDb: could not found property '%s' in table '%s'", name, table->GetName());
}

}  // namespace

// Each call makes a new userdata and Open sets no __eq, so two objects for the same table compare
// unequal in Lua. A null table becomes nil, which lets lookups pass their result on directly.
void PropertyDbBinding::PushTable(lua_State* L, PropertyDb* table) {
  if (!table) {
    lua_pushnil(L);
    return;
  }
  *static_cast<PropertyDb**>(lua_newuserdata(L, sizeof(PropertyDb*))) = table;
  luaL_getmetatable(L, kTableClass);
  lua_setmetatable(L, -2);
}

// Returns the number of values pushed, 0 or 1, so that a Lua function can return it directly. An
// unknown property raises an error.
int PropertyDbBinding::PushValue(lua_State* L, PropertyDb* table, const char* name, int index) {
  const PropertyHeader& h = CheckProperty(L, table, name);
  uint32_t type = h.Type();
  // These types have no Lua form and push nothing, which a script sees as nil.
  if (type == PROPTYPE_NONE || type == PROPTYPE_POOLSTRING) return 0;
  // Texts ignore the index.
  if (type != PROPTYPE_STRING && type != PROPTYPE_WSTRING && type != PROPTYPE_COMMAND) CheckElement(L, h, index);
  switch (type) {
    case PROPTYPE_BYTE: lua_pushnumber(L, table->GetByte(name, index)); break;
    case PROPTYPE_INT: lua_pushnumber(L, lua_Number(table->GetInt(name, index))); break;
    case PROPTYPE_FLOAT: lua_pushnumber(L, table->GetFloat(name, index)); break;
    case PROPTYPE_BOOL: lua_pushboolean(L, table->GetBool(name, index) != 0); break;
    case PROPTYPE_STRING: {
      // The text stops at the property's end even without its NUL.
      const char* text = static_cast<const char*>(h.Storage());
      lua_pushlstring(L, text, strnlen(text, h.Size()));
      break;
    }
    case PROPTYPE_WSTRING: {
      std::u16string text = table->GetWString(name);
      PushScriptWString(L, text.data(), text.size());
      break;
    }
    case PROPTYPE_COLOR: {
      uint32_t word = table->GetColor(name, index);
      // The word holds alpha in its top byte, then red, green and blue, while scripts get red
      // first and alpha last: 0x80FF4020 becomes {255, 64, 32, 128}.
      const float rgba[4] = {float(word >> 16 & 0xFF), float(word >> 8 & 0xFF), float(word & 0xFF), float(word >> 24)};
      PushFloats(L, rgba, 4);
      break;
    }
    case PROPTYPE_VECTOR2: {
      float v[2];
      PushFloats(L, table->GetVector2(v, name, index), 2);
      break;
    }
    case PROPTYPE_VECTOR3: {
      float v[3];
      PushFloats(L, table->GetVector3(v, name, index), 3);
      break;
    }
    case PROPTYPE_VECTOR4: {
      float v[4];
      PushFloats(L, table->GetVector4(v, name, index), 4);
      break;
    }
    case PROPTYPE_TABLEREF: PushTable(L, table->GetTableRef(name, index)); break;
    // A command reads as a small table that names its owner and property. Its metatable makes it
    // callable, so a script may write db.Some.Command() without an error.
    case PROPTYPE_COMMAND:
      lua_createtable(L, 0, 2);
      PushTable(L, table);
      lua_setfield(L, -2, "Table");
      lua_pushstring(L, name);
      lua_setfield(L, -2, "Property");
      luaL_getmetatable(L, kCommandClass);
      lua_setmetatable(L, -2);
      break;
    default: return 0;
  }
  return 1;
}

// Converts the Lua value to the property's own type and writes one element; texts are written
// whole and ignore the index. A nil returns before the property is looked up, so it raises no
// error even for an unknown name.
void PropertyDbBinding::StoreValue(lua_State* L, int value, PropertyDb* table, const char* name, int index) {
  if (lua_isnil(L, value)) return;
  value = value < 0 && value > LUA_REGISTRYINDEX ? lua_gettop(L) + value + 1 : value;
  const PropertyHeader& h = CheckProperty(L, table, name);
  uint32_t type = h.Type();
  // This first switch finishes the texts, checks the index of the element types and drops the
  // rest: assigning to a table reference, a pool string or a command changes nothing and raises no
  // error.
  switch (type) {
    case PROPTYPE_STRING: {
      size_t length;
      const char* text = CheckText(L, value, &length);
      // The NUL counts too: a property of 16 bytes takes at most 15 characters.
      if (length + 1 > h.Size())
        luaL_error(L, "PropertyDb/SetString - trying to set too long string to '%s'.", name);
      table->SetString(name, text);
      return;
    }
    case PROPTYPE_WSTRING: {
      size_t bytes;
      CheckText(L, value, &bytes);
      size_t units = ScriptWStringLength(L, value);
      // Each unit takes two bytes and the terminator one unit more, so 16 bytes hold at most 7
      // units.
      if ((units + 1) * 2 > h.Size())
        luaL_error(L, "PropertyDb/SetWString - trying to set too long wstring to '%s'.", name);
      const unsigned char* p = reinterpret_cast<const unsigned char*>(lua_tostring(L, value));
      std::u16string text(units, u'\0');
      // Units are put together low byte first, so bytes 34 12 (hex) give 0x1234 whatever the
      // machine's byte order or the alignment of the Lua string.
      for (size_t i = 0; i < units; ++i) text[i] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
      table->SetWString(name, text.c_str());
      return;
    }
    case PROPTYPE_BYTE:
    case PROPTYPE_INT:
    case PROPTYPE_BOOL:
    case PROPTYPE_FLOAT:
    case PROPTYPE_COLOR:
    case PROPTYPE_VECTOR2:
    case PROPTYPE_VECTOR3:
    case PROPTYPE_VECTOR4:
      CheckElement(L, h, index);
      break;
    default: return;
  }
  switch (type) {
    // The cast keeps the low eight bits and does not clamp: 300 is stored as 44.
    case PROPTYPE_BYTE: table->SetByte(name, uint8_t(ScriptNumberToInt(lua_tonumber(L, value))), index); break;
    case PROPTYPE_INT: table->SetInt(name, ScriptNumberToInt(lua_tonumber(L, value)), index); break;
    // Lua's notion of truth applies: the number 0 and an empty string both store true, and only
    // false stores false.
    case PROPTYPE_BOOL: table->SetBool(name, lua_toboolean(L, value), index); break;
    case PROPTYPE_FLOAT: table->SetFloat(name, lua_tonumber(L, value), index); break;
    case PROPTYPE_COLOR: {
      // Starts at zero, so missing components, or a value that is no table, give 0. Each component
      // keeps its low eight bits, so 256 wraps to 0. {255, 64, 32, 128} packs to 0x80FF4020, the
      // reverse of PushValue.
      uint32_t c[4] = {};
      if (lua_istable(L, value))
        for (int i = 0; i < 4; ++i) c[i] = uint32_t(ScriptNumberToInt(TableNumber(L, value, i + 1))) & 0xFF;
      table->SetColor(name, c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2], index);
      break;
    }
    case PROPTYPE_VECTOR2:
    case PROPTYPE_VECTOR3:
    case PROPTYPE_VECTOR4: {
      // Four components are read for every vector type and the shorter ones ignore the rest. A
      // component left out is written as 0; it does not keep its old value.
      float v[4] = {};
      if (lua_istable(L, value))
        for (int i = 0; i < 4; ++i) v[i] = TableNumber(L, value, i + 1);
      if (type == PROPTYPE_VECTOR2) table->SetVector2(name, v[0], v[1], index);
      if (type == PROPTYPE_VECTOR3) table->SetVector3(name, v[0], v[1], v[2], index);
      if (type == PROPTYPE_VECTOR4) table->SetVector4(name, v[0], v[1], v[2], v[3], index);
      break;
    }
    default: break;
  }
}

// __index(self, key); its upvalue is the table of the binding's functions.
int PropertyDbBinding::Index(lua_State* L) {
  PropertyDb* self = CheckTable(L, 1);
  // Numeric and other non-string keys read as nil, without an error.
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);
  const char* key = lua_tostring(L, 2);
  if (PropertyDb* child = self->FindTable(key, false)) {
    PushTable(L, child);
    return 1;
  }
  // A key that is neither function, child nor property ends in the error of CheckProperty, so a
  // script cannot test for a field by comparing it with nil.
  return PushValue(L, self, key, 0);
}

int PropertyDbBinding::NewIndex(lua_State* L) {
  // Puts key and value at the fixed slots 2 and 3, the absolute indices Assign relies on.
  lua_settop(L, 3);
  Assign(L, CheckTable(L, 1), 2, 3);
  return 0;
}

void PropertyDbBinding::Open(lua_State* L) {
  PropertyDb* root = GetPropertyDb();
  // Without a database nothing is defined, not even the global db, so the database must exist
  // before this runs.
  if (!root) return;
  luaL_newmetatable(L, kTableClass);
  lua_newtable(L);
  SetScriptFunctions(L, kFunctions);
  // The closure takes the functions table off the stack as its upvalue, where Index finds it.
  // Scripts therefore reach the functions through table objects and not as globals.
  lua_pushcclosure(L, Index, 1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, NewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pop(L, 1);
  luaL_newmetatable(L, kCommandClass);
  lua_pushcfunction(L, CallCommand);
  lua_setfield(L, -2, "__call");
  lua_pop(L, 1);

  PushTable(L, root);
  lua_setglobal(L, "db");

  static const struct {
    const char* name;
    int value;
  } kConstants[] = {
      {"PROPTYPE_NONE", PROPTYPE_NONE},         {"PROPTYPE_BYTE", PROPTYPE_BYTE},
      {"PROPTYPE_STRING", PROPTYPE_STRING},     {"PROPTYPE_WSTRING", PROPTYPE_WSTRING},
      {"PROPTYPE_POOLSTRING", PROPTYPE_POOLSTRING}, {"PROPTYPE_BOOL", PROPTYPE_BOOL},
      {"PROPTYPE_INT", PROPTYPE_INT},           {"PROPTYPE_FLOAT", PROPTYPE_FLOAT},
      {"PROPTYPE_COLOR", PROPTYPE_COLOR},       {"PROPTYPE_VECTOR2", PROPTYPE_VECTOR2},
      {"PROPTYPE_VECTOR3", PROPTYPE_VECTOR3},   {"PROPTYPE_VECTOR4", PROPTYPE_VECTOR4},
      {"PROPTYPE_TABLEREF", PROPTYPE_TABLEREF}, {"PROPTYPE_COMMAND", PROPTYPE_COMMAND},
      {"NUM_PROPERTY_TYPES", NUM_PROPERTY_TYPES}, {"PROP_ARRAY", PROP_ARRAY},
      {"PROP_ARRAY_PTR", PROP_ARRAY_PTR},       {"TABLE_NONE", TABLE_NONE},
      {"TABLE_PERSISTENT", TABLE_PERSISTENT},   {"TABLE_RUNTIME", TABLE_RUNTIME},
      {"TABLE_READONLY", TABLE_READONLY},
  };
  // These become ordinary globals. A script that overwrites one changes only its own view, as the
  // code here uses the C++ constants.
  for (const auto& c : kConstants) {
    lua_pushnumber(L, c.value);
    lua_setglobal(L, c.name);
  }
}

}  // namespace vv
