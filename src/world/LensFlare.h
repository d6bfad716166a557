#pragma once

// The sun flare: a glow round the sun in the sky pass and a chain of
// elements across the screen after the world, both as visible as the sun
// is. How much of the sun the track hides is measured on the graphics card
// alone: a narrow camera looking at the sun draws the occluders black into
// a small white target, and 256 quads sum that target's texels into a
// second one, which the flare's shader reads. Nothing is read back.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"
#include "render/CameraNode.h"
#include "render/Material.h"
#include "render/RenderTypes.h"
#include "render/SurfaceRecord.h"

namespace vv {

class DeviceTexture;
class RenderQueue;
class Renderer;
class TrackGeometry;
class TrackScene;
class VisibleList;

struct FlareElement {
  float uvTopLeft[2] = {0, 0};
  float uvBottomRight[2] = {1, 1};
  float size = 0;        // radians
  float sharpness = 0;   // the fade's exponent with the sun's distance from the centre
  float location = 0;    // -1 at the sun, 0 at the screen centre, 1 mirrored
  float angleScale = 0;
  float angleRotation = 0;
};

// c^sharpness as the flare has always computed it, on the float's bits
// (a fast power for c in 0..1): bits(c) - bits(1) scaled by the sharpness
// and added back to bits(1). Worked in 64 bits and kept between the bits
// of 0 and of 1, so no sharpness overflows or leaves 0..1; a sharpness
// that is not finite gives 0.
float FlareIntensity(float c, float sharpness);

// Where the sun stands in one view: its screen position (pixels of the
// viewport, origin at the viewport's corner), the centre factor c (1 with
// the sun at the centre) and the scales of the flare's sizes.
struct FlareView {
  float sx = 0, sy = 0;
  float width = 0, height = 0;
  float c = 1;
  float scale = 0, verticalScale = 0;
  float phase = 0;
};

class LensFlare {
 public:
  static constexpr int kTargetSize = 16;
  static constexpr int kReductionQuads = 256;

  // Reads the flare file (a missing one is fatal, naming it) and makes the
  // targets, camera and materials.
  explicit LensFlare(const std::string& file);
  ~LensFlare();
  LensFlare(const LensFlare&) = delete;
  LensFlare& operator=(const LensFlare&) = delete;

  // Per view, before the world: the visibility of the sun into the result
  // target. Uses the view's render queue and visible list (both are reset).
  // Leaves the renderer's target and view as they were.
  void MeasureOcclusion(Renderer& renderer, const CameraNode& view, RenderQueue& queue, VisibleList& visible,
                        TrackScene& scene, const TrackGeometry* geometry);
  // In the sky pass: the glow round the sun.
  void RenderGlow(Renderer& renderer, const CameraNode& view);
  // After the world: the elements.
  void Render(Renderer& renderer, const CameraNode& view);

  // The sun's clip position for the view; true when it lies in front.
  bool ProjectSun(const CameraNode& view, float clip[4]) const;
  // The element's quad for the view (2-D vertices in pixels); false when
  // it is too faint to draw.
  static bool ElementQuad(const FlareElement& element, const FlareView& view, Vertex2D out[4]);

  Material glowMaterial, flareMaterial, occlusionMaterial;
  // The occluders' replacements: four for the opaque buckets, two for the
  // alpha-tested ones.
  Material opaqueOccluders[4], alphaOccluders[2];
  float glowSize = 0;  // radians
  std::vector<FlareElement> elements;
  Vector3 sunDirection;
  float sunClip[4] = {0, 0, 0, 1};
  CameraNode occlusionCamera;
  DeviceTexture* occlusionTarget = nullptr;
  DeviceTexture* resultTarget = nullptr;
  int32_t visible = 0;

  // The reduction grid: 256 quads over a target, each sampling one texel's
  // centre; {x, y, z, w, u, v} per vertex.
  struct ReductionVertex {
    float x, y, z, w, u, v;
  };
  std::vector<ReductionVertex> reductionVertices;
  SurfaceRecord reductionSurface;

 private:
  void ReadFile(const std::string& file);
  void MakeTargets(Renderer& renderer);
  // The view as the flare's formulas read it; false when the sun is not in
  // front.
  bool MakeView(Renderer& renderer, const CameraNode& view, FlareView& out);
};

}  // namespace vv
