#pragma once

// Light sprites: glowing quads placed on the track wherever a dummy node's
// name begins with the prefix of a sprite type ("Data.Effect.Flare"). They
// are added on top of the scene, animated in brightness and faded by the
// viewing angle. A sprite whose node belongs to a dynamic object follows
// that object; the others stay put. Each view draws them in batches of 256
// quads through the renderer's dynamic buffers.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Matrix4.h"
#include "render/Material.h"

namespace vv {

class CameraNode;
class DynamicObject;
class PropertyDb;
class Renderer;
class SceneNode;

struct LightSpriteType {
  std::string prefix;  // at most 32 characters
  float size[2] = {1, 1};
  bool oriented = false;
  int animSpeedShift = 0;   // a step lasts 2^shift ms; 0..31
  int animPhaseLength = 0;  // steps per cycle; 0 means 3
  float animWave[4] = {};
  float uv[4] = {0, 0, 1, 1};  // u0, v0, u1, v1
  float alpha[2] = {1, 1};     // edge-on, head-on
  float rotationSpeed = 0;     // turns per second
};

struct LightSpriteVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(LightSpriteVertex) == 24);

class LightSprite {
 public:
  static constexpr int kMaxTypes = 64;
  static constexpr int kBatchQuads = 256;
  // Node kinds: matched by a type, and taken by a sprite.
  static constexpr int kNodeMatched = 10;
  static constexpr int kNodeTaken = 16;

  virtual ~LightSprite() = default;

  // The program's types. `SetTypes` keeps the first 64 (warning with the
  // prefixes of the rest) and limits the speed shift to 0..31.
  static const std::vector<LightSpriteType>& Types();
  static void SetTypes(std::vector<LightSpriteType> types);
  // Reads the children of "Data.Effect.Flare" once per run.
  static void LoadTypes(PropertyDb* root);
  // No types, and the next LoadTypes reads them again (a test's new
  // database).
  static void ClearTypes();

  // Marks the nodes whose names begin with a type's prefix; the number of
  // matches. The matches are kept until `CreateAtNodes`.
  static int MatchNodes(std::span<SceneNode* const> nodes);
  // The first unused match whose name, after the prefix, is the instance
  // name: a sprite following `object`, added to `list`; else null.
  static LightSprite* AttachToObject(const std::string& instanceName, DynamicObject& object,
                                     std::vector<std::unique_ptr<LightSprite>>& list);
  // Fixed sprites at every unused match, added to `list`; the matches are
  // forgotten.
  static void CreateAtNodes(std::vector<std::unique_ptr<LightSprite>>& list);
  // The matches point at the geometry's nodes: dropped at the end of its load.
  static void ForgetMatches();

  void SetPlacement(const Matrix4& world);
  virtual void AttachTo(DynamicObject* object);

  // One quad's vertices for a view at `timeMs`; false when not drawn.
  // `index` is the sprite's place in the list.
  bool BuildQuad(const CameraNode& camera, uint32_t timeMs, size_t index, LightSpriteVertex out[4]);
  static void RenderAll(std::span<const std::unique_ptr<LightSprite>> sprites, Renderer& renderer,
                        const CameraNode& camera, uint32_t timeMs);
  static Material& SpriteMaterial();

  LightSprite* next = nullptr;  // next sprite following the same object
  const LightSpriteType* type = nullptr;
  DynamicObject* object = nullptr;
  Matrix4 local;
  Matrix4 world;
  uint32_t phase = 0;
};

// The number after the last "#" of a node name, 0 when there is none.
uint32_t LightSpritePhase(const std::string& name);

}  // namespace vv
