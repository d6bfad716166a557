#pragma once

// The demo game's property database for the particle tests, read from its
// source and changed where a test needs it, and a camera at the origin
// looking along +z.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PropertyDbTestUtil.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "render/CameraNode.h"
#include "world/ParticleSystem.h"
#include "TestPaths.h"

namespace vv::test {

inline DbTable DemoDatabaseSource() {
  std::ifstream in(VELVANE_DEMO_DATABASE_SOURCE, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DbTable root;
  std::string error;
  EXPECT_TRUE(ParsePropertyDbSource(text, &root, &error)) << error;
  return root;
}

// The child table at a dotted path, or null.
inline DbTable* FindDbTable(DbTable& root, const std::string& path) {
  DbTable* table = &root;
  size_t start = 0;
  while (table && start <= path.size()) {
    const size_t dot = path.find('.', start);
    const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    DbTable* next = nullptr;
    for (DbTable& child : table->children)
      if (child.name == name) next = &child;
    table = next;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return table;
}

inline void SetDbInt(DbTable& root, const std::string& table, const char* key, int32_t value) {
  DbTable* t = FindDbTable(root, table);
  ASSERT_NE(t, nullptr) << table;
  for (DbProperty& p : t->properties)
    if (p.name == key) {
      p.data.assign(4, 0);
      std::memcpy(p.data.data(), &value, 4);
      return;
    }
  FAIL() << table << "." << key;
}

inline void LoadDbTree(const DbTable& root) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(WritePropertyDb(root, &bytes, &error)) << error;
  ASSERT_TRUE(LoadPropertyDbImage(bytes, &error)) << error;
}

// At the origin, looking along +z, 90 degrees across, near 1, far 100.
inline void SetForwardCamera(CameraNode& camera, float ratio = 0.75f) {
  camera.world = Matrix4::Identity();
  camera.fov = 1.5707963f;
  camera.nearZ = 1;
  camera.farZ = 100;
  MakeFrustumFromFov(camera.bounds, camera.fov, ratio, 1, 100);
}

// View `view` of the system sees everything within 200 m of `camera`.
inline void SeeFrom(ParticleSystem& system, int view, const Vector3& camera) {
  ParticleView& v = system.MutableView(view);
  v.cameraPosition = camera;
  v.farSquared = 200 * 200;
  v.screenSizeFactor = 1000;
}

// A particle system of its own, with the demo database's effect tables.
class ParticleSystemFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadDbTree(DemoDatabaseSource()); }
  static void TearDownTestSuite() { FreePropertyDb(); }

  void SetUp() override {
    system = std::make_unique<ParticleSystem>();
    system->Init();
  }

  std::unique_ptr<ParticleSystem> system;
};

}  // namespace vv::test
