#pragma once

// The world of one scene: the loaded stage of a track with its settings,
// collision mesh and, as they come, geometry, visibility, environment and
// dynamic objects. A race uses the derived RaceTrack, built by Track::Load;
// the menu backdrop constructs a plain Track and reads only its settings.
// Everything that needs the world reaches it through `currentTrack`.

#include <cstdint>
#include <memory>
#include <string>

#include "car/TrackServices.h"

#include "core/Matrix4.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsSurface.h"
#include "render/Image.h"
#include "render/Material.h"
#include "render/SceneNode.h"
#include "world/EffectMap.h"
#include "world/LensFlare.h"
#include "world/TrackEnvironment.h"
#include "world/TrackGeometry.h"
#include "world/TrackScene.h"
#include "world/Vegetation.h"

struct lua_State;

namespace vv {

class CameraNode;
class DeviceTexture;
class DynamicObjectManager;
class PropertyDb;
class RaceTrack;
class RenderQueue;
class Renderer;
class TrackLoadingProgress;
class VisibleList;

// A view's own bloom, given by the race views instead of the weather's.
struct BloomOverride {
  float colour[4] = {};
  float tolerance = 0.0f;
  float scale = 0.0f;
  float intensity = 0.0f;
  int32_t enable = 0;
};

// What an object asks of the ground light under it: set `request`, and the
// next sample fills the two light values (0..255) and clears it.
struct GroundLightSample {
  uint8_t request = 0;
  uint8_t lightA = 255;
  uint8_t lightB = 255;
  uint8_t unused = 0;
  Vector3 position;
};

// The sun's frame for a sun position: rows x, y, z with z pointing from the
// sun (along -position) and x square to `up` and z. A zero or non-finite
// position gives a sun straight overhead, and a z along `up` another
// reference axis, so the frame is always a rotation.
Matrix4 MakeSunFrame(const Vector3& sunPosition, const Vector3& up);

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

  // Hands the lighting and post-processing values of the settings to the
  // renderer before a frame's world is drawn; `overrides` (one per view, or
  // null for the weather's) give each view's bloom.
  void ApplyViewLighting(Renderer& renderer, int viewCount, const BloomOverride* overrides);

  // Fills a sample's two light values from the shadow map under its
  // position (a ray straight down onto the flagged ground, fading to full
  // light from 8 to 16 units above it). A shadow map that is empty or not
  // a power of two on a side samples nothing: the record is left as it is.
  static void SampleGroundLight(GroundLightSample& sample, const CollisionMesh& mesh, const Image& shadowMap);

  // Builds the race track of a level and loads its stage; the new track is
  // `currentTrack` from the first step on. A level without a stage path of
  // five folders, or with a folder name over 63 characters, is fatal.
  static std::unique_ptr<RaceTrack> Load(int levelIndex, int stageNumber, int weatherIndex,
                                         TrackLoadingProgress* progress);

  // The sky pass of one view, before the world (or behind what is drawn,
  // `behindDrawn`): the sky box, the horizon and the sun's glow around the
  // eye, without depth; then, when the track has a flare and the view gives
  // its queue and visible list, the sun's occlusion (which reuses both).
  // The camera's projection is restored.
  void RenderSky(Renderer& renderer, const CameraNode& camera, float aspect, RenderQueue* queue = nullptr,
                 VisibleList* visible = nullptr, bool behindDrawn = false);

  // The environment cube maps from the faces
  // "data/tracks/shared/cubemaps/<name>_{rt,lf,up,dn,ft,bk}.tga" (none
  // without a renderer).
  void BuildEnvironmentMaps(const std::string& cubeName);
  // Points the shared "WorldWater" material at this track's water cube.
  void SetupWaterMaterial();
  // Reads the weather's shadow map; a file whose size is not the square of
  // a power of two is damaged: fatal, naming it.
  void LoadShadowMap(const std::string& path);

  // The data scripts the settings load reads, each on its own: the surface
  // table of the surface script already run on L (its Dynamics named in the
  // property table `tyreDynamicsTable`), the stage's ambient coefficients
  // "lighting/sh_w<weather>.ini" and "data/global/water/water.qed".
  void ReadSurfaces(lua_State* L, const char* surfaceScript, const char* tyreDynamicsTable,
                    TrackLoadingProgress* progress, float share);
  void ReadAmbientCoefficients();
  void ReadWaterColours();

  // TrackServices.
  PhysicsWorld* GetPhysicsWorld() const override { return physicsWorld; }
  SceneContainer& GetScene() override { return scene; }
  const CollisionMesh* GetCollisionMesh() const override { return collisionMesh.get(); }
  std::span<const PhysicsSurface, kTrackSurfaceCount> GetPhysicsSurfaces() const override { return surfacePhysics; }
  std::span<const SurfaceType, kTrackSurfaceCount> GetSurfaces() const override { return surfaces; }
  std::span<const SkidMarkKind, kSkidMarkKindCount> GetSkidMarkKinds() const override { return skidMarkKinds; }
  std::array<float, 4> GetSkidMarkColour() const override { return skidMarkColour; }
  DeviceTexture* GetEnvironmentTexture(int index) const override {
    return index >= 0 && index < 2 ? reflectionCubeMaps[index] : nullptr;
  }
  // The cars' shadows fall away from the sun: an identity frame would send
  // the light level along +z and stretch every shadow along the ground.
  const Matrix4& GetShadowProjection() const override { return sunFrame; }
  bool HasWaterPlane() const override { return hasWaterPlane; }
  // A thrown driver's segment in the stage's water (world/RagdollWater.h).
  bool ApplyRagdollWaterForces(RigidBody& segment) override;
  GroundLight GetGroundLight(const Vector3& position) const override;

  // The weather's settings table, mapped onto the lighting members; its
  // mappings are released with the track.
  PropertyDb* weatherSettings = nullptr;
  std::string weatherSettingsPath;
  // The sky with the sun's highlight, the sun's diffuse term and the
  // water's colour, as cube maps (the last two only on full-shader
  // devices); released with the track.
  DeviceTexture* reflectionCubeMaps[3] = {nullptr, nullptr, nullptr};
  std::unique_ptr<CollisionMesh> collisionMesh;
  TrackScene scene;
  float maxVisibilityDynamic = 0.0f;
  // The race session's physics world (not owned); null in the menu backdrop.
  PhysicsWorld* physicsWorld = nullptr;
  PhysicsSurface surfacePhysics[kTrackSurfaceCount];
  SurfaceType surfaces[kTrackSurfaceCount];
  SkidMarkKind skidMarkKinds[kSkidMarkKindCount];
  std::unique_ptr<TrackEnvironment> environment;
  // None when the weather has no flare or flares are off.
  std::unique_ptr<LensFlare> lensFlare;
  Vector3 flarePosition;
  // The sun: its colour, intensity and frame are set per view.
  LightNode sunLight;
  // The lighting block the weather's settings fill (the 28 keys mapped from
  // its table): colours (red, green, blue, alpha), the ambient light's
  // spherical-harmonic coefficients (a row of four per colour), intensities,
  // post-processing values and the sun's frame.
  std::array<float, 4> sunColour = {}, ambientColour = {}, specularColour = {};
  std::array<float, 4> skidMarkColour = {}, particleColour = {};
  Vector3 sunPosition;
  float skyDomeOffset = 0.0f;
  float ambientSH[3][4];
  float sunIntensity = 1.0f;
  float ambientIntensity = 0.0f, specularIntensity = 0.0f, maxOverBrighting = 0.0f;
  int32_t colorBloom = 1;  // a 32-bit truth value, as the table holds it
  std::array<float, 4> bloomColour = {};
  float bloomTolerance = 0.0f, bloomScale = 0.0f;
  float bloomIntensity = 1.0f;
  char luminanceFilterAdd[32] = {}, luminanceFilterSub[32] = {};
  std::array<float, 4> globalColorAdd = {}, globalColorSub = {};
  float luminanceFilterAddIntensity = 0.0f, luminanceFilterSubIntensity = 0.0f;
  float globalAddIntensity = 0.0f, globalSubIntensity = 0.0f;
  // What the race views copy: the sun's colour, black, the ambient colour
  // and the specular colour without alpha.
  float viewColours[4][4] = {};
  Matrix4 sunFrame;
  // Named by the weather; read by the sky, flare and cube-map steps.
  std::string horizonTexture, flareFile, reflection, skyDomeFile, atmosphereName;
  float maxVisibility = 0.0f, maxVisibilitySplit = 0.0f;
  Material skidMarkMaterial, particleMaterial, wireMaterial;
  // The texture this track gave the light sprites' program-wide material.
  DeviceTexture* lightSpriteTexture = nullptr;
  int weatherIndex = 0;
  std::unique_ptr<EffectMap> effectMap;
  // The weather's 8-bit ground shadow map (empty until it is read).
  Image shadowMap;
  Vector3 waterColorMin, waterColorMax;
  float waterBackground[2] = {}, waterVariance[2] = {};
  // The shared world-water material (not owned).
  Material* waterMaterial = nullptr;
  bool hasWaterPlane = false;
  float horizonRadius = 0.0f, horizonHeight = 0.0f, horizonBase = 0.0f, horizonOffset = 0.0f;
  int defaultEax = 0;
  std::string gfxSetPath, trackPath, stagePath;
  // The drawn world of the stage (none before the race load reads it).
  std::unique_ptr<TrackGeometry> geometry;
  // The stage's dynamic objects, wires and emitters, made by the geometry
  // load (none before); they point into the geometry, so they go first.
  std::unique_ptr<DynamicObjectManager> dynamicObjects;
  // The stage's plants (their tree is in the scene); none before the race
  // load reads them.
  Vegetation vegetation;

  // What the race session does with the dynamic objects, in this order:
  // into its physics world (`physicsWorld`) after the level load, reset at
  // every start and restart, updated after every world step, and out of
  // the world before the track goes. Each does nothing without objects or
  // without a physics world.
  void AddObjectsToWorld();
  void ResetObjects();
  void UpdateObjects();
  void RemoveObjectsFromWorld();

 protected:
  // Steps of the load whose contents come with the track geometry and the
  // vegetation.
  void LoadGeometry(const std::string& stageName, const char* objectScript, TrackLoadingProgress* progress,
                    float share, int trackDetail);
  void LoadPlants();

 private:
  // Steps of the settings load.
  void ReadStageKeys(const char* level, const char* stage, const char* variant);
  void ReadWeatherKeys(const char* level, const char* stage, const char* variant);
  void MapWeatherSettings(const std::string& settingsPath);
  void ReleaseWeatherSettings();
  void LoadMaterials();
  void ReleaseCubeMaps();
  // The ambient emitters' and the light sprites' types (once per run).
  void LoadSpriteAndEmitterTypes();

  // The loading progress of the settings load under way (for the long
  // cube-map build).
  TrackLoadingProgress* progress_ = nullptr;
};

// The track of the current scene: the most recently loaded race track or
// menu backdrop; null once it is destroyed.
inline Track* currentTrack = nullptr;
// Names the current track here and as the car's track services.
void SetCurrentTrack(Track* track);

}  // namespace vv
