#pragma once

// A camera's surroundings for the tests: an installed context with a node,
// two target bodies and a participant, a tracker of the tests' own that
// records what the camera hands it, and cameras built through the builder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/Camera.h"
#include "camera/CameraBuilder.h"
#include "camera/CameraContext.h"
#include "camera/CameraParticipant.h"
#include "physics/RigidBody.h"
#include "render/CameraNode.h"
#include "script/ScriptState.h"

namespace vv::test {

// Places the node at the position component's point (or frame) and keeps
// what each update saw.
class ProbeTracker : public CameraTracker {
 public:
  using CameraTracker::CameraTracker;
  std::unique_ptr<CameraTracker> Clone(Camera* owner) const override {
    return std::unique_ptr<CameraTracker>(new ProbeTracker(owner));
  }
  bool Update(float dt, CameraNode& node) override {
    PositionComponent& p = *owner_->position;
    carDriven.push_back(p.carDriven);
    steps.push_back(dt);
    if (p.HasFrame()) {
      p.GetFrame(node.local);
    } else {
      Vector3 eye;
      p.GetPosition(eye);
      node.local.SetTranslation(eye);
    }
    node.fov = owner_->zoom->GetFov(0.1f);
    return true;
  }
  void Activate(CameraNode*, RigidBody*, RigidBody*) override { ++activations; }
  int GetType() const override { return 1; }
  void Shake(float) override {}

  std::vector<bool> carDriven;
  std::vector<float> steps;
  int activations = 0;
};

class CarParticipant : public CameraParticipant {
 public:
  Car* GetCar() const override { return car; }
  Car* car = nullptr;
};

class CameraScene : public ::testing::Test {
 protected:
  void SetUp() override {
    context.node = &node;
    context.participant = &participant;
    context.primaryTarget = &carBody;
    context.secondaryTarget = &otherBody;
    CameraContext::Install(&context);
  }
  void TearDown() override { CameraContext::Install(nullptr); }

  // A new camera made current, with a probe tracker.
  std::unique_ptr<Camera> NewCamera() {
    std::unique_ptr<Camera> camera(new Camera);
    camera->tracker.reset(new ProbeTracker(camera.get()));
    builder.SetCurrentCamera(camera.get());
    return camera;
  }
  static ProbeTracker& Probe(Camera& camera) { return static_cast<ProbeTracker&>(*camera.tracker); }

  // Runs Lua text in `state` and returns the stack slot of the global.
  int Global(const std::string& lua, const char* name) {
    EXPECT_EQ(state.RunBuffer(lua.data(), lua.size(), "@frames"), kScriptOk);
    lua_getglobal(state.State(), name);
    return lua_gettop(state.State());
  }

  CameraNode node;
  RigidBody carBody, otherBody;
  CarParticipant participant;
  CameraContext context;
  CameraBuilder builder;
  ScriptState state{"unnamed"};
};

}  // namespace vv::test
