// What is drawn over every frame: the overlay list's order and keys, the
// fade's timing and colour, the credit panel's phases; and the names
// screenshots and captured frames take.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/flow/CaptureNames.h"
#include "game/flow/CreditPanel.h"
#include "game/flow/Fade.h"
#include "game/flow/OverlayList.h"

namespace vv {
namespace {

std::vector<std::string>* drawn = nullptr;
void Draw(int32_t, void* user) { drawn->push_back(static_cast<const char*>(user)); }
void DrawOther(int32_t, void*) {}

std::vector<std::string> Names(const OverlayList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.At(i).name);
  return names;
}

TEST(OverlayList, KeepsPriorityOrderWithTiesInInsertionOrder) {
  OverlayList list;
  std::vector<std::string> calls;
  drawn = &calls;
  const char* names[] = {"c5", "a1", "d5", "b3", "e5", "f1"};
  const int priorities[] = {5, 1, 5, 3, 5, 1};
  for (int i = 0; i < 6; ++i) list.Add(&Draw, const_cast<char*>(names[i]), priorities[i], names[i]);
  list.DrawAll(16);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "f1", "b3", "c5", "d5", "e5"}));
  drawn = nullptr;
}

TEST(OverlayList, KeysAreNeverReusedAndReplaceTheirOwnEntry) {
  OverlayList list;
  int32_t a = list.Add(&Draw, nullptr, 2, "a");
  int32_t b = list.Add(&Draw, nullptr, 1, "b");
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  // Replacing by key keeps the key and the count, and sorts again.
  EXPECT_EQ(list.Add(&DrawOther, nullptr, 0, "a2", a), a);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a2", "b"}));
  const int32_t oldA = a;
  list.Remove(a);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(Names(list), std::vector<std::string>{"b"});
  // A stale key removes nothing and is not handed out again.
  int32_t stale = oldA;
  list.Remove(stale);
  EXPECT_EQ(list.Count(), 1);
  std::set<int32_t> keys = {oldA, b};
  for (int i = 0; i < 5; ++i) {
    const int32_t key = list.Add(&Draw, nullptr, 0, "n");
    EXPECT_TRUE(keys.insert(key).second) << key;
  }
  list.RemoveByFunction(&Draw);  // the first with that callback
  EXPECT_EQ(list.Count(), 5);
}

TEST(OverlayList, ASeventeenthOverlayIsRefused) {
  OverlayList list;
  for (int i = 0; i < OverlayList::kCapacity; ++i) ASSERT_NE(list.Add(&Draw, nullptr, i, "x"), 0);
  EXPECT_EQ(list.Add(&Draw, nullptr, 99, "one too many"), 0);
  EXPECT_EQ(list.Count(), OverlayList::kCapacity);
  EXPECT_EQ(list.At(OverlayList::kCapacity - 1).priority, OverlayList::kCapacity - 1);
  // Replacing a listed one still works when full.
  const int32_t key = list.At(0).key;
  EXPECT_EQ(list.Add(&DrawOther, nullptr, 0, "replaced", key), key);
}

// A text overlay removes itself when its time is up, from its own drawing
// (and another may go or come meanwhile): the overlays after it are still
// drawn that frame, each once, and one removed before its turn is not.
struct SelfRemoving {
  OverlayList* list;
  int32_t key = 0;
  int32_t* alsoRemove = nullptr;
  bool addOne = false;
};
void DrawAndRemove(int32_t, void* user) {
  auto& self = *static_cast<SelfRemoving*>(user);
  drawn->push_back("gone");
  self.list->Remove(self.key);
  if (self.alsoRemove) self.list->Remove(*self.alsoRemove);
  if (self.addOne) self.list->Add(&Draw, const_cast<char*>("new"), 9, "new");
}

TEST(OverlayList, AnOverlayRemovingItselfWhileDrawnSkipsNoOther) {
  OverlayList list;
  std::vector<std::string> calls;
  drawn = &calls;
  SelfRemoving text{&list};
  text.key = list.Add(&DrawAndRemove, &text, 2, "text");
  list.Add(&Draw, const_cast<char*>("fps"), 5, "fps");
  int32_t late = list.Add(&Draw, const_cast<char*>("late"), 6, "late");
  list.Add(&Draw, const_cast<char*>("first"), 1, "first");
  text.alsoRemove = &late;
  text.addOne = true;
  list.DrawAll(16);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "gone", "fps"}));
  calls.clear();
  list.DrawAll(16);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "fps", "new"}));
  drawn = nullptr;
}

TEST(Fade, EndsInTheFirstFramePastItsDuration) {
  struct Case {
    int32_t frameMs;
    int framesToEnd;  // the first frame whose summed time exceeds 400 ms
  } cases[] = {{10, 41}, {30, 14}, {100, 5}, {400, 2}, {401, 1}};
  for (const Case& c : cases) {
    Fade fade;
    fade.Start(1, 0.4f, 0.0f, 1.0f, 0);
    int frames = 0, end = 0;
    uint32_t color = 0;
    while (fade.active && frames < 100) {
      color = fade.Step(c.frameMs, &end);
      ++frames;
      if (fade.active) {
        EXPECT_EQ(end, 0);
      }
    }
    EXPECT_EQ(frames, c.framesToEnd) << c.frameMs;
    EXPECT_EQ(end, 5012);
    EXPECT_EQ(color, 0xFF000000u);
  }
}

TEST(Fade, ColourAndAlphaCurve) {
  int32_t end = 0;
  Fade black;
  black.Start(0, 1.0f, 1.0f, 0.0f, 0);
  EXPECT_EQ(black.Step(500, &end), 0x80000000u);  // round(0.5 x 255) = 128
  Fade white;
  white.Start(0, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu);
  EXPECT_EQ(white.Step(500, &end), 0x10FFFFFFu);  // 0.5^4 x 255 = 15.9
  EXPECT_EQ(white.Step(600, &end), 0x00FFFFFFu);
  EXPECT_EQ(end, 5014);
  Fade instant;
  instant.Start(1, 0.0f, 0.0f, 1.0f, 0);
  EXPECT_EQ(instant.Step(0, &end), 0xFF000000u);
  EXPECT_FALSE(instant.active);
}

TEST(CreditPanel, RunsItsSixPhasesIn5750Ms) {
  CreditPanel panel;
  panel.Show();
  int ms = 0;
  std::vector<int32_t> phases;
  while (panel.shown && ms < 10000) {
    if (phases.empty() || phases.back() != panel.phase) phases.push_back(panel.phase);
    panel.Step(10);
    ms += 10;
  }
  EXPECT_EQ(phases, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  // Each phase ends in the frame past its length (0.15 s or 5 s) and the
  // next starts with the frame after: a frame's worth more per phase.
  EXPECT_GE(ms, 5750);
  EXPECT_LE(ms, 5750 + 7 * 10);
  EXPECT_EQ(panel.phase, 0);
  EXPECT_FLOAT_EQ(CreditPanel::SlideX(0, 200), -200);
  EXPECT_FLOAT_EQ(CreditPanel::SlideX(1, 200), 48);
}

// The credit's line stands at the foot of the screen, centred, and covers
// none of what the menus and the race show there and above (as the demo
// draws them, in 640 x 480 units): the menus' rows, help line and help
// buttons, the race HUD's position list and its lower corners (the map
// and the damage box left, the speedometer right). A long line is cut.
TEST(CreditPanel, ItsLineStandsAtTheFootOfTheScreenClearOfMenusAndGauges) {
  struct Area {
    const char* name;
    float x0, y0, x1, y1;
  } covered[] = {
      {"menu rows and help", 0, 0, 640, 452},
      {"position list", 8, 76, 160, 240},
      {"race map", 0, 346, 132, 464},
      {"damage box", 0, 410, 190, 452},
      {"speedometer", 495, 330, 640, 468},
  };
  for (const float width : {40.0f, 170.0f, 340.0f, 900.0f}) {
    SCOPED_TRACE(width);
    const CreditPanel::Place place = CreditPanel::PlaceLine(width, 20.0f);
    EXPECT_FLOAT_EQ((place.x0 + place.x1) / 2, 320);
    EXPECT_LE(place.x1 - place.x0, CreditPanel::kMaxLineWidth + 2 * CreditPanel::kBoxPadding + 0.01f);
    EXPECT_LE(place.y1, 480);
    EXPECT_GE(place.textY, place.y0);
    EXPECT_LE(place.textY + 20.0f, place.y1);
    for (const Area& a : covered)
      EXPECT_FALSE(place.x0 < a.x1 && a.x0 < place.x1 && place.y0 < a.y1 && a.y0 < place.y1) << a.name;
  }
  // The box comes with the panel and goes with it; the text shows within.
  for (int32_t phase = 1; phase <= 6; ++phase)
    EXPECT_GE(CreditPanel::BoxAlpha(phase, 0.5f), CreditPanel::TextAlpha(phase, 0.5f)) << phase;
  EXPECT_EQ(CreditPanel::BoxAlpha(0, 0.5f), 0);
}

TEST(CaptureNames, DateStampedNamesAndNoOverwrite) {
  std::tm t{};
  t.tm_year = 2004 - 1900;
  t.tm_mon = 8;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(ScreenshotName(t), "Screenshots/Velvane2__2004_09_05__07_03_09.bmp");
  EXPECT_EQ(VideoFrameName(t, 42), "RecordedVideos/Velvane2__2004_09_05__07_03_09-00042.bmp");
  std::set<std::string> files;
  auto exists = [&](const std::string& name) { return files.count(name) != 0; };
  for (const char* expected : {"S/a.bmp", "S/a-2.bmp", "S/a-3.bmp"}) {
    const std::string name = UniqueFileName("S/a.bmp", exists);
    EXPECT_EQ(name, expected);
    files.insert(name);
  }
  // A dot in a folder's name is no extension.
  EXPECT_EQ(UniqueFileName("run.1/shot", [](const std::string& n) { return n == "run.1/shot"; }), "run.1/shot-2");
}

TEST(CaptureNames, NumberedNamesSortByNumber) {
  struct Case {
    const char* name;
    long number;
    const char* expected;
  };
  for (const Case& c : {Case{"/tmp/race.bmp", 5000, "/tmp/race-0005000.bmp"},
                        Case{"shot", 0, "shot-0000000"},
                        Case{"a.b/shot", 12, "a.b/shot-0000012"},
                        Case{"x.bmp", 123456789, "x-123456789.bmp"}})
    EXPECT_EQ(NumberedFileName(c.name, c.number), c.expected) << c.name;
}

}  // namespace
}  // namespace vv
