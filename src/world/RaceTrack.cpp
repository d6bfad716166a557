/*
 * Builds a race track from its entry in the level table. Track::Load makes the new track current,
 * cuts the stage path into the level, stage and variant names, and passes the paths on; LoadStage
 * then loads the parts one after another and moves the progress forward between them. A stage path
 * that cannot be split is fatal.
 */
#include "world/RaceTrack.h"

#include <cstdio>

#include "app/SettingsStore.h"
#include "core/FatalError.h"
#include "world/LevelTable.h"
#include "world/TrackLoadingProgress.h"

namespace vv {

namespace {

constexpr size_t kMaxNameLength = 63;
const char kSurfaceScript[] = "data/global/dynamics/surfaces.qed";
const char kTyreDynamicsTable[] = "Data.Physics.TireDynamics";
const char kObjectScript[] = "data/global/dynamics/dynamic_objects.qed";

// Takes the getter as a member pointer so one helper serves every field. A missing table or value
// becomes an empty string; for the stage path, that is then refused by SplitStagePath.
std::string LevelField(int level, std::optional<std::string> (LevelTable::*get)(int)) {
  LevelTable* table = LevelTable::Instance();
  if (!table) return {};
  return (table->*get)(level).value_or(std::string());
}

}  // namespace

// A folder counts only once a separator follows it: "data/levels/a/b/c/" gives a, b and c, while
// the same path without the last slash has four and is refused.
bool SplitStagePath(const std::string& stagePath, std::string& level, std::string& stage, std::string& variant,
                    std::string& error) {
  std::string components[5];
  int count = 0;
  size_t start = 0;
  for (size_t i = 0; i < stagePath.size() && count < 5; ++i) {
    if (stagePath[i] != '/' && stagePath[i] != '\\') continue;
    components[count++] = stagePath.substr(start, i - start);
    start = i + 1;
  }
  if (count < 5) {
    error = "the stage path '" + stagePath + "' has fewer than five folders";
    return false;
  }
  // The first two folders are not returned, so their length does not matter.
  for (int i = 2; i < 5; ++i) {
    if (components[i].size() > kMaxNameLength) {
      error = "the folder name '" + components[i] + "' is longer than 63 characters";
      return false;
    }
  }
  level = components[2];
  stage = components[3];
  variant = components[4];
  return true;
}

// The minimap is freed while the object still exists, and both go before the track's other
// members.
RaceTrack::~RaceTrack() {
  if (minimap) minimap->Free();
  minimap.reset();
  resetMap.reset();
}

void RaceTrack::Advance(float share) {
  if (progress) progress->Advance(share);
}

std::unique_ptr<RaceTrack> Track::Load(int levelIndex, int stageNumber, int weatherIndex,
                                       TrackLoadingProgress* progress) {
  auto track = std::make_unique<RaceTrack>();
  track->progress = progress;
  // Done before any loading, so code that asks for the current track during the load already gets
  // this one.
  SetCurrentTrack(track.get());
  track->levelIndex = levelIndex;
  track->stageNumber = stageNumber;

  const std::string stagePath = LevelField(levelIndex, &LevelTable::GetLevelStagePath);
  std::string error;
  if (!SplitStagePath(stagePath, track->levelName, track->stageName, track->variantName, error)) {
    const std::string name = LevelField(levelIndex, &LevelTable::GetLevelName);
    FatalError("Level %d (%s): %s", levelIndex, name.c_str(), error.c_str());
  }
  track->SetPaths(LevelField(levelIndex, &LevelTable::GetLevelGfxSetPath),
                  LevelField(levelIndex, &LevelTable::GetLevelTrackPath), stagePath);
  track->LoadStage(weatherIndex);
  return track;
}

// Counting the 0.2 and 0.5 passed along with the progress object, the shares here add up to 0.83.
void RaceTrack::LoadStage(int weather) {
  // Without the options (a test's track) flares and detail are as default.
  const SettingsStore* options = SettingsStore::Instance();
  const bool flaresSuppressed = options && options->sunFlare == 0;
  const int trackDetail = options ? options->trackDetail : SettingsStore().trackDetail;
  LoadSettings(levelName.c_str(), stageName.c_str(), variantName.c_str(), kSurfaceScript, kTyreDynamicsTable, weather,
               progress, 0.2f, flaresSuppressed);
  Advance(0.02f);

  char name[32];
  // Stage 3 gives "stage3"; the buffer has room for any int.
  std::snprintf(name, sizeof name, "stage%d", stageNumber);
  LoadGeometry(name, kObjectScript, progress, 0.5f, trackDetail);

  collisionMesh = std::make_unique<CollisionMesh>();
  // The file name is appended without a separator, so the stage path must end in one; the reset
  // map's path below relies on this too.
  collisionMesh->Load((stagePath + "geometry/track_cdb2.gen").c_str());
  Advance(0.05f);

  LoadPlants();
  Advance(0.02f);

  resetMap = std::make_unique<ResetMap>();
  resetMap->Load(stagePath + "data");
  Advance(0.02f);

  // The factory may be unset or return null; the track then has no minimap, but the progress still
  // advances.
  if (trackMinimapFactory) {
    minimap = trackMinimapFactory();
    if (minimap) minimap->Load(levelName.c_str(), stageName.c_str(), variantName.c_str());
  }
  Advance(0.02f);
}

}  // namespace vv
