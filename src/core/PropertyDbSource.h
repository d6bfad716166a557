#pragma once

// The readable form of the property database, which velvane-data compiles
// into the binary file and prints back. It is a Lua file of assignments:
//
//   Velvane2 = {
//     Version  = int(2),                 -- one element
//     Gears    = float{3.1, 1.9, 1.2},   -- braces: an array (PROP_ARRAY)
//     Title    = wstring("Velvane 2"),   -- capacity = text + NUL ...
//     Driver   = string("Nobody", 32),   -- ... or given (bytes; wstring: characters)
//     Tint     = color(0x80FF4020),
//     Up       = vector3(0, 1, 0),
//     Corners  = vector2{{0, 0}, {1, 1}},
//     Car      = tableref{"Data.Cars.Car0", ""},  -- "" = no table
//     Enabled  = true,                   -- bare booleans and strings are allowed
//     Cars     = { ... },                -- a plain table is a child table
//   }
//
// Types: byte, bool, int, float, color, vector2, vector3, vector4, tableref,
// string, wstring, and none, poolstring, command (which hold nothing).
// Several arguments in parentheses give several elements without the array
// flag. Names that are not Lua names are written ["name"] (_G["name"] at the
// top). The top-level assignments are the root table's contents.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

class PropertyDb;

struct DbProperty {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> data;       // little-endian elements (not for table references)
  std::vector<std::string> refs;   // PROPTYPE_TABLEREF: one path per element, "" = none
  int line = 0;
};

struct DbTable {
  std::string name;
  std::vector<DbProperty> properties;
  std::vector<DbTable> children;
  int line = 0;
};

// Reads the source form; on failure *error holds "line N: what".
bool ParsePropertyDbSource(std::string_view text, DbTable* root, std::string* error);

// Prints a tree in the source form (properties before child tables).
std::string FormatPropertyDbSource(const DbTable& root);

// Builds the binary file; on failure *error says what (with the line of
// the source where known).
bool WritePropertyDb(const DbTable& root, std::vector<uint8_t>* out, std::string* error);

// The tree of a loaded database, table references given as paths.
DbTable ExtractPropertyDb(const PropertyDb& root);

}  // namespace vv
