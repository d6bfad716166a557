// Runs bytes as the entry of a camera table (with a budget, so that a chunk
// that loops or fills memory just fails), then reads its frame arrays and
// area with the component readers onto a camera through the builder, with
// the types and the key count (the length of PositionFrames) the chunk left
// in its globals. Whatever the readers accept gives every component the
// key count asked for, leaves the stack as it was, and runs: a clone of
// the camera is updated on a node without reading outside a key array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzDataChunk.h"

#include "camera/Camera.h"
#include "camera/CameraBuilder.h"
#include "camera/CameraContext.h"
#include "camera/CameraFrameReader.h"
#include "physics/RigidBody.h"
#include "render/CameraNode.h"
#include "script/RawTableReader.h"
#include "script/ScriptState.h"

namespace {

// Places the node where the position component says.
class PlaceTracker : public vv::CameraTracker {
 public:
  using CameraTracker::CameraTracker;
  std::unique_ptr<CameraTracker> Clone(vv::Camera* owner) const override {
    return std::unique_ptr<CameraTracker>(new PlaceTracker(owner));
  }
  bool Update(float, vv::CameraNode& node) override {
    vv::Vector3 eye;
    owner_->position->GetPosition(eye);
    if (owner_->position->HasFrame()) owner_->position->GetFrame(node.local);
    node.local.SetTranslation(eye);
    if (owner_->target) (void)owner_->target->GetTarget();
    node.fov = owner_->zoom->GetFov(2.0f);
    return true;
  }
  void Activate(vv::CameraNode*, vv::RigidBody*, vv::RigidBody*) override {}
  int GetType() const override { return 1; }
  void Shake(float) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::ScriptState state("unnamed");
  lua_State* L = state.State();
  vv::fuzz::RunDataChunk(state, data, size, "camera");
  vv::RawTableReader raw{L};
  const int top = lua_gettop(L);
  auto type = [&](const char* name) {
    const int slot = raw.Global(name);
    const int v = lua_type(L, slot) == LUA_TNUMBER ? vv::ScriptNumberToInt(lua_tonumber(L, slot)) : 0;
    lua_settop(L, slot - 1);
    return v;
  };
  const int animationType = type("AnimationType"), positionType = type("PositionType");
  const int targetType = type("TargetType"), zoomType = type("ZoomType");
  const int positions = raw.Global("PositionFrames");
  const size_t length = raw.Length(positions);
  lua_settop(L, top);
  if (length > 4096) return 0;  // keeps each run short
  const int32_t n = int32_t(length);

  vv::CameraNode node;
  vv::RigidBody car, other;
  vv::CameraContext context{&node, nullptr, &other, &car};
  vv::CameraContext::Install(&context);
  std::unique_ptr<vv::Camera> camera(new vv::Camera);
  camera->tracker.reset(new PlaceTracker(camera.get()));
  vv::CameraBuilder builder;
  builder.SetCurrentCamera(camera.get());
  std::string error;
  auto read = [&](const char* name, auto reader, int kind) {
    const int slot = raw.Global(name);
    const bool ok = reader(builder, L, slot, n, kind, error);
    if (lua_gettop(L) != slot) std::abort();
    lua_settop(L, top);
    return ok;
  };
  bool ok = read("AnimationFrames", vv::AnimationComponent::Read, animationType) &&
            read("PositionFrames", vv::PositionComponent::Read, positionType) &&
            (targetType == -1 || read("TargetFrames", vv::TargetComponent::Read, targetType)) &&
            read("ZoomFrames", vv::ZoomComponent::Read, zoomType);
  if (ok) {
    const int area = raw.Global("Area");
    if (!lua_isnil(L, area)) ok = vv::AreaComponent::Read(builder, L, area, error);
    if (lua_gettop(L) != area) std::abort();
    lua_settop(L, top);
  }
  if (ok) {
    // TrackerData: the car tracker needs the property database, so its
    // data is only parsed; a basic tracker replaces the placing one.
    const int trackerType = type("TrackerType");
    const int data = raw.Global("TrackerData");
    vv::CarTrackerParams params;
    if (trackerType == 2)
      ok = vv::ParseTrackerData(L, data, trackerType, params, error);
    else if (trackerType == 1)
      ok = vv::CameraTracker::ReadData(builder, L, data, trackerType, error);
    if (lua_gettop(L) != data) std::abort();
    lua_settop(L, top);
  }
  if (ok) {
    if (camera->position->GetKeyCount() != n || camera->zoom->GetKeyCount() != n) std::abort();
    if (camera->target && camera->target->GetKeyCount() != n) std::abort();
    if (animationType != 1 && camera->animation->GetKeyCount() != n) std::abort();
    builder.FinishCamera();
    // A head camera's clone maps its database table; the template runs alike.
    std::unique_ptr<vv::Camera> running = positionType == 4 ? nullptr : camera->Clone();
    vv::Camera& run = running ? *running : *camera;
    run.Activate(&node, &car, &other);
    for (int i = 0; i < 8; ++i) {
      car.SetPosition({float(i), 0.0f, float(3 * i)});
      run.forcedKey = i == 6 ? n + 3 : -1;
      run.Update(0.01f);
    }
  }
  vv::CameraContext::Install(nullptr);
  return 0;
}
