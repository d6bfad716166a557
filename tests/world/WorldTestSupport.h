#pragma once

// Stand-ins of the track's neighbours for the world's tests: the level list,
// the loading bar and the AI's sector search.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "world/LevelTable.h"
#include "world/RouteSectorSearch.h"
#include "world/TrackLoadingProgress.h"

namespace vv::test {

// Levels by number; a level is its name and stage path, the other folders
// derived from it.
class FakeLevels : public LevelTable {
 public:
  static std::map<int, std::pair<std::string, std::string>>& Entries() {
    static std::map<int, std::pair<std::string, std::string>> entries;
    return entries;
  }
  std::optional<std::string> GetLevelName(int level) override { return Get(level, true); }
  std::optional<std::string> GetLevelTrackPath(int level) override { return Get(level, false); }
  std::optional<std::string> GetLevelGfxSetPath(int level) override { return Get(level, false); }
  std::optional<std::string> GetLevelStagePath(int level) override { return Get(level, false); }

 private:
  std::optional<std::string> Get(int level, bool name) {
    auto it = Entries().find(level);
    if (it == Entries().end()) return std::nullopt;
    return name ? it->second.first : it->second.second;
  }
};

// Installs FakeLevels for its lifetime.
class FakeLevelsInstalled {
 public:
  FakeLevelsInstalled() {
    LevelTable::Install<FakeLevels>();
    LevelTable::Acquire();
  }
  ~FakeLevelsInstalled() {
    LevelTable::Release();
    LevelTable::Install(nullptr);
    FakeLevels::Entries().clear();
  }
};

class RecordedProgress : public TrackLoadingProgress {
 public:
  void Advance(float share) override { shares.push_back(share); }
  std::vector<float> shares;
};

// One sector answers every point within its x range, or none.
class OneSector : public RouteSectorSearch {
 public:
  float LapLength() const override { return lap; }
  bool FindSector(const Vector3& point, float budget, RouteSector& out) override {
    lastBudget = budget;
    if (point.x < minX || point.x > maxX) return false;
    out = sector;
    return true;
  }
  RouteSector sector;
  float minX = -1e9f, maxX = 1e9f;
  float lap = 0.0f;
  float lastBudget = -1.0f;
};

}  // namespace vv::test
