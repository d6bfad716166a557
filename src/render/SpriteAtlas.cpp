/*
 * Loads sprites from a texture and a script of rectangles, and draws them as 2-D quads through the
 * current renderer. Load shares one material among sprites of equal texture and blend mode, and
 * hands out pointers to sprites the atlas owns until Free. Most drawing takes positions in a
 * virtual 640 by 480 screen and scales them to the back buffer, while DrawSpriteRect and
 * DrawSpriteAt take device pixels. Plain rectangles pass through one clipping helper; rotated
 * quads and arcs build their own vertices.
 */
#include "render/SpriteAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/Geometry.h"
#include "core/Vector3.h"
#include "render/RenderDevice.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {
namespace {

constexpr float kPi = 3.14159265358979f;

// The constants are 1/640 and 1/480, so a 1280 by 960 back buffer gives a factor of 2 on both
// axes.
void ScaleFactors(float* sx, float* sy) {
  int w = 0, h = 0;
  BackBufferSize(&w, &h);
  *sx = float(w) * 0.0015625f;
  *sy = float(h) * 0.0020833334f;
}

// A rectangle in device pixels, dropped when wholly off the back buffer.
void AddClippedRect(float x0, float y0, float x1, float y1, const std::array<float, 4>& uv, uint32_t color) {
  int w = 0, h = 0;
  BackBufferSize(&w, &h);
  // Rejects only rectangles wholly outside; one that overlaps or touches the edge is passed on
  // uncut.
  if (x0 > float(w) || y0 > float(h) || x1 < 0 || y1 < 0) return;
  if (Renderer* r = CurrentRenderer()) r->AddRect({x0, y0, x1, y1, uv[0], uv[1], uv[2], uv[3], color});
}

// A point in the frame's own pixels. The key runs around the outline from 0 to 4: side number plus
// the fraction along that side, so corner i has key i and the middle of the left side has 3.5.
struct ArcPoint {
  float x, y, key;
};

// Where a ray from p leaves or enters the rectangle (0,0)-(w,h): at most
// two hits, the nearer first, each keyed by its place on the outline.
int ClipRayToRect(const Vector3& p, const Vector3& d, float w, float h, ArcPoint hits[2]) {
  const Vector3 corners[4] = {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}};
  struct Hit {
    ArcPoint point;
    float t;
  } found[4];
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    float t = 0, u = 0;
    if (!IntersectSegments2D(p, corners[i], corners[(i + 1) % 4], d, t, u)) continue;
    // Kept in order of t as found (equal ones in side order).
    int at = n++;
    for (; at > 0 && t < found[at - 1].t; --at) found[at] = found[at - 1];
    found[at] = {{p.x + t * d.x, p.y + t * d.y, float(i) + u}, t};
  }
  // A ray through a corner can meet both sides that share it, so more than two hits may be found;
  // the farther ones are dropped.
  n = std::min(n, 2);
  for (int i = 0; i < n; ++i) hits[i] = found[i].point;
  return n;
}

// The current frame's size and texture rectangle.
std::pair<std::array<float, 2>, std::array<float, 4>> FrameOf(const AtlasSprite& sprite) {
  return {sprite.Size(), sprite.TextureRect()};
}

// The keys a <= key <= b, or past the corner (0,0) when a >= b.
bool InRun(float key, float a, float b) { return a < b ? (key >= a && key <= b) : (key >= a || key <= b); }

}  // namespace

void BackBufferSize(int* width, int* height) {
  *width = *height = 0;
  // Both sizes stay 0 when there is no current renderer or it is not a RenderDevice, which makes
  // the scale factors 0 as well.
  if (auto* device = dynamic_cast<RenderDevice*>(CurrentRenderer())) {
    *width = device->BackBufferWidth();
    *height = device->BackBufferHeight();
  }
}

uint32_t SpriteColor(const uint32_t* color, float alpha) {
  if (!color) return uint32_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f)) << 24 | 0xFFFFFFu;
  const float a = float(*color >> 24) * std::clamp(alpha, 0.0f, 1.0f);
  return uint32_t(std::lround(a)) << 24 | (*color & 0xFFFFFFu);
}

std::array<float, 2> AtlasSprite::Size() const {
  if (frameSizes.empty()) return {0, 0};
  // A frame number past the end falls back to frame 0, here and in TextureRect, so size and
  // texture rectangle stay in step.
  return frameSizes[frame < frameSizes.size() ? frame : 0];
}

std::array<float, 4> AtlasSprite::TextureRect() const {
  const size_t frames = frameRects.size() / 2;
  if (frames == 0) return {0, 0, 0, 0};
  const size_t f = frame < frames ? frame : 0;
  // Each frame owns two neighbouring entries, its first and its opposite texture corner: frame 3
  // uses entries 6 and 7.
  return {frameRects[2 * f][0], frameRects[2 * f][1], frameRects[2 * f + 1][0], frameRects[2 * f + 1][1]};
}

void Draw2DQuad(float x, float y, float alpha, std::array<float, 2> size, std::array<float, 2> uv0,
                std::array<float, 2> uv1, const uint32_t* color) {
  float sx = 0, sy = 0;
  ScaleFactors(&sx, &sy);
  AddClippedRect(x * sx, y * sy, (x + size[0]) * sx, (y + size[1]) * sy, {uv0[0], uv0[1], uv1[0], uv1[1]},
                 SpriteColor(color, alpha));
}

// The pivot is a fraction of the sprite and lands on x, y. Corners are taken relative to it,
// turned, moved, and only then scaled to device pixels, so the turn happens in virtual units. A 64
// by 32 sprite with pivot 0.5, 0.5 has corners at 32 and 16 units either side of x, y.
void Draw2DRotatedQuad(const uint32_t* color, const AtlasSprite* sprite, std::array<float, 2> pivot, float x, float y,
                       float angle, float alpha, float scale) {
  Renderer* r = CurrentRenderer();
  if (!sprite || !r) return;
  float sx = 0, sy = 0;
  ScaleFactors(&sx, &sy);
  const auto [size, uv] = FrameOf(*sprite);
  const float w = size[0] * scale, h = size[1] * scale;
  const float px = pivot[0] * w, py = pivot[1] * h;
  const float cx[4] = {-px, w - px, w - px, -px}, cy[4] = {-py, -py, h - py, h - py};
  const float tu[4] = {uv[0], uv[2], uv[2], uv[0]}, tv[4] = {uv[1], uv[1], uv[3], uv[3]};
  const float c = std::cos(angle), s = std::sin(angle);
  const uint32_t argb = SpriteColor(color, alpha);
  Vertex2D v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = {(c * cx[i] - s * cy[i] + x) * sx, (s * cx[i] + c * cy[i] + y) * sy, 1, argb, tu[i], tv[i]};
  r->AddQuad(v);
}

// Draws the part of a sprite inside the wedge that sweeps from startAngle around the pivot. The
// wedge's two edge rays are cut against the frame, the frame corners inside the wedge are added,
// and the points are ordered along the outline and drawn as a triangle fan.
void Draw2DArc(const AtlasSprite* sprite, float x, float y, float startAngle, float sweep,
               std::array<float, 2> pivot, float alpha, float scale) {
  Renderer* r = CurrentRenderer();
  if (!sprite || !r) return;
  float sx = 0, sy = 0;
  ScaleFactors(&sx, &sy);
  // Plain variables, not a structured binding: the lambdas below capture uv.
  const auto frame = FrameOf(*sprite);
  const std::array<float, 2>& size = frame.first;
  const std::array<float, 4>& uv = frame.second;
  const float w = sx * size[0] * scale, h = sy * size[1] * scale;
  // Written to refuse NaN as well as zero and negative sizes; the vertex code below divides by
  // both.
  if (!(w > 0) || !(h > 0)) return;
  const Vector3 p{pivot[0] * w, pivot[1] * h, 0};
  // A backward sweep becomes the same wedge run forward: start 1 with sweep -0.5 turns into start
  // 0.5 with sweep 0.5.
  if (sweep < 0) {
    startAngle += sweep;
    sweep = -sweep;
  }
  // The half turn makes angle 0 point to the left of the pivot.
  const float a1 = startAngle + kPi, a2 = startAngle + kPi + sweep;
  const Vector3 d1{std::cos(a1), std::sin(a1), 0}, d2{std::cos(a2), std::sin(a2), 0};

  // At most nine are used: two hits for each ray, four corners and the pivot.
  ArcPoint points[10];
  ArcPoint hits1[2], hits2[2];
  const int n1 = ClipRayToRect(p, d1, w, h, hits1);
  const int n2 = ClipRayToRect(p, d2, w, h, hits2);
  int count = 0;
  for (int i = 0; i < n1; ++i) points[count++] = hits1[i];
  for (int i = 0; i < n2; ++i) points[count++] = hits2[i];
  const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (int i = 0; i < 4; ++i) {
    const float vx = corners[i][0] - p.x, vy = corners[i][1] - p.y;
    // The cross products tell on which side of each ray a corner lies. A wedge of up to half a
    // turn needs both tests to hold, a wider one either. With a centred pivot, start 0 and a
    // quarter turn, only corner (0,0) passes.
    const bool in1 = d1.x * vy - d1.y * vx >= 0, in2 = d2.x * vy - d2.y * vx <= 0;
    if (sweep <= kPi ? (in1 && in2) : (in1 || in2)) points[count++] = {corners[i][0], corners[i][1], float(i)};
  }
  if (count < 2) return;

  const uint32_t color = SpriteColor(nullptr, alpha);
  const float ox = x * sx - p.x, oy = y * sy - p.y;
  auto vertex = [&](const ArcPoint& q) {
    // Texture coordinates follow the point's place in the frame, so the wedge uncovers the picture
    // without stretching it.
    return Vertex2D{q.x + ox, q.y + oy, 1, color, uv[0] + (q.x / w) * (uv[2] - uv[0]),
                    uv[1] + (q.y / h) * (uv[3] - uv[1])};
  };
  auto fan = [&](const ArcPoint* q, int n) {
    for (int k = 1; k + 1 < n; ++k) {
      // The renderer takes quads, so each triangle repeats its last corner.
      const Vertex2D v[4] = {vertex(q[0]), vertex(q[k]), vertex(q[k + 1]), vertex(q[k + 1])};
      r->AddQuad(v);
    }
  };
  auto byKey = [](const ArcPoint& a, const ArcPoint& b) { return a.key < b.key; };

  if (sweep > kPi && n1 == 2 && n2 == 2) {
    // The pivot is outside and both rays cross the frame: one fan on the
    // far side of each ray.
    std::sort(points, points + count, byKey);
    auto run = [&](float from, float to) {
      ArcPoint out[5];
      int n = 0;
      // Starting at `from` and passing the corner (0,0) when the run wraps.
      int first = 0;
      while (first < count && points[first].key < from) ++first;
      for (int i = 0; i < count && n < 5; ++i) {
        const ArcPoint& q = points[(first + i) % count];
        if (InRun(q.key, from, to)) out[n++] = q;
      }
      fan(out, n);
    };
    // Index 1 is the farther hit. The ends are given in opposite order for the two rays, so that
    // each run follows the outline on the side away from the other.
    run(hits1[1].key, hits1[0].key);
    run(hits2[0].key, hits2[1].key);
    return;
  }
  if (pivot[0] > 0 && pivot[0] < 1 && pivot[1] > 0 && pivot[1] < 1) {
    // Keys counted on from the first ray's hit, with the pivot first.
    const float base = points[0].key;
    // points[0] is a hit of the first ray, as those were added first. For the quarter turn above,
    // keys 3.5, 0.5 and 0 become 0, 1 and 0.5, so the fan goes from the left side over the corner
    // to the top. The pivot's -10 sorts before them all.
    for (int i = 0; i < count; ++i) {
      points[i].key -= base;
      if (points[i].key < 0) points[i].key += 4;
    }
    points[count++] = {p.x, p.y, -10};
  }
  std::sort(points, points + count, byKey);
  fan(points, count);
}

// Sets up a default sprite of 8 by 8 with an empty texture rectangle. It points at the
// nullMaterial_ member, so that material must live as long as the sprite.
SpriteAtlas::SpriteAtlas() {
  nullMaterial_.name = "NullMaterial";
  nullMaterial_.blendMode = 0;
  std::fill(std::begin(nullMaterial_.color1), std::end(nullMaterial_.color1), 0.0f);
  nullMaterial_.flags = 67;
  nullMaterial_.alphaRef = 1;
  default_.material = &nullMaterial_;
  AddFrame(&default_, {8, 8}, {0, 0}, {0, 0});
}

void SpriteAtlas::Free() {
  // Destroys the sprites Load handed out, so callers must drop those pointers first. The sprites
  // go before the materials they point to.
  sprites_.clear();
  materials_.clear();
  default_.frameSizes.clear();
  default_.frameRects.clear();
}

// Adds one size and two texture corners together; Size and TextureRect rely on this ratio of one
// to two.
void SpriteAtlas::AddFrame(AtlasSprite* sprite, std::array<float, 2> size, std::array<float, 2> uv0,
                           std::array<float, 2> uv1) {
  sprite->frameSizes.push_back(size);
  sprite->frameRects.push_back(uv0);
  sprite->frameRects.push_back(uv1);
}

int SpriteAtlas::Load(const char* folder, const char* name, const SpriteRequest* requests, int blendMode,
                      int bucket) {
  const std::string base = std::string(folder) + "/" + name;
  DeviceTexture* texture = TextureCache::Instance()->GetTexture((base + ".tga").c_str(), bucket, 6);
  Material* material = nullptr;
  // A material already made for this texture and blend mode is reused, and keeps the name of the
  // load that created it.
  for (const auto& m : materials_)
    if (m->textures[0] == texture && m->blendMode == uint32_t(blendMode)) material = m.get();
  if (!material) {
    auto m = std::make_unique<Material>();
    m->name = name;
    m->textures[0] = texture;
    m->blendMode = uint32_t(blendMode);
    std::fill(std::begin(m->color1), std::end(m->color1), 1.0f);
    std::fill(std::begin(m->color3), std::end(m->color3), 0.0f);
    m->flags = 0x43;
    m->alphaRef = 1;
    material = m.get();
    materials_.push_back(std::move(m));
  }

  ScriptState state("unnamed");
  lua_State* L = state.State();
  state.RunFile((base + ".qed").c_str(), 0);
  const int top = lua_gettop(L);
  const std::string file = base + ".qed";
  const auto textureSize = state.GetGlobalVector2((std::string(name) + "_size").c_str());
  // A size missing from the file would divide by zero.
  const auto texels = [](float v) { return v > 0 && v <= kMaxAtlasTexels ? v : 1.0f; };
  const float tw = texels(textureSize[0]), th = texels(textureSize[1]);
  ScriptValue table = state.GetGlobal(name);
  // The request list ends at an entry with a null name; a null list loads no sprites.
  for (const SpriteRequest* q = requests; q && q->name; ++q) {
    auto sprite = std::make_unique<AtlasSprite>();
    sprite->material = material;
    ScriptValue value = table.GetField(q->name);
    auto addRect = [&](std::array<float, 4> rect) {
      // A rectangle that is no number or lies far off the texture would
      // place and size the sprite nowhere: it draws nothing instead.
      if (!std::all_of(rect.begin(), rect.end(), [](float v) { return std::fabs(v) <= kMaxAtlasTexels; })) {
        std::fprintf(stderr, "%s: a rectangle of sprite %s is not within %g texels; it is left empty\n",
                     file.c_str(), q->name, double(kMaxAtlasTexels));
        rect = {0, 0, 0, 0};
      }
      // The rectangle is x, y, width, height in texels, and both corners are moved by half a
      // texel. On a 256-wide texture, x 64 and width 32 give 64.5/256 and 96.5/256.
      AddFrame(sprite.get(), {rect[2], rect[3]}, {(rect[0] + 0.5f) / tw, (rect[1] + 0.5f) / th},
               {(rect[0] + rect[2] + 0.5f) / tw, (rect[1] + rect[3] + 0.5f) / th});
    };
    ScriptValue first = value.GetIndex(1);
    // A table as first element means a list of frames, one rectangle each; otherwise the value
    // itself is the single rectangle.
    if (lua_istable(L, first.Index())) {
      const int frames = int(lua_objlen(L, value.Index()));
      // The frame number is 8-bit.
      for (int i = 1; i <= std::min(frames, 256); ++i) {
        addRect(value.GetIndex(i).ToVector4());
        // Drops the rectangle just read, so the Lua stack stays level over up to 256 frames.
        lua_pop(L, 1);
      }
    } else {
      addRect(value.ToVector4());
    }
    // Discards everything this request pushed but keeps the atlas table for the next one.
    lua_settop(L, table.Index());
    // The sprite is held by a unique_ptr, so this address stays good when sprites_ grows.
    if (q->sprite) *q->sprite = sprite.get();
    sprites_.push_back(std::move(sprite));
  }
  lua_settop(L, top);
  return 1;
}

void SpriteAtlas::DrawSprite(const AtlasSprite* sprite, float x, float y, float alpha, float scale,
                             const uint32_t* color) {
  if (!sprite) return;
  const auto size = sprite->Size();
  const auto uv = sprite->TextureRect();
  Draw2DQuad(x, y, alpha, {size[0] * scale, size[1] * scale}, {uv[0], uv[1]}, {uv[2], uv[3]}, color);
}

// Position and size are device pixels and are not scaled; a null colour draws opaque white.
void SpriteAtlas::DrawSpriteRect(const AtlasSprite* sprite, float x, float y, float w, float h,
                                 const uint32_t* color) {
  if (!sprite) return;
  AddClippedRect(x, y, x + w, y + h, sprite->TextureRect(), color ? *color : 0xFFFFFFFFu);
}

// The position is in device pixels, but the size is still scaled from virtual units: on a 1280 by
// 960 back buffer a 32 by 32 sprite covers 64 by 64 pixels.
void SpriteAtlas::DrawSpriteAt(const AtlasSprite* sprite, float x, float y, float alpha) {
  if (!sprite) return;
  float sx = 0, sy = 0;
  ScaleFactors(&sx, &sy);
  const auto size = sprite->Size();
  const uint32_t color = SpriteColor(nullptr, alpha);
  DrawSpriteRect(sprite, x, y, size[0] * sx, size[1] * sy, &color);
}

// Draws the part between the fractions fx and fy, cutting size and texture rectangle alike. The
// part itself starts at x, y, not the whole sprite: fx of 0.5 to 0.75 on a 64-wide sprite draws 16
// units from x onward.
void SpriteAtlas::DrawSpritePart(const AtlasSprite* sprite, std::array<float, 2> fx, std::array<float, 2> fy, float x,
                                 float y, float alpha, float scale) {
  if (!sprite) return;
  const auto size = sprite->Size();
  const auto uv = sprite->TextureRect();
  const float du = uv[2] - uv[0], dv = uv[3] - uv[1];
  Draw2DQuad(x, y, alpha, {(fx[1] - fx[0]) * size[0] * scale, (fy[1] - fy[0]) * size[1] * scale},
             {uv[0] + fx[0] * du, uv[1] + fy[0] * dv}, {uv[0] + fx[1] * du, uv[1] + fy[1] * dv}, nullptr);
}

}  // namespace vv
