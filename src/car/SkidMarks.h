#pragma once

// The marks one tyre leaves where it slips: strips of vertex pairs (left,
// right) laid in a ring of 256 vertices, one strip per segment of a ring
// of 16. The ring recycles its slots, so the oldest marks fade and disappear
// as new ones are laid. The race view draws every registered tyre's strips
// in batched triangle strips through the renderer's dynamic buffers.

#include <cstdint>
#include <memory>

#include "car/CarShadow.h"
#include "core/NodeList.h"
#include "core/Vector3.h"

namespace vv {

class CameraNode;
struct Material;

struct SkidSegment {
  Vector3 boundsMin, boundsMax;
  int32_t first = 0;  // the first vertex slot
  int32_t count = 0;  // vertices, pairs of left and right
};

class SkidMarks {
 public:
  static constexpr int kSegments = 16;
  static constexpr int kCapacity = 256;
  static constexpr float kCommitDistance = 0.5f;  // travel between laid pairs
  static constexpr float kShortEnd = 0.05f;       // a last pair this close is dropped
  static constexpr float kFarLimit = 150.0f;      // strips beyond are not drawn

  SkidMarks();
  // Leaves SkidMarkList.
  ~SkidMarks();
  SkidMarks(const SkidMarks&) = delete;
  SkidMarks& operator=(const SkidMarks&) = delete;

  // Joins SkidMarkList (once).
  static void Register(SkidMarks& skidMarks);

  // The tyre's contact point this step (null ends the strip), the ground's
  // up, the side to use when the tyre has not moved, the intensity (0..1),
  // the width scale of the ground and the texture variant (0-3).
  void AddPoint(const Vector3* point, const Vector3& up, const Vector3& fallbackSide, float intensity,
                float widthScale, int variant);
  // The tyre stops marking (or the car is teleported).
  void EndStrip();

  // Every registered strip in view of the camera, with the track's material.
  static void Render(Material* material, const CameraNode& camera);

  const SkidSegment& Segment(int index) const { return segments_[index & (kSegments - 1)]; }
  int Head() const { return head_; }
  int Tail() const { return tail_; }
  bool Active() const { return active_ != 0; }
  float Distance() const { return distance_; }
  const EffectVertex* Vertices() const { return vertices_.get(); }

  uint32_t color = 0xFF000000u;  // the track's; its alpha is replaced per point
  float alphaScale = 1.0f;
  float width = 0.2f;

 private:
  // Takes n slots from the front of the oldest segment (all of it when
  // fewer than n + 4 would remain).
  void FreeOldest(int n);
  // The 8 pairs from slot s on fade to three quarters of their left
  // vertex's alpha, so that marks fade just before their slots are reused.
  void FadeAhead(int slot);
  void Grow(SkidSegment& segment, const EffectVertex& v);

  SkidSegment segments_[kSegments];
  int32_t head_ = 0;
  int32_t tail_ = 0;
  std::unique_ptr<EffectVertex[]> vertices_;
  float distance_ = 0.0f;
  int32_t variant_ = 0;
  int32_t active_ = 0;
  bool registered_ = false;
};

// The tyres whose marks the race view draws, in registration order.
class SkidMarkList {
 public:
  static NodeList<SkidMarks>& Marks();
};

}  // namespace vv
