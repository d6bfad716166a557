#pragma once

// Test hooks timed from moments the game's scripts mark: the entries of
// VELVANE_KEYS and VELVANE_SCREENSHOT_AT whose time is written
// "NAME+MS" come MS of game time after a script first called
// KeyMark("NAME"). A process test's script marks what it waits for (the
// lobby holds three named players, a voice was heard for a second), and
// the keys a player would then press follow it, however long a loaded
// machine took to get there. Presses of a mark wait while the menus change
// pages, as those timed from the game's start do.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/flow/ScriptedKeys.h"

namespace vv {

class MarkedHooks {
 public:
  // Takes the comma list's entries timed "NAME+MS" into this object's
  // keys (or, with `screenshots`, its screenshots); the rest is returned.
  // A name is letters, digits and '_'; an entry whose name is not one is
  // reported on standard error and left out.
  std::string TakeKeys(const std::string& list) { return Take(list, false); }
  std::string TakeScreenshots(const std::string& list) { return Take(list, true); }

  // Starts the clock of a name's entries: the first mark counts, later
  // ones of the same name do nothing.
  void Mark(const std::string& name);
  // One frame: the keys due go to the keyboard, unless `holdPresses`.
  void Step(int32_t gameStepMs, bool holdPresses);
  // The file of a screenshot due now (once), or empty.
  std::string DueScreenshot();

  bool Empty() const { return marks_.empty(); }

 private:
  struct Marked {
    std::string name;
    std::string keyList;  // "MS:key,..." until parsed
    ScriptedKeys keys;
    std::vector<std::pair<int64_t, std::string>> shots;
    size_t nextShot = 0;
    bool begun = false;
    int64_t clockMs = 0;
  };
  std::string Take(const std::string& list, bool screenshots);
  Marked& Named(const std::string& name);

  std::vector<Marked> marks_;
};

// The program's marks: a script's KeyMark(name) starts the clock of the
// game flow's entries timed "NAME+MS".
void MarkTestHooks(const std::string& name);

}  // namespace vv
