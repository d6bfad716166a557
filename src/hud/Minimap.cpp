#include "hud/Minimap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/SettingsStore.h"
#include "car/Car.h"
#include "core/PropertyDb.h"
#include "game/flow/RaceScreen.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/GameRules.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "render/Renderer.h"
#include "render/RenderTypes.h"
#include "render/SpriteAtlas.h"
#include "render/SurfaceRecord.h"
#include "render/TextureCache.h"
#include "render/VertexFormat.h"
#include "world/RaceTrack.h"

namespace vv {

namespace {

constexpr const char* kMapFolder = "data/global/map/";
constexpr uint32_t kTextureFlags = 2;
// Both materials blend by the source alpha, draw both faces, write no
// depth, clamp their coordinates and drop what is all but transparent; the
// map clamps its mask's coordinates too.
constexpr int kMaterialKind = 1;
constexpr uint32_t kBlendAlpha = 1;
constexpr uint32_t kMapFlags = 127, kIconFlags = 79;
// Below this squared length a heading has no horizontal part.
constexpr float kFlatHeading = 1e-6f;

// Device pixels per virtual unit: the back buffer over 640 x 480 (a
// renderer without one counts as 640 x 480).
void ScreenScale(float& sx, float& sy) {
  int w = 0, h = 0;
  BackBufferSize(&w, &h);
  if (w <= 0 || h <= 0) w = 640, h = 480;
  sx = float(w) / kVirtualScreenWidth;
  sy = float(h) / kVirtualScreenHeight;
}

// A car's horizontal heading: forward (y dropped, normalised; +z when it
// points straight up or down) and its right.
struct Heading {
  Vector3 position, forward, right;
};

bool HeadingOf(const Player& p, Heading& out) {
  if (!p.car) return false;
  const Matrix4& m = p.car->Body().transform;
  Vector3 f = m.Row(2);
  f.y = 0.0f;
  const float length2 = f.x * f.x + f.z * f.z;
  f = length2 > kFlatHeading ? f / std::sqrt(length2) : Vector3{0.0f, 0.0f, 1.0f};
  out.forward = f;
  out.right = {f.z, 0.0f, -f.x};
  const Vector3 t = m.Translation();
  out.position = {t.x, 0.0f, t.z};
  return true;
}

bool Finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// A corner of the stage table: a finite vector3, or nothing.
bool ReadCorner(const PropertyDb& table, const char* name, Vector3& out) {
  if (!table.HasProperty(name) || table.GetPropertyType(name) != PROPTYPE_VECTOR3) return false;
  float v[3];
  table.GetVector3(v, name);
  if (!Finite(v, 3)) return false;
  out = {v[0], v[1], v[2]};
  return true;
}

// How cars are placed: an origin and two axes in the world, the pixels per
// world unit along them, and for the player's form the disc's radius and
// where icons start to fade.
struct IconFrame {
  Vector3 origin, ahead, across;
  float unitsX = 0, unitsZ = 0;
  const Player* skip = nullptr;
  bool circular = false, skipDisconnected = false;
  float radius = 0, fadeFrom = 0;
  float cx = 0, cy = 0, half = 0, sx = 1, sy = 1;
};

void AddIcon(Renderer& renderer, const IconFrame& f, const Player& q) {
  Heading h;
  if (!HeadingOf(q, h)) return;
  const Vector3 d = h.position - f.origin;
  const float lx = d.Dot(f.across), lz = d.Dot(f.ahead);
  const float distance2 = lx * lx + lz * lz;
  if (f.circular && !(distance2 < f.radius * f.radius)) return;
  const float X = f.cx + lx * f.unitsX, Y = f.cy - lz * f.unitsZ;
  uint32_t colour = q.wrecked ? (HudColour(Minimap::kWreckedColour) & 0xFFFFFFu) | Minimap::kWreckedAlpha << 24
                              : HudColour(q.colour);
  const float D = std::sqrt(distance2);
  if (f.circular && D > f.fadeFrom) {
    const float share = (f.radius - D) / (f.radius - f.fadeFrom);
    const auto alpha = uint32_t(std::clamp(std::lround(share * float(colour >> 24)), 0L, 255L));
    colour = alpha << 24 | (colour & 0xFFFFFFu);
  }
  // The car's forward and right as drawn: a local (x, z) is (x, -z) on
  // the screen.
  const float Fx = h.forward.Dot(f.across), Fy = -h.forward.Dot(f.ahead);
  const float Rx = h.right.Dot(f.across), Ry = -h.right.Dot(f.ahead);
  const float s = f.half;
  const float cornerX[4] = {X + s * (Fx - Rx), X + s * (Fx + Rx), X + s * (Rx - Fx), X - s * (Fx + Rx)};
  const float cornerY[4] = {Y + s * (Fy - Ry), Y + s * (Fy + Ry), Y + s * (Ry - Fy), Y - s * (Fy + Ry)};
  static constexpr float kU[4] = {0.5f, 1.0f, 1.0f, 0.5f}, kV[4] = {0.0f, 0.0f, 0.5f, 0.5f};
  Vertex2D v[4];
  for (int i = 0; i < 4; ++i) v[i] = {cornerX[i] * f.sx, cornerY[i] * f.sy, 1.0f, colour, kU[i], kV[i]};
  renderer.AddQuad(v);
}

// Wrecked cars first, so that the live ones lie on top.
void AddIcons(Renderer& renderer, const IconFrame& f) {
  const RaceSession* session = currentRaceSession;
  if (!session) return;
  const int n = session->GetParticipantCount();
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n; ++i) {
      const Player* q = session->GetParticipant(i);
      if (!q || q == f.skip || q->wrecked != (pass == 0)) continue;
      if (f.skipDisconnected && q->IsDisconnected()) continue;
      AddIcon(renderer, f, *q);
    }
}

}  // namespace

void Minimap::Init() {
  for (Material* m : {&mapMaterial, &iconMaterial}) {
    m->Init();
    m->kind = kMaterialKind;
    m->blendMode = kBlendAlpha;
  }
  mapMaterial.flags = kMapFlags;
  iconMaterial.flags = kIconFlags;
  loaded = false;
  topLeft = {-500.0f, 0.0f, 500.0f};
  bottomRight = {500.0f, 0.0f, -500.0f};
}

void Minimap::Load(const char* levelName, const char* stageName, const char* variantName) {
  PropertyDb* root = GetPropertyDb();
  if (!root || !levelName || !stageName || !variantName) return;
  char path[256];
  std::snprintf(path, sizeof path, "Data.Track.%s.%s", levelName, stageName);
  // Looked up, never made: a stage without a table has no map.
  const PropertyDb* table = root->FindTable(path, false);
  Vector3 a, b;
  if (!table || !ReadCorner(*table, "MapTopLeft", a) || !ReadCorner(*table, "MapBottomRight", b)) return;
  topLeft = a;
  bottomRight = b;
  TextureCache* cache = TextureCache::Instance();
  if (!cache) return;
  const std::string folder = kMapFolder;
  const std::string map = folder + "map_" + stageName + variantName + ".tga";
  mapMaterial.textures[0] = cache->GetTexture(map.c_str(), kTextureBucket, kTextureFlags);
  mapMaterial.textures[1] = cache->GetTexture((folder + "mapmask.tga").c_str(), kTextureBucket, kTextureFlags);
  if (Renderer* renderer = CurrentRenderer()) mapMaterial.shader = renderer->GetShader(kShader);
  iconMaterial.textures[0] = cache->GetTexture((folder + "mapicons.tga").c_str(), kTextureBucket, kTextureFlags);
  loaded = true;
}

void Minimap::Free() {
  loaded = false;
  mapMaterial.Init();
  iconMaterial.Init();
}

bool Minimap::MayDraw() const {
  if (!loaded) return false;
  if (currentRules && currentRules->hudHidden) return false;
  if (const SettingsStore* settings = SettingsStore::Instance(); settings && !settings->ingameMap) return false;
  if (currentRaceScreen && currentRaceScreen->ReplayMode()) return false;
  return CurrentRenderer() != nullptr;
}

void Minimap::MapCoordinates(const Vector3& p, float& u, float& v) const {
  const float dx = bottomRight.x - topLeft.x, dz = bottomRight.z - topLeft.z;
  const float iw = dx != 0.0f ? 1.0f / dx : 0.0f, ih = dz != 0.0f ? 1.0f / dz : 0.0f;
  u = (p.x - topLeft.x) * iw;
  v = (p.z - topLeft.z) * ih;
}

void Minimap::MapQuadVertices(float x, float y, float w, float h, const float uv[4][2], bool circular,
                              ScreenVertexTex2 out[4]) {
  float sx = 1, sy = 1;
  ScreenScale(sx, sy);
  const float left = x * sx, top = y * sy, right = (x + w) * sx, bottom = (y + h) * sy;
  const float px[4] = {left, right, right, left}, py[4] = {top, top, bottom, bottom};
  // With the disc the mask spans the square; without it only its centre
  // (wholly opaque) is read.
  static constexpr float kMaskU[4] = {0, 1, 1, 0}, kMaskV[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i)
    out[i] = {px[i], py[i], 1.0f, uv[i][0], uv[i][1], circular ? kMaskU[i] : 0.5f, circular ? kMaskV[i] : 0.5f};
}

void Minimap::DrawMapQuad(float x, float y, float w, float h, const float uv[4][2], bool circular) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  ScreenVertexTex2 vertices[4];
  MapQuadVertices(x, y, w, h, uv, circular, vertices);
  // What the 2-D batch holds goes first, so the map keeps its place.
  renderer->Flush2D();
  SurfaceRecord s;
  s.material = &mapMaterial;
  s.vertexFormat = kFvfScreenTex2;
  s.vertexStride = sizeof(ScreenVertexTex2);
  s.primitiveType = kTriangleFan;
  s.vertexCount = 4;
  s.primitiveCount = 2;
  s.vertices = vertices;
  renderer->BeginMaterial(&mapMaterial);
  renderer->BeginPass(0);
  renderer->CommitShaderChanges(s, 0);
  renderer->EndMaterial();
}

void Minimap::Draw(float x, float y, float w, float h, float iconSize, float viewDistance, const Player& viewer,
                   bool circular) {
  // Sizes and the distance come from the database: without a positive
  // size and distance nothing could be placed.
  if (!MayDraw() || !(w > 0 && h > 0 && viewDistance > 0) || !std::isfinite(w + h + viewDistance + iconSize)) return;
  Heading own;
  if (!HeadingOf(viewer, own)) return;
  const float m = viewDistance;
  const Vector3 front = own.forward * m, side = own.right * m;
  // Front-left, front-right, back-right, back-left: the heading points up.
  const Vector3 corners[4] = {own.position + front - side, own.position + front + side,
                              own.position - front + side, own.position - front - side};
  float uv[4][2];
  for (int i = 0; i < 4; ++i) MapCoordinates(corners[i], uv[i][0], uv[i][1]);
  DrawMapQuad(x, y, w, h, uv, circular);
  DrawIcons(x, y, w, h, iconSize, m, &viewer, circular);
}

void Minimap::DrawWholeTrack(float x, float y, float w, float h, float iconSize) {
  if (!MayDraw() || !(w > 0 && h > 0) || !std::isfinite(w + h + iconSize)) return;
  static constexpr float kWhole[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  DrawMapQuad(x, y, w, h, kWhole, false);
  DrawIcons(x, y, w, h, iconSize, 0.0f, nullptr, false);
}

void Minimap::DrawIcons(float x, float y, float w, float h, float iconSize, float viewDistance, const Player* viewer,
                        bool circular) const {
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  renderer->Set2DMaterial(&iconMaterial);
  IconFrame f;
  ScreenScale(f.sx, f.sy);
  f.cx = x + w / 2;
  f.cy = y + h / 2;
  f.half = iconSize / 2;
  if (viewer) {
    Heading own;
    if (!HeadingOf(*viewer, own)) return;
    f.origin = own.position;
    f.ahead = own.forward;
    f.across = own.right;
    f.unitsX = w / (2 * viewDistance);
    f.unitsZ = h / (2 * viewDistance);
    f.skip = viewer;
    f.skipDisconnected = true;
    f.circular = circular;
    f.radius = viewDistance;
    f.fadeFrom = viewDistance * (1.0f - 0.7075f * iconSize / w);
  } else {
    // The whole picture in world terms, centred on the corners' middle; an
    // axis without extent puts every car on the centre line.
    f.origin = {(topLeft.x + bottomRight.x) / 2, 0.0f, (topLeft.z + bottomRight.z) / 2};
    f.ahead = {0.0f, 0.0f, 1.0f};
    f.across = {1.0f, 0.0f, 0.0f};
    const float halfW = std::fabs(bottomRight.x - topLeft.x) / 2, halfH = std::fabs(bottomRight.z - topLeft.z) / 2;
    f.unitsX = halfW > 0 ? w / 2 / halfW : 0.0f;
    f.unitsZ = halfH > 0 ? h / 2 / halfH : 0.0f;
  }
  AddIcons(*renderer, f);
  if (!viewer) return;
  // The player: upright at the centre, never faded.
  const float s = f.half;
  Rect2D own{(f.cx - s) * f.sx, (f.cy - s) * f.sy, (f.cx + s) * f.sx, (f.cy + s) * f.sy, 0.0f, 0.0f, 0.5f, 0.5f,
             HudColour(viewer->colour)};
  renderer->AddRect(own);
}

Minimap* Minimap::Current() {
  auto* track = dynamic_cast<RaceTrack*>(currentTrack);
  return track ? dynamic_cast<Minimap*>(track->minimap.get()) : nullptr;
}

void Minimap::DrawSplitScreenCenter() {
  Minimap* map = Current();
  const RaceSession* session = currentRaceSession;
  const int views = session ? session->viewLayout.count : 0;
  if (!map || views < 2 || views > 4) return;
  // The players of the split screen are its views' participants.
  bool shown = false;
  for (int v = 0; v < views; ++v)
    if (const Player* p = session->GetViewParticipant(v)) shown = shown || p->hudEnabled;
  Renderer* renderer = CurrentRenderer();
  if (!shown || !renderer) return;
  const HudLayout& l = HudLayout::Get();
  // Two views meet along the screen's middle line, the map at its left end
  // where their HUDs leave room; three or four meet at the screen's centre,
  // which their HUDs leave free (they keep to the screen's edges).
  const float x = views == 2 ? float(std::max(l.ViewportPadding, 0)) : 320.0f - l.RaceMapSize.x / 2;
  renderer->Begin2D();
  renderer->SetWorldIdentity();
  map->DrawWholeTrack(x, 240.0f - l.RaceMapSize.y / 2, l.RaceMapSize.x, l.RaceMapSize.y, l.RaceMapIconSize);
  renderer->End2D();
}

}  // namespace vv
