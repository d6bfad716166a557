#pragma once

#include "script/Lua.h"

namespace vv {

class PropertyDb;

// Scripts reach the property database through table objects: the global
// `db` stands for the root; indexing a table object by a child's name gives
// the child's object, by a property's name the property's value (element
// 0), and by one of the binding's function names that function. Failures
// (unknown properties, element indices out of range, texts too long for
// their property, missing tables) are Lua errors carrying the database's
// messages, so they end the game through the script error handler like any
// other script error, with the script's position.
class PropertyDbBinding {
 public:
  // When a database is loaded: the global `db`, the metatables
  // `propertydbbind` and `propertydbcommand`, and the PROPTYPE_, PROP_ and
  // TABLE_ globals. Nothing otherwise.
  static void Open(lua_State* L);

  // Pushes a table object for the table (nil for null).
  static void PushTable(lua_State* L, PropertyDb* table);
  // Pushes the value of element `index` of the property; returns the number
  // of values pushed (0 for the types that hold nothing).
  static int PushValue(lua_State* L, PropertyDb* table, const char* name, int index);
  // Stores the value at `value` into element `index` (nil changes nothing).
  static void StoreValue(lua_State* L, int value, PropertyDb* table, const char* name, int index);

  static int Index(lua_State* L);
  static int NewIndex(lua_State* L);
};

}  // namespace vv
