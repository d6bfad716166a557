/*
 * Checks that C++ objects can be handed to Lua scripts, called from them and destroyed from either
 * side. Registration lists name the functions, RegisterScriptClass ties them to a class, and
 * PushScriptObject gives an object one Lua value that is found again by its address. Either side
 * may go first: deleting an object clears its registry entries, and closing the state deletes the
 * objects of classes that allow it. The fixture registers Counter, so a test adds only what else
 * it needs. The last tests cover lookup by hash and the binding of plain tables through LuaClass
 * and ClassBindCpp.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HostTestUtil.h"
#include "core/Crc32.h"
#include "script/ClassBind.h"
#include "script/ClassBindCpp.h"
#include "script/LuaClass.h"

namespace vv {
namespace {

// The methods vary in signature on purpose: const and noexcept, several arguments, a std::string,
// an object pointer, a null string and a raw lua_State function. destroyed is shared by the tests
// and also counts derived objects, so a test that reads it sets it to 0 first.
class Counter : public ClassBind {
 public:
  static inline int destroyed = 0;
  ~Counter() override { ++destroyed; }

  void Add(int n) { value += n; }
  int Get() const noexcept { return value; }
  float Scale(float factor, int times) const { return float(value) * factor * float(times); }
  std::string Describe(const char* prefix) const { return prefix + std::to_string(value); }
  bool IsZero() const { return value == 0; }
  Counter* Self() { return this; }
  const char* Nothing() const { return nullptr; }
  // Takes the state itself, so no argument is converted and the object counts as the first one:
  // c:CountArguments(1, 2, 3) gives 4.
  int CountArguments(lua_State* L) {
    lua_pushnumber(L, lua_gettop(L));
    return 1;
  }
  static const char* Version() { return "old"; }
  static const char* NewVersion() { return "new"; }
  // Scripts call this as Counter(). No C++ pointer is kept, so the object is Lua's to delete.
  static int Construct(lua_State* L) {
    PushScriptObject(L, new Counter);
    return 1;
  }

  int value = 0;
};

bool PassFlag(bool flag) { return flag; }

class LoudCounter : public Counter {
 public:
  int Volume() const { return value * 10; }
};

// A list carries no length, so it must end with kScriptListEnd. It is not const because FindMethod
// writes name hashes into the entries it passes.
ScriptRegistration g_counterMethods[] = {
    ScriptMethod<&Counter::Add>("Add"),
    ScriptMethod<&Counter::Get>("Get"),
    ScriptMethod<&Counter::Scale>("Scale"),
    ScriptMethod<&Counter::Describe>("Describe"),
    ScriptMethod<&Counter::IsZero>("IsZero"),
    ScriptMethod<&Counter::Self>("Self"),
    ScriptMethod<&Counter::Nothing>("Nothing"),
    ScriptMethod<&Counter::CountArguments>("CountArguments"),
    ScriptFunction<&Counter::Version>("Version"),
    kScriptListEnd,
};
// Repeats the name Version. The fixture gives this list after g_counterMethods, and the later
// entry wins, so scripts read "new".
ScriptRegistration g_counterUpdates[] = {
    ScriptFunction<&Counter::NewVersion>("Version"),
    kScriptListEnd,
};
ScriptRegistration g_loudMethods[] = {
    ScriptMethod<&LoudCounter::Volume>("Volume"),
    kScriptListEnd,
};

class ClassBinding : public test::HostTest {
 protected:
  void SetUp() override {
    test::HostTest::SetUp();
    RegisterScriptClass<Counter>(L, "Counter", {g_counterMethods, g_counterUpdates},
                                 {.constructor = Counter::Construct});
  }
  // The error text of a chunk run under pcall.
  std::string ErrorOf(const std::string& chunk) {
    // The chunk becomes a function body, so it may hold locals and a return. ok and err are
    // globals that the next call overwrites.
    Run("ok, err = pcall(function() " + chunk + " end)");
    EXPECT_EQ(Global("ok"), "false") << chunk;
    return Global("err");
  }
};

TEST_F(ClassBinding, MethodsConvertTheirArgumentsAndResults) {
  // Add takes an int: 2.9 is cut to 2 and the string '1' is read as 1, so the value is 3 + 2 + 1 =
  // 6. Scale then gives 6 * 0.5 * 2 = 6.
  Run("c = Counter()\n"
      "zero = c:IsZero()\n"
      "c:Add(3) c:Add(2.9) c:Add('1')\n"
      "value, scaled, text = c:Get(), c:Scale(0.5, 2), c:Describe('n=')\n"
      "same = c:Self() == c and c:Self():Get() == 6\n"
      "nothing = c:Nothing()\n"
      "args = c:CountArguments(1, 2, 3)\n"
      "version = c.Version()");
  Expect({{"zero", "true"}, {"value", "6"}, {"scaled", "6"}, {"text", "n=6"}, {"same", "true"},
          {"nothing", "nil"}, {"args", "4"}, {"version", "new"}});
}

TEST_F(ClassBinding, BadCallsAreLuaErrors) {
  struct Case {
    const char* chunk;
    const char* message;
  };
  // A call with a dot passes its first argument as the object, which is how a table and a bare
  // userdata reach the check of self.
  const Case cases[] = {
      {"Counter():Add('lots')", "number expected, got string"},
      {"Counter().Add({}, 1)", "Counter expected, got table"},
      {"Counter().Get(newproxy())", "Counter expected, got userdata"},
      {"Counter():Missing()", "attempt to call method 'Missing'"},
      {"Counter():Describe()", "string expected, got no value"},
      {"local c = Counter() c[{}] = 1 return c[{}]", "string expected, got table"},
  };
  for (const Case& c : cases) {
    std::string err = ErrorOf(c.chunk);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.chunk << " -> " << err;
  }
}

TEST_F(ClassBinding, FieldsStayOnObjectsOnlyWithObjectVariables) {
  RegisterScriptClass<LoudCounter>(L, "LoudCounter", {g_counterMethods, g_loudMethods},
                                   {.objectVariables = true, .base = &ScriptClassDescriptor<Counter>()});
  // Both objects are on the C++ stack while their classes let Lua delete what it collects. The
  // globals keep them from collection, and they end with the test body, before the fixture closes
  // the state.
  Counter plain;
  LoudCounter loud;
  PushScriptObject(L, &plain);
  lua_setglobal(L, "plain");
  PushScriptObject(L, &loud);
  lua_setglobal(L, "loud");
  // Writes to plain are dropped without an error, so Get stays a function. Those to loud are kept
  // and are found before the methods.
  Run("plain.mine = 5 plain.Get = 1\n"
      "plainMine, plainGet = plain.mine, type(plain.Get)\n"
      "loud.mine = 5\n"
      "loudMine = loud.mine\n"
      "loud:Add(4)\n"
      "volume, value = loud:Volume(), loud:Get()\n"
      "loud.Get = function() return 'shadowed' end\n"
      "shadowed = loud:Get()");
  Expect({{"plainMine", "nil"}, {"plainGet", "function"}, {"loudMine", "5"}, {"volume", "40"},
          {"value", "4"}, {"shadowed", "shadowed"}});
  // A base object is not a derived one.
  std::string err = ErrorOf("loud.Volume(plain)");
  EXPECT_NE(err.find("LoudCounter expected, got Counter"), std::string::npos) << err;
}

TEST_F(ClassBinding, ObjectsAreFoundAgainAfterManyAllocations) {
  // Close addresses: keyed as float numbers, neighbours would share a key.
  constexpr int kCount = 3000;
  std::vector<std::unique_ptr<Counter>> counters;
  lua_newtable(L);
  for (int i = 0; i < kCount; ++i) {
    counters.push_back(std::make_unique<Counter>());
    counters.back()->value = i;
    PushScriptObject(L, counters.back().get());
    lua_rawseti(L, -2, i + 1);
  }
  // The global also keeps the 3000 values reachable: the collection forced below would otherwise
  // delete objects that the vector owns.
  lua_setglobal(L, "list");
  Run("wrong = 0\n"
      "for i = 1, 3000 do if list[i]:Get() ~= i - 1 then wrong = wrong + 1 end end\n"
      "junk = {} for i = 1, 20000 do junk[i] = {i} end junk = nil\n"
      "collectgarbage()");
  EXPECT_EQ(Global("wrong"), "0");
  lua_getglobal(L, "list");
  for (int i = 0; i < kCount; i += 7) {
    PushScriptObject(L, counters[size_t(i)].get());
    lua_rawgeti(L, -2, i + 1);
    ASSERT_TRUE(lua_rawequal(L, -1, -2)) << i;
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
}

TEST_F(ClassBinding, DeletedObjectsLeaveTheirEntriesAndCannotBeUsed) {
  RegisterScriptClass<LoudCounter>(L, "LoudCounter", {g_loudMethods}, {.objectVariables = true});
  auto* loud = new LoudCounter;
  PushScriptObject(L, loud);
  lua_setglobal(L, "loud");
  // Gives the object an entry in the variables table as well, so that both checks below have
  // something to find missing.
  Run("loud.tag = 1");
  // The entries are keyed by the object's address, taken while it lives.
  lua_pushlightuserdata(L, static_cast<ClassBind*>(loud));
  const int key = lua_gettop(L);
  delete loud;
  for (const char* table : {kClassBindTable, kScriptVariablesTable}) {
    lua_getfield(L, LUA_REGISTRYINDEX, table);
    lua_pushvalue(L, key);
    lua_rawget(L, -2);
    EXPECT_TRUE(lua_isnil(L, -1)) << table;
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  std::string err = ErrorOf("loud:Volume()");
  EXPECT_NE(err.find("LoudCounter object used after it was deleted"), std::string::npos) << err;
}

TEST_F(ClassBinding, ClosingTheStateDeletesObjectsScriptsOwn) {
  Counter::destroyed = 0;
  Run("a, b = Counter(), Counter()");
  // A class whose objects the program owns: its objects outlive the state.
  RegisterScriptClass<LoudCounter>(L, "LoudCounter", {g_loudMethods}, {.deleteOnCollect = false});
  // Popped at once, so nothing in Lua refers to it when the state closes. Had the state deleted
  // it, destroyed would be 3 and not 2.
  LoudCounter owned;
  PushScriptObject(L, &owned);
  lua_pop(L, 1);
  ScriptHost::Release();
  EXPECT_EQ(Counter::destroyed, 2);
  ScriptHost::Acquire();
}

TEST_F(ClassBinding, RestartDeletesTheObjectsOfTheOldState) {
  Counter::destroyed = 0;
  Run("a = Counter()");
  ASSERT_TRUE(host_->Restart());
  EXPECT_EQ(Counter::destroyed, 1);
}

TEST_F(ClassBinding, FlagsReadZeroAsFalse) {
  static ScriptRegistration list[] = {ScriptFunction<&PassFlag>("Flag"), kScriptListEnd};
  RegisterScriptFunctions(L, "Flags", list);
  lua_pop(L, 1);
  // In plain Lua 0 and '0' count as true; a bool parameter reads '0' as false, like nil.
  Run("v = tostring(Flags.Flag(TRUE)) .. tostring(Flags.Flag(FALSE)) .. tostring(Flags.Flag(nil)) .."
      "  tostring(Flags.Flag(true)) .. tostring(Flags.Flag('0'))");
  EXPECT_EQ(Global("v"), "truefalsefalsetruefalse");
}

TEST_F(ClassBinding, MethodHashesAreFilledOnFirstLookup) {
  // Both entries hold the same function, so the hashes, and not the returned pointer, show how far
  // a walk went. The failed search for Gamma passes Beta and fills its hash.
  ScriptRegistration list[] = {{"Alpha", Counter::Construct, 0}, {"Beta", Counter::Construct, 0}, kScriptListEnd};
  EXPECT_EQ(ClassBind::FindMethod("Alpha", list), Counter::Construct);
  EXPECT_EQ(list[0].hash, Crc32String("Alpha"));
  EXPECT_EQ(list[1].hash, 0u) << "the walk stops at the match";
  EXPECT_EQ(ClassBind::FindMethod("Gamma", list), nullptr);
  EXPECT_EQ(list[1].hash, Crc32String("Beta"));
  EXPECT_EQ(ClassBind::FindMethodByHash(list, Crc32String("Beta")), Counter::Construct);
}

TEST_F(ClassBinding, LuaClassRegistersAndUnregistersByName) {
  static const ScriptRegistration methods[] = {{"Ping", [](lua_State* L) {
                                                  lua_pushstring(L, "pong");
                                                  return 1;
                                                }, 0},
                                               kScriptListEnd};
  LuaClass::Register(nullptr, L, "Thing", [](lua_State* L) {
    lua_newtable(L);
    LuaClass::SetMetatable("Thing", L, -1);
    return 1;
  }, nullptr, nullptr);
  LuaClass::AddMethods("Thing", L, methods);
  // The write to t.extra lands in the class's methods table, so a second Thing sees it.
  Run("t = Thing() answer = t:Ping() t.extra = 1 shared = Thing().extra");
  Expect({{"answer", "pong"}, {"shared", "1"}});  // one methods table serves both ways

  LuaClass::unregister(L, "Thing");
  luaL_getmetatable(L, "Thing");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  std::string err = ErrorOf("Thing()");
  EXPECT_NE(err.find("attempt to call global 'Thing'"), std::string::npos) << err;

  // The plus turns each lambda into a plain function pointer; without it the two would differ in
  // type and could not share a list. lua_cpcall catches the error, which would otherwise end the
  // process, and leaves its message on the stack.
  for (auto f : {+[](lua_State* L) {
                   LuaClass::Register(nullptr, L, nullptr, nullptr, nullptr, nullptr);
                   return 0;
                 },
                 +[](lua_State* L) {
                   LuaClass::unregister(L, nullptr);
                   return 0;
                 }}) {
    ASSERT_NE(lua_cpcall(L, f, nullptr), 0);
    lua_setglobal(L, "err");
    EXPECT_NE(Global("err").find("Class name not given!"), std::string::npos) << Global("err");
  }
}

class Widget : public ClassBindCpp {};

TEST_F(ClassBinding, ClassBindCppKeysByTheWholeAddress) {
  auto widget = std::make_unique<Widget>();
  EXPECT_EQ(ClassBindCpp::PushBound(L, widget.get()), 1);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);

  ClassBindCpp::RegisterClass("Widget", L);
  lua_newtable(L);
  LuaClass::SetMetatable("Widget", L, -1);
  ClassBindCpp::Bind(L, -1, widget.get());
  lua_pop(L, 1);

  char key[32];
  // The key is the address as hex text in full pointer width. It is made before the reset below,
  // after which the address can no longer be asked for.
  std::snprintf(key, sizeof key, "%" PRIxPTR, reinterpret_cast<uintptr_t>(widget.get()));
  lua_getfield(L, LUA_REGISTRYINDEX, kClassBindCppTable);
  lua_getfield(L, -1, key);
  EXPECT_TRUE(lua_istable(L, -1));
  ClassBindCpp::PushBound(L, widget.get());
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pop(L, 2);

  // Destroying the widget must remove its entry, or a later object at the same address would find
  // the old table.
  widget.reset();
  lua_getfield(L, -1, key);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 2);
}

}  // namespace
}  // namespace vv
