#include "car/CarShadow.h"

#include <algorithm>
#include <cmath>

#include "car/TrackServices.h"
#include "physics/BoxShape.h"
#include "physics/CollisionMesh.h"
#include "render/CameraNode.h"
#include "render/DeviceTexture.h"
#include "render/RenderQueue.h"
#include "render/Renderer.h"
#include "render/TextureFormat.h"

namespace vv {

namespace {

constexpr int kShadowBucket = 4;
constexpr uint32_t kGroundMaterialFlags = kMaterialNoDepthWrite | kMaterialClampU0 | kMaterialClampV0;
constexpr uint32_t kBlendMultiply = 5;  // the ground times the shader's colour

// How the mesh being built maps ground points to texture coordinates and,
// for the blob, to transparency.
struct ShadowProjection {
  Vector3 origin;
  Vector3 uAxis, vAxis;  // already divided by the projection's widths
  float heightBase = 0.0f;
  float heightScale = 0.0f;
};

// Scratch of the triangle queries: the shadows are built one at a time on
// the main thread.
CollisionTriangle g_triangles[CarShadow::kMaxTriangles];

const uint16_t* FixedIndices() {
  static const auto* indices = [] {
    auto* list = new uint16_t[CarShadow::kMaxVertices];
    for (int i = 0; i < CarShadow::kMaxVertices; ++i) list[i] = uint16_t(i);
    return list;
  }();
  return indices;
}

EffectVertex GroundVertex(const ShadowProjection& proj, const Vector3& p, uint32_t color) {
  // Lifted a little so that the copy does not fight the ground for depth.
  const Vector3 d = p - proj.origin;
  return {p.x, p.y + 0.005f, p.z, color, d.Dot(proj.uAxis) + 0.5f, d.Dot(proj.vAxis) + 0.5f};
}

// The blob's transparency at a ground point, 0 to 128.
float BlobAlpha(const ShadowProjection& proj, const Vector3& p) {
  const float t = std::clamp((p.y - proj.heightBase) * proj.heightScale, 0.0f, 1.0f);
  return std::round(t * 128.0f);
}

// The value at p of what is linear over the triangle and takes `values` at
// its corners (p lies in its plane); a corner's own value at a corner.
float InterpolateOverTriangle(const Vector3 (&corners)[3], const float (&values)[3], const Vector3& p) {
  for (int k = 0; k < 3; ++k)
    if (p == corners[k]) return values[k];
  const Vector3 e1 = corners[1] - corners[0], e2 = corners[2] - corners[0], d = p - corners[0];
  const float a = e1.Dot(e1), b = e1.Dot(e2), c = e2.Dot(e2), f = d.Dot(e1), g = d.Dot(e2);
  const float det = a * c - b * b;
  if (!(std::fabs(det) > 0)) return values[0];
  const float s = (c * f - b * g) / det, t = (a * g - b * f) / det;
  const float value = values[0] + (values[1] - values[0]) * s + (values[2] - values[0]) * t;
  if (!(value == value)) return values[0];
  return std::clamp(value, std::min({values[0], values[1], values[2]}), std::max({values[0], values[1], values[2]}));
}

// The points where n . p > d are kept.
struct ClipPlane {
  Vector3 n;
  float d = 0.0f;
};

// Sutherland-Hodgman against one plane; a triangle clipped by three planes
// has at most six corners.
int ClipPolygon(const Vector3* in, int count, const ClipPlane& plane, Vector3* out) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const Vector3& a = in[i];
    const Vector3& b = in[(i + 1) % count];
    const float da = plane.n.Dot(a) - plane.d, db = plane.n.Dot(b) - plane.d;
    if (da > 0) out[n++] = a;
    if ((da > 0) != (db > 0)) out[n++] = a + (b - a) * (da / (da - db));
  }
  return n;
}

// The triangle clipped by each of the planes in turn: the corners of what
// is left, or fewer than three when nothing is.
int ClipTriangle(const Vector3 (&triangle)[3], const ClipPlane* planes, int planeCount, Vector3 (&out)[2][10],
                 int* which) {
  int count = 3, current = 0;
  for (int k = 0; k < 3; ++k) out[0][k] = triangle[k];
  for (int i = 0; i < planeCount && count >= 3; ++i) {
    count = ClipPolygon(out[current], count, planes[i], out[1 - current]);
    current = 1 - current;
  }
  *which = current;
  return count;
}

// The four planes round the ground a projection's texture covers, |d . axis|
// at most `half` from the origin, a little widened: what lies beyond them
// draws the white of the texture's rim (or no blob) and would only multiply
// the ground by one.
void ProjectionBorder(const Vector3& origin, const Vector3& uAxis, float halfU, const Vector3& vAxis, float halfV,
                      ClipPlane* planes) {
  constexpr float kWiden = 1.01f;
  planes[0] = {uAxis, uAxis.Dot(origin) - halfU * kWiden};
  planes[1] = {-uAxis, -(uAxis.Dot(origin) + halfU * kWiden)};
  planes[2] = {vAxis, vAxis.Dot(origin) - halfV * kWiden};
  planes[3] = {-vAxis, -(vAxis.Dot(origin) + halfV * kWiden)};
}

void SetMeshCounts(SurfaceRecord& mesh, int triangles) {
  mesh.vertexCount = mesh.indexCount = uint32_t(3 * triangles);
  mesh.primitiveCount = uint32_t(triangles);
}

void SetUpMesh(SurfaceRecord& mesh, Material& material, const EffectVertex* vertices) {
  mesh.material = &material;
  mesh.flags = kShadowBucket;
  mesh.vertexFormat = kEffectVertexFormat;
  mesh.vertexStride = sizeof(EffectVertex);
  mesh.primitiveType = kTriangleList;
  mesh.vertices = vertices;
  mesh.indices = FixedIndices();
  SetMeshCounts(mesh, 0);
}

}  // namespace

CarShadow::CarShadow() = default;

CarShadow::~CarShadow() {
  // A shadow that goes away must not stay in the pass's list.
  CarShadowList::Shadows().Remove(this);
  if (target_) target_->Release();
}

void CarShadow::Init(int flags, int size) {
  // A second Init starts afresh rather than losing the first target.
  if (target_) target_->Release();
  target_ = nullptr;
  Renderer* renderer = CurrentRenderer();
  if (!renderer || !(renderer->GetDeviceInfo()->flags & kCapsRenderTargetTexture)) flags &= ~kProjected;
  // The blob draws through the ground material too, so it is made whichever
  // technique is chosen; without a target its texture is left empty.
  groundMaterial.blendMode = kBlendMultiply;
  groundMaterial.flags = kGroundMaterialFlags;
  silhouetteMaterial.flags = kMaterialNoDepthWrite;
  if (renderer) {
    SetMaterialShader(groundMaterial, *renderer, kGroundShader);
    SetMaterialShader(silhouetteMaterial, *renderer,
                      (flags & kSkinnedSilhouette) ? kSkinnedSilhouetteShader : kSilhouetteShader);
  }
  if (flags & kProjected) {
    const int format = renderer->ChooseTextureFormat(kFormatR5G6B5, kKind2D, 1, 10);
    target_ = renderer->CreateRenderTarget(nullptr, size, size, 1, format);
    if (!target_) target_ = renderer->CreateRenderTarget(nullptr, size, size, 1, kFormatScreen);
    if (!target_) flags &= ~kProjected;
  }
  groundMaterial.textures[0] = target_;
  flags_ = flags;
  if (flags & kProjected) {
    projectedVertices_ = std::make_unique<EffectVertex[]>(kMaxVertices);
    SetUpMesh(projectedMesh, groundMaterial, projectedVertices_.get());
  }
  if (flags & kBlob) {
    blobVertices_ = std::make_unique<EffectVertex[]>(kMaxVertices);
    SetUpMesh(blobMesh, groundMaterial, blobVertices_.get());
  }
}

void CarShadow::Update() {
  if (!carNode) return;
  boundsMin = boundsMax = centre = {};
  SetMeshCounts(projectedMesh, 0);
  SetMeshCounts(blobMesh, 0);
  if (!condition || *condition != 0) {
    if (flags_ & kBlob) BuildBlobMesh();
    if (flags_ & kProjected) BuildProjectedMesh();
  }
  UpdateBounds();
}

void CarShadow::BuildProjectedMesh() {
  const TrackServices* track = currentTrackServices;
  const CollisionMesh* mesh = track ? track->GetCollisionMesh() : nullptr;
  if (!mesh) return;
  const Matrix4& w = carNode->world;
  const Vector3 axes[3] = {w.Row(0), w.Row(1), w.Row(2)};
  const Vector3 P = w.Row(3);
  const Vector3 lo = carNode->boundsMin, hi = carNode->boundsMax;
  const Vector3 R0 = lightFrame.Row(0), R1 = lightFrame.Row(1), L = lightFrame.Row(2);

  // Wheels hanging below the body stretch the box down to their centres
  // less a tyre's radius.
  float wheelY = 1000.0f;
  for (const MeshNode* wheel : wheelNodes)
    if (wheel) wheelY = std::min(wheelY, wheel->local.m[3][1]);
  const float lowY = std::min(lo.y, wheelY - 0.35f);

  // Per car axis, the face the light enters by: ground beyond it can be
  // shaded, ground behind it cannot.
  const float a0[3] = {lo.x, lowY, lo.z}, a1[3] = {hi.x, hi.y, hi.z};
  ClipPlane planes[7];
  for (int i = 0; i < 3; ++i) {
    const Vector3& A = axes[i];
    if (L.Dot(A) > 0) planes[i] = {A, A.Dot(P) + a0[i] + 0.01f};
    else planes[i] = {-A, -(A.Dot(P) + a1[i] - 0.01f)};
  }

  ShadowProjection proj;
  const Vector3 c = P + axes[0] * ((lo.x + hi.x) / 2) + axes[1] * ((hi.y + lowY) / 2) + axes[2] * ((lo.z + hi.z) / 2);
  proj.origin = c;
  float maxX = 0.0f, maxY = 0.0f, zMin = 0.0f;
  for (float x : {lo.x - 0.1f, hi.x + 0.1f}) {
    for (float y : {lowY, hi.y}) {
      for (float z : {lo.z, hi.z}) {
        const Vector3 q = P + axes[0] * x + axes[1] * y + axes[2] * z - c;
        maxX = std::max(maxX, std::fabs(q.Dot(R0)));
        maxY = std::max(maxY, std::fabs(q.Dot(R1)));
        zMin = std::min(zMin, q.Dot(L));
      }
    }
  }
  hx = 1.01f * maxX;
  hy = 1.01f * maxY;
  if (!(hx > 0) || !(hy > 0)) return;  // a node without bounds casts nothing
  proj.uAxis = R0 / (2 * hx);
  proj.vAxis = -R1 / (2 * hy);
  // Track triangles reach far beyond the target's picture along the light;
  // cut off there they no longer cover the screen for nothing.
  ProjectionBorder(c, R0, hx, R1, hy, planes + 3);

  Matrix4 frame = lightFrame;
  frame.m[0][3] = frame.m[1][3] = frame.m[2][3] = 0;
  frame.m[3][3] = 1;
  frame.SetTranslation(c + L * (zMin + 10.0f));
  const BoxShape box{{0, 0, 0}, {hx, hy, 10.0f}};
  const int found = mesh->CollideBox(box, frame, track->GetPhysicsSurfaces(), g_triangles, kMaxTriangles, queryMask);

  int triangles = 0;
  EffectVertex* out = projectedVertices_.get();
  for (int t = 0; t < found && triangles < kMaxTriangles; ++t) {
    Vector3 polygon[2][10];
    int current = 0;
    const int count = ClipTriangle(g_triangles[t].vertices, planes, 7, polygon, &current);
    if (count < 3) continue;
    const Vector3* v = polygon[current];
    for (int k = 1; k + 1 < count && triangles < kMaxTriangles; ++k, ++triangles) {
      out[3 * triangles + 0] = GroundVertex(proj, v[0], 0xFFFFFFFFu);
      out[3 * triangles + 1] = GroundVertex(proj, v[k], 0xFFFFFFFFu);
      out[3 * triangles + 2] = GroundVertex(proj, v[k + 1], 0xFFFFFFFFu);
    }
  }
  if (triangles == 0) return;
  SetMeshCounts(projectedMesh, triangles);
  // Looking along the light from behind the car, its up axis the light
  // frame's second: the target's top row is where the ground's v is 0.
  shadowCamera = Matrix4::Identity();
  const Vector3 K = R0.Cross(R1);
  shadowCamera.SetRow(0, R0);
  shadowCamera.SetRow(1, R1);
  shadowCamera.SetRow(2, K);
  shadowCamera.SetTranslation(c - K * 10.0f);
}

void CarShadow::BuildBlobMesh() {
  const TrackServices* track = currentTrackServices;
  const CollisionMesh* mesh = track ? track->GetCollisionMesh() : nullptr;
  if (!mesh) return;
  const Matrix4& w = carNode->world;
  const Vector3 X = w.Row(0), Y = w.Row(1), Z = w.Row(2), P = w.Row(3);
  const Vector3 lo = carNode->boundsMin, hi = carNode->boundsMax;

  // The ground axes follow the car's longer horizontal axis.
  const Vector3 xFlat{X.x, 0, X.z}, zFlat{Z.x, 0, Z.z};
  Vector3 u, v;
  if (xFlat.LengthSquared() > zFlat.LengthSquared()) {
    u = xFlat.Normalized();
    v = {u.z, 0, -u.x};
  } else {
    v = (-zFlat).Normalized();
    u = {-v.z, 0, v.x};
  }
  const Vector3 s = (hi - lo) * 0.5f;
  const float bx = std::max({std::fabs(u.Dot(X)) * s.x, std::fabs(u.Dot(Y)) * s.y, std::fabs(u.Dot(Z)) * s.z});
  const float by = std::max({std::fabs(v.Dot(X)) * s.x, std::fabs(v.Dot(Y)) * s.y, std::fabs(v.Dot(Z)) * s.z});
  if (!(bx > 0) || !(by > 0)) return;

  ShadowProjection proj;
  proj.uAxis = u / (2 * bx);
  proj.vAxis = v / (2 * by);
  const Vector3 mid = (lo + hi) * 0.5f;
  const Vector3 c = P + X * mid.x + Y * mid.y + Z * mid.z;
  proj.origin = c;
  proj.heightScale = 1.0f / 3.0f;
  // Fully transparent 3 m below the box's lowest point.
  proj.heightBase = c.y - (std::fabs(X.y) * s.x + std::fabs(Y.y) * s.y + std::fabs(Z.y) * s.z) - 3.0f;

  const BoxShape box{{c.x, c.y - 5.0f, c.z},
                     {(std::fabs(u.x) + std::fabs(v.x)) * bx + 2.5f, 5.0f, (std::fabs(u.z) + std::fabs(v.z)) * by + 2.5f}};
  const int found = mesh->CollectTriangles(box, track->GetPhysicsSurfaces(), g_triangles, kMaxTriangles, queryMask);
  // The patch fades out 1.25 half-widths from the middle; beyond that the
  // blob leaves the ground as it is.
  ClipPlane planes[4];
  ProjectionBorder(c, u, 1.25f * bx, v, 1.25f * by, planes);
  EffectVertex* out = blobVertices_.get();
  int triangles = 0;
  for (int t = 0; t < found && triangles < kMaxTriangles; ++t) {
    const Vector3(&corners)[3] = g_triangles[t].vertices;
    Vector3 polygon[2][10];
    int current = 0;
    const int count = ClipTriangle(corners, planes, 4, polygon, &current);
    if (count < 3) continue;
    // A corner the borders moved takes the transparency the ground's
    // triangle has there rather than its own height's rounded anew.
    const float alpha[3] = {BlobAlpha(proj, corners[0]), BlobAlpha(proj, corners[1]), BlobAlpha(proj, corners[2])};
    const auto corner = [&](const Vector3& p) {
      return GroundVertex(proj, p, uint32_t(std::lround(InterpolateOverTriangle(corners, alpha, p))) << 24);
    };
    const Vector3* q = polygon[current];
    for (int k = 1; k + 1 < count && triangles < kMaxTriangles; ++k, ++triangles) {
      out[3 * triangles + 0] = corner(q[0]);
      out[3 * triangles + 1] = corner(q[k]);
      out[3 * triangles + 2] = corner(q[k + 1]);
    }
  }
  SetMeshCounts(blobMesh, triangles);
}

void CarShadow::UpdateBounds() {
  bool any = false;
  for (const SurfaceRecord* mesh : {&projectedMesh, &blobMesh}) {
    const auto* v = static_cast<const EffectVertex*>(mesh->vertices);
    for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
      const Vector3 p{v[i].x, v[i].y, v[i].z};
      if (!any) boundsMin = boundsMax = p;
      any = true;
      for (int a = 0; a < 3; ++a) {
        boundsMin[a] = std::min(boundsMin[a], p[a]);
        boundsMax[a] = std::max(boundsMax[a], p[a]);
      }
    }
  }
  if (!any) return;
  centre = (boundsMin + boundsMax) * 0.5f;
  radius = (boundsMax - centre).Length();
}

void CarShadow::Submit(const CameraNode& camera, uint32_t drawWord, RenderQueue& queue) {
  const Vector3 mid = (boundsMin + boundsMax) * 0.5f;
  const float key = std::max(0.0f, (mid - camera.world.Translation()).Dot(camera.world.Row(2)));
  for (SurfaceRecord* mesh : {&projectedMesh, &blobMesh})
    if (mesh->vertexCount > 0) queue.Append(int(mesh->flags & 0xFF), {mesh, nullptr, key, (drawWord & 0xFFFFFFu) << 8});
}

void CarShadow::Render() {
  Renderer* renderer = CurrentRenderer();
  if (!renderer || !carNode || !target_ || projectedMesh.vertexCount == 0) return;
  renderer->SetShaderState(0);
  renderer->SetRenderTarget(target_, nullptr, 0, 0, 0);
  renderer->Clear(0xFFFFFFFFu, 1.0f, kClearTarget);
  // A white border stays round the picture: lookups clamped beyond the
  // projection's edge find no shadow.
  renderer->SetViewport(1, 1, target_->width - 2, target_->height - 2, 0);
  renderer->SetViewFromCamera(shadowCamera);
  FrustumBounds bounds;
  bounds.left = -hx;
  bounds.right = hx;
  bounds.bottom = -hy;
  bounds.top = hy;
  bounds.nearZ = 1.0f;
  bounds.farZ = 20.0f;
  bounds.orthographic = 1;
  renderer->SetProjection(bounds);
  renderer->BeginMaterial(&silhouetteMaterial);
  renderer->BeginPass(0);
  DrawNode(*renderer, *carNode);
  for (MeshNode* wheel : wheelNodes)
    if (wheel) DrawNode(*renderer, *wheel);
  renderer->EndMaterial();
}

void CarShadow::DrawNode(Renderer& renderer, MeshNode& node) {
  renderer.SetWorldMatrix(node.world);
  const MeshLod* level = node.lod.entries[0].level;
  if (!level) return;
  for (SurfaceRecord* surface : level->surfaces) {
    // The skinned silhouette poses the driver from the node's bones.
    if (node.bones.matrices) surface->objectData = &node.bones;
    renderer.CommitShaderChanges(*surface, 0);
  }
}

PtrArray<CarShadow>& CarShadowList::Shadows() {
  static PtrArray<CarShadow> shadows;
  return shadows;
}

void CarShadowList::RenderShadowPass(Renderer& renderer) {
  renderer.PushRenderTarget();
  for (CarShadow* shadow : Shadows()) shadow->Render();
  renderer.PopRenderTarget();
}

}  // namespace vv
