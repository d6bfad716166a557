/*
 * Runs the static Read functions that turn Lua frame tables into the parts of a camera, and checks
 * both the parts and the error texts. A test makes a camera with NewCamera, puts a Lua value on
 * the stack with Global, and passes that slot to a reader together with the shared builder. The
 * readers are never handed the camera: what they build reaches it through the builder, so
 * NewCamera has to come first. A reader reports failure by returning false and filling the error
 * string, and the tests also hold it to leaving the Lua stack as it found it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CameraTestSupport.h"
#include "camera/CameraFrameReader.h"

namespace vv::test {
namespace {

class FrameReader : public CameraScene {
 protected:
  lua_State* L() { return state.State(); }
};

TEST_F(FrameReader, ReadersBuildTheCameraOnTheBuilder) {
  const std::string lua = R"(
    AnimationFrames = { { CarPosition = {1, 2, 3} }, { CarPosition = {4, 5} } }
    PositionFrames = { { Offset = {0, 2, -5} }, { Offset = {0, 3, -6} } }
    TargetFrames = { { Offset = {0, 1, 0} }, { Offset = {0, 1, 1} } }
    ZoomFrames = { { FOV = 70, VirtualDistance = 6 }, {} }
    Area = { {0, 0}, {10, 0}, {10, 10}, {0, 10} }
  )";
  std::unique_ptr<Camera> camera = NewCamera();
  std::string error;
  const int top = lua_gettop(L());
  // The two numbers are the key count, which must match the array's length, and then the component
  // type, which decides the fields a frame needs: type 2 here reads CarPosition. The area reader
  // takes neither.
  ASSERT_TRUE(AnimationComponent::Read(builder, L(), Global(lua, "AnimationFrames"), 2, 2, error)) << error;
  ASSERT_TRUE(PositionComponent::Read(builder, L(), Global(lua, "PositionFrames"), 2, 2, error)) << error;
  ASSERT_TRUE(TargetComponent::Read(builder, L(), Global(lua, "TargetFrames"), 2, 2, error)) << error;
  ASSERT_TRUE(ZoomComponent::Read(builder, L(), Global(lua, "ZoomFrames"), 2, 2, error)) << error;
  ASSERT_TRUE(AreaComponent::Read(builder, L(), Global(lua, "Area"), error)) << error;
  EXPECT_EQ(lua_gettop(L()), top + 5);  // the readers leave only the arrays pushed here
  builder.FinishCamera();

  // The cast is unchecked; it holds only because type 2 was read above.
  auto& route = static_cast<CarPositionAnimation&>(*camera->animation);
  EXPECT_EQ(route.GetKeyPoint(0), Vector3(1, 2, 3));
  EXPECT_EQ(route.GetKeyPoint(1), Vector3(4, 5, 0));  // a missing element is 0
  EXPECT_EQ(static_cast<OrbitPosition&>(*camera->position).CurrentKey(), Vector3(0, 2, -5));
  EXPECT_EQ(camera->target->GetType(), 2);
  EXPECT_EQ(camera->zoom->KeyAt(0).fov, 70.0f);
  EXPECT_EQ(camera->zoom->KeyAt(0).virtualDistance, 6.0f);
  // The second zoom frame is an empty table, so both of its fields fall back to their defaults.
  EXPECT_EQ(camera->zoom->KeyAt(1).fov, kDefaultZoomFov);
  EXPECT_EQ(camera->zoom->KeyAt(1).virtualDistance, kDefaultVirtualDistance);
  EXPECT_EQ(camera->area->PointCount(), 4);
  EXPECT_TRUE(camera->area->Contains({5, 5}));
  EXPECT_TRUE(camera->complete);
}

TEST_F(FrameReader, AnimationTypesOneAndThree) {
  std::unique_ptr<Camera> camera = NewCamera();
  std::string error;
  const std::string lua = "PositionFrames = { { Position = {0, 0, 0} }, { Position = {0, 0, 9} } }\n"
                          "AnimationFrames = { { Time = 2 }, { Time = 3 } }\n";
  ASSERT_TRUE(PositionComponent::Read(builder, L(), Global(lua, "PositionFrames"), 2, 1, error)) << error;
  auto& path = static_cast<SplinePosition&>(*camera->position);
  // Position type 1 reads Position rather than Offset. The two points lie 9 apart along z, so the
  // path's length at the second key is 9.
  EXPECT_NEAR(path.Path().LengthTable()[1], 9.0f, 1e-4f);
  ASSERT_TRUE(AnimationComponent::Read(builder, L(), Global(lua, "AnimationFrames"), 2, 3, error)) << error;
  auto& timed = static_cast<TimedAnimation&>(*camera->animation);
  EXPECT_EQ(timed.total, 5.0f);
  EXPECT_TRUE(timed.restartPending);

  // Type 1 reads no frames; it replaces the animation and restarts the path.
  path.s = 3.0f;
  // The position component stays in place, so path is still good to read afterwards; timed refers
  // to the animation being replaced and is not used again.
  ASSERT_TRUE(AnimationComponent::Read(builder, L(), 0, 2, 1, error)) << error;
  EXPECT_EQ(camera->animation->GetType(), 1);
  EXPECT_EQ(path.s, -1.0f);
  EXPECT_EQ(path.v, -9999.0f);
}

TEST_F(FrameReader, MalformedArraysAreRefusedNamingTheArrayAndEntry) {
  using Reader = std::function<bool(CameraBuilder&, lua_State*, int, std::string&)>;
  // Binds the key count and type by value, so that readers taking them fit the same signature as
  // the area reader, which needs no wrapping.
  auto frames = [](auto read, int32_t n, int type) {
    return Reader([=](CameraBuilder& b, lua_State* L, int slot, std::string& e) { return read(b, L, slot, n, type, e); });
  };
  struct Case {
    const char* lua;
    Reader read;
    const char* message;
  };
  // Entry numbers in the messages count from 1, as in Lua. A nil array counts as 0 entries, 0/0
  // gives a NaN and 1/0 an infinity. The bad-type cases pair an empty array with 0 keys, so the
  // count agrees and only the type is at fault.
  const Case cases[] = {
      {"F = { { Offset = {1, 2, 3} } }", frames(TargetComponent::Read, 2, 2), "TargetFrames has 1 entries for 2 keys"},
      {"F = nil", frames(ZoomComponent::Read, 1, 1), "ZoomFrames has 0 entries for 1 keys"},
      {"F = { { Offset = {1, 2, 3} }, { Position = {1, 2, 3} } }", frames(PositionComponent::Read, 2, 3),
       "PositionFrames[2] has no Offset vector"},
      {"F = { 5 }", frames(PositionComponent::Read, 1, 4), "PositionFrames[1] is not a table"},
      {"F = { { Offset = 7 } }", frames(PositionComponent::Read, 1, 2), "PositionFrames[1] has no Offset vector"},
      {"F = { { CarPosition = {1, 0/0, 0} } }", frames(AnimationComponent::Read, 1, 2),
       "AnimationFrames[1].CarPosition is not finite"},
      {"F = { { Time = 1/0 } }", frames(AnimationComponent::Read, 1, 3), "AnimationFrames[1].Time is not finite"},
      {"F = {}", frames(PositionComponent::Read, 0, 9), "PositionType 9 is not a valid type"},
      {"F = {}", frames(AnimationComponent::Read, 0, 0), "AnimationType 0 is not a valid type"},
      // Metatables never run: reading cannot raise a script error.
      {"F = { setmetatable({}, { __index = function() error('boom') end }) }", frames(PositionComponent::Read, 1, 2),
       "PositionFrames[1] has no Offset vector"},
      {"F = { {1, 2}, 'x' }", Reader(AreaComponent::Read), "Area[2] is not a point"},
  };
  for (const Case& c : cases) {
    // A fresh camera for each case, so a part found on it below could only come from this case's
    // read.
    std::unique_ptr<Camera> camera = NewCamera();
    const int slot = Global(c.lua, "F");
    std::string error;
    EXPECT_FALSE(c.read(builder, state.State(), slot, error)) << c.lua;
    EXPECT_EQ(error, c.message);
    // The slot is the top of the stack, so a refused read must have popped whatever it pushed and
    // left the array itself.
    EXPECT_EQ(lua_gettop(state.State()), slot) << c.lua;
    // Nothing was built.
    EXPECT_FALSE(camera->position || camera->animation || camera->target || camera->zoom || camera->area) << c.lua;
    lua_settop(state.State(), 0);
  }
}

TEST_F(FrameReader, AnInvalidTargetOrZoomTypeRemovesThatComponent) {
  std::unique_ptr<Camera> camera = NewCamera();
  // Valid components are set first; otherwise the null check at the end would pass without
  // anything being removed.
  builder.SetTargetType(1, 1);
  builder.SetZoomType(1, 1);
  std::string error;
  // Slot 0 holds no array, yet the message expected is about the type: a bad type is reported
  // without needing frames.
  EXPECT_FALSE(TargetComponent::Read(builder, state.State(), 0, 1, 3, error));
  EXPECT_EQ(error, "TargetType 3 is not a valid type");
  EXPECT_FALSE(ZoomComponent::Read(builder, state.State(), 0, 1, 0, error));
  EXPECT_EQ(error, "ZoomType 0 is not a valid type");
  EXPECT_FALSE(camera->target || camera->zoom);
}

}  // namespace
}  // namespace vv::test
