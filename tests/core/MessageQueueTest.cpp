/*
 * Drives the message queue with recording callbacks and compares what arrived, in which order and
 * with which fields. Posted messages wait for Process, sent ones are delivered at once, and both
 * are matched to listeners by category mask. Process also advances the timers, by the milliseconds
 * passed in or by the race clock of the game flow object, and drains the attached receivers.
 * Callbacks may post messages or remove listeners and timers while Process runs, and several tests
 * pin down what happens then. The tests build their own queue, except the last, which uses the
 * program-wide instance.
 */
#include "core/MessageQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "FatalTrap.h"
#include "core/MessageIds.h"
#include "core/MessageReceiver.h"

namespace vv {
namespace {

// The category is left at its default, so a category seen by a listener was worked out by the
// queue from the id.
Message Make(int32_t id, int32_t argument = 0, int32_t player = 0) {
  Message m;
  m.id = id;
  m.argument = argument;
  m.player = player;
  return m;
}

// Records what each listener receives; `action` runs inside the callback.
struct Recorder {
  std::vector<Message> got;
  std::function<void(const Message&)> action;
  // The user pointer is taken back as a Recorder without a check, so a registration has to pass
  // one that lives as long as it is called.
  static void Callback(const Message& m, void* user) {
    auto* self = static_cast<Recorder*>(user);
    // Recorded before the action runs, so the message counts even when the action removes this
    // listener or posts more.
    self->got.push_back(m);
    if (self->action) self->action(m);
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (const Message& m : got) ids.push_back(m.id);
    return ids;
  }
};

// Distinct callbacks for tests that need several listeners.
template <int K>
void Tagged(const Message& m, void* user) {
  // Each K gives a function with its own address. The queue tells listeners apart by that address
  // alone, not by the user pointer, so one function cannot be listed twice for two recorders.
  Recorder::Callback(m, user);
}

// Lets a test set the mode and the race clock by hand between two calls of Process.
class FakeGameFlow : public GameFlowState {
 public:
  int32_t GetMode() const override { return mode; }
  int32_t GetRaceClock() const override { return raceClock; }
  int32_t mode = kModeNone;
  int32_t raceClock = 0;
};

TEST(MessageQueue, ListenersGetTheirCategories) {
  MessageQueue queue;
  Recorder menu, other, misc;
  queue.AddListener(&Tagged<0>, EVENTTYPE_MENU, &menu);
  queue.AddListener(&Tagged<1>, EVENTTYPE_OTHER | EVENTTYPE_RACE_EVENTS, &other);
  queue.AddListener(&Tagged<2>, EVENTTYPE_MISC, &misc);
  Message unknown = Make(6043);
  unknown.category = EVENTTYPE_MISC;  // an id outside every range keeps its mask
  // The ids sit at the edges of the ranges: 3001 and 3045 are the menu's first and last, while
  // 3000 and 3046 lie just outside and reach none of the three listeners.
  for (const Message& m : {Make(3000), Make(3001), Make(3045), Make(3046), Make(10001), Make(6042), unknown})
    queue.Post(m);
  queue.Process(0);
  EXPECT_EQ(menu.Ids(), (std::vector<int32_t>{3001, 3045}));
  EXPECT_EQ(other.Ids(), (std::vector<int32_t>{10001, 6042}));
  EXPECT_EQ(misc.Ids(), (std::vector<int32_t>{6043}));
  EXPECT_EQ(menu.got[0].category, 4u);
}

TEST(MessageQueue, PostWaitsForProcessAndSendIsAtOnce) {
  MessageQueue queue;
  Recorder r;
  queue.AddListener(&Recorder::Callback, 0xFFFFFFFF, &r);
  queue.Post(Make(3001, 1));
  queue.Post(Make(1002, 2));
  queue.Post(Make(3001, 3));
  EXPECT_TRUE(r.got.empty());
  EXPECT_EQ(queue.PendingCount(), 3);
  queue.Send(Make(5002, 4));
  ASSERT_EQ(r.got.size(), 1u);  // sent at once, pending untouched
  EXPECT_EQ(r.got[0].category, 8u);
  EXPECT_EQ(queue.PendingCount(), 3);
  queue.Process(16);
  // The sent message comes first although it was made last; the posted ones follow in the order of
  // posting, and the two with id 3001 are both kept.
  EXPECT_EQ(r.Ids(), (std::vector<int32_t>{5002, 3001, 1002, 3001}));
  EXPECT_EQ(r.got[3].argument, 3);
  EXPECT_EQ(queue.PendingCount(), 0);
}

TEST(MessageQueue, ReplacePostLeavesOneMessage) {
  MessageQueue queue;
  Recorder r;
  queue.AddListener(&Recorder::Callback, EVENTTYPE_MENU | EVENTTYPE_GAMEFLOW, &r);
  // The second argument asks to replace a pending message of the same id. With none pending, the
  // message is simply added.
  queue.Post(Make(3001, 1), true);
  queue.Post(Make(1001, 9));
  Message second = Make(3001, 2);
  second.data = MessageData::Int(77);
  second.payload[2] = 5;
  queue.Post(second, true);
  // Three posts leave two messages. The new one takes over the old slot with its argument, data
  // and payload, so it is still delivered ahead of 1001.
  EXPECT_EQ(queue.PendingCount(), 2);
  queue.Process(0);
  ASSERT_EQ(r.Ids(), (std::vector<int32_t>{3001, 1001}));  // in the first one's place
  EXPECT_EQ(r.got[0].argument, 2);
  EXPECT_EQ(r.got[0].data.AsInt(), 77);
  EXPECT_EQ(r.got[0].payload[2], 5u);
}

TEST(MessageQueue, CallbacksPostingDuringProcess) {
  MessageQueue queue;
  Recorder r;
  // Messages posted from a callback go to the end and are delivered in the same pass: 3001 adds
  // 3002 behind the waiting 3003, and 3003 then adds its successor behind 3002. The test on the
  // argument ends the chain, since the successor carries 1.
  r.action = [&](const Message& m) {
    if (m.id == 3001) queue.Post(Make(3002));
    // Replacing the message being delivered must not swallow the new one.
    if (m.id == 3003 && m.argument == 0) queue.Post(Make(3003, 1), true);
  };
  queue.AddListener(&Recorder::Callback, EVENTTYPE_MENU, &r);
  queue.Post(Make(3001));
  queue.Post(Make(3003));
  queue.Process(0);
  EXPECT_EQ(r.Ids(), (std::vector<int32_t>{3001, 3003, 3002, 3003}));
  EXPECT_EQ(r.got[3].argument, 1);
  EXPECT_EQ(queue.PendingCount(), 0);
}

TEST(MessageQueue, CurrentPlayerReplaces0xFFFF) {
  MessageQueue queue;
  Recorder r;
  queue.AddListener(&Recorder::Callback, EVENTTYPE_RACE_EVENTS, &r);
  queue.SetCurrentPlayer(3);
  queue.Post(Make(6033, 0, Message::kCurrentPlayer));
  queue.Post(Make(6033, 0, 5));
  queue.SetCurrentPlayer(4);  // the player is taken when posting
  queue.Process(0);
  // Send fills in the current player too, so this one arrives with 4, while the message posted
  // under player 3 keeps 3.
  queue.Send(Make(6028, 0, Message::kCurrentPlayer));
  ASSERT_EQ(r.got.size(), 3u);
  EXPECT_EQ(r.got[0].player, 3);
  EXPECT_EQ(r.got[1].player, 5);
  EXPECT_EQ(r.got[2].player, 4);
}

TEST(MessageQueue, ListenerTable) {
  MessageQueue queue;
  EXPECT_EQ(queue.ListenerCount(), 1);  // the queue's own race-start listener
  Recorder a, b;
  queue.AddListener(&Tagged<0>, EVENTTYPE_MENU, &a);
  queue.AddListener(&Tagged<0>, EVENTTYPE_SOUND, &b);  // already listed: nothing changes
  EXPECT_EQ(queue.ListenerCount(), 2);
  queue.Send(Make(3001));
  queue.Send(Make(4002));
  // The second AddListener neither widened the mask nor changed the user pointer, so 4002 reaches
  // nobody here.
  EXPECT_EQ(a.Ids(), (std::vector<int32_t>{3001}));
  EXPECT_TRUE(b.got.empty());
  queue.RemoveListener(&Tagged<0>);
  queue.RemoveListener(&Tagged<5>);  // unknown: ignored
  queue.Send(Make(3001));
  EXPECT_EQ(a.got.size(), 1u);

  // A listener removing itself and the next one during a dispatch: every
  // listener still present is called once, the removed ones no more.
  Recorder first, second, third;
  // Two entries vanish while the table is being walked, and the third listener's position may
  // shift. It must still get 3001, neither skipped nor called twice.
  first.action = [&](const Message&) {
    queue.RemoveListener(&Tagged<1>);
    queue.RemoveListener(&Tagged<2>);
  };
  queue.AddListener(&Tagged<1>, EVENTTYPE_MENU, &first);
  queue.AddListener(&Tagged<2>, EVENTTYPE_MENU, &second);
  queue.AddListener(&Tagged<3>, EVENTTYPE_MENU, &third);
  queue.Post(Make(3001));
  queue.Post(Make(3002));
  queue.Process(0);
  EXPECT_EQ(first.Ids(), (std::vector<int32_t>{3001}));
  EXPECT_TRUE(second.got.empty());
  EXPECT_EQ(third.Ids(), (std::vector<int32_t>{3001, 3002}));
  // The queue's own listener and the third one are left.
  EXPECT_EQ(queue.ListenerCount(), 2);
}

TEST(MessageQueue, FullTablesAndRingAreReported) {
  MessageQueue queue;
  Recorder r;
  // 16 listeners, the queue's own among them.
  queue.AddListener(&Tagged<1>, 1, &r);
  // Written out one by one because the template argument must be a compile-time constant, which a
  // loop variable is not.
  queue.AddListener(&Tagged<2>, 1, &r);
  queue.AddListener(&Tagged<3>, 1, &r);
  queue.AddListener(&Tagged<4>, 1, &r);
  queue.AddListener(&Tagged<5>, 1, &r);
  queue.AddListener(&Tagged<6>, 1, &r);
  queue.AddListener(&Tagged<7>, 1, &r);
  queue.AddListener(&Tagged<8>, 1, &r);
  queue.AddListener(&Tagged<9>, 1, &r);
  queue.AddListener(&Tagged<10>, 1, &r);
  queue.AddListener(&Tagged<11>, 1, &r);
  queue.AddListener(&Tagged<12>, 1, &r);
  queue.AddListener(&Tagged<13>, 1, &r);
  queue.AddListener(&Tagged<14>, 1, &r);
  // Of the listeners sharing r, this one alone takes menu messages, so each message delivered
  // below adds one entry to r.
  queue.AddListener(&Tagged<15>, EVENTTYPE_MENU, &r);
  EXPECT_FATAL(queue.AddListener(&Tagged<16>, 1, &r), "MessageQueue: no room for more than 16 listeners");
  // The refused listener left the table as it was.
  EXPECT_EQ(queue.ListenerCount(), 16);

  // Fills the ring to its limit, numbering the messages 0 to 255 so that a lost or overwritten one
  // shows.
  for (int i = 0; i < MessageQueue::kMaxPending; ++i) queue.Post(Make(3001, i));
  EXPECT_FATAL(queue.Post(Make(3002)), "MessageQueue: more than 256 messages pending (message 3002)");
  queue.Process(0);  // nothing pending was lost
  ASSERT_EQ(r.got.size(), 256u);
  EXPECT_EQ(r.got[255].argument, 255);

  std::vector<int32_t> ids;
  for (int i = 0; i < MessageQueue::kMaxTimers; ++i) ids.push_back(queue.AddTimer(&Tagged<1>, 10, &r, false, false));
  // A full timer table is not fatal, unlike the other two limits: the caller gets 0 in place of an
  // id and has to check for it.
  EXPECT_EQ(queue.AddTimer(&Tagged<1>, 10, &r, false, false), 0);  // refused
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
  queue.RemoveTimer(ids[0]);
  int32_t next = queue.AddTimer(&Tagged<1>, 10, &r, false, false);
  // The slot freed by the first timer is used again, but its id is not. The refused call above
  // used up no id either.
  EXPECT_EQ(next, ids.back() + 1);  // ids are never reused
}

TEST(MessageQueue, FrameClockTimers) {
  MessageQueue queue;
  Recorder repeating, once;
  // The arguments after the callback are the interval in milliseconds, the user pointer, whether
  // the timer fires once only, and whether it follows the race clock.
  int32_t id = queue.AddTimer(&Tagged<1>, 100, &repeating, false, false);
  int32_t onceId = queue.AddTimer(&Tagged<2>, 30, &once, true, false);
  // 250 ms cover the interval of 100 twice, yet the timer fires once and the excess is dropped.
  // Had even 1 ms been carried over, the next step of 99 would fire.
  queue.Process(250);  // one call; elapsed restarts at 0
  ASSERT_EQ(repeating.got.size(), 1u);
  const Message& m = repeating.got[0];
  EXPECT_EQ(m.id, EVENT_TIMER);
  EXPECT_EQ(m.category, 8u);
  EXPECT_EQ(m.argument, id);
  // Timer messages carry the 0xFFFF player as it is; it is not replaced by the current player as
  // in Post and Send.
  EXPECT_EQ(m.player, 0xFFFF);
  // The data holds the time that really passed since the last call, not the interval.
  EXPECT_EQ(m.data.AsInt(), 250);
  EXPECT_EQ(once.Ids(), (std::vector<int32_t>{EVENT_TIMER}));
  EXPECT_EQ(once.got[0].argument, onceId);
  EXPECT_EQ(queue.TimerCount(), 1);  // the one-shot timer is gone
  queue.Process(99);
  EXPECT_EQ(repeating.got.size(), 1u);
  // Drops the 99 ms gathered so far. Without this the next 99 would make 198 and fire; with it, 99
  // + 1 = 100 is needed, and reaching the interval exactly is enough.
  queue.ResetTimer(id);
  queue.Process(99);
  EXPECT_EQ(repeating.got.size(), 1u);
  queue.Process(1);
  EXPECT_EQ(repeating.got.size(), 2u);
  EXPECT_EQ(once.got.size(), 1u);
}

TEST(MessageQueue, TimersBehindARemovedTimerStillAdvance) {
  MessageQueue queue;
  Recorder once, other, victim;
  int32_t victimId = 0;
  // Captures victimId by reference, because the id is known only once the victim has been added
  // further down.
  other.action = [&](const Message&) { queue.RemoveTimer(victimId); };
  queue.AddTimer(&Tagged<1>, 10, &once, true, false);
  queue.AddTimer(&Tagged<2>, 10, &other, false, false);
  // Sits between the timer that removes it and the last one, so its removal disturbs the walk just
  // before the last timer's turn.
  victimId = queue.AddTimer(&Tagged<3>, 1000, &victim, false, false);
  int32_t last = 0;
  Recorder after;
  last = queue.AddTimer(&Tagged<4>, 20, &after, false, false);
  queue.Process(10);  // the one-shot ends and another timer is removed
  EXPECT_EQ(once.got.size(), 1u);
  EXPECT_EQ(other.got.size(), 1u);
  // The repeating timer and the last one remain.
  EXPECT_EQ(queue.TimerCount(), 2);
  queue.Process(10);  // the last timer got its 10 ms in the first update too
  ASSERT_EQ(after.got.size(), 1u);
  EXPECT_EQ(after.got[0].argument, last);
  EXPECT_TRUE(victim.got.empty());
}

TEST(MessageQueue, RaceClockTimers) {
  MessageQueue queue;
  FakeGameFlow flow;
  queue.SetGameFlow(&flow);
  Recorder race, frame;
  queue.AddTimer(&Tagged<1>, 100, &race, false, true);
  queue.AddTimer(&Tagged<2>, 100, &frame, false, false);

  // The clock value drives the race timer and frameMs the frame timer. The two counts are totals
  // since the start, not calls in that step.
  const struct {
    const char* step;
    int32_t mode, clock, frameMs;
    size_t raceCalls, frameCalls;
  } steps[] = {
      {"front end: frozen", GameFlowState::kModeFrontEnd, 5000, 150, 0, 1},
      {"countdown: negative clock counts as 0", GameFlowState::kModeRace, -3000, 50, 0, 1},
      {"countdown goes on", GameFlowState::kModeRace, -10, 50, 0, 2},
      {"race clock 60", GameFlowState::kModeRace, 60, 10, 0, 2},
      {"race clock 100", GameFlowState::kModeRace, 100, 10, 1, 2},
      {"race clock stands still (pause)", GameFlowState::kModeRace, 100, 500, 1, 3},
      {"race clock 199", GameFlowState::kModeRace, 199, 10, 1, 3},
      {"race clock 200", GameFlowState::kModeRace, 200, 10, 2, 3},
  };
  for (const auto& s : steps) {
    // The frame timer gathers 50 + 50 = 100 in the countdown and fires, while the race timer stays
    // at 0. Later the clock going from 100 to 199 adds 99, and the step to 200 adds the last 1.
    flow.mode = s.mode;
    flow.raceClock = s.clock;
    queue.Process(s.frameMs);
    EXPECT_EQ(race.got.size(), s.raceCalls) << s.step;
    EXPECT_EQ(frame.got.size(), s.frameCalls) << s.step;
  }
  // The race time since the previous call, 200 - 100, not the clock's value.
  EXPECT_EQ(race.got[1].data.AsInt(), 100);

  // A new race: its clock starts behind the old one's; the timers do not
  // wind back, and message 2001 starts the base from 0 again.
  flow.raceClock = -3000;
  // The last clock value counted was 200. If that stayed the base, 60 and 100 would both lie
  // behind it and add nothing; from a base of 0 they bring the timer to 100 and it fires a third
  // time.
  queue.Post(Make(2001));
  queue.Process(0);
  flow.raceClock = 60;
  queue.Process(0);
  EXPECT_EQ(race.got.size(), 2u);
  flow.raceClock = 100;
  queue.Process(0);
  EXPECT_EQ(race.got.size(), 3u);
  // A replay's start (2002) sets the base to 0: the clock's whole value counts.
  queue.Post(Make(2002));
  queue.Process(0);
  flow.raceClock = 150;
  queue.Process(0);
  // Counted on from the earlier 100, a clock of 150 would add only 50 and the timer would not fire
  // a fourth time.
  EXPECT_EQ(race.got.size(), 4u);
}

// A receiver that records what it is handed and produces a few messages.
class FakeReceiver : public MessageReceiver {
 public:
  // Messages in these categories are handed to Handle while the queue delivers them, instead of
  // waiting in the receiver's ring.
  uint32_t ImmediateMask() override { return EVENTTYPE_NETWORK; }
  void Handle(const Message& m) override { handled.push_back(m.id); }
  // Gives out one message per call, oldest first, and false ends the draining. Only the id is
  // filled in, so the category has to be set by the caller.
  bool NextMessage(Message& out) override {
    if (own.empty()) return false;
    out.id = own.front();
    own.erase(own.begin());
    return true;
  }
  std::vector<int32_t> handled;
  std::vector<int32_t> own;
};

TEST(MessageQueue, Receivers) {
  MessageQueue queue;
  FakeReceiver receiver;
  Recorder listener, mainListener;
  receiver.AddListener(&Tagged<1>, EVENTTYPE_MENU | EVENTTYPE_NETWORK | EVENTTYPE_GAMEFLOW, &listener);
  receiver.AddListener(&Tagged<1>, EVENTTYPE_SOUND, &listener);  // listed already
  queue.AddListener(&Tagged<2>, 0xFFFFFFFF, &mainListener);
  queue.AddReceiver(&receiver);
  // A second entry would deliver messages twice and upset the exact lists below.
  queue.AddReceiver(&receiver);  // once only

  receiver.own = {7002, 1006};
  queue.Post(Make(3001));
  queue.Post(Make(7005));
  queue.Post(Make(4002));
  mainListener.action = [&](const Message& m) {
    // The receiver's ring is drained only after the queue's messages.
    if (m.id == 4002) {
      EXPECT_TRUE(listener.got.empty());
    }
  };
  queue.Process(0);
  // Just 7005 is in an immediate category. It does not reach the receiver's listener as well,
  // although that listener's mask includes network messages.
  EXPECT_EQ(receiver.handled, (std::vector<int32_t>{7005}));
  // The posted 3001 comes before the two messages the receiver produced itself; 4002 is missing
  // because the second AddListener did not add sound to the mask.
  EXPECT_EQ(listener.Ids(), (std::vector<int32_t>{3001, 7002, 1006}));
  EXPECT_EQ(listener.got[1].category, 64u);
  // The receiver's own messages 7002 and 1006 stay with its listeners and do not reach the
  // queue's.
  EXPECT_EQ(mainListener.Ids(), (std::vector<int32_t>{3001, 7005, 4002}));

  queue.Send(Make(1002));  // sent messages reach the receiver's listeners
  EXPECT_EQ(listener.Ids().back(), 1002);
  queue.RemoveReceiver(&receiver);
  queue.Post(Make(3001));
  queue.Process(0);
  // Still the three from the pass and the one sent: a detached receiver gets nothing more.
  EXPECT_EQ(listener.got.size(), 4u);

  // One listener is already in place, so three of these calls fill the table of four and the last
  // one goes over.
  EXPECT_FATAL(({
                 receiver.AddListener(&Tagged<2>, 1, &listener);
                 receiver.AddListener(&Tagged<3>, 1, &listener);
                 receiver.AddListener(&Tagged<4>, 1, &listener);
                 receiver.AddListener(&Tagged<5>, 1, &listener);
               }),
               "MessageReceiver: no room for more than 4 listeners");
}

TEST(MessageQueue, ReceiverRingNeverLosesMessages) {
  // 600 messages in one pass (each posted by the previous one's listener):
  // more than the receiver's ring holds.
  MessageQueue queue;
  FakeReceiver receiver;
  Recorder listener, chain;
  receiver.AddListener(&Tagged<1>, EVENTTYPE_MENU, &listener);
  queue.AddReceiver(&receiver);
  chain.action = [&](const Message& m) {
    // Posts the next number until 599, so one call of Process delivers 600 messages. With one
    // waiting at a time the queue's own limit of 256 is never near; the load falls on the
    // receiver's ring.
    if (m.argument < 599) queue.Post(Make(3001, m.argument + 1));
  };
  queue.AddListener(&Tagged<2>, EVENTTYPE_MENU, &chain);
  queue.Post(Make(3001, 0));
  queue.Process(0);
  ASSERT_EQ(listener.got.size(), 600u);
  // Having all of them is not enough: messages handed on before the pass ended must still come
  // ahead of the later ones.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(listener.got[i].argument, i);
  EXPECT_EQ(receiver.PendingCount(), 0);
}

TEST(MessageQueue, ProgramWideInstance) {
  // Holds only if nothing else in the program has an instance acquired at this point.
  EXPECT_EQ(MessageQueue::Instance(), nullptr);
  MessageQueue* first = MessageQueue::Acquire();
  EXPECT_EQ(MessageQueue::Acquire(), first);
  MessageQueue::Release();
  // Two calls of Acquire need two of Release: the first leaves the shared queue in place, the
  // second ends it and clears the pointer.
  EXPECT_EQ(MessageQueue::Instance(), first);
  MessageQueue::Release();
  EXPECT_EQ(MessageQueue::Instance(), nullptr);
}

}  // namespace
}  // namespace vv
