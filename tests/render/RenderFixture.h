#pragma once

// A render device on the headless driver, shared by the tests of a suite:
// a 64 x 48 windowed back buffer.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/CameraNode.h"
#include "render/DeviceTexture.h"
#include "render/Material.h"
#include "render/RenderTypes.h"
#include "render/RenderDevice.h"
#include "render/VertexFormat.h"

namespace vv::test {

// A path in a temporary folder of this process's own, removed at exit.
std::string TempPath(const std::string& name);

class RenderTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;
  void TearDown() override;

  RenderDevice& Device() { return *device_; }
  // The back buffer, ARGB, top row first.
  std::vector<uint32_t> Pixels();
  uint32_t PixelAt(int x, int y);
  // Draws a quad from four raw vertices through the dynamic ring.
  void DrawQuad(const void* vertices, uint32_t vertexFormat, uint32_t stride);
  // Draws a quad of pre-transformed, textured vertices covering pixels
  // [x0, x1) x [y0, y1) with texture coordinates (u0, v0)-(u1, v1).
  void DrawTexturedQuad(DeviceTexture* texture, float x0, float y0, float x1, float y1, float u0 = 0, float v0 = 0,
                        float u1 = 1, float v1 = 1);

  static RenderDevice* device_;
};

// A 2-D rectangle over the whole texture.
Rect2D ScreenRect(float x0, float y0, float x1, float y1, uint32_t color);

// The render device with the shipped shader library loaded, render options
// at their defaults and a 3-D camera whose units are back-buffer pixels
// (x right, y down, depth z in 0..1).
class ShadedTest : public RenderTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static std::string ShaderDir();
  // Draws raw vertices as a triangle fan through a material.
  void DrawFan(const Material& material, const void* vertices, uint32_t count, uint32_t vertexFormat, uint32_t stride,
               uint32_t colorWord = 0, const void* objectData = nullptr);
};

// A shaded device with a perspective camera: at the origin looking along +z
// with a 90 degree field of view across the back buffer, near 1, far 100.
class PerspectiveTest : public ShadedTest {
 protected:
  // Sets the camera's view and projection on the device.
  void View();
  // The back-buffer pixel a point in the camera's own space lands on.
  std::pair<int, int> PixelOf(const Vector3& p);
  uint32_t Rgb(int x, int y) { return PixelAt(x, y) & 0xFFFFFF; }

  CameraNode camera;
};

}  // namespace vv::test
