// A car state applied to the demo car with a door hanging open: the door
// goes with the body instead of staying where the body was.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CarPartsTestSupport.h"
#include "replay/CarStateRecord.h"

namespace vv::test {
namespace {

class CarStateRecordDoors : public DemoCarParts {};

TEST_F(CarStateRecordDoors, AnOpenDoorKeepsItsPlaceOnTheBodyAndTakesItsVelocity) {
  MakeParts();
  CarPanel& door = *car->leftDoor;
  door.OnContacts(std::vector<CarContact>{Hit({-0.95f, 0.6f, -0.1f}, 10 * Mass())});
  ASSERT_EQ(door.state, kPartUnlocked);
  Swing(door, 3.0f, 10);  // swung open some way
  ASSERT_EQ(door.state, kPartUnlocked);
  CarPanel& shut = *car->rightDoor;
  ASSERT_EQ(shut.state, kPartAttached);
  const Vector3 shutAt = shut.body.Position();

  // The same car 40 m on, turned a quarter about its up axis, moving.
  Car& body = *car;
  const Vector3 from = body.Body().Position();
  body.Body().SetPosition(from + Vector3{40.0f, 0.0f, -12.0f});
  body.Body().SetOrientation({0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)});
  body.Body().linearVelocity = {20.0f, 0.0f, 5.0f};
  body.Body().angularVelocity = {0.0f, 1.5f, 0.0f};
  uint8_t record[CarStateRecord::kBytes];
  CarStateRecord::Pack(body, {}, record);
  body.Body().SetPosition(from);
  body.Body().SetOrientation({});
  body.Body().flags &= ~uint32_t(kBodyMoved);
  Matrix4 before;
  Matrix4::MultiplyInverseRigid(before, door.body.transform, body.Body().transform);

  CarStateRecord::Apply(record, body);
  EXPECT_GT((body.Body().Position() - from).Length(), 40.0f);
  EXPECT_TRUE(body.Body().flags & kBodyMoved);
  Matrix4 after;
  Matrix4::MultiplyInverseRigid(after, door.body.transform, body.Body().transform);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after.m[r][c], before.m[r][c], 1e-4f) << r << "," << c;
  EXPECT_EQ(door.body.linearVelocity, body.Body().linearVelocity);
  EXPECT_EQ(door.body.angularVelocity, body.Body().angularVelocity);
  // A shut door has no body in the world to move.
  EXPECT_EQ(shut.body.Position(), shutAt);
}

}  // namespace
}  // namespace vv::test
