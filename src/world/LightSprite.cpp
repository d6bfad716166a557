/*
 * Turns named scene nodes into glowing quads and draws them additively. LoadTypes fills a shared
 * type table, MatchNodes records the nodes whose names start with a type's prefix, AttachToObject
 * gives a match to a dynamic object, and CreateAtNodes makes fixed sprites of the remaining
 * matches and forgets them, so the calls belong in that order. For a view, RenderAll asks each
 * sprite's BuildQuad for four vertices and submits them in batches. Sprites hold pointers into the
 * type table, so it must not be replaced while sprites are still in use.
 */
#include "world/LightSprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/PropertyDb.h"
#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/Renderer.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"
#include "render/VertexFormat.h"
#include "world/DynamicObject.h"

namespace vv {

namespace {

constexpr uint32_t kSpriteVertexFormat = kFvfXyz | kFvfDiffuse | FvfTex(1);
constexpr int kSpriteShader = 15;
constexpr uint32_t kBlendAdd = 2;
constexpr size_t kMaxPrefix = 32;

// A node whose name matched a type, kept while the track's nodes are read.
struct NodeMatch {
  SceneNode* node;  // null once a sprite took it
  size_t type;
  size_t restLength;  // of the name after the prefix, up to the first "#"
};

std::vector<LightSpriteType>& TypeTable() {
  static std::vector<LightSpriteType> types;
  return types;
}

bool& TypesLoaded() {
  static bool loaded = false;
  return loaded;
}

std::vector<NodeMatch>& Matches() {
  static std::vector<NodeMatch> matches;
  return matches;
}

std::unique_ptr<LightSprite> TakeNode(NodeMatch& match) {
  auto sprite = std::make_unique<LightSprite>();
  sprite->type = &TypeTable()[match.type];
  sprite->phase = LightSpritePhase(match.node->name);
  sprite->SetPlacement(match.node->world);
  // A node matching several types gets a sprite of each but one "$".
  if (match.node->type != LightSprite::kNodeTaken) match.node->name.insert(0, 1, '$');
  match.node->type = LightSprite::kNodeTaken;
  match.node = nullptr;
  return sprite;
}

}  // namespace

uint32_t LightSpritePhase(const std::string& name) {
  const size_t hash = name.rfind('#');
  // 0 also results when no digits follow the "#", and BuildQuad takes 0 to mean that the sprite's
  // list index sets the phase.
  if (hash == std::string::npos) return 0;
  return uint32_t(std::strtoul(name.c_str() + hash + 1, nullptr, 10));
}

const std::vector<LightSpriteType>& LightSprite::Types() { return TypeTable(); }

void LightSprite::SetTypes(std::vector<LightSpriteType> types) {
  if (types.size() > size_t(kMaxTypes)) {
    // The table has room for 64; say which were left out rather than
    // writing past it.
    std::string rest;
    for (size_t i = kMaxTypes; i < types.size(); ++i) rest += (rest.empty() ? "" : ", ") + types[i].prefix;
    std::fprintf(stderr, "Data.Effect.Flare: more than %d sprite types; not loaded: %s\n", kMaxTypes, rest.c_str());
    types.resize(kMaxTypes);
  }
  for (LightSpriteType& t : types) {
    // A shift of 32 or more would be undefined; negative ones too.
    t.animSpeedShift = std::clamp(t.animSpeedShift, 0, 31);
    // A shortened prefix can match more names than the full one, since only its first 32
    // characters are compared.
    if (t.prefix.size() > kMaxPrefix) t.prefix.resize(kMaxPrefix);
  }
  Matches().clear();  // they point into the old table
  TypeTable() = std::move(types);
}

void LightSprite::LoadTypes(PropertyDb* root) {
  // The flag is set only once the table exists, so a call made before the database holds it can be
  // repeated later.
  if (TypesLoaded() || !root || !root->HasTable("Data.Effect.Flare")) return;
  TypesLoaded() = true;
  PropertyDb* table = root->GetTable("Data.Effect.Flare");
  std::vector<LightSpriteType> types;
  for (PropertyDb* child = table->GetFirstChild(); child; child = child->GetNextSibling()) {
    LightSpriteType t;
    auto floats = [child](const char* name, float* out, int most) {
      if (!child->HasProperty(name)) return;
      // Values beyond the array's length keep their defaults: a SizeXY with a single number
      // changes the width and leaves the height at 1.
      const int n = std::min(child->GetArraySize(name), most);
      for (int i = 0; i < n; ++i) out[i] = child->GetFloat(name, i);
    };
    if (child->HasProperty("Prefix")) t.prefix = child->GetString("Prefix");
    floats("SizeXY", t.size, 2);
    if (child->HasProperty("Oriented")) t.oriented = child->GetBool("Oriented") != 0;
    if (child->HasProperty("AnimSpeedShift")) t.animSpeedShift = child->GetInt("AnimSpeedShift");
    if (child->HasProperty("AnimPhaseLength")) t.animPhaseLength = child->GetInt("AnimPhaseLength");
    floats("AnimWave", t.animWave, 4);
    floats("MappingUV", t.uv, 4);
    floats("Alpha", t.alpha, 2);
    if (child->HasProperty("RotationSpeed")) t.rotationSpeed = child->GetFloat("RotationSpeed");
    types.push_back(std::move(t));
  }
  SetTypes(std::move(types));
}

void LightSprite::ClearTypes() {
  SetTypes({});
  TypesLoaded() = false;
}

// Starts a fresh match list on each call. A node is recorded once for every type whose prefix
// fits, in node order and then type order, which is also the order in which AttachToObject
// searches.
int LightSprite::MatchNodes(std::span<SceneNode* const> nodes) {
  std::vector<NodeMatch>& matches = Matches();
  matches.clear();
  const std::vector<LightSpriteType>& types = TypeTable();
  for (SceneNode* node : nodes) {
    if (!node) continue;
    for (size_t t = 0; t < types.size(); ++t) {
      const std::string& prefix = types[t].prefix;
      // An empty prefix would match every node, so such a type is skipped.
      if (prefix.empty() || node->name.compare(0, prefix.size(), prefix) != 0) continue;
      node->type = kNodeMatched;
      // With prefix "Flare_" and name "Flare_lamp#3", the "#" is at 10 and the prefix is 6 long,
      // so restLength is 4, the length of "lamp".
      const size_t hash = node->name.find('#', prefix.size());
      const size_t end = hash == std::string::npos ? node->name.size() : hash;
      matches.push_back({node, t, end - prefix.size()});
    }
  }
  return int(matches.size());
}

LightSprite* LightSprite::AttachToObject(const std::string& instanceName, DynamicObject& object,
                                         std::vector<std::unique_ptr<LightSprite>>& list) {
  for (NodeMatch& match : Matches()) {
    // Comparing lengths first makes the match exact: instance "lamp" does not take a node named
    // for "lamp2".
    if (!match.node || match.restLength != instanceName.size()) continue;
    const size_t prefix =
        TypeTable()[match.type].prefix.size() + (match.node->type == kNodeTaken ? 1 : 0);  // past the "$"
    if (match.node->name.compare(prefix, instanceName.size(), instanceName) != 0) continue;
    std::unique_ptr<LightSprite> sprite = TakeNode(match);
    // The object's chain holds plain pointers with the newest sprite first; ownership goes to
    // `list`, so a sprite must be unlinked from the object before the list destroys it.
    sprite->next = object.sprites;
    object.sprites = sprite.get();
    sprite->AttachTo(&object);
    list.push_back(std::move(sprite));
    return list.back().get();
  }
  return nullptr;
}

void LightSprite::CreateAtNodes(std::vector<std::unique_ptr<LightSprite>>& list) {
  for (NodeMatch& match : Matches())
    if (match.node) list.push_back(TakeNode(match));
  ForgetMatches();
}

void LightSprite::ForgetMatches() { Matches().clear(); }

void LightSprite::SetPlacement(const Matrix4& w) {
  world = w;
  // The placement is kept relative to the body, and BuildQuad multiplies it by the body's current
  // transform to follow the motion.
  if (object) Matrix4::MultiplyInverseRigid(local, w, object->body.transform);
  else local = w;
}

void LightSprite::AttachTo(DynamicObject* o) {
  object = o;
  // The world matrix set earlier is applied again, now with the object known, so attaching does
  // not move the sprite.
  SetPlacement(world);
}

bool LightSprite::BuildQuad(const CameraNode& camera, uint32_t timeMs, size_t index, LightSpriteVertex out[4]) {
  const LightSpriteType& t = *type;
  world = object ? local * object->body.transform : local;
  const Vector3 eye = camera.world.Translation(), forward = camera.world.Row(2);
  const Vector3 d = world.Translation() - eye;
  const float depth = d.Dot(forward);
  // Written as a negated test so that a NaN depth is rejected as well.
  if (!(depth > camera.nearZ && depth < camera.farZ)) return false;
  const float dist = d.Length();
  const Vector3 u = d * (1.0f / dist);

  float sizes[2] = {t.size[0], t.size[1]};
  Matrix4 quad;
  float a;
  if (t.oriented) {
    const float c = world.Row(2).Dot(u);
    if (!(c > 0)) return false;  // seen from behind
    // c is the cosine between the sprite's facing and the view direction. The square root
    // brightens it quickly off the edge: c = 0.25 already gives the value halfway between the two
    // alphas.
    a = t.alpha[0] + (t.alpha[1] - t.alpha[0]) * std::sqrt(c);
    quad = world;
  } else {
    a = t.alpha[1];
    const Vector3 cx = camera.world.Row(0), cy = camera.world.Row(1);
    // The factor is 2 pi / 1000, turning turns per second and milliseconds into radians: speed 0.5
    // after 1000 ms gives about 3.14, half a turn.
    float angle = t.rotationSpeed * float(timeMs) * 0.00628319f;
    // With a positive speed the quad also turns as it moves across the view, by its sideways plus
    // upward offset relative to depth.
    if (t.rotationSpeed > 0) angle += 3.14159265f * (cx.Dot(d) + cy.Dot(d)) / depth;
    const float cs = std::cos(angle), sn = std::sin(angle);
    quad.SetRow(0, cx * cs + cy * sn);
    quad.SetRow(1, cy * cs - cx * sn);
    quad.SetRow(2, forward);
    // Pulled towards the camera by its size so that it is not cut by the
    // geometry it glows on, but never in front of the near plane.
    const float s = std::min(sizes[0], sizes[1]);
    // Dividing by the cosine to the view axis turns a depth limit into a distance along u, so the
    // limit holds at the screen's edges too.
    const float nearLimit = (camera.nearZ + 0.01f) / forward.Dot(u);
    const float pulled = std::max(dist - s, nearLimit);
    quad.SetTranslation(eye + u * pulled);
    // Limits the smaller side to half the distance. With s = 2 and dist = 3, pulled is 1 and the
    // ratio 2, so scale is 0.25 and the smaller side becomes 0.5.
    if (s / pulled > 0.5f) {
      const float scale = 0.5f * pulled / s;
      sizes[0] *= scale;
      sizes[1] *= scale;
    }
  }

  const uint32_t stepMs = 1u << t.animSpeedShift;
  const uint32_t steps = t.animPhaseLength > 0 ? uint32_t(t.animPhaseLength) : 3u;
  const uint32_t p = phase ? phase : uint32_t(index);
  // Steps 0 to 2 blend neighbouring wave values and later steps hold the last one. With shift 8,
  // five steps, time 1000 and p = 1, k is 3 - 1 = 2 and h is 232/256, so w is about 0.09 of
  // animWave[2] plus 0.91 of animWave[3].
  const uint32_t k = (timeMs / stepMs - p) % steps;
  float w;
  if (k < 3) {
    const float h = float(timeMs % stepMs) / float(stepMs);
    w = (1 - h) * t.animWave[k] + h * t.animWave[k + 1];
  } else {
    w = t.animWave[3];
  }
  if (!(w >= 0.001f)) return false;
  const float level = std::min(std::round(255.0f * w * a), 255.0f);
  if (!(level > 0)) return false;
  // Blending is additive, so the brightness goes into all three colour channels: w = 0.5 and a =
  // 0.8 give level 102 and colour 0xFF666666.
  const uint32_t color = 0xFF000000u | uint32_t(level) * 0x010101u;

  const float hx = sizes[0] * 0.5f, hy = sizes[1] * 0.5f;
  const float corners[4][4] = {{hx, -hy, t.uv[0], t.uv[1]},
                               {-hx, -hy, t.uv[2], t.uv[1]},
                               {-hx, hy, t.uv[2], t.uv[3]},
                               {hx, hy, t.uv[0], t.uv[3]}};
  for (int c = 0; c < 4; ++c) {
    const Vector3 q = quad.TransformPoint({corners[c][0], corners[c][1], 0});
    out[c] = {q.x, q.y, q.z, color, corners[c][2], corners[c][3]};
  }
  return true;
}

Material& LightSprite::SpriteMaterial() {
  static Material material = [] {
    Material m;
    m.name = "data/global/flares/Track_Flares.tga";
    return m;
  }();
  return material;
}

void LightSprite::RenderAll(std::span<const std::unique_ptr<LightSprite>> sprites, Renderer& renderer,
                            const CameraNode& camera, uint32_t timeMs) {
  static LightSpriteVertex batch[4 * kBatchQuads];
  Material& material = SpriteMaterial();
  SurfaceRecord s;
  s.material = &material;
  s.vertexFormat = kSpriteVertexFormat;
  s.vertexStride = sizeof(LightSpriteVertex);
  s.primitiveType = kTriangleList;
  bool begun = false;
  int passes = 0;
  int quads = 0;
  // Sends the collected quads. The material is begun at the first non-empty flush only, so a view
  // without visible sprites leaves the renderer untouched.
  auto flush = [&] {
    if (quads == 0) return;
    if (!begun) {
      begun = true;
      renderer.SetWorldIdentity();
      // The shader belongs to the renderer, which may have been replaced.
      SetMaterialShader(material, renderer, kSpriteShader);
      material.blendMode = kBlendAdd;
      material.flags = kMaterialNoDepthWrite;
      passes = renderer.BeginMaterial(&material);
    }
    VertexBuffer* vb = renderer.GetDynamicVertexBuffer(kSpriteVertexFormat, sizeof(LightSpriteVertex));
    IndexBuffer* ib = renderer.GetDynamicIndexBuffer();
    const uint32_t count = uint32_t(4 * quads);
    // Reset before the early returns: a batch whose buffer cannot be had is dropped, and the next
    // quads start again at the front of `batch`.
    quads = 0;
    if (!vb || !ib) return;
    void* p = vb->LockAppend(count * sizeof(LightSpriteVertex));
    if (!p) return;
    std::copy_n(batch, count, static_cast<LightSpriteVertex*>(p));
    const uint32_t base = vb->writePosition;
    if (!vb->Unlock()) return;
    s.vertexBuffer = vb;
    s.indexBuffer = ib;
    s.vertexCount = count;
    // Four vertices make two triangles, so a full batch has 1024 vertices, 1536 indices and 512
    // triangles. No indices are written here: the buffer must already hold the quad pattern from
    // index 0, and baseVertex shifts it to this batch.
    s.indexCount = count / 4 * 6;
    s.primitiveCount = count / 2;
    s.baseVertex = int32_t(base);
    s.startIndex = 0;
    for (int i = 0; i < passes; ++i) {
      renderer.BeginPass(i);
      renderer.CommitShaderChanges(s, 0);
    }
  };
  for (size_t i = 0; i < sprites.size(); ++i) {
    // A rejected sprite leaves `quads` unchanged, so the next one overwrites its slot. Passing i
    // staggers sprites without a phase, which also means that reordering the list changes their
    // animation.
    if (!sprites[i]->BuildQuad(camera, timeMs, i, batch + 4 * quads)) continue;
    if (++quads == kBatchQuads) flush();
  }
  flush();
  if (begun) renderer.EndMaterial();
}

}  // namespace vv
