#pragma once

// How scripts see replicated objects. Every object, of whatever class, is
// a value of the one script class "ReplicatedObject": a new full userdata
// on every push (so two values of one object are distinct Lua values)
// holding the object's address and its serial (ReplicatedLiveObjects).
// Reading a field gives the member of that name in the class table, else a
// function of the object's extra method tables, else `GetId`, else nil;
// writing a member converts the value by the member's kind and marks it
// changed, so the next flush sends it; writing any other name stores
// nothing. Script values never own objects: collecting one does nothing,
// and a value that outlives its object reads nil for every member and for
// `GetId`, and ignores writes.
//
// An array member is a proxy: `proxy[k]` reads and `proxy[k] = v` sets
// element k (from 1); `PushBack`, `Insert`, `Erase`, `Clear` and `Size`
// are called with method syntax. A position outside the array (or an
// insertion into a full one) is a script error and leaves the array as it
// was. Elements convert by kind: booleans by the game's truth rule, user
// ids as the 8 bytes of a "USERIDMETA" value, references not at all (a
// reference array only ever gains empty places from scripts).

#include <cstdint>

#include "script/Lua.h"

namespace vv {

class ReplicatedObject;

// The class "ReplicatedObject" and the global tables of the replicated
// classes' enumerations; run for every new script state, after the id
// metatables exist.
void RegisterReplicationScriptClass(lua_State* L);

// The global tables of an enumeration table: groups of a table name, its
// names and an empty entry, an empty group ending the table. Names are
// numbered from 0 in each group; the marker kNewEnum restarts at 0.
inline constexpr const char* kNewEnum = "NEW_ENUM";
extern const char* const kReplicationEnumTable[];
void CreateEnumTables(lua_State* L, const char* const* table);

// Pushes a new script value of the object (nil for null, or while the
// state has no class "ReplicatedObject").
void PushReplicatedObject(lua_State* L, ReplicatedObject* object);
// The object of a script value at the index when it is one and its object
// still lives; null otherwise.
ReplicatedObject* ToReplicatedObject(lua_State* L, int index);
// The same for a method's self: a value that is no "ReplicatedObject" is a
// script argument error; one whose object died gives null.
ReplicatedObject* CheckReplicatedObject(lua_State* L, int index);

}  // namespace vv
