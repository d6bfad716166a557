#pragma once

// The demo car's parts without the car loader or a render device: the body
// model's nodes, levels and surfaces built from the data tool's body.qgm
// (surfaces keep their vertex bytes as raw data), a car in a fake track's
// world, and its parts made from the model's part nodes with panels.ini.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "DemoCarSources.h"
#include "car/Car.h"
#include "car/CarPart.h"
#include "car/Participant.h"
#include "render/ModelData.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"
#include "script/ScriptState.h"

namespace vv::test {

// The demo car's files, built once.
inline const demo::DemoFiles& DemoCarFiles() {
  static const demo::DemoFiles files = [] {
    demo::DemoFiles out;
    std::string error;
    EXPECT_TRUE(demo::BuildDemoCar(DemoCarSources(), out, error)) << error;
    return out;
  }();
  return files;
}

// A model's nodes as the model reader links them, without device buffers.
struct ModelNodes {
  ModelData data;
  std::vector<std::vector<uint8_t>> streams;
  std::unique_ptr<SurfaceRecord[]> surfaces;
  std::unique_ptr<MeshLod[]> levels;
  std::deque<MeshNode> objects;
  std::deque<SceneNode> dummies;

  explicit ModelNodes(const std::vector<uint8_t>& bytes) {
    std::string error;
    EXPECT_TRUE(ParseModel(bytes.data(), bytes.size(), data, error)) << error;
    surfaces.reset(new SurfaceRecord[data.surfaces.size()]);
    for (size_t i = 0; i < data.surfaces.size(); ++i) {
      const ModelSurface& in = data.surfaces[i];
      SurfaceRecord& s = surfaces[i];
      s.vertexCount = in.vertexCount;
      s.vertexFormat = in.vertexFormat;
      s.flags = 0xC00;
      for (const auto& ref : in.references) {
        const ModelStream& stream = data.streams[ref.stream];
        if (stream.kind != kStreamVertices) continue;
        s.vertexStride = stream.elementSize;
        s.vertices = stream.bytes.data() + ref.offset;
      }
    }
    levels.reset(new MeshLod[data.levels.size()]);
    for (size_t i = 0; i < data.levels.size(); ++i) {
      levels[i].boundsMin = data.levels[i].centre - data.levels[i].halfExtent;
      levels[i].boundsMax = data.levels[i].centre + data.levels[i].halfExtent;
      for (uint32_t s : data.levels[i].surfaces) levels[i].surfaces.push_back(&surfaces[s]);
    }
    for (const ModelObject& o : data.objects) {
      MeshNode& n = objects.emplace_back();
      n.name = o.name;
      n.local = n.world = o.matrix;
      n.lod.count = int(o.levels.size());
      for (size_t k = 0; k < o.levels.size(); ++k) n.lod.entries[k].level = &levels[o.levels[k]];
      if (n.lod.count > 0) {
        n.boundsMin = n.lod.entries[0].level->boundsMin;
        n.boundsMax = n.lod.entries[0].level->boundsMax;
      }
    }
    for (const ModelDummy& d : data.dummies) {
      SceneNode& n = dummies.emplace_back();
      n.name = d.name;
      n.local = n.world = d.matrix;
    }
  }
  MeshNode* Object(const std::string& name) {
    for (MeshNode& n : objects)
      if (n.name == name) return &n;
    return nullptr;
  }
};

inline std::string DemoPanelsText() {
  const auto& bytes = DemoCarFiles().at("panels.ini");
  return std::string(bytes.begin(), bytes.end());
}

// The demo car standing still in the fake track's world (its own body held
// where it is: the tests move it by hand), model coordinates as car
// coordinates.
class DemoCarParts : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadDemoDatabase();
    currentTrackServices = &track;
    car = std::make_unique<Car>(participant, CarServices{}, Car::kLocalHuman, nullptr);
    for (SceneNode& d : model.dummies) car->Dummies().push_back(&d);
    car->bodyNode = model.Object("body");
  }
  void TearDown() override {
    car.reset();
    currentTrackServices = nullptr;
    FreePropertyDb();
  }

  // Runs panels.ini (or a changed copy) in a data state.
  void RunPanels(const std::string& text) {
    panels = std::make_unique<ScriptState>("unnamed");
    ASSERT_EQ(panels->RunBuffer(text.data(), text.size(), "@panels.ini"), kScriptOk);
  }
  // Every part node of the model made into a part, hung on the car and
  // the car put into the world.
  void MakeParts(const std::string& panelsText = DemoPanelsText()) {
    RunPanels(panelsText);
    for (MeshNode& n : model.objects)
      if (demo::IsCarPartNode(n.name)) car->CreatePart(n, *panels);
    for (const auto& part : car->Parts()) part->ResolveParent(car->Parts());
    for (const auto& part : car->Parts()) part->AttachNode();
    car->SetInWorld(true);
    world.DisableBody(car->Body());
  }
  CarPart& Part(const char* name) {
    CarPart* part = car->FindPart(name);
    EXPECT_NE(part, nullptr) << name;
    return *part;
  }
  // A contact on the car's body at a point of car coordinates.
  static CarContact Hit(const Vector3& point, float impulse, const Vector3& normal = {0, 0, 1}) {
    CarContact c;
    c.localPosition = point;
    c.localNormal = normal;
    c.impulse = impulse;
    c.share = 1.0f;
    return c;
  }
  float Mass() const { return car->Physics().totalMass; }
  // One physics step of the world with the parts' callbacks and updates.
  void Step(float dt = 0.01f) {
    world.Step(dt);
    world.RunBodyCallbacks();
    car->UpdateParts(dt);
  }

  // Swings a hinged door about the car's up axis; the widest angle it
  // reached while it stayed hinged.
  float Swing(CarPanel& door, float spin, int steps) {
    door.body.angularVelocity = {0, spin, 0};
    door.body.linearVelocity = door.body.angularVelocity.Cross(door.body.Position() - door.pivot);
    float widest = 0;
    for (int i = 0; i < steps && door.state == kPartUnlocked; ++i) {
      Step();
      const float angle = door.hinge.MeasureAngle();
      if (std::fabs(angle) > std::fabs(widest)) widest = angle;
    }
    return widest;
  }

  ModelNodes model{DemoCarFiles().at("body.qgm")};
  Participant participant;
  FakeTrack track;
  PhysicsWorld& world = track.world;
  std::unique_ptr<ScriptState> panels;
  std::unique_ptr<Car> car;
};

}  // namespace vv::test
