/*
 * Draws the water as one unchanging grid that a matrix per view stretches over the visible part of
 * the surface, and a blob quad for the driver. The constructor fills the grid's buffers once. For
 * a view, ComputeGridMatrix clips a large square on the surface against the widened frustum, picks
 * four corners and turns them into matrix rows, which Render sets as shader constants before it
 * draws. DrawDriverBlob takes position, size and colour from BlobPlacement and rewrites the blob's
 * vertices.
 */
#include "camera/WaterPlane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/FatalError.h"
#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr int kSide = WaterPlane::kGridSide;
constexpr uint32_t kWriteOnly = 8;
constexpr int kManaged = 1;
constexpr uint32_t kBlobFlags = 15;
constexpr int kMaxClipped = 16;
constexpr float kSurfaceDrop = -0.02f;

uint16_t GridIndex(int row, int column) { return uint16_t(row * kSide + column); }

Vector3 Cross(const Vector3& a, const Vector3& b) { return a.Cross(b); }

// The plane through three points with its normal towards `inside`.
WaterPlane::Plane PlaneThrough(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& inside) {
  // The order of the points does not matter: n and d are negated together, which keeps the same
  // plane.
  Vector3 n = Cross(b - a, c - a).Normalized();
  float d = n.Dot(a);
  if (n.Dot(inside) < d) n = -n, d = -d;
  return {n, d};
}

}  // namespace

WaterPlane::WaterPlane(Renderer& renderer) : renderer_(renderer) {
  // The grid never changes: written once into managed buffers.
  grid.vertexFormat = kGridFormat;
  grid.vertexStride = sizeof(GridVertex);
  grid.primitiveType = kTriangleStrip;
  grid.vertexCount = kGridVertices;
  grid.primitiveCount = kGridPrimitives;
  grid.indexCount = kGridIndices;
  grid.vertexBuffer = renderer.CreateVertexBuffer(kGridFormat, sizeof(GridVertex), kGridVertices, kWriteOnly, kManaged);
  void* vertices = grid.vertexBuffer ? grid.vertexBuffer->LockRange(0, 0, 0) : nullptr;
  if (!vertices) FatalError("Failed to lock water plane vertex buffer.");
  GridVertices(static_cast<GridVertex*>(vertices));
  grid.vertexBuffer->Unlock();
  grid.indexBuffer = renderer.CreateIndexBuffer(kGridIndices, kWriteOnly, kManaged);
  void* indices = grid.indexBuffer ? grid.indexBuffer->LockRange(0, 0, 0) : nullptr;
  if (!indices) FatalError("Failed to lock water plane index buffer.");
  GridIndices(static_cast<uint16_t*>(indices));
  grid.indexBuffer->Unlock();

  SetMaterialShader(blobMaterial, renderer, kBlobShader);
  blobMaterial.blendMode = 1;  // source alpha over inverse source alpha
  blobMaterial.flags = kBlobFlags;
  blob.material = &blobMaterial;
  blob.vertexFormat = kBlobFormat;
  blob.vertexStride = sizeof(BlobVertex);
  blob.primitiveType = kTriangleStrip;
  blob.vertexCount = 4;
  blob.primitiveCount = 2;
  // Points into this object, so the record is good only while the object stays in place.
  blob.vertices = blobVertices;
}

WaterPlane::~WaterPlane() {
  delete grid.vertexBuffer;
  delete grid.indexBuffer;
}

void WaterPlane::GridVertices(GridVertex* out) {
  for (int r = 0; r < kSide; ++r) {
    // Squaring packs the rows towards v = 0, the near edge: the first step is 1/961 of the patch,
    // the last 61/961.
    const float v = float(r) / float(kSide - 1);
    for (int c = 0; c < kSide; ++c) out[GridIndex(r, c)] = {float(c) / float(kSide - 1), 0.0f, v * v, 0xFFFFFFFFu};
  }
}

void WaterPlane::GridIndices(uint16_t* out) {
  int n = 0;
  // Even row pairs run left to right and odd ones back, with doubled end indices making zero-area
  // triangles at the joins. Each pair writes 2 + 64 + 2 = 68 indices, 31 x 68 = 2108 in all; the
  // even 68 keeps the winding alike from pair to pair.
  for (int k = 0; k < kSide - 1; ++k) {
    if (k % 2 == 0) {
      out[n++] = GridIndex(k, 0);
      out[n++] = GridIndex(k, 0);
      for (int c = 0; c < kSide; ++c) out[n++] = GridIndex(k, c), out[n++] = GridIndex(k + 1, c);
      out[n++] = GridIndex(k + 1, kSide - 1);
      out[n++] = GridIndex(k + 1, kSide - 1);
    } else {
      out[n++] = GridIndex(k + 1, kSide - 1);
      out[n++] = GridIndex(k + 1, kSide - 1);
      for (int c = kSide - 1; c >= 0; --c) out[n++] = GridIndex(k + 1, c), out[n++] = GridIndex(k, c);
      out[n++] = GridIndex(k, 0);
      out[n++] = GridIndex(k, 0);
    }
  }
}

// Walks the edges from p to q, beginning with the closing edge from the last point. The arrays
// must be separate, since out is written while in is still being read.
int WaterPlane::ClipPolygon(const Plane& plane, const Vector3* in, int count, Vector3* out) {
  int n = 0;
  if (count < 1) return 0;
  Vector3 p = in[count - 1];
  float sp = plane.n.Dot(p);
  for (int i = 0; i < count; ++i) {
    const Vector3 q = in[i];
    const float sq = plane.n.Dot(q);
    const bool qIn = plane.d <= sq, pIn = plane.d <= sp;
    // The ends lie on different sides, so sq - sp is not zero. With d = 0, sp = -1 and sq = 3 the
    // crossing lies 1/4 of the way from p to q.
    if (qIn != pIn) out[n++] = p + (q - p) * ((plane.d - sp) / (sq - sp));
    if (qIn) out[n++] = q;
    p = q;
    sp = sq;
  }
  return n;
}

void WaterPlane::PatchCorners(const Vector3* polygon, int n, const Vector3& eye, Vector3 corners[4]) {
  int k = 0;
  float best = -1.0f;
  for (int i = 0; i < n; ++i) {
    const float d = (polygon[i] - eye).LengthSquared() + (polygon[(i + 1) % n] - eye).LengthSquared();
    if (d > best) best = d, k = i;
  }
  for (int j = 0; j < 3; ++j) corners[j] = polygon[(k + j) % n];
  // The repeated K2 makes row 0 of the matrix zero, shrinking the near edge to a point.
  corners[3] = n == 3 ? corners[2] : polygon[(k + 3) % n];
}

bool WaterPlane::ComputeGridMatrix(const CameraNode& camera, Matrix4& out) {
  const FrustumBounds& b = camera.bounds;
  // Also turns away a NaN; the division below needs nearZ above zero.
  if (!(b.nearZ > 0.0f)) return false;
  const float scale = b.farZ / b.nearZ;
  // The frustum widened by a tenth each way, in the world.
  Vector3 nearCorners[4], farCorners[4];
  const float xs[2] = {1.1f * b.left, 1.1f * b.right}, ys[2] = {1.1f * b.bottom, 1.1f * b.top};
  for (int i = 0; i < 4; ++i) {
    const Vector3 local{xs[i & 1], ys[i >> 1], b.nearZ};
    nearCorners[i] = camera.world.TransformPoint(local);
    // The frustum's edges meet at the eye, so scaling a near corner by farZ / nearZ gives the far
    // corner.
    farCorners[i] = camera.world.TransformPoint(local * scale);
  }
  Vector3 inside;
  for (int i = 0; i < 4; ++i) inside = inside + (nearCorners[i] + farCorners[i]) * 0.125f;
  // Corners 0 (left bottom), 1 (right bottom), 2 (left top), 3 (right top).
  const Plane planes[6] = {
      PlaneThrough(nearCorners[0], nearCorners[1], nearCorners[2], inside),
      PlaneThrough(farCorners[0], farCorners[1], farCorners[2], inside),
      PlaneThrough(nearCorners[0], farCorners[0], nearCorners[2], inside),  // left
      PlaneThrough(nearCorners[1], farCorners[1], nearCorners[3], inside),  // right
      PlaneThrough(nearCorners[0], farCorners[0], nearCorners[1], inside),  // bottom
      PlaneThrough(nearCorners[2], farCorners[2], nearCorners[3], inside),  // top
  };
  const Vector3 eye = camera.world.Translation();
  const float s = std::max(2.0f * (b.right - b.left) * scale, 2.0f * b.farZ);
  // Four points, with at most one more from each of the six planes, make 10 at the most, within
  // kMaxClipped.
  Vector3 a[kMaxClipped] = {{eye.x - s, 0, eye.z + s}, {eye.x + s, 0, eye.z + s}, {eye.x + s, 0, eye.z - s},
                            {eye.x - s, 0, eye.z - s}};
  Vector3 c[kMaxClipped];
  int n = 4;
  for (const Plane& p : planes) {
    n = ClipPolygon(p, a, n, c);
    std::copy(c, c + n, a);
    if (n == 0) return false;
  }
  Vector3 k[4];
  PatchCorners(a, n, eye, k);
  out = Matrix4{};
  out.SetRow(0, k[2] - k[3]);
  // The bilinear term: weights x, x z, z and 1 on the four rows give K3 at (0, 0), K2 at (1, 0),
  // K0 at (0, 1) and K1 at (1, 1).
  out.SetRow(1, (k[1] - k[0]) - (k[2] - k[3]));
  out.SetRow(2, k[0] - k[3]);
  out.SetRow(3, k[3]);
  for (int r = 0; r < 4; ++r) out.m[r][3] = 0.0f;
  return true;
}

bool WaterPlane::BlobPlacement(const Vector3& p, const Vector3& e, Vector3& at, float& size, uint32_t& colour) {
  if (!(p.y > 0.0f && e.y > 0.0f)) return false;
  const Vector3 mirror{p.x, -p.y, p.z};
  // The share of the way from mirror to eye at which the height is 0. With the driver at 2 and the
  // eye at 6, t = 2 / 8 = 0.25, size is 0.75 and alpha is lround(127.5 x 0.5) = 64.
  const float t = p.y / (e.y + p.y);
  at = mirror + (e - mirror) * t;
  size = (e - at).Length() / (e - mirror).Length();
  const uint32_t alpha = uint32_t(std::lround(127.5f * std::min(1.0f, std::max(0.0f, 1.0f / p.y))));
  colour = alpha << 24 | 0xFFFFFFu;
  return true;
}

void WaterPlane::Render(const CameraNode& camera, Material* water) {
  Matrix4 m;
  if (!water || !ComputeGridMatrix(camera, m)) return;
  // The surface is drawn just under the water line, so that ground lying
  // at the line hides it and only the pools show it.
  m.m[3][1] = kSurfaceDrop;
  renderer_.SetWorldIdentity();
  // The device's constant registers hold the grid's matrix for the shader.
  if (auto* device = dynamic_cast<RenderDevice*>(&renderer_)) device->SetVertexShaderConstants(kGridConstant, &m.m[0][0], 4);
  grid.material = water;
  renderer_.BeginMaterial(water);
  renderer_.BeginPass(0);
  renderer_.CommitShaderChanges(grid, 0);
  renderer_.EndMaterial();
}

void WaterPlane::DrawDriverBlob(const Vector3& driver, DeviceTexture* shadow, const CameraNode& camera) {
  Vector3 at;
  float s = 0.0f;
  uint32_t colour = 0;
  if (!BlobPlacement(driver, camera.world.Translation(), at, s, colour)) return;
  blobMaterial.textures[0] = shadow;
  blobVertices[0] = {-s, 0, s, colour, 0, 0};
  blobVertices[1] = {s, 0, s, colour, 1, 0};
  blobVertices[2] = {-s, 0, -s, colour, 0, 1};
  blobVertices[3] = {s, 0, -s, colour, 1, 1};
  blob.flags |= kSurfaceVerticesChanged;
  Matrix4 world;
  world.SetTranslation(at);
  renderer_.SetWorldMatrix(world);
  renderer_.BeginMaterial(&blobMaterial);
  renderer_.BeginPass(0);
  renderer_.CommitShaderChanges(blob, 0);
  renderer_.EndMaterial();
}

}  // namespace vv
