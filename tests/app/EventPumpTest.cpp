// The platform's event pump: window-system events come out one at a time in
// the program's own form, and nothing is lost or merged on the way.

#include "platform/EventPump.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace vv::platform {
namespace {

// The queue is shared by the process, so it is emptied before each test. The helpers build zeroed
// SDL events and fill in only the members that the pump's results are checked against.
class EventPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

  // SDL_PushEvent returns 1 only when the event was queued; 0 means it was filtered out. A failed
  // ASSERT leaves just this helper, and the calling test runs on.
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  static SDL_Event Window(Uint8 change) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = change;
    return e;
  }
  static SDL_Event Key(Uint32 type, SDL_Scancode scancode, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = mod;
    return e;
  }
  static SDL_Event Mouse(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union and motion and button events lay out their coordinates differently, so
    // the member written must match the type.
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x, e.motion.y = y;
    } else {
      e.button.button = button, e.button.x = x, e.button.y = y;
    }
    return e;
  }
};

TEST_F(EventPumpTest, EachQueuedEventComesOutOnceInOrderInTheProgramsForm) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // These seven UTF-8 bytes become four UTF-16 units: one for the letter, one for the accented
  // letter and a surrogate pair for the emoji. The text length therefore counts units, not
  // characters.
  std::strcpy(text.text.text, "a\xC3\xA9\xF0\x9F\x98\x80");  // a, e acute, an emoji
  SDL_Event user{};
  user.type = SDL_USEREVENT;

  Push(Window(SDL_WINDOWEVENT_MINIMIZED));
  Push(Window(SDL_WINDOWEVENT_CLOSE));
  Push(Window(SDL_WINDOWEVENT_MOVED));
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_TAB, KMOD_LSHIFT));
  Push(Key(SDL_KEYUP, SDL_SCANCODE_KP_ENTER, KMOD_NONE));
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_MUTE, KMOD_NONE));  // no virtual key
  Push(text);
  Push(Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 12, 34));
  Push(Mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 5, 6));
  Push(Mouse(SDL_MOUSEMOTION, 0, 70, 80));
  Push(user);
  Push(quit);

  Event e;
  auto next = [&e] {
    // Clearing the event first keeps a value from the previous one from satisfying a check that
    // the pump should have met by writing the field.
    e = Event();
    return EventPump::Poll(&e);
  };
  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kWindow);
  EXPECT_EQ(e.window, WindowChange::kMinimized);
  ASSERT_TRUE(next());
  EXPECT_EQ(e.window, WindowChange::kClose);
  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kWindow);
  // A window change without a form of its own still comes out, marked kOther, instead of being
  // skipped.
  EXPECT_EQ(e.window, WindowChange::kOther);

  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kKeyDown);
  EXPECT_EQ(e.key.virtualKey, kVkTab);
  EXPECT_EQ(e.key.flags, KeyMessageFlags(SDL_SCANCODE_TAB, true, false, false));
  EXPECT_TRUE(e.shift);
  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kKeyUp);
  EXPECT_EQ(e.key.virtualKey, kVkReturn);
  // The keypad's Enter shares its virtual key with the main one, and the extended flag is what
  // tells them apart. Shift is false again because it comes from each event's own modifiers.
  EXPECT_TRUE(e.key.flags & kKeyFlagExtended);
  EXPECT_FALSE(e.shift);
  ASSERT_TRUE(next());
  // A key without a virtual key is still handed out, as kOther and not as a key event.
  EXPECT_EQ(e.type, Event::kOther);

  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kText);
  EXPECT_EQ(std::u16string(e.text, e.textLength), u"a\u00E9\U0001F600");

  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kMouseDown);
  EXPECT_EQ(e.button, MouseButton::kLeft);
  EXPECT_EQ(e.x, 12);
  EXPECT_EQ(e.y, 34);
  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kMouseUp);
  EXPECT_EQ(e.button, MouseButton::kRight);
  EXPECT_EQ(e.x, 5);
  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kMouseMove);
  EXPECT_EQ(e.x, 70);
  EXPECT_EQ(e.y, 80);

  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kOther);
  ASSERT_TRUE(next());
  EXPECT_EQ(e.type, Event::kQuit);
  // Twelve events went in and twelve came out, so the queue must now be empty. The quit event is
  // delivered like the others and does not end polling by itself.
  EXPECT_FALSE(next());
}

// A queued event is returned without using up the 1000 ms. On the empty queue the wait lasts about
// 50 ms, and the check asks for only 40 because timers may be coarse.
TEST_F(EventPumpTest, WaitGivesAQueuedEventAndTimesOutOnAnEmptyQueue) {
  Push(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
  Event e;
  ASSERT_TRUE(EventPump::Wait(&e, 1000));
  EXPECT_EQ(e.window, WindowChange::kFocusGained);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(EventPump::Wait(&e, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(40));
}

}  // namespace
}  // namespace vv::platform
