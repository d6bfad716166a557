// The HUD's track map over the in-game flow's small race: where the map
// picture's corners and the cars' icons go, which cars are drawn, in which
// order and colour, what stops it drawing, and its loading from the demo
// database.

#include <algorithm>
#include <cmath>
#include <vector>

#include "HeadlessWindow.h"
#include "HudCapture.h"
#include "InGameFlowFixture.h"
#include "app/SettingsStore.h"
#include "car/Car.h"
#include "hud/HudLayout.h"
#include "hud/Minimap.h"
#include "render/DeviceTexture.h"
#include "render/Image.h"
#include "render/RenderDevice.h"
#include "render/SurfaceRecord.h"
#include "render/TextureCache.h"
#include "render/VertexFormat.h"
#include "world/RaceTrack.h"

namespace vv::test {
namespace {

// The recording target that also keeps the map quads drawn by a shader.
class MapRenderer : public HudCapture::Target {
 public:
  struct MapQuad {
    const Material* material = nullptr;
    uint32_t format = 0, stride = 0;
    int primitive = 0;
    ScreenVertexTex2 v[4];
  };
  int BeginMaterial(const Material* material) override {
    begun = material;
    return 1;
  }
  void CommitShaderChanges(SurfaceRecord& s, uint32_t) override {
    MapQuad q;
    q.material = begun;
    q.format = s.vertexFormat;
    q.stride = s.vertexStride;
    q.primitive = s.primitiveType;
    if (s.vertexCount == 4 && s.vertices) std::copy_n(static_cast<const ScreenVertexTex2*>(s.vertices), 4, q.v);
    maps.push_back(q);
  }
  std::vector<MapQuad> maps;
  const Material* begun = nullptr;
};

class Disconnected : public Player {
 public:
  using Player::Player;
  bool IsDisconnected() const override { return true; }
};

class MinimapTest : public InGameFlowTest {
 protected:
  void SetUp() override {
    InGameFlowTest::SetUp();
    for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u | uint32_t(i) * 0x010101u;
    palette[65] = 0xFF203040u;
    game->SetPalette(palette);
    local->colour = 64;
    remote->colour = 66;
    Place(*local, 0, 0, {0, 0, 1});
    Place(*remote, 0, 50, {1, 0, 0});
    map.loaded = true;
    before = CurrentRenderer();
    SetCurrentRenderer(&renderer);
  }
  void TearDown() override {
    SetCurrentRenderer(before);
    game->SetPalette(nullptr);
    InGameFlowTest::TearDown();
  }

  // The car's body at (x, z) with its forward axis.
  static void Place(Player& p, float x, float z, Vector3 forward) {
    if (!p.car) p.car = new Car(p, CarServices{}, 0, nullptr);
    Matrix4 m = Matrix4::Identity();
    m.SetRow(2, forward);
    m.SetTranslation({x, 2.0f, z});
    p.car->Body().transform = m;
  }
  // The player's map at (10, 20), 128 units square, icons of 16, 100 m.
  void Draw(bool circular = true) {
    renderer.Clear();
    renderer.maps.clear();
    map.Draw(10, 20, 128, 128, 16, 100, *local, circular);
  }
  std::vector<Vertex2D*> Icons() {
    std::vector<Vertex2D*> icons;
    for (auto& e : renderer.entries)
      if (e.op == RecordingRenderer::Op::kQuad) icons.push_back(e.quad);
    return icons;
  }
  static uint32_t Alpha(const Vertex2D* quad) { return quad[0].color >> 24; }

  uint32_t palette[256];
  Minimap map;
  MapRenderer renderer;
  Renderer* before = nullptr;
};

void ExpectMapCoordinates(const MapRenderer::MapQuad& q, const float (&uv)[4][2]) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(q.v[i].u0, uv[i][0], 1e-5f) << i;
    EXPECT_NEAR(q.v[i].v0, uv[i][1], 1e-5f) << i;
  }
}

// The map square turns with the car: its top edge lies ahead of the car. A
// car pointing straight up has no heading and counts as heading along +z.
TEST_F(MinimapTest, TheMapTurnsWithTheCarAndAnUprightCarHeadsAlongZ) {
  const float ahead[4][2] = {{0.4f, 0.4f}, {0.6f, 0.4f}, {0.6f, 0.6f}, {0.4f, 0.6f}};
  for (Vector3 forward : {Vector3{0, 0, 1}, Vector3{0, 1, 0}, Vector3{0, -1, 0}}) {
    Place(*local, 0, 0, forward);
    Draw();
    ASSERT_EQ(renderer.maps.size(), 1u);
    ExpectMapCoordinates(renderer.maps[0], ahead);
  }
  Place(*local, 0, 0, {3, 0.5f, 0});  // along +x, nose a little up
  Draw();
  const float east[4][2] = {{0.6f, 0.4f}, {0.6f, 0.6f}, {0.4f, 0.6f}, {0.4f, 0.4f}};
  ExpectMapCoordinates(renderer.maps[0], east);

  // One fan of four screen vertices with the map shader's material: the
  // rectangle in pixels, the mask over it with the disc, its centre without.
  const MapRenderer::MapQuad& q = renderer.maps[0];
  EXPECT_EQ(q.material, &map.mapMaterial);
  EXPECT_EQ(q.format, kFvfScreenTex2);
  EXPECT_EQ(q.stride, 28u);
  EXPECT_EQ(q.primitive, kTriangleFan);
  const float corners[4][2] = {{10, 20}, {138, 20}, {138, 148}, {10, 148}}, mask[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q.v[i].x, corners[i][0]);
    EXPECT_FLOAT_EQ(q.v[i].y, corners[i][1]);
    EXPECT_FLOAT_EQ(q.v[i].z, 1.0f);
    EXPECT_FLOAT_EQ(q.v[i].u1, mask[i][0]);
    EXPECT_FLOAT_EQ(q.v[i].v1, mask[i][1]);
  }
  Draw(false);
  for (const ScreenVertexTex2& v : renderer.maps[0].v) EXPECT_TRUE(v.u1 == 0.5f && v.v1 == 0.5f);
}

// Corners that agree along an axis give map coordinate 0 along it.
TEST_F(MinimapTest, CornersOfEqualXOrZGiveCoordinateZero) {
  map.topLeft = {20, 0, 500};
  map.bottomRight = {20, 0, -500};
  Draw();
  for (const ScreenVertexTex2& v : renderer.maps[0].v) EXPECT_EQ(v.u0, 0.0f);
  map.topLeft = {-500, 0, 7};
  map.bottomRight = {500, 0, 7};
  Draw();
  for (const ScreenVertexTex2& v : renderer.maps[0].v) EXPECT_EQ(v.v0, 0.0f);
}

// The other car 50 m ahead heading right: above the centre, its icon's top
// edge pointing right; the player upright at the centre in its colour.
TEST_F(MinimapTest, IconsLieWhereTheCarsAreAndPointWhereTheyHead) {
  Draw();
  const std::vector<Vertex2D*> icons = Icons();
  ASSERT_EQ(icons.size(), 1u);
  const float x[4] = {82, 82, 66, 66}, y[4] = {44, 60, 60, 44};
  const float u[4] = {0.5f, 1, 1, 0.5f}, v[4] = {0, 0, 0.5f, 0.5f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(icons[0][i].x, x[i], 1e-4f) << i;
    EXPECT_NEAR(icons[0][i].y, y[i], 1e-4f) << i;
    EXPECT_EQ(icons[0][i].u, u[i]);
    EXPECT_EQ(icons[0][i].v, v[i]);
    EXPECT_EQ(icons[0][i].color, palette[66]);
  }
  const std::vector<Rect2D> own = renderer.Rects();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_FLOAT_EQ(own[0].x0, 66);
  EXPECT_FLOAT_EQ(own[0].y0, 76);
  EXPECT_FLOAT_EQ(own[0].x1, 82);
  EXPECT_FLOAT_EQ(own[0].y1, 92);
  EXPECT_EQ(own[0].tu1, 0.5f);
  EXPECT_EQ(own[0].tv1, 0.5f);
  EXPECT_EQ(own[0].color, palette[64]);
}

// With m 100, icon 16 and width 128 the fade starts at 91.156 m: half
// alpha halfway to 100, nothing at 100 itself. The square form neither
// hides nor fades.
TEST_F(MinimapTest, IconsFadeNearTheRimAndTheSquareFormNeither) {
  struct Case {
    float distance;
    int alpha;  // -1: not drawn
  };
  const Case cases[] = {{50, 255}, {91.0f, 255}, {95.578f, 128}, {99.9f, 3}, {100, -1}, {130, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    Place(*remote, 0, c.distance, {0, 0, 1});
    Draw();
    const std::vector<Vertex2D*> icons = Icons();
    if (c.alpha < 0) {
      EXPECT_TRUE(icons.empty());
      continue;
    }
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_NEAR(int(Alpha(icons[0])), c.alpha, 1);
  }
  Place(*remote, 130, 130, {0, 0, 1});
  Draw(false);
  ASSERT_EQ(Icons().size(), 1u);
  EXPECT_EQ(Alpha(Icons()[0]), 255u);
  EXPECT_GT(Icons()[0][0].x, 138.0f) << "placed beyond the square, not clipped";
}

class MinimapCarsTest : public MinimapTest {
 protected:
  void SetUp() override {
    MinimapTest::SetUp();
    wreck.kind = Player::kRemote;
    wreck.colour = 67;
    wreck.wrecked = true;
    gone.kind = Player::kRemote;
    gone.colour = 68;
    session->AddParticipant(wreck);
    session->AddParticipant(gone);
    Place(wreck, -20, 20, {0, 0, 1});
    Place(gone, 250, 250, {0, 0, 1});
  }
  Player wreck{3};
  Disconnected gone{4};
};

// Wrecked cars go first, in palette 65 at alpha 63 whatever their colour;
// the disconnected car shows only on the split-screen map.
TEST_F(MinimapCarsTest, WrecksGoFirstAndDisconnectedCarsOnlyOnTheSharedMap) {
  Place(*remote, 0, 20, {0, 0, 1});
  Draw();
  std::vector<Vertex2D*> icons = Icons();
  ASSERT_EQ(icons.size(), 2u) << "the player and the disconnected car are not among them";
  EXPECT_EQ(icons[0][0].color, 0x3F203040u);
  EXPECT_EQ(icons[1][0].color, palette[66]);

  renderer.Clear();
  map.DrawWholeTrack(10, 20, 128, 128, 16);
  icons = Icons();
  ASSERT_EQ(icons.size(), 4u) << "every car, the player's too";
  EXPECT_EQ(icons[0][0].color, 0x3F203040u);
  EXPECT_TRUE(renderer.Rects().empty()) << "no own icon";
  // The disconnected car at (250, 250) of the +-500 m square, heading up.
  const Vertex2D* far = icons[3];
  EXPECT_EQ(far[0].color, palette[68]);
  EXPECT_NEAR((far[0].x + far[2].x) / 2, 74 + 32, 1e-4f);
  EXPECT_NEAR((far[0].y + far[2].y) / 2, 84 - 32, 1e-4f);
  EXPECT_LT(far[0].y, far[2].y) << "its front up";
  const float whole[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ExpectMapCoordinates(renderer.maps.back(), whole);
  for (const ScreenVertexTex2& v : renderer.maps.back().v) EXPECT_TRUE(v.u1 == 0.5f && v.v1 == 0.5f);
}

// The setting off, the HUD hidden by the rules, or no corners: neither form
// draws anything, nor do sizes and distances without extent.
TEST_F(MinimapTest, NothingIsDrawnWhenTheGatesAreShut) {
  auto nothing = [&] {
    Draw();
    map.DrawWholeTrack(10, 20, 128, 128, 16);
    return renderer.entries.empty() && renderer.maps.empty();
  };
  ASSERT_FALSE(nothing());
  SettingsStore* settings = SettingsStore::Acquire();
  settings->ingameMap = 0;
  EXPECT_TRUE(nothing());
  settings->ingameMap = 1;
  SettingsStore::Release();
  rules->hudHidden = 1;
  EXPECT_TRUE(nothing());
  rules->hudHidden = 0;
  map.loaded = false;
  EXPECT_TRUE(nothing());
  map.loaded = true;
  renderer.Clear();
  map.Draw(10, 20, 0, 128, 16, 100, *local, true);
  map.Draw(10, 20, 128, 128, 16, 0, *local, true);
  map.DrawWholeTrack(10, 20, 128, -1, 16);
  EXPECT_TRUE(renderer.entries.empty() && renderer.maps.empty());
}

// The shared map needs two to four views, and a HUD shown on one of them:
// at the left end of the middle line for two, at the screen's centre for
// three or four.
TEST_F(MinimapTest, TheSharedMapDrawsWithTwoToFourViews) {
  HudLayout::Load();
  RaceTrack track;
  auto owned = std::make_unique<Minimap>();
  owned->loaded = true;
  track.minimap = std::move(owned);
  SetCurrentTrack(&track);
  session->AddViewParticipant(*remote);
  auto drawn = [&](int views) {
    renderer.Clear();
    renderer.maps.clear();
    session->viewLayout.count = views;
    Minimap::DrawSplitScreenCenter();
    return !renderer.maps.empty();
  };
  ASSERT_TRUE(drawn(2));
  EXPECT_FLOAT_EQ(renderer.maps[0].v[0].x, float(std::max(HudLayout::Get().ViewportPadding, 0)));
  EXPECT_FALSE(drawn(1));
  EXPECT_FALSE(drawn(5));
  for (const int views : {3, 4}) {
    ASSERT_TRUE(drawn(views)) << views;
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const auto& v : renderer.maps[0].v) {
      left = std::min(left, v.x), right = std::max(right, v.x);
      top = std::min(top, v.y), bottom = std::max(bottom, v.y);
    }
    EXPECT_FLOAT_EQ((left + right) / 2, 320.0f) << views;
    EXPECT_FLOAT_EQ((top + bottom) / 2, 240.0f) << views;
  }
  local->hudEnabled = remote->hudEnabled = false;
  EXPECT_FALSE(drawn(2));
  remote->hudEnabled = true;
  EXPECT_TRUE(drawn(2));
  SetCurrentTrack(nullptr);
}

// The demo loop's corners come from its table, and its three pictures by
// their full paths with the map shader; a stage without a table gets no
// map and fetches nothing.
TEST_F(MinimapTest, LoadReadsTheCornersAndFetchesThePictures) {
  TextureCache* cache = TextureCache::Acquire();
  const std::string searchBefore = TextureCache::SearchPath();
  Minimap none;
  none.Load("demo", "nowhere", "a");
  EXPECT_FALSE(none.loaded);
  EXPECT_EQ(cache->Count(Minimap::kTextureBucket), 0u);

  Minimap loop;
  loop.Load("demo", "demo1", "a");
  ASSERT_TRUE(loop.loaded);
  EXPECT_LT(loop.topLeft.x, loop.bottomRight.x);
  EXPECT_GT(loop.topLeft.z, loop.bottomRight.z);
  EXPECT_EQ(std::string(loop.mapMaterial.textures[0]->name.c_str()), "data/global/map/map_demo1a.tga");
  EXPECT_EQ(std::string(loop.mapMaterial.textures[1]->name.c_str()), "data/global/map/mapmask.tga");
  EXPECT_EQ(std::string(loop.iconMaterial.textures[0]->name.c_str()), "data/global/map/mapicons.tga");
  EXPECT_EQ(loop.mapMaterial.shader, renderer.GetShader(Minimap::kShader));
  EXPECT_EQ(loop.mapMaterial.flags, 127u);
  EXPECT_EQ(loop.iconMaterial.flags, 79u);
  EXPECT_EQ(loop.mapMaterial.blendMode, 1u);
  EXPECT_EQ(TextureCache::SearchPath(), searchBefore) << "the search folders are left alone";
  loop.Free();
  EXPECT_FALSE(loop.loaded);
  EXPECT_EQ(loop.mapMaterial.textures[0], nullptr);
  // The recording renderer owns the textures it made.
  cache->Clear();
  TextureCache::Release();
}


// The map shader on the GL device with the demo's mask: the map's colour
// inside the disc, what lay beneath outside it; the square form covers
// the whole rectangle.
TEST(MinimapPixels, TheMaskCutsTheMapToADisc) {
  constexpr int kSide = 64;
  RenderDevice device;
  ASSERT_TRUE(OpenHeadlessWindow(device, kSide, kSide));
  MountArchive(VELVANE_DEMO_ARCHIVE);
  device.LoadShaders("data/shader/shaderlib_pro.ini", "data/shader/");
  TextureCache* cache = TextureCache::Acquire();
  Minimap map;
  DeviceTexture* mask = cache->GetTexture("data/global/map/mapmask.tga", Minimap::kTextureBucket, 2);
  cache->LoadNext(Minimap::kTextureBucket);
  const uint32_t red[4] = {0xFFE01010u, 0xFFE01010u, 0xFFE01010u, 0xFFE01010u};
  Image image;
  image.SetFromArgb(red, 2, 2, kFormatA8R8G8B8);
  DeviceTexture* picture = device.CreateTextureFromImage(nullptr, image, 0);
  ASSERT_NE(picture, nullptr);
  map.mapMaterial.textures[0] = picture;
  map.mapMaterial.textures[1] = mask;
  map.mapMaterial.shader = device.GetShader(Minimap::kShader);
  ASSERT_NE(map.mapMaterial.shader, nullptr);

  auto shoot = [&](bool circular) {
    device.SetViewport(0, 0, kSide, kSide, 0);
    device.Clear(0xFF1020C0u, 1.0f, kClearTarget | kClearDepth);
    device.BeginScene(1.0f);
    device.Begin2D();
    const float whole[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    map.DrawMapQuad(0, 0, 640, 480, whole, circular);
    device.End2D();
    device.EndScene();
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(device.ReadBackBuffer(&pixels, &w, &h));
    return pixels;
  };
  auto at = [](const std::vector<uint32_t>& p, int x, int y) {
    return p.size() == size_t(kSide * kSide) ? p[size_t(y * kSide + x)] & 0xFFFFFFu : 0u;
  };
  // Within a few steps of each channel: the device's colour levels.
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0})
      if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 12) return false;
    return true;
  };
  const std::vector<uint32_t> disc = shoot(true);
  for (auto [x, y] : {std::pair{32, 32}, std::pair{32, 8}, std::pair{10, 32}})
    EXPECT_PRED2(near, at(disc, x, y), 0xE01010u) << x << "," << y;
  for (auto [x, y] : {std::pair{1, 1}, std::pair{62, 1}, std::pair{62, 62}, std::pair{1, 62}})
    EXPECT_PRED2(near, at(disc, x, y), 0x1020C0u) << x << "," << y;
  const std::vector<uint32_t> square = shoot(false);
  for (auto [x, y] : {std::pair{1, 1}, std::pair{62, 62}, std::pair{32, 32}})
    EXPECT_PRED2(near, at(square, x, y), 0xE01010u) << x << "," << y;

  map.Free();
  picture->Release();
  cache->ReleaseBucket(Minimap::kTextureBucket);
  TextureCache::Release();
  device.Shutdown();
  MountArchive(nullptr);
}

}  // namespace
}  // namespace vv::test
