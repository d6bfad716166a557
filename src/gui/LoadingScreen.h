#pragma once

// The set of loading screens: the default layout (the set itself, shown on
// the very first load) and, for each kind of load, its layouts in a
// shuffled rotation, some bound to a level; plus per-level background
// pictures. The rotation shuffles with the presentation generator, so
// picking a screen never moves the generator races and replays share.

#include <memory>
#include <string>
#include <vector>

#include "gui/LoadingScreenLayout.h"

namespace vv {

class LoadingScreen : public LoadingScreenLayout {
 public:
  enum Kind { kGeneric = 0, kRace = 1, kStunt = 2, kDerby = 3, kKindCount = 4 };

  // Reads the list, "data/language/languages.qed" and every layout, all in
  // one script state.
  void Load(const char* listFile);
  // The next layout of the kind; with a level (not -1), the next one bound
  // to that level or to any level when the kind has such. A kind without
  // layouts gives the default layout.
  LoadingScreenLayout& PickLayout(int kind, int level = -1);
  void Shuffle(int kind);
  // The first per-level background of the level, or null.
  const char* LevelBackground(int level) const;

  int LayoutCount(int kind) const;
  // The layout at a position of the kind's rotation (for tests).
  const LoadingScreenLayout* LayoutAt(int kind, int position) const;
  // Adds a layout to a kind (the list's reader; tests).
  LoadingScreenLayout& AddLayout(int kind, int level);

 private:
  struct Entry {
    std::unique_ptr<LoadingScreenLayout> layout;
    int level = -1;
  };
  struct KindSet {
    std::vector<Entry> entries;
    int cursor = 0;
  };
  struct LevelPicture {
    std::string image;
    int level = -1;
  };
  void StepCursor(KindSet& set, int kind);

  KindSet kinds_[kKindCount];
  std::vector<LevelPicture> backgrounds_;
};

}  // namespace vv
