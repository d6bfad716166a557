#pragma once

// The track's sky: the atmosphere file's colour gradient (which also
// colours the water's reflections), the sky box and the horizon ring, and
// the sky pass that draws them around the eye before the world.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector3.h"
#include "render/Material.h"
#include "render/SurfaceRecord.h"
#include "world/SkyBox.h"

namespace vv {

class CameraNode;
class LensFlare;
class Renderer;
class VertexBuffer;

class TrackEnvironment {
 public:
  static constexpr int kMaxGradient = 512;
  static constexpr uint32_t kHorizonPresent = 8;
  static constexpr int kHorizonVertices = 520;
  static constexpr float kSkyBoxSize = 20000.0f;

  TrackEnvironment();
  ~TrackEnvironment();
  TrackEnvironment(const TrackEnvironment&) = delete;
  TrackEnvironment& operator=(const TrackEnvironment&) = delete;

  // Reads "<folder><atmosphere>.ini" and makes the sky box of
  // "data/global/skybox/<skyBox>". A gradient of no colours or more
  // than 512 is fatal, naming the file.
  void LoadSkyDome(const char* folder, const Vector3& sunDirection, const char* atmosphere, const char* skyBox,
                   float sunIntensity);
  // The 520 vertices of the unit ring (also kept in memory), its material
  // and surface; sets the horizon flag.
  void BuildHorizon(const char* texture, float radius, float height, float base);

  // The colour of the sky toward a unit direction with d.y in 0..1: the
  // gradient from the zenith (first colour) to the horizon (last),
  // brightened toward the sun.
  Vector3 SkyColor(const Vector3& direction) const;

  // Draws the sky box and, when `mask` and the flags have it, the horizon
  // around the eye of the renderer's current camera.
  void DrawSky(Renderer& renderer, uint32_t mask);
  // The projection of the sky (near 1, far 55,000 with the camera's field
  // of view), depth writes off and the test always, DrawSky and the sun's
  // glow (when a flare is given), then the depths back. `behindDrawn`: the
  // sky goes behind what the view has drawn, onto the pixels nothing covers
  // (every depth at the far end, tested), so they alone are shaded.
  void RenderSkyPass(Renderer& renderer, const CameraNode& camera, float aspect, uint32_t mask,
                     LensFlare* flare = nullptr, bool behindDrawn = false);

  int kind = 2;
  Vector3 sunDirection;
  float sunIntensity = 1.0f;
  int32_t domeSides = 0, domeSlices = 0;
  float domeRadius = 0.0f, domeAmbient = 0.0f;
  int32_t gradientCount = 0;
  Vector3 gradient[kMaxGradient];
  uint32_t flags = 0;
  // Kept from the atmosphere for the clouds, which no pass draws yet.
  int32_t cloudGridSize = 0;
  float cloudAltitude = 0, cloudSize = 0, cloudTiling = 0, cloudCurvature = 0, cloudVolume = 0, cloudAmbient = 0;

  SurfaceRecord horizonSurface;
  Material horizonMaterial;
  std::vector<SkyVertex> horizonVertices;
  float horizonRadius = 0, horizonHeight = 0, horizonBase = 0;
  // Degrees about the vertical axis, refreshed before every pass.
  float horizonYaw = 0.0f;
  std::unique_ptr<SkyBox> skyBox;
  float skyBoxYaw = 0.0f;

 private:
  VertexBuffer* horizonBuffer_ = nullptr;
};

}  // namespace vv
