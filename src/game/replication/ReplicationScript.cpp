/*
 * Gives Lua weak views of replicated objects and of their array members, and builds the global
 * enumeration tables. A view holds an address together with the serial of the object, and each
 * access looks the serial up before the address is followed, so a view may outlive its object.
 * Field access goes through ObjectIndex and ObjectNewIndex to the member, which converts the value
 * itself; an array member is pushed as a Proxy whose metatable fixes its element type.
 * RegisterReplicationScriptClass has to run before objects are pushed, since PushReplicatedObject
 * gives nil while the metatable is absent.
 */
#include "game/replication/ReplicationScript.h"

#include <cstring>

#include "game/replication/ReplicatedArray.h"
#include "game/replication/ReplicatedIds.h"
#include "game/replication/ReplicatedLiveObjects.h"
#include "game/replication/ReplicatedObject.h"
#include "script/ClassBind.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

constexpr const char* kClassName = "ReplicatedObject";

// The address comes first, as the class binding expects of its values.
struct ObjectValue {
  ReplicatedObject* object;
  // The address alone proves nothing, since a later object may be allocated at the same place; the
  // serial tells the two apart.
  uint64_t serial;
};

// The owner is kept beside the member: once it died, the member cannot
// be asked for it.
struct ArrayValue {
  ReplicatedMember* array;
  ReplicatedObject* owner;
  // Stays 0 when the array has no owner; Check then treats the proxy as dead at its first use.
  uint64_t ownerSerial;
};

// The object behind a value, or null once it died (the address is then
// forgotten, so the binding's own checks see a deleted object too).
ReplicatedObject* Alive(ObjectValue* value) {
  if (!value->object) return nullptr;
  // Only the two addresses are compared, so a deleted object is never read here.
  if (ReplicatedLiveObjects::Find(value->serial) != value->object) value->object = nullptr;
  return value->object;
}

// Gives null instead of raising an error, so callers choose how to treat a foreign value. The
// metatable comparison is what proves the type; the size test only turns away other userdata
// early. Both metatables are popped before the value is read, so a negative index still points at
// the same slot.
ObjectValue* ObjectAt(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ObjectValue)) return nullptr;
  if (!lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kClassName);
  const bool ours = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return ours ? static_cast<ObjectValue*>(lua_touserdata(L, index)) : nullptr;
}

int GetId(lua_State* L) {
  ReplicatedObject* object = CheckReplicatedObject(L, 1);
  if (object)
    lua_pushnumber(L, lua_Number(object->id));
  else
    lua_pushnil(L);
  return 1;
}

ScriptRegistration g_objectMethods[] = {
    {"GetId", GetId, 0},
    kScriptListEnd,
};

int ObjectIndex(lua_State* L) {
  ObjectValue* value = ObjectAt(L, 1);
  if (!value || lua_type(L, 2) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  const char* key = lua_tostring(L, 2);
  if (ReplicatedObject* object = Alive(value)) {
    // Members come first, so a member hides a method of the same name. An unknown name relies on
    // Member giving null for the index that FindMemberIndex returns.
    if (ReplicatedMember* member = object->Member(object->FindMemberIndex(key))) {
      member->PushToScript(L);
      return 1;
    }
    // Room for eight tables: a class that overrides AddScriptMethodTables must not add more,
    // counting those of its bases. The first table that knows the key wins.
    ScriptRegistration* lists[8] = {};
    int count = 0;
    object->AddScriptMethodTables(lists, count);
    for (int i = 0; i < count; ++i)
      if (lua_CFunction function = ClassBind::FindMethod(key, lists[i])) {
        lua_pushcfunction(L, function);
        return 1;
      }
  }
  // A dead object skips its members and its extra tables and arrives here, where the methods
  // shared by the whole class are still looked up.
  const ClassBindDescriptor& d = ScriptClassDescriptor<ReplicatedObject>();
  return ClassBind::PushMethod(key, d.methodLists, L, d.methodListCount);
}

int ObjectNewIndex(lua_State* L) {
  ObjectValue* value = ObjectAt(L, 1);
  if (!value || lua_type(L, 2) != LUA_TSTRING) return 0;
  ReplicatedObject* object = Alive(value);
  if (!object) return 0;
  if (ReplicatedMember* member = object->Member(object->FindMemberIndex(lua_tostring(L, 2)))) {
    // Leaves the new value at index 3 and on top of the stack, whatever the number of arguments,
    // before the member reads it.
    lua_settop(L, 3);
    member->SetFromScript(L);
  }
  return 0;
}

// Script values own nothing.
int ObjectCollect(lua_State*) { return 0; }

// --- array proxies ----------------------------------------------------------

template <class Traits>
struct ProxyKind;

// Each specialisation supplies the metatable name and the two conversions for one element type.
// The names must differ, because the name is all that tells Check which array type it may cast to.
template <>
struct ProxyKind<BoolElementTraits> {
  static constexpr const char* kMetatable = "ReplicatedArray.Bool";
  static bool FromScript(lua_State* L, int index) { return ScriptTruth(L, index); }
  static void Push(lua_State* L, const bool& value) { lua_pushboolean(L, value); }
};

template <>
struct ProxyKind<UserIdElementTraits> {
  static constexpr const char* kMetatable = "ReplicatedArray.UserId";
  static UserIdElementTraits::Element FromScript(lua_State* L, int index) {
    UserIdElementTraits::Element id;
    // The bytes are copied out, so the element does not depend on the Lua value staying alive.
    std::memcpy(id.data(), CheckIdBlock(L, index, id.size(), kUserIdMetatable), id.size());
    return id;
  }
  static void Push(lua_State* L, const UserIdElementTraits::Element& value) {
    PushIdBlock(L, value.data(), value.size(), kUserIdMetatable);
  }
};

template <>
struct ProxyKind<RefElementTraits> {
  static constexpr const char* kMetatable = "ReplicatedArray.Ref";
  // Scripts cannot name an object to refer to: every place they make is
  // empty.
  static ReplicatedHandle FromScript(lua_State*, int) { return ReplicatedHandle(); }
  static void Push(lua_State* L, const ReplicatedHandle& value) {
    // The cast is needed because Get is not const: a handle may have to look its object up again.
    PushReplicatedObject(L, const_cast<ReplicatedHandle&>(value).Get());
  }
};

template <class Traits>
struct Proxy {
  using Array = ReplicatedArray<Traits>;
  using Kind = ProxyKind<Traits>;

  // The array of the proxy at the index (an argument error for any other
  // value); null once its object died.
  static Array* Check(lua_State* L, int index) {
    // luaL_checkudata does not return for a foreign value, so the cast below is reached only with
    // this kind's metatable.
    auto* value = static_cast<ArrayValue*>(luaL_checkudata(L, index, Kind::kMetatable));
    if (!value->array) return nullptr;
    if (!value->owner || ReplicatedLiveObjects::Find(value->ownerSerial) != value->owner) {
      value->array = nullptr;
      return nullptr;
    }
    return static_cast<Array*>(value->array);
  }

  // Position argument `index` as a 0-based place, checked against `limit`
  // (the size, or the size plus one for an insertion).
  static int32_t Place(lua_State* L, int index, const Array& array, int32_t limit) {
    // With three elements, reading or erasing passes limit 3 and accepts positions 1 to 3, giving
    // places 0 to 2. Insertion passes limit 4, so position 4 gives place 3 and appends. luaL_error
    // leaves the function, so callers never see a bad place.
    const int32_t place = ScriptValue(L, index).ToInt() - 1;
    if (place < 0 || place >= limit)
      luaL_error(L, "replicated array: position %d is outside the array of %d", place + 1, int(array.Size()));
    return place;
  }

  static int PushBack(lua_State* L) {
    Array* array = Check(L, 1);
    if (!array) return 0;
    // The error leaves the function before the value is converted or the array touched.
    if (array->Size() >= Array::kMaxElements) luaL_error(L, "replicated array: the array is full");
    array->PushBack(Kind::FromScript(L, 2));
    return 0;
  }
  static int Insert(lua_State* L) {
    Array* array = Check(L, 1);
    if (!array) return 0;
    // The position is tested before the room, so a bad position in a full array is reported as a
    // bad position.
    const int32_t place = Place(L, 2, *array, array->Size() + 1);
    if (array->Size() >= Array::kMaxElements) luaL_error(L, "replicated array: the array is full");
    array->Insert(place, Kind::FromScript(L, 3));
    return 0;
  }
  static int Erase(lua_State* L) {
    Array* array = Check(L, 1);
    // In an empty array the limit is 0, so every position is an error. A dead array is ignored
    // without looking at the position.
    if (array) array->Erase(Place(L, 2, *array, array->Size()));
    return 0;
  }
  static int Clear(lua_State* L) {
    if (Array* array = Check(L, 1)) array->Clear();
    return 0;
  }
  static int Size(lua_State* L) {
    Array* array = Check(L, 1);
    // A dead array counts as empty, so a script looping up to Size() simply does nothing.
    lua_pushnumber(L, array ? lua_Number(array->Size()) : 0);
    return 1;
  }

  static int Index(lua_State* L) {
    // Method names are answered without checking the proxy; each method checks its own self when
    // called. The type test is exact, so the key "1" is taken as a name and gives nil, while the
    // number 1 reads the first element.
    if (lua_type(L, 2) == LUA_TSTRING) {
      static const luaL_Reg functions[] = {
          {"PushBack", PushBack}, {"Insert", Insert}, {"Erase", Erase}, {"Clear", Clear}, {"Size", Size},
      };
      const char* key = lua_tostring(L, 2);
      for (const luaL_Reg& f : functions)
        if (std::strcmp(key, f.name) == 0) {
          lua_pushcfunction(L, f.func);
          return 1;
        }
      lua_pushnil(L);
      return 1;
    }
    Array* array = Check(L, 1);
    if (!array || lua_type(L, 2) != LUA_TNUMBER) {
      lua_pushnil(L);
      return 1;
    }
    Kind::Push(L, array->At(Place(L, 2, *array, array->Size())));
    return 1;
  }
  static int NewIndex(lua_State* L) {
    Array* array = Check(L, 1);
    if (!array) return 0;
    // Assignment never grows the array: with three elements, writing to position 4 is an error,
    // and PushBack or Insert is needed.
    const int32_t place = Place(L, 2, *array, array->Size());
    array->Set(place, Kind::FromScript(L, 3));
    return 0;
  }

  static void PushNew(lua_State* L, ReplicatedMember& array) {
    auto* value = static_cast<ArrayValue*>(lua_newuserdata(L, sizeof(ArrayValue)));
    value->array = &array;
    value->owner = array.Owner();
    value->ownerSerial = value->owner ? value->owner->ScriptSerial() : 0;
    // True only the first time in a Lua state, so the two functions are set once. The metatable is
    // left on the stack either way, ready for lua_setmetatable.
    if (luaL_newmetatable(L, Kind::kMetatable)) {
      lua_pushcfunction(L, Index);
      lua_setfield(L, -2, "__index");
      lua_pushcfunction(L, NewIndex);
      lua_setfield(L, -2, "__newindex");
    }
    lua_setmetatable(L, -2);
  }
};

}  // namespace

void PushReplicatedArray(lua_State* L, ReplicatedMember& array, ArrayScriptKind kind) {
  // Check later casts the member by the metatable chosen here, so the kind must match the array's
  // real element type.
  switch (kind) {
    case ArrayScriptKind::kBool: Proxy<BoolElementTraits>::PushNew(L, array); return;
    case ArrayScriptKind::kUserId: Proxy<UserIdElementTraits>::PushNew(L, array); return;
    case ArrayScriptKind::kRef: Proxy<RefElementTraits>::PushNew(L, array); return;
  }
  // Reached only for a value outside the enumeration; one value is still pushed, as callers
  // expect.
  lua_pushnil(L);
}

void PushReplicatedObject(lua_State* L, ReplicatedObject* object) {
  luaL_getmetatable(L, kClassName);
  if (!object || !lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  auto* value = static_cast<ObjectValue*>(lua_newuserdata(L, sizeof(ObjectValue)));
  value->object = object;
  value->serial = object->ScriptSerial();
  // The metatable lies below the new userdata. A copy is attached and the original removed, so
  // exactly one value remains, as on the nil path.
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_remove(L, -2);
  ClassBind::CacheObject(L, -1, object);
}

ReplicatedObject* ToReplicatedObject(lua_State* L, int index) {
  ObjectValue* value = ObjectAt(L, index);
  return value ? Alive(value) : nullptr;
}

ReplicatedObject* CheckReplicatedObject(lua_State* L, int index) {
  ObjectValue* value = ObjectAt(L, index);
  // luaL_typerror does not return, so Alive is never handed null.
  if (!value) luaL_typerror(L, index, kClassName);
  return Alive(value);
}

// A name's number is its place since the group's start or the last kNewEnum, so inserting a name
// renumbers those after it. In ReplicatedPlayer, STATUS_IN_LOBBY is 0 and
// STATUS_INGAME_READY_CONTINUE is 6, then VOTE_NOTVOTED starts again at 0. The extra empty entry
// at the end stops the outer loop.
const char* const kReplicationEnumTable[] = {
    "ReplicatedVoiceInfo", "MODE_INACTIVE", "MODE_VOICE_CHAT", "MODE_VOICE_MAIL", "",
    "ReplicatedUserData", "",
    "ReplicatedPlayer", "STATUS_IN_LOBBY", "STATUS_CHANGING_CAR", "STATUS_LOADING", "STATUS_INGAME_RACING",
    "STATUS_INGAME_NOT_READY", "STATUS_INGAME_READY", "STATUS_INGAME_READY_CONTINUE", kNewEnum, "VOTE_NOTVOTED",
    "VOTE_NO", "VOTE_YES", "",
    "ReplicatedRaceInfo", "",
    "ReplicatedKickVote", "",
    "ReplicatedRaceStatus", "",
    "ReplicatedSession", "DAMAGELEVEL_0", "DAMAGELEVEL_50", "DAMAGELEVEL_100", "DAMAGELEVEL_150", "DAMAGELEVEL_200",
    kNewEnum, "DERBYDAMAGELEVEL_50", "DERBYDAMAGELEVEL_100", "DERBYDAMAGELEVEL_150", "DERBYDAMAGELEVEL_200",
    kNewEnum, "GAMETYPE_TOURNAMENT_RACE", "GAMETYPE_TOURNAMENT_DERBY", "GAMETYPE_STUNT", "GAMETYPE_TOURNAMENT",
    "GAMETYPE_RACE", "GAMETYPE_PONGRACE", "GAMETYPE_DERBY_WRECKING", "GAMETYPE_DERBY_LMS", "GAMETYPE_DERBY_FRAG",
    "GAMETYPE_ARCADE_ADVENTURE", "GAMETYPE_HUNTER_PREY", "",
    "ReplicatedStuntPlayerScore", "",
    "ReplicatedStuntRound", "",
    "ReplicatedStuntScore", "",
    "IngameReplicationStatus", "",
    "",
};

void CreateEnumTables(lua_State* L, const char* const* table) {
  while (**table) {
    lua_newtable(L);
    // lua_setglobal pops the table, so a second reference is kept for filling in the fields.
    lua_pushvalue(L, -1);
    lua_setglobal(L, *table++);
    int next = 0;
    for (; **table; ++table) {
      // The marker takes no number and makes no field of its own.
      if (std::strcmp(*table, kNewEnum) == 0) {
        next = 0;
        continue;
      }
      lua_pushnumber(L, lua_Number(next++));
      lua_setfield(L, -2, *table);
    }
    lua_pop(L, 1);
    ++table;  // the entry that closes the group
  }
}

void RegisterReplicationScriptClass(lua_State* L) {
  RegisterScriptClass<ReplicatedObject>(L, kClassName, {g_objectMethods},
                                        {.deleteOnCollect = false, .index = ObjectIndex, .newIndex = ObjectNewIndex});
  // The binding's own collect function would read the value as a bare
  // address; this class's values own nothing and need no such look.
  luaL_getmetatable(L, kClassName);
  // Must follow RegisterScriptClass, which sets up the metatable whose "__gc" is replaced here.
  lua_pushcfunction(L, ObjectCollect);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  CreateEnumTables(L, kReplicationEnumTable);
}

}  // namespace vv
