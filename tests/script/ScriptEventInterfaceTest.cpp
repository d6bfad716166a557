/*
 * Checks the Event object that connects scripts with the game's MessageQueue. Scripts post or send
 * messages by name or number, and receive them through listeners chosen by category and through
 * timers. Sent messages are delivered at once, while posted ones and timers wait for
 * queue_.Process. The tests also cover changes made while a message is being delivered, the fixed
 * limits on listeners and timers, and what is left after the interface is deleted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HostTestUtil.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "script/FrontEndHooks.h"
#include "script/ScriptEventInterface.h"

namespace vv {
namespace {

// What the game sees of the messages scripts post and send.
struct Seen {
  std::vector<Message> messages;
  std::vector<std::string> texts;
  static void Record(const Message& m, void* user) {
    auto* seen = static_cast<Seen*>(user);
    seen->messages.push_back(m);
    // The text is copied during delivery, because the message just carries a pointer. It is read
    // for this one event alone, as the data of others may be a number, and a missing text becomes
    // an empty string to keep both lists in step.
    seen->texts.push_back(m.id == EVENT_MENU_ENTERMENU && m.data.AsText() ? m.data.AsText() : "");
  }
};

class ScriptEventTest : public test::HostTest {
 protected:
  // The interface binds itself to both the Lua state and the queue, so the host has to be up
  // first.
  void SetUp() override {
    HostTest::SetUp();
    events_ = std::make_unique<ScriptEventInterface>(L, queue_);
  }
  // The interface goes before the host, while the Lua state it has to unbind from still exists.
  // Menu contexts are shared between tests, so the slot a test may have set is cleared as well.
  void TearDown() override {
    events_.reset();
    MenuContexts::Clear(0);
    HostTest::TearDown();
  }
  void Send(int32_t id, int32_t argument = 0) {
    Message m;
    m.id = id;
    m.argument = argument;
    queue_.Send(m);
  }

  // Declared before events_ so that it is destroyed after it: the interface still removes its
  // timers and its listener from the queue when it goes.
  MessageQueue queue_;
  std::unique_ptr<ScriptEventInterface> events_;
};

TEST_F(ScriptEventTest, ConstantsAndTheEventTable) {
  EXPECT_EQ(ScriptEventInterface::Events().size(), 53u);
  Run(R"(
    quit, timer, all, sound = Event.EVENT_QUIT, Event.EVENT_TIMER, Event.EVENTTYPE_ALL, Event.EVENTTYPE_SOUND
    kind = type(Event.EVENTLISTENERS)
  )");
  // EVENTTYPE_ALL is a mask of categories: 349 = 256 + 64 + 16 + 8 + 4 + 1, which contains the 16
  // of the sound category.
  Expect({{"quit", "1006"}, {"timer", "5005"}, {"all", "349"}, {"sound", "16"}, {"kind", "table"}});
  const ScriptEventInterface::EventRow* row = ScriptEventInterface::FindEventByName("EVENT_MENU_TRIGGER_REF");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->id, 3038);
  EXPECT_EQ(row->flags, 0x21u);
  EXPECT_EQ(ScriptEventInterface::FindEventByName("event_menu_trigger"), nullptr);
  EXPECT_EQ(ScriptEventInterface::FindEventById(1234), nullptr);
}

TEST_F(ScriptEventTest, PostAndSendByNameAndByNumber) {
  Seen seen;
  // The mask has each bit set, so the recorder sees messages of any category.
  queue_.AddListener(&Seen::Record, 0xFFFFFFFF, &seen);
  Run(R"(
    Event:PostEvent({ id = "EVENT_MENU_TRIGGER", arg = 5 })
    Event:PostEvent({ id = "event_menu_trigger", arg = 6 })  -- names are exact
    Event:SendEvent({ id = 1234 })                           -- not a script event
    Event:SendEvent({ id = 7005, data = 42 })
    Event:SendEvent({ id = "EVENT_NETWORK_PLAYER_JOINED", data = "Ann" })  -- no wide text from scripts
  )");
  // The wrongly cased name and the unknown number 1234 are dropped without an error. Of the three
  // calls left, the two sends arrive at once.
  ASSERT_EQ(seen.messages.size(), 2u);  // the two sends; the post waits
  EXPECT_EQ(seen.messages[0].id, EVENT_NETWORK_JOIN_RESULT);
  EXPECT_EQ(seen.messages[0].data.AsInt(), 42);
  EXPECT_EQ(seen.messages[1].id, EVENT_NETWORK_PLAYER_JOINED);
  // The script passed "Ann", but the message arrives with its data set to zero.
  EXPECT_EQ(seen.messages[1].data.Word(), 0u);
  EXPECT_EQ(queue_.PendingCount(), 1);
  queue_.Process(0);
  ASSERT_EQ(seen.messages.size(), 3u);
  EXPECT_EQ(seen.messages[2].id, EVENT_MENU_TRIGGER);
  EXPECT_EQ(seen.messages[2].argument, 5);
  // The script named no category; it is filled in from the event.
  EXPECT_EQ(seen.messages[2].category, uint32_t(EVENTTYPE_MENU));
}

TEST_F(ScriptEventTest, PostedTextOutlivesTheScriptString) {
  Seen seen;
  queue_.AddListener(&Seen::Record, EVENTTYPE_MENU, &seen);
  // Joining the name at run time makes a string that no constant in the chunk keeps alive. Once it
  // is collected, the filler strings below reuse memory, so a post that had kept just the pointer
  // would deliver the wrong text.
  Run(R"(
    local name = "Main" .. "Menu" .. 7
    Event:PostEvent({ id = "EVENT_MENU_ENTERMENU", data = name })
    name = nil
    collectgarbage()
  )");
  Run("for i = 1, 2000 do local s = 'filler' .. i end collectgarbage()");
  queue_.Process(0);
  ASSERT_EQ(seen.texts.size(), 1u);
  EXPECT_EQ(seen.texts[0], "MainMenu7");
}

TEST_F(ScriptEventTest, ListenersByCategoryWithTheirObjects) {
  // A listener added with an object is called as (object, event), and one without as (event)
  // alone.
  Run(R"(
    calls = ""
    local menu = { name = "menu" }
    function menu.OnEvent(self, event)
      calls = calls .. self.name .. ":" .. event.id .. "/" .. event.type .. "/" .. tostring(event.arg) .. "/" .. tostring(event.data) .. " "
    end
    Event:AddListener(menu.OnEvent, Event.EVENTTYPE_MENU, menu)
    Event:AddListener(function(event) calls = calls .. "sound " end, Event.EVENTTYPE_SOUND)
    Event:AddListener(function(event) calls = calls .. "all:" .. event.id .. " " end, Event.EVENTTYPE_ALL)
  )");
  Send(EVENT_MENU_TRIGGER, 9);
  Send(EVENT_MUSIC_STOP);  // sound messages never reach scripts
  Send(EVENT_QUIT);
  Send(2001);              // not a script event
  Message entered;
  entered.id = EVENT_MENU_ENTERMENU;
  entered.data = MessageData::Pointer("Options");
  queue_.Send(entered);
  // The menu listener logs id/type/arg/data. An argument or data the sender left unset reaches the
  // script as nil, as in "3001/4/nil/Options".
  EXPECT_EQ(Global("calls"),
            "menu:3037/4/9/nil all:3037 all:1006 menu:3001/4/nil/Options all:3001 ");
  EXPECT_NE(events_->ListenerDescription(0).find("\"test\"]("), std::string::npos) << events_->ListenerDescription(0);
}

TEST_F(ScriptEventTest, RemovalsDuringADispatchWaitForItsEnd) {
  // The variables a, b and c are globals so that the first callback can name its own id and b's
  // while it runs.
  Run(R"(
    calls = ""
    a = Event:AddListener(function(e)
      calls = calls .. "a" .. e.id .. " "
      if e.id == 1006 then
        Event:RemoveListener(a)
        Event:RemoveListener(b)
        Event:SendEvent({ id = "EVENT_MENU_LOADED" })  -- a nested dispatch
      end
    end, Event.EVENTTYPE_GAMEFLOW)
    b = Event:AddListener(function(e) calls = calls .. "b" .. e.id .. " " end, Event.EVENTTYPE_GAMEFLOW)
    Event:AddListener(function(e) error("broken listener") end, Event.EVENTTYPE_GAMEFLOW)
    c = Event:AddListener(function(e) calls = calls .. "c" .. e.id .. " " end, Event.EVENTTYPE_GAMEFLOW)
  )");
  EXPECT_EQ(Global("a"), "1");
  EXPECT_EQ(events_->ListenerCount(), 4);
  Send(EVENT_QUIT);
  // Inside a's call, the nested message still reaches a (once more), b and c;
  // the removals take effect when the outer dispatch ends.
  EXPECT_EQ(Global("calls"), "a1006 a1005 b1005 c1005 b1006 c1006 ");
  // Two of the four listeners are gone: a and b. The one that raises an error stays, and its error
  // does not keep c from being called. The entry b1006 shows that the end of the nested dispatch
  // does not apply the removals yet.
  EXPECT_EQ(events_->ListenerCount(), 2);
  Run("calls = ''");
  Send(EVENT_QUIT);
  EXPECT_EQ(Global("calls"), "c1006 ");
  // Removing an unknown id such as 999 is ignored.
  Run("Event:RemoveListener(c) Event:RemoveListener(999)");
  EXPECT_EQ(events_->ListenerCount(), 1);
}

// A race whose clock stands still: script timers run on the frame clock.
struct FrozenRace : GameFlowState {
  int32_t GetMode() const override { return kModeRace; }
  int32_t GetRaceClock() const override { return 0; }
};

TEST_F(ScriptEventTest, TimersRunOnTheFrameClockAndDieWithTheirMenuContext) {
  FrozenRace race;
  queue_.SetGameFlow(&race);
  // The context is set before the script adds its timers, because a timer belongs to the context
  // that is active when it is made.
  MenuContexts::Set(0, 7);
  // The arguments after the interval are the object passed as self, whether the timer fires just
  // once, and whether it outlives its menu context.
  Run(R"(
    ticks, once, kept = 0, 0, 0
    local owner = { step = 2 }
    repeating = Event:AddTimer(function(self, e) ticks = ticks + self.step; last = e.id end, 100, owner)
    oneshot = Event:AddTimer(function(e) once = once + 1 end, 150, nil, TRUE)
    global = Event:AddTimer(function(e) kept = kept + 1 end, 100, nil, FALSE, TRUE)
  )");
  EXPECT_EQ(queue_.TimerCount(), 3);
  queue_.Process(60);
  // At time 60 the reset moves the global timer's next call from 100 to 160, so it stays silent at
  // time 100 while the repeating one fires.
  Run("Event:ResetTimer(global)");
  queue_.Process(40);
  EXPECT_EQ(Global("ticks"), "2");
  EXPECT_EQ(Global("last"), "5005");
  EXPECT_EQ(Global("kept"), "0");
  queue_.Process(100);
  queue_.Process(100);
  // At time 300 the repeating timer has fired three times, adding its step of 2 each time. The
  // one-shot fired at 150 and removed itself, which leaves two timers in both the interface and
  // the queue.
  EXPECT_EQ(Global("ticks"), "6");
  EXPECT_EQ(Global("once"), "1");
  EXPECT_EQ(Global("kept"), "2");
  EXPECT_EQ(events_->TimerCount(), 2);
  EXPECT_EQ(queue_.TimerCount(), 2);

  Send(EVENT_MENU_MENUCONTEXT_DESTROYED, 8);  // another context
  EXPECT_EQ(events_->TimerCount(), 2);
  // The message argument names the context that died. The 8 above matched no timer; 7 takes the
  // repeating timer and spares the global one.
  Send(EVENT_MENU_MENUCONTEXT_DESTROYED, 7);
  EXPECT_EQ(events_->TimerCount(), 1);
  EXPECT_EQ(queue_.TimerCount(), 1);
  queue_.Process(100);
  EXPECT_EQ(Global("ticks"), "6");
  EXPECT_EQ(Global("kept"), "3");
  Run("Event:RemoveTimer(global) Event:RemoveTimer(12345)");
  EXPECT_EQ(queue_.TimerCount(), 0);
}

TEST_F(ScriptEventTest, ATimerRemovingItselfFiresNoMore) {
  // The callback removes the timer that is calling it, so the queue must not schedule it again
  // once the callback returns.
  Run(R"(
    fired = 0
    t = Event:AddTimer(function(e) fired = fired + 1; Event:RemoveTimer(t) end, 10, nil, FALSE, TRUE)
  )");
  queue_.Process(10);
  queue_.Process(10);
  EXPECT_EQ(Global("fired"), "1");
  EXPECT_EQ(events_->TimerCount(), 0);
  EXPECT_EQ(queue_.TimerCount(), 0);
}

TEST_F(ScriptEventTest, LimitsAreLuaErrors) {
  // The try helper turns an error into its message, so the chunk carries on and leaves the text in
  // a global.
  Run(R"(
    local function try(f) local ok, message = pcall(f); return ok and "ok" or message end
    for i = 1, 32 do Event:AddListener(function() end, Event.EVENTTYPE_ALL) end
    listeners = try(function() Event:AddListener(function() end, 1) end)
    for i = 1, 10 do Event:AddTimer(function() end, 1000, nil, FALSE, TRUE) end
    timers = try(function() Event:AddTimer(function() end, 1000) end)
    wrong = try(function() Event.PostEvent({}, { id = 1006 }) end)
  )");
  EXPECT_NE(Global("listeners").find("no room for more than 32 listeners"), std::string::npos) << Global("listeners");
  EXPECT_NE(Global("timers").find("all 10 timers"), std::string::npos) << Global("timers");
  EXPECT_NE(Global("wrong").find("ScriptEventInterface expected"), std::string::npos) << Global("wrong");
  // The refused calls must not have taken up a slot.
  EXPECT_EQ(events_->ListenerCount(), 32);
  EXPECT_EQ(events_->TimerCount(), 10);

  // More than 16 removals inside one dispatch.
  Run(R"(
    for i = 1, 32 do Event:RemoveListener(i) end
    ids = {}
    for i = 1, 20 do ids[i] = Event:AddListener(function() end, 1) end
    Event:AddListener(function()
      result = "ok"
      for i = 1, 20 do
        local ok, message = pcall(Event.RemoveListener, Event, ids[i])
        if not ok then result = i .. ": " .. message; return end
      end
    end, 1)
  )");
  // The last listener asks for 20 removals during this dispatch. The waiting list holds 16, so the
  // 17th raises an error, which the script catches and records with its number.
  Send(EVENT_QUIT);
  EXPECT_NE(Global("result").find("17: "), std::string::npos) << Global("result");
  // There were 20 listeners plus the removing one. The 16 accepted removals are still carried out
  // after the error, leaving 5.
  EXPECT_EQ(events_->ListenerCount(), 21 - 16);
}

TEST_F(ScriptEventTest, DeletingTheInterfaceUnbindsEverything) {
  Run("Event:AddTimer(function() end, 100) Event:AddListener(function() fired = true end, 1) saved = Event");
  int queueListeners = queue_.ListenerCount();
  events_.reset();
  EXPECT_EQ(queue_.TimerCount(), 0);
  // The interface occupies a single listener in the queue, however many the scripts have added, so
  // the count falls by one.
  EXPECT_EQ(queue_.ListenerCount(), queueListeners - 1);
  EXPECT_EQ(Global("Event"), "nil");
  // The script kept its own reference in saved. A call through it must fail as a Lua error, since
  // the C++ object behind it is gone.
  Run("ok = pcall(function() saved:AddListener(function() end, 1) end)");
  EXPECT_EQ(Global("ok"), "false");
}

}  // namespace
}  // namespace vv
