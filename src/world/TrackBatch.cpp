/*
 * Turns world pieces into render queue entries, with the bucket taken from each surface's flags. A
 * batch queues its one surface; an instance first picks a detail level by scaled distance, then
 * queues that level's surfaces. Instance entries point at the instance's own matrix, so it must
 * stay in place until the queue is used.
 */
#include "world/TrackBatch.h"

#include <cmath>

#include "render/CameraNode.h"
#include "render/RenderQueue.h"
#include "render/SurfaceRecord.h"

namespace vv {

void TrackBatch::Submit(const CameraNode& camera, uint32_t, RenderQueue& queue) {
  const Vector3 forward = camera.world.Row(2);
  const float d = (centre - camera.world.Translation()).Dot(forward);
  // The box's reach along the view, cut to 90 %. Looking along z with half.z = 4 it is 3.6, so at
  // d = 50 a blended surface sorts at 53.6 and another at 46.4.
  const float r =
      0.9f * (std::fabs(forward.x * half.x) + std::fabs(forward.y * half.y) + std::fabs(forward.z * half.z));
  const float depth = (surface->flags & kSurfaceBlends) ? d + r : d - r;
  queue.Append(int(surface->flags & kSurfaceBucketMask), {surface, nullptr, depth, 0});
}

MeshLod* LodSet::Select(float distance) const {
  if (forced != -1) return forced >= 0 && forced < levelCount && forced < 3 ? levels[forced].model : nullptr;
  // The limit is exclusive: with limits 50 and 100, distance 50 takes the second level and 100
  // takes none, so nothing is drawn.
  for (int k = 0; k < levelCount && k < 3; ++k)
    if (levels[k].limit > distance) return levels[k].model;
  return nullptr;
}

void InstanceItem::SetLodSet(const LodSet* set) {
  lodSet = set;
  centre = set ? set->centre : Vector3{};
  radius = set ? set->radius : 0.0f;
}

void InstanceItem::Submit(const CameraNode& camera, uint32_t, RenderQueue& queue) {
  if (!lodSet) return;
  const Vector3 offset = world.Translation() - camera.world.Translation();
  const MeshLod* level = lodSet->Select(offset.Length() * camera.lodScale);
  if (!level) return;
  const float depth = offset.Dot(camera.world.Row(2));
  for (SurfaceRecord* s : level->surfaces) queue.Append(int(s->flags & kSurfaceBucketMask), {s, &world, depth, lighting});
}

void InstanceItem::SubmitOccluder(RenderQueue& queue) const {
  const MeshLod* level = lodSet ? lodSet->Last() : nullptr;
  if (!level) return;
  for (SurfaceRecord* s : level->surfaces) queue.Append(int(s->flags & kSurfaceBucketMask), {s, &world, 0, lighting});
}

}  // namespace vv
