#pragma once

// The demo track fixture: a demo track generated from its description in
// demo/tracks, written as a stage folder and loaded by Track::Load as a race
// would, with the settings of the built demo game.

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>

#include "../physics/PhysicsTestSupport.h"
#include "TempDir.h"
#include "WorldTestSupport.h"
#include "core/PropertyDbFile.h"
#include "core/File.h"
#include "core/PropertyDb.h"
#include "core/QfsManager.h"
#include "physics/PhysicsWorld.h"
#include "DemoTrack.h"
#include "world/AmbientEmitter.h"
#include "world/BonusTables.h"
#include "world/LightSprite.h"
#include "world/RaceTrack.h"
#include "TestPaths.h"

namespace vv {
namespace {

using namespace demo;

// A file of the built demo game folder.
std::string GameFile(const char* path) {
  const std::string archive = VELVANE_DEMO_ARCHIVE;
  return archive.substr(0, archive.rfind('/') + 1) + path;
}

constexpr float kPi = std::numbers::pi_v<float>;
const Vector3 kDown{0.0f, -1.0f, 0.0f};

struct LoadedMinimap : TrackMinimap {
  void Load(const char* l, const char* s, const char* v) override { names = std::string(l) + "/" + s + "/" + v; }
  void Free() override { ++freed(); }
  static int& freed() {
    static int count = 0;
    return count;
  }
  std::string names;
};

struct Stage {
  const char* source;
  const char* stagePath;
  // A stunt arena's description adds to the derby arena's and the stunt
  // base's, as the demo build reads it.
  bool stunt = false;
};

class DemoTrackScene : public ::testing::TestWithParam<Stage> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    previous_ = std::filesystem::current_path();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    const char* root = std::getenv("VELVANE_SOURCE_DIR");
    ASSERT_TRUE(root) << "VELVANE_SOURCE_DIR names the source tree";
    auto read = [&](const std::string& name) {
      std::ifstream in(std::string(root) + "/demo/tracks/" + name, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    const std::string base = GetParam().stunt ? read("arena1.lua") + "\n" + read("stunt_base.lua") : std::string();
    DemoTrackSource source;
    std::string error;
    ASSERT_TRUE(ParseDemoTrackSource(read(GetParam().source), source, error, base)) << error;
    ASSERT_TRUE(BuildDemoTrack(source, demo, error)) << error;
    std::vector<DemoTrackFile> files;
    ASSERT_TRUE(WriteDemoTrackFiles(demo, files, error)) << error;
    for (const DemoTrackFile& file : files)
      dir_->Write(std::string(GetParam().stagePath) + file.first, std::string(file.second.begin(), file.second.end()));
    // The settings: the game's database and surface script.
    LoadBinaryDatabase(GameFile("data/Database/Velvane2.db").c_str());
    // The settings' scripts as the archive holds them.
    for (const char* script : {"data/global/dynamics/surfaces.qed", "data/global/dynamics/dynamic_objects.qed",
                               "data/settings/lods.ini", "data/global/atmosphere/default.ini",
                               "data/global/flares/sunflare.ini"}) {
      std::ifstream in(std::string(root) + "/demo/archive/" + script, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      dir_->Write(script, text.str());
    }

    std::filesystem::current_path(dir_->Path());
    test::FakeLevels::Entries()[1] = {"Demo", GetParam().stagePath};
    trackMinimapFactory = [] { return std::unique_ptr<TrackMinimap>(new LoadedMinimap); };
    // The emitter and sprite types come from this database.
    AmbientEmitter::ClearTypes();
    LightSprite::ClearTypes();
    track = Track::Load(1, 1, 0, &progress);
  }
  void TearDown() override {
    track.reset();
    AmbientEmitter::ClearTypes();
    LightSprite::ClearTypes();
    FreePropertyDb();
    trackMinimapFactory = nullptr;
    std::filesystem::current_path(previous_);
  }

  // The surface straight below a point, or -1; `depth` gets the distance.
  int GroundBelow(const Vector3& point, float* depth = nullptr) const {
    return Ray(point, kDown, 20.0f, depth);
  }
  int Ray(const Vector3& origin, const Vector3& direction, float length, float* distance = nullptr) const {
    RayQuery query;
    query.maxLength = length;
    // The nearest hit: where the road crosses itself a ray meets two grounds.
    query.nearest = true;
    query.surfaces = track->surfacePhysics;
    RayHit hit;
    if (!track->collisionMesh->CastRay(query, origin, direction, &hit, kBodyCollision)) return -1;
    if (distance) *distance = hit.distance;
    return hit.surfaceId;
  }
  bool IsLoop() const { return demo.source.kind == DemoTrackSource::kLoop; }

  inline static test::TempDir* dir_ = nullptr;
  inline static std::filesystem::path previous_;
  test::FakeLevelsInstalled levels;
  test::RecordedProgress progress;
  DemoTrack demo;
  std::unique_ptr<RaceTrack> track;
};

}  // namespace
}  // namespace vv
