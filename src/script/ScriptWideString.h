#pragma once

#include <cstddef>
#include <string>

#include "script/Lua.h"

namespace vv {

// Wide text in scripts is a Lua string of UTF-16 code units, little-endian,
// followed by one zero unit: 2n + 2 bytes for n units.

// Pushes the units of text up to its zero unit in that form.
void PushScriptWString(lua_State* L, const char16_t* text);
void PushScriptWString(lua_State* L, const char16_t* units, size_t count);

// The number of units of the wide string at index before its zero unit (or
// before the end of the string when it has none); 0 for a non-string.
size_t ScriptWStringLength(lua_State* L, int index);

// The units of the wide string at index before its zero unit (empty for a
// non-string).
std::u16string ReadScriptWString(lua_State* L, int index);

// The globals ConvertToWString, ConvertFromWString and AppendWStrings.
void RegisterWideStringFunctions(lua_State* L);

}  // namespace vv
