/*
 * Keeps one render device alive for a test suite and brings it to a known state before each test.
 * RenderTest creates the device and clears it to opaque black; ShadedTest adds shaders, default
 * options and a pixel-sized camera inside an open scene; PerspectiveTest replaces that camera when
 * View is called. The drawing helpers fill a SurfaceRecord from raw vertices, and results are read
 * back from the back buffer.
 */
#include "RenderFixture.h"

#include <cstring>

#include "TempDir.h"
#include "platform/Display.h"
#include "render/Shader.h"
#include "TestPaths.h"

namespace vv::test {

// The folder is made on the first call and shared by the whole process, so two callers using the
// same name get the same path.
std::string TempPath(const std::string& name) {
  static const TempDir dir;
  return dir / name;
}

RenderDevice* RenderTest::device_ = nullptr;

// The mode list is made by hand with a single 64 x 48 entry, so the suite does not depend on the
// displays of the machine.
void RenderTest::SetUpTestSuite() {
  if (device_) return;
  device_ = new RenderDevice();
  platform::DisplayInfo display;
  display.name = "test";
  display.modes.push_back({kWidth, kHeight, 60, platform::DisplayFormat::X8R8G8B8});
  device_->ReadAdapterInfo(display);
  DisplayMode mode;
  mode.width = kWidth;
  mode.height = kHeight;
  mode.colorBits = 32;
  mode.raw = display.modes[0];
  ASSERT_NE(device_->CreateWindowAndDevice(nullptr, "test", mode, 0, 0, kDeviceWindowed), nullptr);
}

void RenderTest::TearDownTestSuite() {
  delete device_;
  device_ = nullptr;
}

void RenderTest::SetUp() {
  ASSERT_NE(device_, nullptr);
  device_->SetTextureQuality(4);
  // Clear reaches only the viewport, so the full one has to be set before clearing.
  device_->SetViewport(0, 0, kWidth, kHeight, 0);
  device_->SetTexture(0, nullptr);
  device_->Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
}

void RenderTest::TearDown() { device_->SetTexture(0, nullptr); }

std::vector<uint32_t> RenderTest::Pixels() {
  std::vector<uint32_t> out;
  int w = 0, h = 0;
  EXPECT_TRUE(device_->ReadBackBuffer(&out, &w, &h));
  return out;
}

// Each call reads back the whole buffer, so loops should call Pixels() once instead. Coordinates
// are not checked: x = 64 would read the next row.
uint32_t RenderTest::PixelAt(int x, int y) { return Pixels()[size_t(y) * kWidth + x]; }

void RenderTest::DrawTexturedQuad(DeviceTexture* texture, float x0, float y0, float x1, float y1, float u0, float v0,
                                  float u1, float v1) {
  struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
  };
  // Pixel centres sit on whole coordinates: the quad's edges lie half a
  // pixel outside the centres it covers.
  const Vertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, 0xFFFFFFFFu, u0, v0},
                       {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, 0xFFFFFFFFu, u1, v0},
                       {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, 0xFFFFFFFFu, u1, v1},
                       {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, 0xFFFFFFFFu, u0, v1}};
  // The texture stays bound after the draw, until a later SetTexture or TearDown.
  device_->SetTexture(0, texture);
  DrawQuad(v, kFvfXyzRhw | kFvfDiffuse | FvfTex(1), sizeof(Vertex));
}

void RenderTest::DrawQuad(const void* vertices, uint32_t vertexFormat, uint32_t stride) {
  SurfaceRecord s;
  s.vertexFormat = vertexFormat;
  s.vertexStride = stride;
  // The fan forms triangles 0, 1, 2 and 0, 2, 3, so the four corners must be given in order around
  // the quad.
  s.primitiveType = kTriangleFan;
  s.vertexCount = 4;
  s.primitiveCount = 2;
  s.vertices = vertices;
  device_->DrawSurfaceRecord(s);
}

Rect2D ScreenRect(float x0, float y0, float x1, float y1, uint32_t color) {
  Rect2D r;
  r.x0 = x0;
  r.y0 = y0;
  r.x1 = x1;
  r.y1 = y1;
  r.color = color;
  return r;
}

// File names are appended directly, so the path has to end with a separator.
std::string ShadedTest::ShaderDir() { return VELVANE_SHADER_DIR; }

void ShadedTest::SetUp() {
  RenderTest::SetUp();
  // The device outlives a test, so the library is loaded only when shader 15 is not there yet.
  if (!device_->GetShader(15)) device_->LoadShaders((ShaderDir() + "shaderlib_pro.ini").c_str(), ShaderDir().c_str());
  for (int option = 1; option <= 7; ++option) {
    // Indexed by option number; entry 0 is only a filler, since the loop starts at 1.
    static const int kDefaults[8] = {0, 1, 1, 4, 5, 1, 1, 1};
    device_->SetRenderOption(option, kDefaults[option]);
  }
  device_->ApplyDefaultStates();
  device_->SetWorldIdentity();
  device_->SetViewFromCamera(Matrix4::Identity());
  FrustumBounds pixels;
  pixels.left = 0;
  pixels.right = kWidth;
  pixels.top = 0;
  pixels.bottom = kHeight;
  pixels.nearZ = 0;
  pixels.farZ = 1;
  pixels.orthographic = 1;
  device_->SetProjection(pixels);
  device_->BeginScene(0);
}

// Closes the scene opened by SetUp, then any 2-D levels a test left open, so that the next test
// starts at depth 0.
void ShadedTest::TearDown() {
  device_->EndScene();
  while (device_->Depth2D() > 0) device_->End2D();
  RenderTest::TearDown();
}

void ShadedTest::DrawFan(const Material& material, const void* vertices, uint32_t count, uint32_t vertexFormat,
                         uint32_t stride, uint32_t colorWord, const void* objectData) {
  SurfaceRecord s;
  s.vertexFormat = vertexFormat;
  s.vertexStride = stride;
  s.primitiveType = kTriangleFan;
  s.vertexCount = count;
  // Four vertices give two triangles. Count must be at least 3, because the unsigned subtraction
  // wraps below 2.
  s.primitiveCount = count - 2;
  s.vertices = vertices;
  s.objectData = objectData;
  const int passes = device_->BeginMaterial(&material);
  for (int pass = 0; pass < passes; ++pass) {
    device_->BeginPass(pass);
    device_->CommitShaderChanges(s, colorWord);
  }
  device_->EndMaterial();
}

void PerspectiveTest::View() {
  // The angle is 90 degrees in radians. The bounds are rewritten on each call, so a test can move
  // camera.world beforehand but not keep bounds of its own.
  MakeFrustumFromFov(camera.bounds, 1.5707963f, float(kHeight) / float(kWidth), 1, 100);
  device_->SetViewFromCamera(camera.world);
  device_->SetProjection(camera.bounds);
}

// Uses camera.bounds, so View has to run first. After the division by w, (0.5, 0.5) becomes pixel
// (48, 12): x from -1..1 is spread over 64 columns, and y is flipped over 48 rows.
std::pair<int, int> PerspectiveTest::PixelOf(const Vector3& p) {
  Matrix4 proj;
  MakeProjectionMatrix(camera.bounds, proj);
  float c[4];
  for (int k = 0; k < 4; ++k) c[k] = p.x * proj.m[0][k] + p.y * proj.m[1][k] + p.z * proj.m[2][k] + proj.m[3][k];
  return {int((c[0] / c[3] + 1) * 0.5f * kWidth), int((1 - c[1] / c[3]) * 0.5f * kHeight)};
}

}  // namespace vv::test
