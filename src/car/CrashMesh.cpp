/*
 * Dents the surfaces of a node by moving each vertex along a fixed line from its rest to its
 * crushed place. Load packs a parsed entry into one sub-mesh per surface and points the surfaces
 * at vertex bytes the sub-meshes own; ApplyContacts filters and shifts contacts, then Deform turns
 * them into crush values and rewrites the vertices they reach. The packed vertices hold the state,
 * and the bytes the surface draws are derived from them. CrashEntryFitsLevel has to accept an
 * entry before Load, which does not check sizes itself.
 */
#include "car/CrashMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "physics/JointMath.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"
#include "render/VertexFormat.h"

namespace vv {

namespace {

constexpr uint32_t kColourCrushed = 0xFFFFFFFFu;
constexpr uint32_t kColourRest = 0x00FFFFFFu;
// The surface draws from its raw vertex data, which the crash mesh now owns.
constexpr uint32_t kSurfaceRawVertices = 0xD00;
constexpr uint32_t kSurfaceBufferVertices = 0x200;
constexpr float kNoDelta = 0.001f;
// In 1/64 units this is 1000, the reciprocal of the 0.001 m limit, so weights do not jump where a
// delta becomes too small.
constexpr uint16_t kWeightWithoutDelta = 64000;

// Rounds, then clamps to a symmetric range. The limits are tested while the value is still a
// float, because converting an out-of-range float to an integer is undefined.
int32_t Fixed(float v, int32_t limit) {
  const float r = std::nearbyint(v);
  if (!(r > float(-limit))) return -limit;  // also NaN
  if (r > float(limit)) return limit;
  return int32_t(r);
}

// The mask cuts off the sign extension, which would otherwise spill into the neighbouring fields:
// -1 in 11 bits becomes 0x7FF.
uint32_t Field(int32_t v, int bits, int shift) { return (uint32_t(v) & ((1u << bits) - 1)) << shift; }
// The signed field of `bits` bits at `shift`.
int32_t Signed(uint32_t packed, int bits, int shift) { return int32_t(packed << (32 - bits - shift)) >> (32 - bits); }

// Signed moves the field to the top of the word and shifts it back arithmetically, so the field's
// top bit becomes the sign: 0x7FF in bits 0 to 10 reads as -1.
int32_t DeltaX(uint32_t d) { return Signed(d, 11, 0); }
int32_t DeltaY(uint32_t d) { return Signed(d, 10, 11); }
int32_t DeltaZ(uint32_t d) { return Signed(d, 11, 21); }

void PutFloats(uint8_t* at, const Vector3& v) {
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(at, f, sizeof(f));
}

template <typename... Args>
bool Fail(std::string& error, const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof(text), format, args...);
  error = text;
  return false;
}

// A crash vertex rewrites the position and normal at the start of its
// surface vertex, and the colour right after them when there is one.
bool StartsWithPositionAndNormal(const SurfaceRecord& s) {
  const uint32_t f = s.vertexFormat;
  // WriteVertex uses fixed offsets: position at 0, normal at 12, colour at 24. A point size would
  // sit between normal and colour and move the colour, so such formats are refused.
  if ((f & kDeclarationKey) || (f & kFvfPositionMask) != kFvfXyz || !(f & kFvfNormal) || (f & kFvfPointSize))
    return false;
  return s.vertexStride >= DescribeVertexFormat(f).size;
}

}  // namespace

bool CrashEntryFitsLevel(const CrashFileEntry& e, const MeshLod& level, std::string& error) {
  const char* name = e.name.c_str();
  if (e.subMeshes.size() != level.surfaces.size())
    return Fail(error, "entry %s has %zu sub-meshes for %zu surfaces", name, e.subMeshes.size(),
                level.surfaces.size());
  for (size_t i = 0; i < e.subMeshes.size(); ++i) {
    const CrashFileSubMesh& sub = e.subMeshes[i];
    const SurfaceRecord& s = *level.surfaces[i];
    if (sub.vertices.size() != s.vertexCount)
      return Fail(error, "entry %s, sub-mesh %zu: %zu vertices for a surface of %u", name, i, sub.vertices.size(),
                  s.vertexCount);
    if (!StartsWithPositionAndNormal(s))
      return Fail(error, "entry %s, sub-mesh %zu: the surface's vertices do not start with a position and a normal",
                  name, i);
    if (sub.vertexBlock.size() != size_t(s.vertexCount) * s.vertexStride)
      return Fail(error, "entry %s, sub-mesh %zu: %zu bytes for %u vertices of %u bytes", name, i,
                  sub.vertexBlock.size(), s.vertexCount, s.vertexStride);
  }
  return true;
}

// Y has one bit less than x and z, so it holds at most 511 units, about 0.499 m: a y of 0.75 m is
// 768 units and is stored as 511.
uint32_t PackCrashDelta(const Vector3& d) {
  return Field(Fixed(d.x * kCrashUnitsPerMetre, 1023), 11, 0) | Field(Fixed(d.y * kCrashUnitsPerMetre, 511), 10, 11) |
         Field(Fixed(d.z * kCrashUnitsPerMetre, 1023), 11, 21);
}

Vector3 UnpackCrashDelta(uint32_t p) {
  return Vector3(float(DeltaX(p)), float(DeltaY(p)), float(DeltaZ(p))) * (1.0f / kCrashUnitsPerMetre);
}

// Here z is the short field. The scales match the limits, so a component of 1 packs to 1023 or 511
// and unpacks to exactly 1.
uint32_t PackCrashNormal(const Vector3& n) {
  return Field(Fixed(n.x * 1023.0f, 1023), 11, 0) | Field(Fixed(n.y * 1023.0f, 1023), 11, 11) |
         Field(Fixed(n.z * 511.0f, 511), 10, 22);
}

Vector3 UnpackCrashNormal(uint32_t p) {
  return {float(Signed(p, 11, 0)) / 1023.0f, float(Signed(p, 11, 11)) / 1023.0f, float(Signed(p, 10, 22)) / 511.0f};
}

Vector3 CrashVertex::RestPosition() const {
  return Vector3(float(rest[0]), float(rest[1]), float(rest[2])) * (1.0f / kCrashUnitsPerMetre);
}

Vector3 CrashVertex::Delta() const { return UnpackCrashDelta(delta); }

CrashVertex PackCrashVertex(const CrashFileVertex& v) {
  CrashVertex out;
  const Vector3 d = v.crushedPosition - v.restPosition;
  const float length = d.Length();
  if (length <= kNoDelta) {
    // Too small to count: such a vertex stays where it is.
    out.weight = kWeightWithoutDelta;
    out.delta = 0;
  } else {
    // The weight is the reciprocal of the distance in 1/64 steps: a vertex that can move 0.25 m
    // gets 256, which Deform reads back as 4.
    const float w = std::nearbyint(64.0f / length);
    out.weight = w >= 65535.0f ? 65535 : uint16_t(w);
    out.delta = PackCrashDelta(d);
  }
  for (int i = 0; i < 3; ++i) out.rest[i] = int16_t(Fixed(v.restPosition[i] * kCrashUnitsPerMetre, 32767));
  out.restNormal = PackCrashNormal(v.restNormal);
  out.crushedNormal = PackCrashNormal(v.crushedNormal);
  return out;
}

// --- Sub-meshes ---------------------------------------------------------------

CrashSubMesh::CrashSubMesh(const CrashTunables& t)
    : volumeX(t.volume[0]),
      volumeY(t.volume[1]),
      slope((t.volume[1] - t.volume[0]) / (t.momentum[1] - t.momentum[0])),
      momentumX(t.momentum[0]),
      inverseNominal(1.0f / t.nominal) {}

// The surface keeps a bare pointer into block_, so the block must not be resized, and the sub-mesh
// must live as long as the surface draws from it. The box starts inside out; without vertices it
// stays so, and no contact comes within reach of it.
void CrashSubMesh::Read(CrashFileSubMesh&& data, SurfaceRecord& s) {
  surface = &s;
  damaged = false;
  vertices.resize(data.vertices.size());
  boxMin_ = Vector3(1e30f, 1e30f, 1e30f);
  boxMax_ = -boxMin_;
  for (size_t i = 0; i < vertices.size(); ++i) {
    vertices[i] = PackCrashVertex(data.vertices[i]);
    // Every place the vertex can take lies between its rest and crushed places.
    const Vector3 rest = vertices[i].RestPosition(), crushed = rest + vertices[i].Delta();
    for (int a = 0; a < 3; ++a) {
      boxMin_[a] = std::min({boxMin_[a], rest[a], crushed[a]});
      boxMax_[a] = std::max({boxMax_[a], rest[a], crushed[a]});
    }
  }
  block_ = std::move(data.vertexBlock);
  stride_ = s.vertexStride;
  colours_ = (s.vertexFormat & kFvfDiffuse) != 0;
  s.vertices = block_.data();
  s.flags = (s.flags & ~kSurfaceBufferVertices) | kSurfaceRawVertices;
}

// The place and normal follow the argument c, from 0 to 1, but the colour follows the stored
// crush, so callers store v.crush before they call this.
void CrashSubMesh::WriteVertex(size_t index, float c) {
  const CrashVertex& v = vertices[index];
  uint8_t* at = block_.data() + index * stride_;
  PutFloats(at, v.RestPosition() + v.Delta() * c);
  // A blend of two differing unit normals is shorter than one, hence the rescaling below.
  const Vector3 n = UnpackCrashNormal(v.restNormal) * (1.0f - c) + UnpackCrashNormal(v.crushedNormal) * c;
  PutFloats(at + 12, n * FastReciprocalSqrt(n.LengthSquared()));
  if (colours_) {
    const uint32_t colour = v.crush > kCrashNoticeable ? kColourCrushed : kColourRest;
    std::memcpy(at + 24, &colour, 4);
  }
}

void CrashSubMesh::Reset() {
  damaged = false;
  for (size_t i = 0; i < vertices.size(); ++i) {
    vertices[i].crush = 0;
    WriteVertex(i, 0.0f);
  }
  if (surface) surface->flags |= kSurfaceVerticesChanged;
}

bool CrashSubMesh::Deform(std::span<const CarContact> contacts) {
  // The reach of each contact, once per sub-mesh.
  struct Reach {
    float r2, q, inverse;
  };
  // These arrays live on the stack and bound the work: contacts after the first 64 are not looked
  // at.
  constexpr size_t kMaxContacts = 64;
  Reach reach[kMaxContacts];
  const CarContact* near[kMaxContacts];
  size_t count = 0;
  for (size_t k = 0; k < contacts.size() && k < kMaxContacts; ++k) {
    // The reach grows linearly with the impulse. With momentum 1000 to 3000 and volume 0.2 to 0.6
    // the slope is 0.0002, so an impulse of 2000 reaches 0.4 m.
    float r = (contacts[k].impulse - momentumX) * slope + volumeX;
    // Arguments in this order so that an impulse of no number reaches least far.
    r = std::min(std::max(volumeX, r), volumeY);
    const float r2 = r * r;
    // A contact out of reach of the sub-mesh's box reaches none of its
    // vertices: most hits touch a few sub-meshes of a car.
    float outside2 = 0.0f;
    // Squared distance from the contact to the box; an axis on which the point lies within the box
    // adds nothing. For a box from 0 to 1 and a point at 1.5 the gap is 0.5 and adds 0.25.
    for (int a = 0; a < 3; ++a) {
      const float p = contacts[k].localPosition[a];
      const float gap = std::max({0.0f, boxMin_[a] - p, p - boxMax_[a]});
      outside2 += gap * gap;
    }
    if (!(outside2 < r2)) continue;
    // Within a quarter of the reach a contact acts in full. A reach of 0.4 gives r2 = 0.16, q =
    // 0.01 and an inverse of 1 / 0.15. A reach of zero fails the test above, so the division has a
    // positive divisor.
    const float q = (r * 0.25f) * (r * 0.25f);
    near[count] = &contacts[k];
    reach[count++] = {r2, q, 1.0f / (r2 - q)};
  }
  if (count == 0) return false;

  bool written = false;
  int32_t crushBits = 0;
  for (size_t i = 0; i < vertices.size(); ++i) {
    CrashVertex& v = vertices[i];
    float c = float(v.crush) * (1.0f / kCrashFull);
    const float w = float(v.weight) * (1.0f / 64.0f);
    const Vector3 d = v.Delta();
    // The place is taken once, before the contacts: c grows from contact to contact, but distances
    // are measured from where the vertex stood when the pass began.
    const Vector3 p = v.RestPosition() + d * c;
    bool reached = false;
    for (size_t k = 0; k < count; ++k) {
      const CarContact& contact = *near[k];
      const float e2 = (p - contact.localPosition).LengthSquared();
      if (e2 >= reach[k].r2) continue;
      float f = 1.0f;
      if (e2 > reach[k].q) {
        // A smooth falloff from 1 at q to 0 at r2, in squared distance. With the reach of 0.4, e2
        // = 0.085 gives t = 0.5 and f = 0.5.
        const float t = (reach[k].r2 - e2) * reach[k].inverse;
        f = (3.0f - 2.0f * t) * t * t;
        if (f <= 0.0f) continue;
      }
      reached = true;
      // Since w is about 1 / |d|, this is the cosine between the vertex's way and a unit contact
      // normal. A push against that way still counts as 0.01.
      float s = w * d.Dot(contact.localNormal);
      s = s > 0.0f ? s + 0.01f : 0.01f;
      float a = s * inverseNominal * contact.impulse * f * w;
      // Only a reset lowers a crush: a negative (or not a number) push does nothing.
      if (!(a > 0.0f)) a = 0.0f;
      if (a > 1.0f) a = 1.0f;
      // The further a vertex is crushed, the less a push adds. With a = 0.5, c = 0 gives g = 0.75
      // and adds 0.390625, while c = 0.5 gives g = 0.5 and adds 0.3125. As a and c are at most 1,
      // at least half of a push gets through.
      const float g = 1.0f - (a + c) * kHardening;
      c += a * (1.0f - (1.0f - g * g) * kHardening);
      if (c >= 1.0f) {
        c = 1.0f;
        break;
      }
    }
    if (!reached) continue;
    // Crush is kept in whole steps of 1/256: 0.390625 is stored as 100. A gain too small to reach
    // the next step by rounding is not carried over to the next pass.
    v.crush = int16_t(std::lround(c * kCrashFull));
    crushBits |= v.crush;
    WriteVertex(i, c);
    written = true;
  }
  if (written && surface) surface->flags |= kSurfaceVerticesChanged;
  if (crushBits > kCrashNoticeable) damaged = true;
  return written;
}

// --- Meshes -----------------------------------------------------------------------

CrashMesh::CrashMesh(SceneNode& n, MeshLod& l, const CrashTunables& t) : node(&n), level(&l), tunables(t) {
  // A frame's contacts move into it without an allocation.
  scratch_.reserve(kContactRoom);
}

// Sub-mesh i takes surface i. On a repeated load, clear frees the blocks the surfaces still point
// at until Read gives them new ones, so nothing may draw in between.
void CrashMesh::Load(CrashFileEntry&& entry) {
  subMeshes.clear();
  subMeshes.reserve(entry.subMeshes.size());
  vertexCount = 0;
  for (size_t i = 0; i < entry.subMeshes.size(); ++i) {
    CrashSubMesh& s = subMeshes.emplace_back(tunables);
    s.Read(std::move(entry.subMeshes[i]), *level->surfaces[i]);
    vertexCount += s.vertices.size();
  }
}

void CrashMesh::Reset() {
  for (CrashSubMesh& s : subMeshes) s.Reset();
}

bool CrashMesh::Deform(std::span<const CarContact> contacts) {
  bool moved = false;
  // The call stands left of the ||, so that a sub-mesh is dented even after an earlier one has
  // moved.
  for (CrashSubMesh& s : subMeshes) moved = s.Deform(contacts) || moved;
  return moved;
}

bool CrashMesh::ApplyContacts(std::span<const CarContact> contacts, const Vector3& origin) {
  scratch_.clear();
  for (const CarContact& c : contacts) {
    // Written as a negated comparison so that an impulse that is not a number is dropped too.
    if (!(c.impulse > tunables.momentum[0])) continue;
    CarContact& moved = scratch_.emplace_back(c);
    moved.localPosition += origin;
  }
  if (scratch_.empty()) return false;
  return Deform(scratch_);
}

bool CrashMesh::GetBounds(CrashBounds& bounds) const {
  int32_t minZ = 1000000000, maxY = -1000000000, maxZ = -1000000000;
  bool any = false;
  for (const CrashSubMesh& s : subMeshes) {
    for (const CrashVertex& v : s.vertices) {
      // Integer 1/1024 units; the division by 256 an arithmetic shift.
      const int32_t y = v.rest[1] + ((int32_t(v.crush) * DeltaY(v.delta)) >> 8);
      // The shift rounds down, also below zero: crush 128 with a delta of -101 gives -12928 >> 8 =
      // -51, not -50.
      const int32_t z = v.rest[2] + ((int32_t(v.crush) * DeltaZ(v.delta)) >> 8);
      maxY = std::max(maxY, y);
      minZ = std::min(minZ, z);
      maxZ = std::max(maxZ, z);
      any = true;
    }
  }
  if (!any) return false;
  bounds = {float(minZ) / kCrashUnitsPerMetre, float(maxY) / kCrashUnitsPerMetre, float(maxZ) / kCrashUnitsPerMetre};
  return true;
}

// Compares rest places, so the answer does not change as the car dents. The first of equally near
// vertices wins. The pointer leads into a sub-mesh's vector and is void after the next Load.
const CrashVertex* CrashMesh::FindNearestVertex(const Vector3& point) const {
  const CrashVertex* best = nullptr;
  float bestDistance = 1e9f;
  for (const CrashSubMesh& s : subMeshes) {
    for (const CrashVertex& v : s.vertices) {
      const float d = (v.RestPosition() - point).LengthSquared();
      if (d < bestDistance) {
        bestDistance = d;
        best = &v;
      }
    }
  }
  return best;
}

}  // namespace vv
