#include <gtest/gtest.h>

#include "StubTrack.h"
#include "car/TrackServices.h"

namespace vv {
namespace {

// The smallest world a car can be given: what a test of the car drives on.
class FlatWorld : public test::StubTrack {
 public:
  void Insert(SceneNode& node, float) override { ++filed; node.gridEntry = reinterpret_cast<GridEntry*>(this); }

  int filed = 0;

 protected:
  void Unfile(SceneNode&) override { --filed; }
};

TEST(TrackServices, CarReachesTheCurrentTrackThroughTheInterface) {
  FlatWorld world;
  world.surfaces[7].reset = 2;
  world.kinds[3].widthScale = 0.5f;
  currentTrackServices = &world;
  TrackServices* track = currentTrackServices;
  EXPECT_EQ(track->GetSurfaces()[7].reset, 2);
  EXPECT_EQ(track->GetSkidMarkKinds()[3].widthScale, 0.5f);
  SceneNode node;
  track->GetScene().Insert(node, -1.0f);
  track->GetScene().Remove(node);
  EXPECT_EQ(world.filed, 0);
  currentTrackServices = nullptr;
}

}  // namespace
}  // namespace vv
