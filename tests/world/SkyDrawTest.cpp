// The sky, the cube maps and the sun's occlusion drawn on the headless
// device with the shipped shaders, read back from the pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "TempDir.h"
#include "render/Image.h"
#include "render/RenderQueue.h"
#include "render/Shader.h"
#include "render/TextureCache.h"
#include "render/TgaFile.h"
#include "world/EnvironmentMaps.h"
#include "world/LensFlare.h"
#include "world/Track.h"
#include "world/TrackBatch.h"
#include "world/TrackScene.h"
#include "world/VisibleList.h"

namespace vv::test {
namespace {

constexpr uint32_t kRight = 0xFF0000, kLeft = 0x00FF00, kUp = 0x0000FF, kFront = 0xFFFF00, kBack = 0xFF00FF;
constexpr uint32_t kHills = 0x00FFFF;

class SkyDraw : public PerspectiveTest {
 protected:
  void SetUp() override {
    PerspectiveTest::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    cache_ = TextureCache::Acquire();
  }
  void TearDown() override {
    cache_->ReleaseBucket(kTrackTextureBucket);
    TextureCache::Release();
    std::filesystem::current_path(previous_);
    PerspectiveTest::TearDown();
  }
  // A picture of one colour (ARGB), or of four quadrants.
  void WritePicture(const std::string& path, const std::vector<uint32_t>& quadrants, uint32_t side = 8) {
    std::vector<uint32_t> argb(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x)
        argb[size_t(y) * side + x] =
            quadrants.size() == 1 ? quadrants[0] : quadrants[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)];
    Image image;
    image.SetFromArgb(argb.data(), side, side, kFormatA8R8G8B8);
    const std::vector<uint8_t> bytes = WriteTga(image);
    dir_.Write(path, std::string(bytes.begin(), bytes.end()));
  }
  void LoadTextures() {
    for (size_t n = cache_->Count(kTrackTextureBucket); n > 0; --n) cache_->LoadNext(kTrackTextureBucket);
  }
  // The camera at the origin looking along `forward` (with the world's up
  // unless it looks straight up).
  void Look(const Vector3& forward) {
    const Vector3 f = forward.Normalized();
    Vector3 right = Vector3{0, 1, 0}.Cross(f);
    if (right.LengthSquared() < 1e-6f) right = {1, 0, 0};
    right = right.Normalized();
    camera.world = Matrix4::Identity();
    camera.world.SetRow(0, right);
    camera.world.SetRow(1, f.Cross(right));
    camera.world.SetRow(2, f);
    camera.fov = 1.5707963f;
    View();
  }
  uint32_t Centre() { return Rgb(kWidth / 2, kHeight / 2); }

  TempDir dir_;
  std::filesystem::path previous_;
  TextureCache* cache_ = nullptr;
};

TEST_F(SkyDraw, SkyBoxFacesAndTheHorizonAppearWhereTheCameraLooks) {
  const std::pair<const char*, uint32_t> faces[] = {
      {"r", kRight}, {"l", kLeft}, {"u", kUp}, {"f", kFront}, {"b", kBack}};
  for (const auto& [suffix, colour] : faces)
    WritePicture(std::string("sky/box_") + suffix + ".tga", {0xFF000000u | colour});
  WritePicture("sky/hills.tga", {0xFF000000u | kHills});
  TrackEnvironment sky;
  sky.skyBox = std::make_unique<SkyBox>("sky/box", TrackEnvironment::kSkyBoxSize);
  sky.BuildHorizon("sky/hills.tga", 12500, 4000, -1500);
  LoadTextures();

  // Up by 30 degrees the sides show above the horizon ring.
  const float up = std::tan(0.5236f);
  const struct {
    Vector3 forward;
    float yaw;
    uint32_t colour;
  } looks[] = {{{1, up, 0}, 0, kRight},  {{-1, up, 0}, 0, kLeft},  {{0, up, 1}, 0, kFront},
               {{0, up, -1}, 0, kBack},  {{0, 1, 0}, 0, kUp},      {{-1, up, 0}, 90, kFront},
               {{0, up, 1}, 90, kRight}};
  for (const auto& l : looks) {
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    Look(l.forward);
    sky.skyBoxYaw = l.yaw;
    sky.RenderSkyPass(Device(), camera, float(kWidth) / float(kHeight), 0xFFFF);
    EXPECT_EQ(Centre(), l.colour) << l.forward.x << " " << l.forward.z << " yaw " << l.yaw;
  }
  // Level with the horizon the ring's hills hide the box; without the
  // horizon's flag only the box is drawn.
  Look({0, 0, 1});
  sky.skyBoxYaw = 0;
  sky.RenderSkyPass(Device(), camera, float(kWidth) / float(kHeight), 0xFFFF);
  EXPECT_EQ(Centre(), kHills);
  Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  sky.RenderSkyPass(Device(), camera, float(kWidth) / float(kHeight), 0xFFFF & ~TrackEnvironment::kHorizonPresent);
  EXPECT_EQ(Rgb(kWidth / 2, kHeight / 4), kFront);
  EXPECT_EQ(Centre(), kFront);  // nothing of the hills
  // Looking down past the ring, the box's horizon row fills what no ground
  // covers (the frame before showed through there as dark bands).
  Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  Look({0, -up, 1});
  sky.RenderSkyPass(Device(), camera, float(kWidth) / float(kHeight), 0xFFFF);
  EXPECT_EQ(Centre(), kFront);
  Look({0, 0, 1});
  // The pass leaves the depth states as the world expects them.
  EXPECT_EQ(Device().GetRenderOption(kOptionDepthWrite), 1);
  EXPECT_EQ(Device().GetRenderOption(kOptionDepthCompare), kCompareLessEqual);
}

// Drawn behind what the view has drawn, the sky and its hills fill only the
// pixels nothing covers: the picture is the one of the sky drawn first.
TEST_F(SkyDraw, TheSkyBehindTheDrawnWorldGivesThePictureOfTheSkyDrawnFirst) {
  for (const char* suffix : {"r", "l", "u", "f", "b"}) WritePicture(std::string("sky/box_") + suffix + ".tga", {0xFF000000u | kFront});
  WritePicture("sky/hills.tga", {0xFF000000u | kHills});
  TrackEnvironment sky;
  sky.skyBox = std::make_unique<SkyBox>("sky/box", TrackEnvironment::kSkyBoxSize);
  sky.BuildHorizon("sky/hills.tga", 12500, 4000, -1500);
  LoadTextures();
  // An opaque white wall over the left half of the view, 5 m ahead.
  const float wall[4][3] = {{-20, -20, 5}, {0, -20, 5}, {0, 20, 5}, {-20, 20, 5}};
  const Material plain;
  auto drawWall = [&] {
    View();
    Device().SetWorldIdentity();
    DrawFan(plain, wall, 4, kFvfXyz, 12);
  };
  const float aspect = float(kWidth) / float(kHeight);
  Look({0, 0.05f, 1});
  Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  sky.RenderSkyPass(Device(), camera, aspect, 0xFFFF);
  drawWall();
  const std::vector<uint32_t> first = Pixels();
  Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  drawWall();
  sky.RenderSkyPass(Device(), camera, aspect, 0xFFFF, nullptr, true);
  EXPECT_EQ(Pixels(), first);
  EXPECT_EQ(Rgb(kWidth / 4, kHeight / 2), 0xFFFFFFu);
  EXPECT_EQ(Rgb(kWidth * 3 / 4, kHeight / 4), kFront);
  EXPECT_EQ(Rgb(kWidth * 3 / 4, kHeight / 2), kHills);
  // The depths are back for the world: a wall drawn now covers the sky.
  EXPECT_EQ(Device().GetRenderOption(kOptionDepthWrite), 1);
  EXPECT_EQ(Device().GetRenderOption(kOptionDepthCompare), kCompareLessEqual);
  const float right[4][3] = {{0, -20, 5}, {20, -20, 5}, {20, 20, 5}, {0, 20, 5}};
  View();
  DrawFan(plain, right, 4, kFvfXyz, 12);
  EXPECT_EQ(Rgb(kWidth * 3 / 4, kHeight / 4), 0xFFFFFFu);
}

// The cube's faces are uploaded in Direct3D's order and orientation: a
// direction through a quadrant of a face (by the build's own texel
// directions) samples that quadrant's colour.
TEST_F(SkyDraw, CubeFacesSampleInTheOrderAndOrientationOfTheirPictures) {
  auto colour = [](int face, int quadrant) { return uint32_t(face * 40 + 20) << 16 | uint32_t(quadrant * 60 + 30) << 8 | 0x80u; };
  for (int face = 0; face < 6; ++face) {
    std::vector<uint32_t> quadrants;
    for (int q = 0; q < 4; ++q) quadrants.push_back(0xFF000000u | colour(face, q));
    WritePicture(std::string(kCubeMapFolder) + "test" + kCubeFaceSuffixes[face], quadrants, 128);
  }
  Track track;
  track.BuildEnvironmentMaps("test");
  ASSERT_NE(track.reflectionCubeMaps[0], nullptr);
  ASSERT_NE(track.reflectionCubeMaps[2], nullptr);
  EXPECT_EQ(track.GetEnvironmentTexture(1), track.reflectionCubeMaps[1]);

  dir_.Write("cube.sha",
             "[technique Main]\n[pass P0]\n[vertex]\n"
             "layout(location = 0) in vec3 aPosition;\nlayout(location = 3) in vec3 aNormal;\nout vec3 vDirection;\n"
             "void main() { vDirection = aNormal; gl_Position = vvToGl(vvTransform(vec4(aPosition, 1.0), 0)); }\n"
             "[fragment]\nuniform samplerCube Tex0;\nin vec3 vDirection;\nout vec4 fragColor;\n"
             "void main() { fragColor = vec4(texture(Tex0, vDirection).rgb, 1.0); }\n");
  Material material;
  material.shader = Device().CreateShader("Default", (dir_ / "cube.sha").c_str(), 0);
  material.textures[0] = track.reflectionCubeMaps[0];
  struct Vertex {
    float x, y, z, nx, ny, nz;
  };
  for (int face = 0; face < 6; ++face) {
    for (int q = 0; q < 4; ++q) {
      const Vector3 d = CubeTexelDirection(face, q < 2 ? 32 : 96, q % 2 ? 96 : 32, 128);
      const Vertex quad[4] = {{0, 0, 0.5f, d.x, d.y, d.z}, {64, 0, 0.5f, d.x, d.y, d.z},
                              {64, 48, 0.5f, d.x, d.y, d.z}, {0, 48, 0.5f, d.x, d.y, d.z}};
      DrawFan(material, quad, 4, kFvfXyz | kFvfNormal, sizeof(Vertex));
      EXPECT_EQ(Rgb(kWidth / 2, kHeight / 2), colour(face, q)) << "face " << face << " quadrant " << q;
    }
  }
}

class SunOcclusion : public SkyDraw {
 protected:
  void SetUp() override {
    SkyDraw::SetUp();
    dir_.Write("sun.ini", "GlowSize = 10\nFlares = {}\n");
    flare = std::make_unique<LensFlare>("sun.ini");
    flare->sunDirection = Vector3{0, 0.5f, 1}.Normalized();
    Look({0, 0, 1});
  }
  void TearDown() override {
    if (inScene) scene->Remove(item);
    flare.reset();
    SkyDraw::TearDown();
  }
  // The result target's colour, drawn over the back buffer.
  uint32_t Result() {
    Device().Clear(0xFF808080u, 1.0f, kClearTarget | kClearDepth);
    Device().ApplyDefaultStates();
    DrawTexturedQuad(flare->resultTarget, 0, 0, kWidth, kHeight);
    return Rgb(kWidth / 2, kHeight / 2);
  }
  void Measure() {
    View();
    flare->MeasureOcclusion(Device(), camera, queue, list, *scene, nullptr);
  }

  std::unique_ptr<LensFlare> flare;
  std::unique_ptr<TrackScene> scene = std::make_unique<TrackScene>();
  RenderQueue queue{Device()};
  VisibleList list;
  InstanceItem item;
  bool inScene = false;
};

TEST_F(SunOcclusion, ResultIsWhiteWithNothingInTheNarrowViewAndBlackBehindABox) {
  ASSERT_NE(flare->resultTarget, nullptr);
  Measure();
  EXPECT_EQ(flare->visible, 1);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(Result(), 0xFFFFFFu);

  // A wall 20 m toward the sun, square to it, 8 m across.
  struct Vertex {
    float x, y, z;
  };
  const Vector3 f = flare->sunDirection, r = Vector3{f.z, 0, -f.x}.Normalized(), u = f.Cross(r);
  std::vector<Vertex> wall;
  for (const Vector3& p : {r * -4 - u * 4, r * 4 - u * 4, r * 4 + u * 4, r * -4 + u * 4}) wall.push_back({p.x, p.y, p.z});
  Material stone;
  stone.kind = 0;
  SurfaceRecord surface;
  surface.material = &stone;
  surface.flags = 0;  // bucket 0
  surface.vertexFormat = kFvfXyz;
  surface.vertexStride = sizeof(Vertex);
  surface.primitiveType = kTriangleFan;
  surface.vertexCount = 4;
  surface.primitiveCount = 2;
  surface.vertices = wall.data();
  MeshLod coarse;
  coarse.surfaces = {&surface};
  LodSet lods;
  lods.radius = 6;
  lods.levels[0] = {&coarse, 1000};
  lods.levelCount = 1;
  item.SetLodSet(&lods);
  item.world.SetTranslation(f * 20.0f);
  scene->Insert(item, 0);
  inScene = true;

  Measure();
  EXPECT_GT(list.Count(), 0u);
  EXPECT_EQ(Result(), 0u);
  // Its edge across the sun: half the samples see it, half are hidden.
  item.world.SetTranslation(f * 20.0f + r * 4.0f);
  scene->Insert(item, 0);
  Measure();
  const uint32_t half = Result();
  EXPECT_NEAR(int(half & 0xFF), 128, 20) << std::hex << half;
  EXPECT_EQ(half >> 8 & 0xFF, half & 0xFF);
  // The wall beside the sun's narrow view hides nothing.
  item.world.SetTranslation(f * 20.0f);
  scene->Insert(item, 0);
  flare->sunDirection = Vector3{0.3f, 0.5f, 1}.Normalized();
  Measure();
  EXPECT_EQ(Result(), 0xFFFFFFu);
}

TEST_F(SunOcclusion, ASunBehindTheViewIsNotMeasuredButOneOnItsPlaneIs) {
  flare->sunDirection = {0, 0, -1};
  Measure();
  EXPECT_EQ(flare->visible, 0);
  flare->sunDirection = Vector3{1, 0, -0.0005f}.Normalized();  // just behind the camera's plane
  Measure();
  EXPECT_EQ(flare->visible, 1);
  EXPECT_EQ(Result(), 0xFFFFFFu);
}

}  // namespace
}  // namespace vv::test
