/*
 * Converts a car's dents to and from bytes: an entry count, then per entry a name and its
 * sub-meshes, each with two counts, a block of vertex bytes and four vectors per vertex. Parsing
 * passes one ByteReader down through entries and sub-meshes; the first failure stops it and the
 * reader's message becomes the caller's error. Writing emits the same fields in the same order
 * without checks, so a layout change has to be made on both sides.
 */
#include "car/CrashDataFile.h"

#include <cmath>

#include "core/ByteReader.h"
#include "core/LittleEndian.h"

namespace vv {

namespace {

// Position and normal: what a crash vertex rewrites in its surface vertex.
constexpr uint32_t kMinVertexStride = 24;

bool ReadVector(ByteReader& r, Vector3& v) {
  for (int i = 0; i < 3; ++i) {
    if (!r.F32(v[i])) return false;
    if (!std::isfinite(v[i])) return r.Fail("value not finite");
  }
  return true;
}

bool ReadSubMesh(ByteReader& r, CrashFileSubMesh& s) {
  uint32_t n = 0, m = 0;
  if (!r.Count(n, kCrashFileVertexBytes, "crash vertex")) return false;
  if (n > 0xFFFF) return r.Fail("more crash vertices than a surface holds");
  if (!r.U32(m)) return false;
  // Zero vertices are handled first, as the remainder would divide by zero. With n = 100, m = 3200
  // gives a stride of 32 and passes, m = 2000 gives 20 and fails, and m = 3250 leaves a remainder.
  if (n == 0 ? m != 0 : (m % n != 0 || m / n < kMinVertexStride))
    return r.Fail("vertex block does not fit the vertex count");
  if (!r.Bytes(s.vertexBlock, m)) return false;
  // The vertex block has used up bytes since n was read, so the room is checked again before the
  // resize.
  if (uint64_t(n) * kCrashFileVertexBytes > r.Left()) return r.Fail("unexpected end of file");
  s.vertices.resize(n);
  for (CrashFileVertex& v : s.vertices) {
    if (!ReadVector(r, v.restPosition) || !ReadVector(r, v.crushedPosition) || !ReadVector(r, v.restNormal) ||
        !ReadVector(r, v.crushedNormal))
      return false;
  }
  return true;
}

void PutVector(std::vector<uint8_t>& out, const Vector3& v) {
  for (int i = 0; i < 3; ++i) AppendLEF32(out, v[i]);
}

}  // namespace

bool ParseCrashDataFile(const uint8_t* data, size_t size, CrashDataFile& out, std::string& error) {
  // A failed parse leaves in out whatever was read up to the fault.
  out = CrashDataFile{};
  ByteReader r(data, size);
  auto fail = [&] {
    error = r.error;
    return false;
  };
  uint32_t count = 0;
  // An entry is at least a one-byte name, its zero and a sub-mesh count.
  if (!r.Count(count, 6, "entry")) return fail();
  out.entries.resize(count);
  for (CrashFileEntry& e : out.entries) {
    uint32_t n = 0;
    if (!r.String(e.name)) return fail();
    // The six characters "_crash" alone fail; the suffix text itself is not compared. The comma
    // runs Fail first, so that fail() copies its message.
    if (e.name.size() <= kCrashNameSuffixLength) return r.Fail("entry name without its suffix"), fail();
    if (!r.Count(n, 8, "sub-mesh")) return fail();
    e.subMeshes.resize(n);
    for (CrashFileSubMesh& s : e.subMeshes)
      if (!ReadSubMesh(r, s)) return fail();
  }
  if (r.Left() != 0) return r.Fail("bytes after the last entry"), fail();
  return true;
}

std::vector<uint8_t> WriteCrashDataFile(const CrashDataFile& file) {
  std::vector<uint8_t> out;
  AppendLE32(out, uint32_t(file.entries.size()));
  for (const CrashFileEntry& e : file.entries) {
    AppendCString(out, e.name);
    AppendLE32(out, uint32_t(e.subMeshes.size()));
    for (const CrashFileSubMesh& s : e.subMeshes) {
      AppendLE32(out, uint32_t(s.vertices.size()));
      AppendLE32(out, uint32_t(s.vertexBlock.size()));
      out.insert(out.end(), s.vertexBlock.begin(), s.vertexBlock.end());
      for (const CrashFileVertex& v : s.vertices) {
        PutVector(out, v.restPosition);
        PutVector(out, v.crushedPosition);
        PutVector(out, v.restNormal);
        PutVector(out, v.crushedNormal);
      }
    }
  }
  return out;
}

}  // namespace vv
