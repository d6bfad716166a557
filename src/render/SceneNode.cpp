/*
 * Links nodes into a tree through parent, first-child and next-sibling pointers, and runs the
 * transform, hide and show walks over it with one shared pre-order step. The transform walk turns
 * local matrices into world matrices and lists moved nodes that have a grid entry, the listed flag
 * standing for membership. Mesh nodes read the world matrices to pick a level and queue its
 * surfaces, so the walk has to run before Submit.
 */
#include "render/SceneNode.h"

#include <cmath>

#include "render/CameraNode.h"
#include "render/RenderQueue.h"
#include "render/SurfaceRecord.h"

namespace vv {

void Renderable::Submit(const CameraNode&, uint32_t, RenderQueue&) {}

PtrArray<SceneNode>& MovedNodeList::Nodes() {
  static PtrArray<SceneNode> nodes = [] {
    PtrArray<SceneNode> a;
    a.Reserve(8192);
    return a;
  }();
  return nodes;
}

void MovedNodeList::Add(SceneNode& node) {
  if (node.flags & kNodeListed) return;
  node.flags |= kNodeListed;
  Nodes().Push(&node);
}

void MovedNodeList::Remove(SceneNode& node) {
  if (!(node.flags & kNodeListed)) return;
  Nodes().Remove(&node);
  node.flags &= ~kNodeListed;
}

// A listed node leaves the moved list when it is destroyed, while it is
// still a whole node.
SceneNode::~SceneNode() { MovedNodeList::Remove(*this); }

void SceneNode::AttachTo(SceneNode& p) {
  if (parent) Detach();
  parent = &p;
  nextSibling = p.firstChild;
  p.firstChild = this;
}

void SceneNode::Detach() {
  if (parent) {
    if (parent->firstChild == this) {
      parent->firstChild = nextSibling;
    } else {
      // Siblings are linked one way, so the node before this one has to be found by a scan from
      // the first child.
      for (SceneNode* c = parent->firstChild; c; c = c->nextSibling) {
        if (c->nextSibling == this) {
          c->nextSibling = nextSibling;
          break;
        }
      }
    }
  }
  parent = nullptr;
  nextSibling = nullptr;
}

// The walks climb through parent pointers instead of keeping a stack of
// ancestors, so no depth of tree can overrun them.
SceneNode* SceneNode::NextInSubtree(const SceneNode& root, SceneNode* node) {
  if (node->firstChild) return node->firstChild;
  // A leaf climbs until some ancestor has a sibling; stopping at root keeps the walk inside. Root
  // R with children A and B, A having child C, gives R, A, C, B.
  while (node != &root) {
    if (node->nextSibling) return node->nextSibling;
    node = node->parent;
  }
  return nullptr;
}

void SceneNode::UpdateWorldTransforms(SceneNode& root) {
  for (SceneNode* n = &root; n; n = NextInSubtree(root, n)) {
    // Only this node is skipped: its children are still visited and multiplied by the world matrix
    // it already holds.
    if (n->flags & kNodeWorldFixed) continue;
    if (n->parent) Matrix4::MultiplyAffine(n->world, n->local, n->parent->world);
    else n->world = n->local;
    if (n->gridEntry) MovedNodeList::Add(*n);
    n->flags |= kNodeMoved;
  }
}

void SceneNode::HideSubtree(SceneNode& root) {
  for (SceneNode* n = &root; n; n = NextInSubtree(root, n)) n->flags |= kNodeHidden;
}

void SceneNode::ShowSubtree(SceneNode& root) {
  for (SceneNode* n = &root; n; n = NextInSubtree(root, n)) n->flags &= ~kNodeHidden;
}

MeshLod* LodTable::Select(float distance) const {
  if (forced != -1) return forced >= 0 && forced < 3 ? entries[forced].level : nullptr;
  MeshLod* level = entries[0].level;
  // Starts must ascend, as the loop stops at the first one not exceeded. With starts 50 and 120
  // for entries 1 and 2, distance 80 gives entry 1 and exactly 50 gives entry 0.
  for (int k = 1; k < count && k < 3; ++k) {
    if (!(distance > entries[k].start)) break;
    level = entries[k].level;
  }
  return level;
}

void MeshNode::Submit(const CameraNode& camera, uint32_t, RenderQueue& queue) {
  if (flags & kNodeHidden) return;
  const Vector3 d = world.Translation() - camera.world.Translation();
  // Depth along the camera's third axis; the straight-line distance serves only the choice of
  // level.
  const float key = d.Dot(camera.world.Row(2));
  const MeshLod* level = lod.Select(d.Length() * camera.lodScale);
  if (!level) return;
  if (bones.matrices) {
    for (SurfaceRecord* s : level->surfaces) queue.Append(kBucketSkinned, {s, &bones, key, drawWord});
    return;
  }
  for (SurfaceRecord* s : level->surfaces) {
    if (s->flags & kSurfaceHidden) continue;
    queue.Append(int(s->flags & 0xFF), {s, &world, key, drawWord});
  }
}

void LightNode::Init() {
  const float one[4] = {1, 1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    color[i] = one[i];
    color2[i] = color3[i] = 0;
  }
  range = 1000;
  falloff = 1;
  attenuation0 = 0;
  attenuation1 = 1;
  attenuation2 = 0;
  coneInner = coneOuter = 3.14159265f;
  intensity = 1;
  drawWord = 1;
  world = Matrix4::Identity();
}

}  // namespace vv
