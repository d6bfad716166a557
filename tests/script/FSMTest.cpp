/*
 * Exercises FSM, a state machine that scripts fill with tables holding conditions, callbacks and
 * an optional interval. A machine moves forward when the next state's EnterCondition holds and
 * back when the current state's ExitCondition does. It is driven either by m:Update from Lua or by
 * FSM::UpdateAll from C++, which also carries out removals asked for during callbacks. The logging
 * states append their calls to one global string, so the tests can compare order and times
 * exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "HostTestUtil.h"
#include "core/FatalError.h"
#include "script/FSM.h"

namespace vv {
namespace {

// States that write what is called on them into the global `log`.
const char kLoggingStates[] = R"(
log = ''
function S(name, fields)
  local state = fields or {}
  state.name = name
  local function note(what)
    return function(self, time) log = log .. self.name .. '.' .. what .. '(' .. time .. ') ' end
  end
  state.Enter = state.Enter or note('Enter')
  state.Exit = state.Exit or note('Exit')
  state.Update = state.Update or note('Update')
  return state
end
function yes() return true end
)";

class StateMachine : public test::HostTest {
 protected:
  // The base class has to create the host first, because Run needs a state to define S, yes and
  // log in.
  void SetUp() override {
    test::HostTest::SetUp();
    Run(kLoggingStates);
  }
  // Reading also empties the log, so the next call returns just what was written in between.
  std::string Log() {
    std::string log = Global("log");
    Run("log = ''");
    return log;
  }
};

// With steps of 0.25 and an interval of 0.5, the first tick comes at 0.75 because the interval has
// to be exceeded. Enter and Exit receive the machine's running total, 0.75 here, while Update
// receives the time since the last tick, hence B.Update(0.25).
TEST_F(StateMachine, SwitchingTickCallsExitAndEnterButNoUpdate) {
  Run("m = FSM()\n"
      "a = m:AddState(S('A', {Interval = 0.5}))\n"
      "b = m:AddState(S('B', {EnterCondition = function(self, time) log = log .. 'cond(' .. time .. ') ' return 1 end}))");
  Expect({{"a", "1"}, {"b", "2"}});
  const char* expected[] = {
      "A.Enter(0) ",                                     // 0.25: below the interval
      "",                                                // 0.5: not above it
      "cond(0.75) A.Exit(0.75) B.Enter(0.75) ",          // 0.75: switch, no Update
      "B.Update(0.25) ",                                 // B has no interval
  };
  for (const char* log : expected) {
    FSM::UpdateAll(0.25f);
    EXPECT_EQ(Log(), log);
  }
}

// The second Update logs 0.5 rather than 0.75, since it gets the time since the previous tick and
// not a sum.
TEST_F(StateMachine, WithoutIntervalEveryUpdateIsATick) {
  Run("m = FSM() m:AddState(S('A'))\n"
      "m:Update(0.25) m:Update(0.5)\n"
      "m.speed = 3 speed = m.speed");
  EXPECT_EQ(Log(), "A.Enter(0) A.Update(0.25) A.Update(0.5) ");
  EXPECT_EQ(Global("speed"), "3");
}

// The first update enters A and switches to B at time 1; the second steps back to A at time 2.
// After that A's ExitCondition still holds, but no state comes before it, so A gets ordinary
// updates.
TEST_F(StateMachine, ExitConditionStepsBackButNotOutOfTheFirstState) {
  Run("go, back = true, false\n"
      "m = FSM()\n"
      "m:AddState(S('A', {ExitCondition = function() return back end}))\n"
      "m:AddState(S('B', {EnterCondition = function() return go end, ExitCondition = function() return back end}))\n"
      "m:Update(1)\n"
      "go, back = false, true\n"
      "m:Update(1)\n"
      "m:Update(1)\n"
      "m:Update(1)");
  EXPECT_EQ(Log(), "A.Enter(0) A.Exit(1) B.Enter(1) B.Exit(2) A.Enter(2) A.Update(1) A.Update(1) ");
}

TEST_F(StateMachine, RemovingAnEarlierStateKeepsTheCurrentOne) {
  // The first update enters A and moves to B, the second moves to C and the third updates C. The
  // log is then cleared, so it shows just what follows the removals.
  Run("m = FSM()\n"
      "m:AddState(S('A')) m:AddState(S('B', {EnterCondition = yes})) m:AddState(S('C', {EnterCondition = yes}))\n"
      "m:Update(1) m:Update(1) m:Update(1)\n"
      "log = ''\n"
      "m:RemoveState(1)\n"
      "m:Update(1)\n"
      "m:RemoveState(3)\n"  // the current state itself: a hole has no callbacks
      "m:Update(1)");
  FSM* machine = nullptr;
  lua_getglobal(L, "m");
  machine = CheckScriptObject<FSM>(L, -1);
  lua_pop(L, 1);
  // B gets its update without a C.Exit or B.Enter before it: removing the current state is not a
  // switch.
  EXPECT_EQ(Log(), "C.Update(1) B.Update(1) ");
  EXPECT_EQ(machine->Current(), 2);
}

// An interval of 10 keeps these updates from ticking, so Enter is the one callback seen. The
// second Enter(0) shows that Reset also sets the clock back. After RemoveAll, an update finds no
// state and logs nothing.
TEST_F(StateMachine, ResetEntersTheFirstStateAgain) {
  Run("m = FSM()\n"
      "first = m:AddState(S('A', {Interval = 10}))\n"
      "m:Update(1) m:Update(1) m:Reset() m:Update(1)\n"
      "m:RemoveAll() m:Update(1)");
  EXPECT_EQ(Global("first"), "1");
  EXPECT_EQ(Log(), "A.Enter(0) A.Enter(0) ");
}

TEST_F(StateMachine, RemoveTakesEffectAtTheNextFrame) {
  Run("m = FSM()\n"
      "m:AddState(S('A', {Update = function(self) log = log .. 'Update ' m:Remove() end}))\n"
      "other = FSM() other:AddState(S('O'))");
  // The removed machine still counts after this frame, since its callback was running inside it.
  // The next UpdateAll deletes it.
  FSM::UpdateAll(1);
  EXPECT_EQ(FSM::LiveCount(), 2u);
  EXPECT_EQ(Log(), "A.Enter(0) Update O.Enter(0) O.Update(1) ");
  FSM::UpdateAll(1);
  EXPECT_EQ(FSM::LiveCount(), 1u);
  EXPECT_EQ(Log(), "O.Update(1) ");
  // The Lua variable m outlives the C++ object, so a call through it has to raise an error instead
  // of reaching freed memory.
  Run("ok, err = pcall(m.Update, m, 1)");
  EXPECT_NE(Global("err").find("FSM object used after it was deleted"), std::string::npos) << Global("err");
}

TEST_F(StateMachine, RemoveAllDeletesEveryMachineEvenFromACallback) {
  Run("a, b = FSM(), FSM()\n"
      "a:AddState(S('A', {Update = function() FSMRemoveAll() log = log .. 'still running ' end}))\n"
      "b:AddState(S('B'))");
  FSM::UpdateAll(1);
  // The callback runs to its end, but b is not updated any more in this frame, so B.Enter is
  // absent.
  EXPECT_EQ(Log(), "A.Enter(0) still running ");
  FSM::UpdateAll(1);
  EXPECT_EQ(FSM::LiveCount(), 0u);
  EXPECT_EQ(Log(), "");

  // Outside an update nothing is running, so the machines go at once along with the registry
  // entry. A new FSM afterwards must work from that empty start.
  Run("c = FSM() c:AddState(S('C')) FSMRemoveAll()");
  EXPECT_EQ(FSM::LiveCount(), 0u);
  lua_getfield(L, LUA_REGISTRYINDEX, "__FSM");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  Run("d = FSM() n = d:AddState(S('D')) d:Update(1)");
  EXPECT_EQ(Log(), "D.Enter(0) D.Update(1) ");
}

TEST_F(StateMachine, BadArgumentsAreLuaErrors) {
  struct Case {
    const char* chunk;
    const char* message;
  };
  const Case cases[] = {
      {"FSM():AddState(5)", "table expected, got number"},
      {"FSM():Update('soon')", "number expected, got string"},
      {"FSM().Reset({})", "FSM expected, got table"},
  };
  for (const Case& c : cases) {
    Run(std::string("ok, err = pcall(function() ") + c.chunk + " end)");
    EXPECT_NE(Global("err").find(c.message), std::string::npos) << c.chunk << " -> " << Global("err");
  }
}

TEST_F(StateMachine, MachinesOfADiscardedStateGoWithIt) {
  Run("m = FSM() m:AddState(S('A'))");
  EXPECT_EQ(FSM::LiveCount(), 1u);
  // Restart throws the old Lua state away, and its machines must go too, or UpdateAll would call
  // into a closed state.
  ASSERT_TRUE(host_->Restart());
  EXPECT_EQ(FSM::LiveCount(), 0u);
  FSM::UpdateAll(1);  // nothing left that points into the old state
}

// The coroutine that made the machine is collected before UpdateAll runs, so callbacks cannot
// depend on its thread.
TEST_F(StateMachine, MachinesMadeInACoroutineLiveOnTheMainThread) {
  Run(R"(
    local co = coroutine.create(function()
      m = FSM()
      m:AddState(S('A'))
      m:Update(1)
    end)
    coroutine.resume(co)
    co = nil
    collectgarbage()
  )");
  FSM::UpdateAll(1);
  EXPECT_EQ(Log(), "A.Enter(0) A.Update(1) A.Update(1) ");
}

TEST(StateMachineDeathTest, ScriptErrorsInCallbacksAreFatal) {
  EXPECT_EXIT(
      {
        test::RunInNewHost("m = FSM() m:AddState({Enter = function(self) return self.missing.field end})");
        FSM::UpdateAll(0.1f);
      },
      testing::ExitedWithCode(kFatalExitCode), "menu:1: attempt to index field 'missing'.*Fatal error: Runtime error");
}

}  // namespace
}  // namespace vv
