#pragma once

// A car's shadow on the track, by either or both of two techniques. The
// projected shadow draws the body and wheels, seen from the light, into a
// small render target and lays that texture on copies of the track
// triangles under the car, clipped to the region the car can shade. The
// blob shadow darkens the triangles under the car, fading out with the
// height below it. Both meshes are drawn through the render queue; the
// render target is drawn by the race view's shadow pass before the scene.

#include <cstdint>
#include <memory>

#include "core/Matrix4.h"
#include "core/PtrArray.h"
#include "core/Vector3.h"
#include "render/Material.h"
#include "render/RenderTypes.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"

namespace vv {

class DeviceTexture;
class Renderer;

// Position, ARGB colour and one texture pair: the vertex of the car's
// ground effects (shadows, skid marks, glows).
using EffectVertex = Vertex2D;
inline constexpr uint32_t kEffectVertexFormat = 322;  // position, colour, one texture pair

class CarShadow : public Renderable {
 public:
  // Init flags.
  static constexpr int kProjected = 0x1;
  static constexpr int kBlob = 0x4;
  static constexpr int kSkinnedSilhouette = 0x8;
  // Hard bounds of each mesh.
  static constexpr int kMaxTriangles = 256;
  static constexpr int kMaxVertices = 3 * kMaxTriangles;
  // Shader slots of the renderer.
  static constexpr int kSilhouetteShader = 13;
  static constexpr int kGroundShader = 17;
  static constexpr int kSkinnedSilhouetteShader = 33;

  CarShadow();
  ~CarShadow() override;
  CarShadow(const CarShadow&) = delete;
  CarShadow& operator=(const CarShadow&) = delete;

  // Picks the techniques (flags above) and makes the meshes' buffers and,
  // for the projected shadow, the size x size render target. Without
  // render-target textures, or when no target can be made, the projected
  // shadow is dropped.
  void Init(int flags, int size);
  // Rebuilds the meshes from the current track's collision mesh after the
  // car's nodes moved.
  void Update();
  // Appends the meshes that have vertices to the view's queue.
  void Submit(const CameraNode& camera, uint32_t drawWord, RenderQueue& queue) override;
  // Draws the silhouettes into the render target (the race view's shadow
  // pass, between PushRenderTarget and PopRenderTarget).
  void Render();

  int Flags() const { return flags_; }
  DeviceTexture* Target() const { return target_; }
  const EffectVertex* BlobVertices() const { return blobVertices_.get(); }

  Vector3 boundsMin, boundsMax, centre;
  float radius = 8.0f;
  uint32_t queryMask = 8;  // the ground triangles the shadows fall on
  SurfaceRecord projectedMesh;
  SurfaceRecord blobMesh;
  Material groundMaterial;      // both meshes: the target blended onto the ground
  Material silhouetteMaterial;  // the car drawn into the target
  // Rows: the light's axes, the third the direction the light travels.
  Matrix4 lightFrame;
  Matrix4 shadowCamera;
  float hx = 0.0f, hy = 0.0f;
  // The body's (or the driver's) node and the wheels'; not owned.
  MeshNode* carNode = nullptr;
  MeshNode* wheelNodes[4] = {};
  // The rag-doll's in-world word: while it is 0 nothing is rebuilt.
  const int32_t* condition = nullptr;

 private:
  void BuildProjectedMesh();
  void BuildBlobMesh();
  void UpdateBounds();
  void DrawNode(Renderer& renderer, MeshNode& node);

  int flags_ = 0;
  DeviceTexture* target_ = nullptr;
  std::unique_ptr<EffectVertex[]> projectedVertices_;
  std::unique_ptr<EffectVertex[]> blobVertices_;
};

// The shadows of the cars in the scene, in the order the shadow pass draws
// their targets.
class CarShadowList {
 public:
  static PtrArray<CarShadow>& Shadows();
  // The race view's shadow pass: every listed shadow's target, with the
  // renderer's target saved and restored around them.
  static void RenderShadowPass(Renderer& renderer);
};

}  // namespace vv
