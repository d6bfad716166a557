/*
 * Loads, draws and tears down the world of a stage. The geometry load sets up visibility, geometry
 * and dynamic objects in turn; the object calls then hand those objects to the physics world.
 * Drawing here covers the sky pass and the occlusion of the sun's flare. Teardown also clears
 * references held outside the track, in the current-track pointers and in shared materials.
 */
#include "world/Track.h"

#include <cstdio>

#include "core/File.h"
#include "core/PropertyDb.h"
#include "render/CameraNode.h"
#include "render/DeviceTexture.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "world/AmbientEmitter.h"
#include "world/DynamicObjectManager.h"
#include "world/LightSprite.h"
#include "world/RagdollWater.h"
#include "world/TrackLoadingProgress.h"

namespace vv {

// Both pointers change together, so the cars' services and the world's users see the same track;
// null clears both.
void SetCurrentTrack(Track* track) {
  currentTrack = track;
  currentTrackServices = track;
}

Track::Track()
    : environment(std::make_unique<TrackEnvironment>()),
      ambientSH{{0.4694f, 0.365355f, 0.055126f, -0.183106f},
                {0.608218f, 0.48664f, 0.057601f, -0.178375f},
                {0.809456f, 0.691124f, 0.057868f, -0.157115f}} {
  sunLight.Init();  // white
  sunLight.type = kNodeLight;
}

// Each outside reference is cleared only while it still names something of this track, so a track
// made current in the meantime keeps its own.
Track::~Track() {
  // Goes first, while the geometry the objects point into still exists.
  dynamicObjects.reset();
  // Whoever reaches the world after this track is gone finds none, rather
  // than freed memory.
  if (currentTrack == this) SetCurrentTrack(nullptr);
  ReleaseWeatherSettings();
  // The shared water material outlives the track: it must not keep this
  // track's cube.
  if (waterMaterial && reflectionCubeMaps[2] && waterMaterial->textures[2] == reflectionCubeMaps[2])
    waterMaterial->textures[2] = waterMaterial->textures[3] = nullptr;
  // Nor may the light sprites' material keep this track's texture, which
  // goes with the track's bucket.
  Material& sprites = LightSprite::SpriteMaterial();
  if (lightSpriteTexture && sprites.textures[0] == lightSpriteTexture) sprites.textures[0] = nullptr;
  // Comes after the water material's test, which compares against reflectionCubeMaps[2].
  ReleaseCubeMaps();
}

void Track::SetPaths(const std::string& gfxSet, const std::string& track, const std::string& stage) {
  gfxSetPath = gfxSet;
  trackPath = track;
  stagePath = stage;
}

// The dynamic objects must exist and have their paths before the geometry load, which receives
// them. The shadow map is optional, and its file number is one above the index: weather 0 reads
// "shadowmap_w1.dat".
void Track::LoadGeometry(const std::string&, const char* objectScript, TrackLoadingProgress* progress, float share,
                         int) {
  char path[512];
  std::snprintf(path, sizeof path, "%slighting/shadowmap_w%i.dat", stagePath.c_str(), weatherIndex + 1);
  if (FileExists(path, 0)) {
    LoadShadowMap(path);
    if (progress) progress->Advance(share * 0.15f);
  }
  scene.LoadVisibility((stagePath + "geometry/track_bvh.gen").c_str(), (stagePath + "geometry/track_spvs.gen").c_str(),
                       progress, share);
  geometry = std::make_unique<TrackGeometry>();
  geometry->gfxSetPath = gfxSetPath;
  geometry->trackPath = trackPath;
  geometry->stagePath = stagePath;
  dynamicObjects = std::make_unique<DynamicObjectManager>();
  dynamicObjects->SetPaths(gfxSetPath, trackPath, stagePath);
  geometry->Load(objectScript, weatherIndex, kTrackTextureBucket, &scene.tree, progress, 0.6f * share,
                 dynamicObjects.get());
  // Copied after the load, so the objects get the transform the geometry ends up with.
  dynamicObjects->transform = geometry->transform;
}

// An empty shadow map is passed as null, so the objects are never given an image without pixels.
void Track::AddObjectsToWorld() {
  if (dynamicObjects && physicsWorld)
    dynamicObjects->AddToWorld(*physicsWorld, shadowMap.pixels.empty() ? nullptr : &shadowMap, scene);
}

void Track::ResetObjects() {
  if (dynamicObjects && physicsWorld)
    dynamicObjects->Reset(*physicsWorld, shadowMap.pixels.empty() ? nullptr : &shadowMap);
}

void Track::UpdateObjects() {
  if (dynamicObjects && physicsWorld) dynamicObjects->Update(*physicsWorld);
}

void Track::RemoveObjectsFromWorld() {
  if (dynamicObjects && physicsWorld) dynamicObjects->RemoveFromWorld(scene, *physicsWorld);
}

void Track::LoadPlants() { vegetation.Load(stagePath, gfxSetPath, weatherIndex, scene); }

void Track::LoadSpriteAndEmitterTypes() {
  AmbientEmitter::LoadTypes();
  LightSprite::LoadTypes(GetPropertyDb());
}

// The vv:: is needed: without it the name would find this member, which takes one argument, and
// not the free function.
bool Track::ApplyRagdollWaterForces(RigidBody& segment) { return vv::ApplyRagdollWaterForces(segment, hasWaterPlane); }

void Track::RenderSky(Renderer& renderer, const CameraNode& camera, float aspect, RenderQueue* queue,
                      VisibleList* visible, bool behindDrawn) {
  // The flare's direction is set before the sky pass and the occlusion measurement, which both
  // receive the flare.
  if (lensFlare) lensFlare->sunDirection = flarePosition;
  environment->skyBoxYaw = skyDomeOffset;
  environment->horizonYaw = horizonOffset;
  environment->RenderSkyPass(renderer, camera, aspect, 0xFFFF, lensFlare.get(), behindDrawn);
  if (lensFlare && queue && visible) {
    // Depth writing is off and the depth test always passes while the occlusion is measured.
    // Afterwards fixed values are set, writing on and less-or-equal, not the state found on entry.
    renderer.SetRenderOption(kOptionDepthWrite, 0);
    renderer.SetRenderOption(kOptionDepthCompare, kCompareAlways);
    lensFlare->MeasureOcclusion(renderer, camera, *queue, *visible, scene, geometry.get());
    renderer.SetRenderOption(kOptionDepthWrite, 1);
    renderer.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  }
  renderer.SetProjection(camera.bounds);
}

}  // namespace vv
