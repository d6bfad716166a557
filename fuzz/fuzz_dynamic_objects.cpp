// Runs bytes as the props' script "data/global/dynamics/dynamic_objects.qed"
// (with the data readers' budget) and makes an object of every table the
// demo props are named by, placed from one box model as the track does.
// Bad tables may be refused with a fatal message; nothing may fault or
// take a mass, inertia or force that is no number into the world.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
#include "render/SceneNode.h"
#include "world/BonusTables.h"
#include "world/DynamicObjectManager.h"
#include "world/TrackBatch.h"
#include "world/TrackGeometry.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::WriteSeedText(*argc, *argv,
                          "Crate = { Type = 1, Mass = 20, Inertia = 1, Category = { ['4'] = 1 }, Restitution = 0.2,\n"
                          "  CollisionSound = 3, DestroyFx = 2, BonusType = 2, WakeupVelocity = 2 }\n"
                          "Gate = { Type = 2, Mass = 40, Inertia = 1, Hinge = { Axis = {0, 1, 0}, Low = -90,\n"
                          "  High = 90 } }\n"
                          "Pole = { Type = 3, Mass = 5, Inertia = 4, Joint = { BreakForce = 100 } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::ResetBonusTables();
  vv::ScriptState state("unnamed");
  vv::fuzz::RunDataChunk(state, data, size, "dynamic_objects.qed");
  vv::MeshLod model;
  model.boundsMin = {-0.5f, -1.0f, -0.25f};
  model.boundsMax = {0.5f, 1.0f, 0.25f};
  vv::LodSet set;
  set.levels[0] = {&model, 100.0f};
  set.levelCount = 1;
  vv::ObjectBox box;
  box.halfExtents = model.boundsMax;
  vv::FixObjectBox(box);
  vv::ObjectType type;
  type.lodSets[0] = type.lodSets[1] = &set;
  type.boxes[0] = type.boxes[1] = &box;
  type.partCount = 1;
  vv::DynamicObjectManager manager;
  std::vector<std::unique_ptr<vv::InstanceItem>> items;
  for (const char* name : {"Crate", "Cone", "Barrel", "GlassPanel", "Sign", "Gate", "Pole", "BowlingPin"}) {
    items.push_back(std::make_unique<vv::InstanceItem>());
    items.back()->SetLodSet(&set);
    try {
      manager.CreateObject(name, state.State(), &type, items.back().get(), name, vv::Matrix4::Identity(), -1, {});
    } catch (const vv::fuzz::Fatal&) {
      return 0;
    }
  }
  return 0;
}
