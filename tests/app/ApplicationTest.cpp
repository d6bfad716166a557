// The application object without a window: the message pump over SDL's
// event queue, and the start-up choices it makes from data.

#include "app/Application.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/UserLanguage.h"

namespace vv {
namespace {

// Each test gets its own Application, but SDL's event queue belongs to the whole process, so the
// fixture starts the event subsystem and leaves the queue empty before a test body runs.
// Googletest builds app_ before SetUp and destroys it after TearDown, so it exists for a while
// without the subsystem.
class ApplicationPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

  static void PushWindowEvent(Uint8 kind) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    SDL_PushEvent(&e);
  }

  Application app_;
};

// Events are handled in queue order and the pump stops at the quit. The focus gain before it takes
// effect, while the focus loss behind it does not, which is why Active() is still true afterwards.
TEST_F(ApplicationPumpTest, QuitEventSetsTheQuitFlagAndStopsThePump) {
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);  // after the quit: left queued
  EXPECT_FALSE(app_.PumpMessages(false));
  EXPECT_TRUE(app_.QuitRequested());
  EXPECT_TRUE(app_.Active());
  // Once quit, the pump answers at once and takes nothing more.
  EXPECT_FALSE(app_.PumpMessages(false));
  // With a null buffer SDL_PEEKEVENT counts the matching events without removing them. The one
  // left is the focus loss, so the second PumpMessages call took nothing.
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
}

TEST_F(ApplicationPumpTest, ClosingTheWindowPostsTheQuitEvent) {
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  EXPECT_FALSE(app_.PumpMessages(false));
  EXPECT_TRUE(app_.QuitRequested());
}

TEST_F(ApplicationPumpTest, VisibilityAndFocusFollowTheWindow) {
  struct Case {
    Uint8 event;
    bool visible;
    bool active;
  } const cases[] = {
      {SDL_WINDOWEVENT_FOCUS_GAINED, true, true}, {SDL_WINDOWEVENT_MINIMIZED, false, true},
      {SDL_WINDOWEVENT_RESTORED, true, true},     {SDL_WINDOWEVENT_HIDDEN, false, true},
      {SDL_WINDOWEVENT_SHOWN, true, true},        {SDL_WINDOWEVENT_FOCUS_LOST, true, false},
  };
  // The rows share one app_ and build on each other, so their order matters. Minimising after the
  // focus gain gives (false, true) because visibility and focus are kept apart.
  for (const Case& c : cases) {
    PushWindowEvent(c.event);
    EXPECT_TRUE(app_.PumpMessages(false));
    EXPECT_EQ(app_.Visible(), c.visible) << int(c.event);
    EXPECT_EQ(app_.Active(), c.active) << int(c.event);
  }
}

TEST_F(ApplicationPumpTest, MinimisedPumpWithWaitBlocksUntilRestored) {
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  const auto begin = std::chrono::steady_clock::now();
  std::thread restorer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  });
  // The queue holds only the minimise event at first, so this call can return only after the other
  // thread pushes the restore at about 300 ms. The check asks for 250 ms to leave room for timer
  // slack.
  EXPECT_TRUE(app_.PumpMessages(true));
  restorer.join();
  EXPECT_TRUE(app_.Visible());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250));
  // Visible, a waiting pump returns as soon as the queue is empty.
  EXPECT_TRUE(app_.PumpMessages(true));
}

TEST(ApplicationChoices, AspectRatioOfEachChoice) {
  struct Case {
    int choice;
    float width, height;
  } const cases[] = {{0, 4, 3}, {1, 16, 10}, {2, 16, 9}, {3, 5, 4}, {7, 4, 3}, {-1, 4, 3}};
  // Choices outside 0 to 3, here 7 and -1, fall back to 4:3.
  for (const Case& c : cases) {
    float w = 0, h = 0;
    Application::AspectOf(c.choice, &w, &h);
    EXPECT_EQ(w, c.width) << c.choice;
    EXPECT_EQ(h, c.height) << c.choice;
  }
}

// A full language id carries the primary language in its low ten bits: 0x407 & 0x3FF is 7, and
// 0x80C & 0x3FF is 12. That number is matched against the second member of each pair, and the
// first is returned.
TEST(ApplicationChoices, LanguageFromTheUsersPrimaryLanguage) {
  LanguageVersion version;
  version.defaultLanguage = 0;
  version.languages = {{0, 9}, {2, 7}, {3, 12}};
  EXPECT_EQ(Application::LanguageFor(version, 7), 2);
  EXPECT_EQ(Application::LanguageFor(version, 0x407), 2);  // German (Germany)
  EXPECT_EQ(Application::LanguageFor(version, 0x80C), 3);  // French (Belgium)
  EXPECT_EQ(Application::LanguageFor(version, 0x19), 0);   // not listed: the default
  EXPECT_EQ(platform::LanguageIdOfLocale("de_DE.UTF-8"), 7);
  EXPECT_EQ(platform::LanguageIdOfLocale("fr"), 12);
  EXPECT_EQ(platform::LanguageIdOfLocale("C.UTF-8"), 0);
  EXPECT_EQ(platform::LanguageIdOfLocale("POSIX"), 0);
}

}  // namespace
}  // namespace vv
