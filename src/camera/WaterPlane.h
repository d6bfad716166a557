#pragma once

// The track's water surface (the plane y = 0) drawn as a projected grid:
// a fixed 32 x 32 grid whose rows the vertex shader spreads over the part
// of the surface each view sees, dense near the camera and sparse far
// away, from a 4 x 4 matrix per view (vertex constants 80 to 83). Also the
// soft dark blob on the water under a thrown-out driver.

#include <cstdint>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "render/Material.h"
#include "render/SurfaceRecord.h"

namespace vv {

class CameraNode;
class DeviceTexture;
class Renderer;

class WaterPlane {
 public:
  static constexpr int kGridSide = 32;
  static constexpr int kGridVertices = kGridSide * kGridSide;
  static constexpr int kGridIndices = 2108;
  static constexpr int kGridPrimitives = 2106;
  static constexpr uint32_t kGridFormat = 0x42;   // position + colour
  static constexpr uint32_t kBlobFormat = 0x142;  // position + colour + one pair of texture coordinates
  static constexpr int kGridConstant = 80;        // first of the four vertex constants
  static constexpr int kBlobShader = 15;

  struct GridVertex {
    float x, y, z;
    uint32_t colour;
  };
  struct BlobVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  // A plane {n, d}: the inside has n . p >= d.
  struct Plane {
    Vector3 n;
    float d;
  };

  // The grid's buffers and the blob's material; a buffer that cannot be
  // made or filled is fatal.
  explicit WaterPlane(Renderer& renderer);
  ~WaterPlane();
  WaterPlane(const WaterPlane&) = delete;
  WaterPlane& operator=(const WaterPlane&) = delete;

  // The grid for one view with the track's water material; nothing when
  // the view sees no water.
  void Render(const CameraNode& camera, Material* water);
  // The blob under the driver's segment 2, for one view.
  void DrawDriverBlob(const Vector3& driver, DeviceTexture* shadow, const CameraNode& camera);

  // The grid's vertices (row r, column c at index r x 32 + c: (c / 31, 0,
  // (r / 31)^2)) and its one strip of 31 row pairs joined by degenerate
  // triangles.
  static void GridVertices(GridVertex* out);
  static void GridIndices(uint16_t* out);
  // The patch of the surface the camera sees, as the rows of the grid's
  // matrix; false when it sees none.
  static bool ComputeGridMatrix(const CameraNode& camera, Matrix4& out);
  // The polygon's part inside the plane; the number of points written.
  static int ClipPolygon(const Plane& plane, const Vector3* in, int count, Vector3* out);
  // The corners of the grid's patch from a clipped polygon: its farthest
  // edge (the first of equals) K0-K1, then K2 and K3 (K2 again for a
  // triangle).
  static void PatchCorners(const Vector3* polygon, int count, const Vector3& eye, Vector3 corners[4]);
  // Where the blob lies (the surface point between the camera and the
  // driver's mirror image), its half size and colour; false when the
  // driver or the camera is not above the surface.
  static bool BlobPlacement(const Vector3& driver, const Vector3& eye, Vector3& at, float& size, uint32_t& colour);

  SurfaceRecord grid;
  SurfaceRecord blob;
  Material blobMaterial;
  BlobVertex blobVertices[4] = {};

 private:
  Renderer& renderer_;
};

}  // namespace vv
