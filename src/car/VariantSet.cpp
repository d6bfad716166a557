/*
 * Swaps a slot's mesh, taking the old one out before the new goes in.
 */
#include "car/VariantSet.h"

#include "render/SceneContainer.h"
#include "render/SceneNode.h"

namespace vv {

void VariantSet::Select(int index, SceneContainer* scene) {
  if (index == shown || index == -1) return;
  Hide(scene);
  // An empty slot or out-of-range index leaves nothing shown, since Hide already ran.
  if (MeshNode* mesh = Mesh(index)) {
    if (scene) scene->InsertOverGround(*mesh);
    shown = index;
  }
}

void VariantSet::Hide(SceneContainer* scene) {
  if (MeshNode* old = Mesh(shown); old && scene) scene->Remove(*old);
  shown = -1;
}

}  // namespace vv
