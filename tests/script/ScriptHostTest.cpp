/*
 * Drives a script host and its prelude from both sides: chunks run through the host leave their
 * results in globals, which the tests then compare as text, while direct Lua calls check the
 * registry and that the stack is balanced. The fixture tests share one host and its state pointer
 * L, and that pointer has to be fetched again after a restart. The first group covers the host's
 * own functions, registrations, loading and threads, the second the queue, enum, error and sandbox
 * helpers scripts are given. The last two tests need no fixture, as one ends its process and the
 * other counts references.
 */
#include <gtest/gtest.h>

#include <string>

#include "HostTestUtil.h"
#include "TempDir.h"
#include "core/FatalError.h"
#include "script/ScriptHeap.h"

namespace vv {
namespace {

using HostInit = test::HostTest;

TEST_F(HostInit, RegistryAndGlobalsAreInPlace) {
  EXPECT_TRUE(host_->IsInitialised());
  EXPECT_TRUE(host_->IsReady());
  EXPECT_FALSE(host_->LoadFailed());
  EXPECT_FALSE(GetScriptHeap().Locked());
  for (const char* name : {"ClassBind", "__luavars", "ClassBindCpp", "host", "__FSM"}) {
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    EXPECT_TRUE(lua_istable(L, -1)) << name;
    lua_pop(L, 1);
  }
  lua_getfield(L, LUA_REGISTRYINDEX, "SCRIPTHOST");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  // TRUE and FALSE come out as 1 and 0, and Lua treats 0 as true, so a script must compare FALSE
  // rather than test it as a condition.
  Run("kinds = type(host) .. type(getref) .. type(getid) .. type(exists) .. type(DEBUGLOG) .. type(FSM)\n"
      "DEBUGLOG('x') host:LOG('x') LOG('%d', 1)\n"
      "t, f = TRUE, FALSE");
  Expect({{"kinds", "userdatafunctionfunctionfunctionfunctionfunction"}, {"t", "1"}, {"f", "0"}});
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(HostInit, IdsAndHostVariablesStartAfreshWithEveryInit) {
  // Ids count up from 0 in hexadecimal: the first two calls give 0 and 1, the loop uses up 2 to 9,
  // and the next call gives "a". Reading host.speed and host.RunThreads shows that variables and
  // methods are reached through the same object.
  Run("a, b = getid(), getid()\n"
      "for i = 1, 8 do getid() end\n"
      "c = getid()\n"
      "host.speed = 5\n"
      "speed = host.speed\n"
      "method = type(host.RunThreads)");
  Expect({{"a", "0"}, {"b", "1"}, {"c", "a"}, {"speed", "5"}, {"method", "function"}});

  ASSERT_TRUE(host_->Restart());
  // The restart rebuilds the state, so the old pointer must not be used again; the id counter and
  // host.speed went with the old state.
  L = host_->State();
  Run("a = getid()\nspeed = host.speed");
  Expect({{"a", "0"}, {"speed", "nil"}});
}

// Tables registered with the host are there on every state it makes.
void RegisterMark(lua_State* L, void* user) {
  // The int belongs to the test and is read each time the host runs this function, so it has to
  // outlive every restart made while the function is registered.
  lua_pushnumber(L, lua_Number(*static_cast<int*>(user)));
  lua_setglobal(L, "mark");
  lua_pushnumber(L, 1);  // left on the stack: the host puts the top back
}

TEST_F(HostInit, RegistrationsRunOnTheStateAndEveryRebuiltOne) {
  int first = 1, second = 2;
  host_->AddRegistration(&RegisterMark, &first);
  // Adding a registration runs it at once on the existing state, without waiting for a restart.
  Expect({{"mark", "1"}});
  EXPECT_EQ(lua_gettop(L), 0);
  host_->AddRegistration(&RegisterMark, &second);  // the same function: new data, run once
  ASSERT_TRUE(host_->Restart());
  L = host_->State();
  Expect({{"mark", "2"}});
  EXPECT_EQ(lua_gettop(L), 0);
  // A single removal is enough although the function was added twice, because the second call
  // replaced the data of the first entry.
  host_->RemoveRegistration(&RegisterMark);
  ASSERT_TRUE(host_->Restart());
  L = host_->State();
  Expect({{"mark", "nil"}});
}

TEST_F(HostInit, GetrefRoundsToTheNearestReference) {
  lua_pushstring(L, "kept");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushnumber(L, ref);
  lua_setglobal(L, "ref");
  // References are whole numbers, so 0.4 either way still rounds to ref, while ref + 0.6 rounds to
  // ref + 1, which is another slot.
  Run("a = getref(ref)\nb = getref(ref + 0.4)\nc = getref(ref - 0.4)\nd = getref(ref + 0.6)");
  Expect({{"a", "kept"}, {"b", "kept"}, {"c", "kept"}});
  EXPECT_NE(Global("d"), "kept");
}

TEST_F(HostInit, ExistsLooksForFiles) {
  test::TempDir dir;
  std::string file = dir.Write("menu.lua", "x = 1");
  lua_pushstring(L, file.c_str());
  lua_setglobal(L, "present");
  lua_pushstring(L, (dir / "missing.lua").c_str());
  lua_setglobal(L, "missing");
  // A missing file gives nil, not false. Since pcall calls exists directly, Lua has no name for
  // the function and the message says '?'.
  Run("a = exists(present)\nb = exists(missing)\n"
      "ok, err = pcall(exists, {})");
  Expect({{"a", "true"}, {"b", "nil"}, {"ok", "false"}});
  EXPECT_NE(Global("err").find("bad argument #1 to '?' (string expected, got table)"), std::string::npos)
      << Global("err");
}

TEST_F(HostInit, RunFileAndRunBufferRunChunksUnderTheHandler) {
  test::TempDir dir;
  std::string file = dir.Write("start.lua", "started = getid()");
  EXPECT_EQ(host_->RunFile(file.c_str()), kScriptOk);
  EXPECT_EQ(Global("started"), "0");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(HostInit, OutOfMemoryLoadingAChunkIsRecorded) {
  // A chunk whose constant cannot fit in the script heap.
  const std::string huge = "s = '" + std::string(kScriptHeapSize, 'x') + "'";
  // Running out of memory while loading comes back as a result code instead of ending the program,
  // and the stack is left balanced.
  EXPECT_EQ(host_->RunBuffer(huge.data(), huge.size(), "huge"), kScriptOutOfMemory);
  EXPECT_TRUE(host_->LoadFailed());
  EXPECT_EQ(lua_gettop(L), 0);
  // A full collection frees what the failed load left in the heap, so the small chunk has room.
  // LoadFailed follows the latest load: a good one clears it.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(host_->RunBuffer("ok = 1", 6, "ok"), kScriptOk);
  EXPECT_FALSE(host_->LoadFailed());
}

TEST_F(HostInit, HostThreadsRunUntilTheyFinish) {
  // CreateThread runs the body at once, passing true, up to its first yield, so "start:true" and
  // ";once" are logged before any RunThreads. The next two passes add ",1" and ",2", and the last
  // two find nothing to resume. The stopped thread yields before it logs and is destroyed there,
  // so no "!" appears.
  Run("log = ''\n"
      "host:CreateThread('counter', function(first)\n"
      "  log = log .. 'start:' .. tostring(first)\n"
      "  for i = 1, 2 do coroutine.yield() log = log .. ',' .. i end\n"
      "end)\n"
      "host:CreateThread('once', function() log = log .. ';once' end)\n"
      "host:CreateThread('stopped', function() while true do coroutine.yield() log = log .. '!' end end)\n"
      "host:DestroyThread('stopped')\n"
      "for i = 1, 4 do host:RunThreads() end");
  EXPECT_EQ(Global("log"), "start:true;once,1,2");
  lua_getfield(L, LUA_REGISTRYINDEX, "_hostthreads");
  lua_pushnil(L);
  // On an empty table lua_next pops the key and pushes nothing, so the single pop below removes
  // just the table.
  EXPECT_EQ(lua_next(L, -2), 0) << "finished threads are dropped";
  lua_pop(L, 1);
}

TEST_F(HostInit, HostThreadErrorsReachTheCaller) {
  // An error after a yield comes out of RunThreads, and the next pass succeeds because the failed
  // thread raises nothing more. An error before the first yield comes out of CreateThread itself.
  Run("host:CreateThread('bad', function() coroutine.yield() error('broken wheel') end)\n"
      "ok, err = pcall(host.RunThreads, host)\n"
      "again = pcall(host.RunThreads, host)\n"
      "okStart, errStart = pcall(host.CreateThread, host, 'now', function() error('at once') end)");
  Expect({{"ok", "false"}, {"again", "true"}, {"okStart", "false"}});
  EXPECT_NE(Global("err").find("broken wheel"), std::string::npos);
  EXPECT_NE(Global("errStart").find("at once"), std::string::npos);
}

TEST_F(HostInit, ThreadsMayRunThreadsAndDestroyThemselves) {
  // The first pass makes n 1 and the second makes it 2, where the thread destroys itself while
  // running. It still gets back to its yield, but the three remaining passes do not resume it, so
  // n stays 2.
  Run("n = 0\n"
      "host:CreateThread('self', function()\n"
      "  while true do\n"
      "    coroutine.yield()\n"
      "    n = n + 1\n"
      "    host:RunThreads()\n"  // does not resume the running thread
      "    if n == 2 then host:DestroyThread('self') end\n"
      "  end\n"
      "end)\n"
      "for i = 1, 5 do host:RunThreads() end");
  EXPECT_EQ(Global("n"), "2");
}

using Prelude = test::HostTest;

TEST_F(Prelude, QueueKeepsOrderAndCallsTheFirstEntry) {
  // CallFirst leaves the entry in place, so the size stays 3 until Pop. The table given to Push
  // holds the call's arguments: {2, 3} gives 5 and 'second'. An entry that is not a function
  // yields nil, as does Pop on an empty queue.
  Run("q = Queue.new()\n"
      "emptyAtStart = q:Empty()\n"
      "q:Push(function(a, b) return a + b, 'second' end, {2, 3})\n"
      "q:PushFirst(function() return 'first' end)\n"
      "q:Push('not a function')\n"
      "size = q:Size()\n"
      "firstResult = q:CallFirst()\n"
      "sizeAfterCall = q:Size()\n"
      "q:Pop()\n"
      "sum, tag = q:CallFirst()\n"
      "q:Pop()\n"
      "notCalled = q:CallFirst()\n"
      "q:Pop()\n"
      "emptyAtEnd, popEmpty = q:Empty(), q:Pop()\n"
      "q:Push(print) q:Clear() cleared = q:Size()\n"
      "own = getmetatable(q) == q");
  Expect({{"emptyAtStart", "true"}, {"size", "3"}, {"firstResult", "first"}, {"sizeAfterCall", "3"},
          {"sum", "5"}, {"tag", "second"}, {"notCalled", "nil"}, {"emptyAtEnd", "true"},
          {"popEmpty", "nil"}, {"cleared", "0"}, {"own", "true"}});
}

TEST_F(Prelude, EnumNumbersValuesFromTheStart) {
  Run("e = enum({'A', 'B'})\n"
      "f = enum(10, {'A', 'B'})\n"
      "a, b, c, d = e.A, e.B, f.A, f.B");
  Expect({{"a", "0"}, {"b", "1"}, {"c", "10"}, {"d", "11"}});
}

TEST_F(Prelude, ErrorFormatsItsMessageAtTheCaller) {
  Run("local function check() ERROR('bad lap %d of %s', 3, 'Harbour') end\n"
      "ok, err = pcall(check)");
  EXPECT_EQ(Global("ok"), "false");
  // The position is that of the line calling ERROR, not of a line inside the helper.
  EXPECT_EQ(Global("err"), "[string \"test\"]:1: bad lap 3 of Harbour");
}

TEST_F(Prelude, SandboxesKeepTheirOwnGlobals) {
  // A sandbox reads through to the parent's globals but writes to its own table: seen picks up
  // 'parent' before shared is set to "mine" inside. After ClearGlobals seen is nil and shared
  // falls back to 'parent' again. A table passed to GetSandbox serves as the environment itself,
  // so given.preset goes from 7 to 8.
  Run("shared = 'parent'\n"
      "box = Sandbox.GetSandbox('menu')\n"
      "same = Sandbox.GetSandbox('menu') == box and Sandboxes.menu == box\n"
      "box:DoString('seen = shared; shared = \"mine\"; own = 1')\n"
      "env = box:GetEnvironment()\n"
      "parentKept, inEnv, ownInEnv, leaked = shared, env.shared, env.own, own\n"
      "function probe() return seen, shared end\n"
      "box:SetSandbox(probe)\n"
      "seenByProbe, sharedByProbe = probe()\n"
      "selfEnv = env.getglobals() == env\n"
      "box:ClearGlobals()\n"
      "afterClearSeen, afterClearShared = probe()\n"
      "given = {preset = 7}\n"
      "other = Sandbox.GetSandbox('other', given)\n"
      "other:DoString('preset = preset + 1')\n"
      "preset = given.preset\n"
      "ok, err = pcall(other.DoString, other, 'error(\"menu broke\", 0)')\n"
      "okSyntax = pcall(other.DoString, other, 'x = = 1')\n"
      "Sandbox.RemoveSandbox(box)\n"
      "removed = Sandboxes.menu == nil\n"
      "anonymous = Sandbox.GetSandbox() ~= nil");
  Expect({{"same", "true"}, {"parentKept", "parent"}, {"inEnv", "mine"}, {"ownInEnv", "1"}, {"leaked", "nil"},
          {"seenByProbe", "parent"}, {"sharedByProbe", "mine"}, {"afterClearSeen", "nil"},
          {"afterClearShared", "parent"}, {"selfEnv", "true"}, {"preset", "8"}, {"ok", "false"},
          {"err", "menu broke"}, {"okSyntax", "false"}, {"removed", "true"}, {"anonymous", "true"}});
}

TEST_F(Prelude, IsOurOwnLuaFile) {
  // Compiled in from the repository's file, not read from any data folder.
  ASSERT_GT(kScriptPreludeSize, 100u);
  // The size leaves out the closing zero, which the conversion to std::string on the next line
  // depends on to find the end.
  EXPECT_EQ(kScriptPrelude[kScriptPreludeSize], '\0');
  EXPECT_NE(std::string(kScriptPrelude).find("function enum("), std::string::npos);
}

TEST(ScriptHostDeathTest, RuntimeErrorsInHostChunksAreFatal) {
  // The failing chunk runs in a child process because a fatal error exits. CallFirst on an empty
  // queue raises nothing, so the message comes from indexing t.
  EXPECT_EXIT(
      test::RunInNewHost("Queue.new():CallFirst() local t = nil; t.x = 1"),
      testing::ExitedWithCode(kFatalExitCode), "menu:1: attempt to index local 't'.*Fatal error: Runtime error");
}

TEST(ScriptHostSingleton, AcquireCountsReferences) {
  ScriptHost* a = ScriptHost::Acquire();
  // Acquire only makes the object; there is no Lua state until it is initialised. The two Acquire
  // calls need two Release calls before Instance is null.
  EXPECT_EQ(a->State(), nullptr);
  EXPECT_FALSE(a->IsInitialised());
  EXPECT_EQ(ScriptHost::Acquire(), a);
  ScriptHost::Release();
  EXPECT_EQ(ScriptHost::Instance(), a);
  ScriptHost::Release();
  EXPECT_EQ(ScriptHost::Instance(), nullptr);
  ScriptHost::Release();  // one too many does nothing
}

}  // namespace
}  // namespace vv
