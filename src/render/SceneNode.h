#pragma once

// The tree of everything drawn in 3-D: plain nodes, mesh nodes with up to
// three levels of detail, lights and cameras. World matrices are brought up
// to date by one walk, which also lists the nodes filed in the world's
// spatial grid that moved, so that the grid can re-file them once a frame.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix4.h"
#include "core/PtrArray.h"
#include "core/Vector3.h"
#include "render/RenderTypes.h"
#include "render/ResourceBase.h"

namespace vv {

class CameraNode;
class RenderQueue;
class SceneNode;
struct SurfaceRecord;
struct GridEntry;   // owned by the world's spatial grid; opaque here

enum NodeType : int {
  kNodePlain = 0,
  kNodeMesh = 1,
  kNodeLight = 2,
  kNodeCamera = 3,
};

// Node flags.
enum : uint32_t {
  kNodeListed = 0x1,       // in MovedNodeList
  kNodeHidden = 0x2,       // the node's own surfaces are not submitted
  kNodeWorldFixed = 0x4,   // the walk leaves the world matrix alone
  kNodeOverGround = 0x8,   // a car's: drawn after the skid marks and the water
  kNodeMoved = 0x200,      // set by the world-transform walk
  kNodeGridClearMask = 0x301,
};

class Renderable {
 public:
  virtual ~Renderable() = default;
  // Appends the object's render items to the queue of a view.
  virtual void Submit(const CameraNode& camera, uint32_t ignored, RenderQueue& queue);
};

// The program-wide list of nodes filed in the spatial grid that moved since
// the grid's last pass. Each node is in it at most once (flag 0x1).
class MovedNodeList {
 public:
  static PtrArray<SceneNode>& Nodes();
  // Appends a node whose listed flag is clear and sets the flag.
  static void Add(SceneNode& node);
  // Takes a listed node out, keeping the order of the others.
  static void Remove(SceneNode& node);
};

class RenderListMember : public Renderable {
 public:
  uint32_t flags = 0;
};

class SceneNode : public RenderListMember {
 public:
  SceneNode() = default;
  ~SceneNode() override;
  SceneNode(const SceneNode&) = delete;
  SceneNode& operator=(const SceneNode&) = delete;

  virtual void Touch() {}

  // Detaches the node first when it has a parent; it becomes the parent's
  // first child, so children are in reverse order of attachment.
  void AttachTo(SceneNode& parent);
  // Cuts the node out of its parent's children; its own stay with it.
  void Detach();

  // World matrices of the root and its subtree, parents before children;
  // the root's siblings are not visited.
  static void UpdateWorldTransforms(SceneNode& root);
  static void HideSubtree(SceneNode& root);
  static void ShowSubtree(SceneNode& root);

  Vector3 WorldPosition() const { return world.Translation(); }

  int type = kNodePlain;
  GridEntry* gridEntry = nullptr;
  uint32_t drawWord = 0;
  Vector3 boundsMin, boundsMax, centre;
  float radius = 0;
  alignas(16) Matrix4 local;
  alignas(16) Matrix4 world;
  SceneNode* parent = nullptr;
  SceneNode* firstChild = nullptr;
  SceneNode* nextSibling = nullptr;
  std::string name;

  // The next node of a pre-order walk of root's subtree, or null.
  static SceneNode* NextInSubtree(const SceneNode& root, SceneNode* node);
};

// One level of detail of a model object: its bounds and its surfaces.
class MeshLod : public ResourceBase {
 public:
  uint32_t word = 1;
  Vector3 boundsMin, boundsMax, centre;
  float radius = 0;
  std::vector<SurfaceRecord*> surfaces;
};

struct LodTable {
  struct Entry {
    MeshLod* level = nullptr;
    float start = 0;
  };
  Entry entries[3];
  int count = 0;
  int forced = -1;

  // The forced level, or the last level whose start distance the distance
  // exceeds (entry 0's start is never read).
  MeshLod* Select(float distance) const;
};

class MeshNode : public SceneNode {
 public:
  MeshNode() { type = kNodeMesh; }
  // Pushes one item per surface of the level chosen by distance.
  void Submit(const CameraNode& camera, uint32_t ignored, RenderQueue& queue) override;

  LodTable lod;
  void* visualLink = nullptr;
  // Bone count and matrices: set for a skinned node, whose items carry the
  // pair's address for the skinned shader.
  BoneSet bones;
};

class LightNode : public SceneNode {
 public:
  // The light's defaults, draw word 1 and an identity world matrix; the
  // node type and the light kind are the creator's.
  void Init();

  int kind = 0;
  float color[4] = {1, 1, 1, 1};
  float color2[4] = {0, 0, 0, 0};
  float color3[4] = {0, 0, 0, 0};
  float range = 1000;
  float falloff = 1, attenuation0 = 0, attenuation1 = 1, attenuation2 = 0;
  float coneInner = 3.14159265f, coneOuter = 3.14159265f;
  float intensity = 1;
};

}  // namespace vv
