#pragma once

// The dents of a car's body and parts. Every vertex of a deformable surface
// carries a crush from 0 (rest) to 256 (fully crushed); hits raise the crush
// of the vertices near them and the surface's vertices are rewritten between
// their rest and crushed places. Vertices are kept in fixed point (lengths
// in 1/1024 m) so that a pass over every vertex of a car stays cheap.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "car/CrashDataFile.h"
#include "core/Vector3.h"
#include "physics/CarContact.h"

namespace vv {

class MeshLod;
class SceneNode;
struct SurfaceRecord;

inline constexpr float kCrashUnitsPerMetre = 1024.0f;
inline constexpr int kCrashFull = 256;
// A crush above this breaks a window or a light.
inline constexpr int kCrashNoticeable = 8;

struct CrashVertex {
  int16_t crush = 0;    // 0 rest to 256 fully crushed
  uint16_t weight = 0;  // 64 / |crushed - rest| in metres, capped
  uint32_t delta = 0;   // crushed - rest: x bits 0-10, y 11-20, z 21-31, signed, 1/1024 m
  int16_t rest[3] = {};  // 1/1024 m
  uint32_t restNormal = 0;     // x bits 0-10 (x 1023), y 11-21 (x 1023), z 22-31 (x 511), signed
  uint32_t crushedNormal = 0;

  Vector3 RestPosition() const;
  Vector3 Delta() const;
};

// Packing of the file's float vertex; values beyond a field's range are
// clamped to it.
CrashVertex PackCrashVertex(const CrashFileVertex& v);
uint32_t PackCrashDelta(const Vector3& d);
Vector3 UnpackCrashDelta(uint32_t packed);
uint32_t PackCrashNormal(const Vector3& n);
Vector3 UnpackCrashNormal(uint32_t packed);

// Whether a parsed entry drives the level's surfaces: one sub-mesh per
// surface, each with the surface's vertex count, a block of that many
// vertices of the surface's stride, and vertices that start with a float
// position and normal. False with the reason.
bool CrashEntryFitsLevel(const CrashFileEntry& entry, const MeshLod& level, std::string& error);

// The crash keys of a panels.ini table, momentum and nominal already times
// the car's mass.
struct CrashTunables {
  float momentum[2] = {};  // smallest impulse that dents; impulse of the largest reach
  float volume[2] = {};    // reach radius at momentum[0] and at momentum[1]
  float nominal = 1.0f;
};

// The dents of one surface.
class CrashSubMesh {
 public:
  static constexpr float kHardening = 0.5f;

  CrashSubMesh(const CrashTunables& t);
  // Takes the sub-mesh's vertex block as the surface's vertex data (the
  // caller checked that it holds the surface's vertices with a position and
  // a normal first) and packs its crash vertices.
  void Read(CrashFileSubMesh&& data, SurfaceRecord& surface);
  // Back to rest: crush 0 and the surface rewritten at rest.
  void Reset();
  // Dents by the contacts (points and normals in the node's frame); true
  // when a vertex was written.
  bool Deform(std::span<const CarContact> contacts);

  bool damaged = false;  // some vertex crushed noticeably
  std::vector<CrashVertex> vertices;
  SurfaceRecord* surface = nullptr;
  float volumeX, volumeY, slope, momentumX, inverseNominal;

 private:
  void WriteVertex(size_t index, float crush);

  std::vector<uint8_t> block_;  // the surface's vertex data
  Vector3 boxMin_, boxMax_;     // round every place a vertex can take
  uint32_t stride_ = 0;
  bool colours_ = false;
};

struct CrashBounds {
  float minZ, maxY, maxZ;
};

// The dents of one node: one sub-mesh per surface of its first level.
class CrashMesh {
 public:
  // Room for every contact a car collects in a frame.
  static constexpr size_t kContactRoom = 64;

  CrashMesh(SceneNode& node, MeshLod& level, const CrashTunables& tunables);

  // One sub-mesh per surface of the level, in order; the entry must fit the
  // level (CrashEntryFitsLevel).
  void Load(CrashFileEntry&& entry);
  void Reset();
  // Dents by the contacts whose impulse exceeds the smallest that dents,
  // their points moved by `origin` (body frame to model frame); true when a
  // vertex moved.
  bool ApplyContacts(std::span<const CarContact> contacts, const Vector3& origin);
  // Dents by every contact (a part's contacts are gathered already).
  bool Deform(std::span<const CarContact> contacts);
  // Smallest z, largest y and largest z of the dented vertices; false for a
  // mesh without vertices.
  bool GetBounds(CrashBounds& bounds) const;
  // The vertex whose rest place is nearest the point, or null.
  const CrashVertex* FindNearestVertex(const Vector3& point) const;

  std::vector<CrashSubMesh> subMeshes;
  SceneNode* node;
  MeshLod* level;
  size_t vertexCount = 0;
  CrashTunables tunables;

 private:
  std::vector<CarContact> scratch_;
};

}  // namespace vv
