#pragma once

// The world of one scene: the loaded stage of a track with its settings,
// collision mesh and, as they come, geometry, visibility, environment and
// dynamic objects. A race uses the derived RaceTrack, built by Track::Load;
// the menu backdrop constructs a plain Track and reads only its settings.
// Everything that needs the world reaches it through `currentTrack`.

#include <memory>
#include <string>

#include "car/TrackServices.h"
#include "core/Matrix4.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsSurface.h"
#include "render/Material.h"
#include "render/SceneNode.h"
#include "world/TrackScene.h"

namespace vv {

class RaceTrack;
class TrackLoadingProgress;

class Track : public TrackServices {
 public:
  // Builds the members; loads nothing.
  Track();
  // Clears `currentTrack` when it names this track.
  ~Track() override;
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  // The folders of the level's graphics set, track and stage, each ending
  // in "/" (the menu backdrop has no level entry to read them from).
  void SetPaths(const std::string& gfxSet, const std::string& track, const std::string& stage);

  // The weather's settings, the surfaces and the materials. Spends `share`
  // of the loading bar.
  void LoadSettings(const char* levelName, const char* stageName, const char* variantName,
                    const char* surfaceScript, const char* tyreDynamicsTable, int weather,
                    TrackLoadingProgress* progress, float share, bool flaresSuppressed);

  // Builds the race track of a level and loads its stage; the new track is
  // `currentTrack` from the first step on. A level without a stage path of
  // five folders, or with a folder name over 63 characters, is fatal.
  static std::unique_ptr<RaceTrack> Load(int levelIndex, int stageNumber, int weatherIndex,
                                         TrackLoadingProgress* progress);

  // TrackServices.
  PhysicsWorld* GetPhysicsWorld() const override { return physicsWorld; }
  SceneContainer& GetScene() override { return scene; }
  const CollisionMesh* GetCollisionMesh() const override { return collisionMesh.get(); }
  std::span<const PhysicsSurface, kTrackSurfaceCount> GetPhysicsSurfaces() const override { return surfacePhysics; }
  std::span<const SurfaceType, kTrackSurfaceCount> GetSurfaces() const override { return surfaces; }
  std::span<const SkidMarkKind, kSkidMarkKindCount> GetSkidMarkKinds() const override { return skidMarkKinds; }
  std::array<float, 4> GetSkidMarkColour() const override { return skidMarkColour; }
  DeviceTexture* GetEnvironmentTexture(int) const override { return nullptr; }
  const Matrix4& GetShadowProjection() const override { return shadowProjection; }
  bool HasWaterPlane() const override { return hasWaterPlane; }
  bool ApplyRagdollWaterForces(RigidBody&) override { return false; }

  std::unique_ptr<CollisionMesh> collisionMesh;
  TrackScene scene;
  float maxVisibilityDynamic = 0.0f;
  // The race session's physics world (not owned); null in the menu backdrop.
  PhysicsWorld* physicsWorld = nullptr;
  PhysicsSurface surfacePhysics[kTrackSurfaceCount];
  SurfaceType surfaces[kTrackSurfaceCount];
  SkidMarkKind skidMarkKinds[kSkidMarkKindCount];
  Vector3 flarePosition;
  // The sun: its colour, intensity and frame are set per view.
  LightNode sunLight;
  // The lighting block the weather's settings fill: colours (red, green,
  // blue, alpha), the ambient light's spherical-harmonic coefficients (a row
  // of four per colour), intensities and the sun's frame.
  std::array<float, 4> sunColour = {}, ambientColour = {}, specularColour = {};
  std::array<float, 4> skidMarkColour = {}, particleColour = {};
  float ambientSH[3][4];
  float sunIntensity = 1.0f;
  float bloomIntensity = 1.0f;
  bool colorBloom = true;
  Matrix4 sunFrame;
  float maxVisibility = 0.0f, maxVisibilitySplit = 0.0f;
  Material skidMarkMaterial, particleMaterial, wireMaterial;
  int weatherIndex = 0;
  Vector3 waterColorMin, waterColorMax;
  float waterBackground[2] = {}, waterVariance[2] = {};
  bool hasWaterPlane = false;
  float horizonRadius = 0.0f, horizonHeight = 0.0f, horizonBase = 0.0f, horizonOffset = 0.0f;
  int defaultEax = 0;
  Matrix4 shadowProjection;
  std::string gfxSetPath, trackPath, stagePath;

 protected:
  // Steps of the load whose contents come with the track geometry and the
  // vegetation.
  void LoadGeometry(const std::string& stageName, const char* objectScript, TrackLoadingProgress* progress,
                    float share, int trackDetail);
  void LoadPlants();
};

// The track of the current scene: the most recently loaded race track or
// menu backdrop; null once it is destroyed.
inline Track* currentTrack = nullptr;
// Names the current track here and as the car's track services.
void SetCurrentTrack(Track* track);

}  // namespace vv
