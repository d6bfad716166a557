#pragma once

// What the car benchmarks share: the demo database loaded from its source,
// and the flat test track (built in memory) with a physics world, as the
// current track.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DbSource.h"
#include "DemoCarBody.h"
#include "FlatTrack.h"
#include "StubTrack.h"
#include "car/Car.h"
#include "car/TrackServices.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneContainer.h"

namespace vv::bench {

class FlatTrack : public test::StubTrack {
 public:
  FlatTrack() {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!demo::BuildFlatTrack(bytes, error)) std::abort();
    Load(bytes, kBodyCollision);
  }
  // Another collision mesh, every surface with the given collision flags.
  FlatTrack(const std::vector<uint8_t>& bytes, uint32_t flags) { Load(bytes, flags); }
  void Load(const std::vector<uint8_t>& bytes, uint32_t flags) {
    std::string error;
    if (!mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error)) std::abort();
    for (PhysicsSurface& s : physics) s.collisionFlags = flags;
    for (int id = 0; id < 3; ++id) surfaces[id].dynamics = id;
    world.staticMesh = &mesh;
    world.surfaceTable = physics;
  }
  PhysicsWorld* GetPhysicsWorld() const override { return &world; }
  const CollisionMesh* GetCollisionMesh() const override { return &mesh; }

  CollisionMesh mesh;
  mutable PhysicsWorld world;
};

// The demo car's body, as the tests build it.
using test::BuildDemoBody;

inline void LoadDemoDatabase() {
  std::ifstream in(VELVANE_DEMO_SOURCE_DIR "database/Velvane2.lua");
  std::stringstream text;
  text << in.rdbuf();
  LoadDbSourceOrAbort(text.str());
}

}  // namespace vv::bench
