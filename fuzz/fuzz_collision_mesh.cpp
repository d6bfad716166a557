// Loads bytes as a track collision file; whatever the loader accepts must
// then answer box queries, ray casts and sphere tests without reading
// outside the file. The last 16 bytes also place the queries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "physics/CollisionMesh.h"

namespace {

float FloatAt(const uint8_t* data, size_t size, size_t i) {
  // Counts back from the end: with 20 bytes, i = 0 reads index 19 and i = 11 reads index 8. On
  // shorter input the unsigned subtraction wraps, and the remainder still lands inside the data.
  uint8_t b = size ? data[(size - 1 - i) % size] : 0;
  // Maps a byte to -32 through 31.75 in steps of 0.25; 128 gives 0.
  return (float(b) - 128.0f) * 0.25f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::CollisionMesh mesh;
  std::string error;
  if (!mesh.TryLoadFromBytes(data, size, error)) return 0;
  vv::PhysicsSurface surfaces[64];
  for (uint32_t i = 0; i < 64; ++i) surfaces[i].collisionFlags = i & 7;
  vv::Vector3 centre{FloatAt(data, size, 0), FloatAt(data, size, 1), FloatAt(data, size, 2)};
  // Adding 40 keeps each half extent between 8 and 71.75, so the box is never empty or inverted.
  vv::Vector3 half{FloatAt(data, size, 3) + 40, FloatAt(data, size, 4) + 40, FloatAt(data, size, 5) + 40};
  vv::CollisionTriangle out[64];
  uint32_t mask = data[size - 1] & 15;
  int n = mesh.CollectTriangles({centre, half}, surfaces, out, 64, mask);
  vv::Matrix4 matrix;
  vv::Matrix4::FromEuler(matrix, FloatAt(data, size, 6), FloatAt(data, size, 7), FloatAt(data, size, 8));
  // With n at most 64 the second query starts no later than out[32], so its 32 slots end within
  // the array.
  n += mesh.CollideBox({centre, half}, matrix, surfaces, out + n / 2, 32, mask);

  vv::RayQuery query;
  query.surfaces = surfaces;
  query.nearest = true;
  query.frontOnly = false;
  query.wantValues = query.wantNormal = query.wantTriangle = true;
  vv::RayHit hit;
  vv::Vector3 direction = vv::Vector3{FloatAt(data, size, 9), FloatAt(data, size, 10), FloatAt(data, size, 11)}.Normalized();
  mesh.CastRay(query, centre, direction, &hit, mask);
  mesh.CastRayEx(query, centre, direction, &hit, mask);

  vv::SphereContact contact;
  float t = 1.0f;
  // The two counts can add up to 96, more than the array holds, hence the limit of 64. The sweep
  // tests the gathered triangles, not the mesh.
  vv::CollisionMesh::SweepSphere(contact, {centre, direction * 10.0f}, 0.5f, t, true, out, n < 64 ? n : 64);
  return 0;
}
