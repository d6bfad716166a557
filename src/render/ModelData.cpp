/*
 * Converts between the byte layout of a model and ModelData, in both directions. ParseModel walks
 * the bytes once, in the order materials, streams, surfaces, levels, objects, dummies; numbers
 * refer only to earlier sections, so they can be range-checked as soon as they are read. A failed
 * read or check leaves its message in the reader, and ParseModel copies it to the caller.
 * WriteModel emits the same sections field by field, so a change of order on one side needs the
 * same change on the other.
 */
#include "render/ModelData.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/LittleEndian.h"

namespace vv {

namespace {

// Bytes after the index count of each surface in versions below kVersion; the parser skips them
// and the writer fills them with zeros.
constexpr uint32_t kOldSurfaceExtra = 24;

using Reader = ByteReader;

bool ReadMaterial(Reader& r, MaterialRecord& m) {
  if (!r.U32(m.head) || !r.String(m.name) || !r.U32(m.blendMode) || !r.U32(m.flags) || !r.U32(m.value3) ||
      !r.U32(m.shader) || !r.U32(m.value5) || !r.U32(m.value6) || !r.Skip(24))
    return false;
  for (auto& c : m.colors)
    for (float& f : c)
      if (!r.F32(f)) return false;
  return r.U32(m.value) && r.String(m.textures[0]) && r.String(m.textures[1]) && r.String(m.textures[2]);
}

bool ReadStream(Reader& r, ModelStream& s) {
  if (!r.U32(s.kind)) return false;
  switch (s.kind) {
    case kStreamVertices:
      if (!r.U32(s.head) || !r.U32(s.count) || !r.U32(s.elementSize) || !r.U32(s.vertexFormat)) return false;
      // A zero stride must be refused here because CheckSurface and ModelFile::Build divide
      // offsets by it. The count may reach 0xFFFF * 16 = 1048560.
      if (s.elementSize == 0 || s.count > 0xFFFF * 16u) return r.Fail("bad vertex stream");
      break;
    case kStreamIndices:
      if (!r.U32(s.head) || !r.U32(s.count)) return false;
      // The file stores no element size for indices; setting it here makes the shared byte count
      // below right, so 300 indices take 600 bytes.
      s.elementSize = 2;
      break;
    case kStreamRaw:
      if (!r.U32(s.head) || !r.U32(s.count) || !r.U32(s.elementSize)) return false;
      break;
    default:
      return r.Fail("Invalid stream");
  }
  // Widened before multiplying: a count of 0x80000000 with size 2 would wrap to 0 in 32 bits and
  // pass as an empty stream.
  return r.Bytes(s.bytes, uint64_t(s.count) * s.elementSize);
}

// Indices a primitive list of this type draws.
uint64_t IndicesOf(uint32_t type, uint32_t primitives) {
  // Ten primitives need 10 indices for type 1, 20 for type 2, 11 for type 3, 12 for types 5 and 6,
  // and 30 for type 4, which takes the default.
  switch (type) {
    case 1: return primitives;
    case 2: return uint64_t(primitives) * 2;
    case 3: return uint64_t(primitives) + 1;
    case 5: case 6: return uint64_t(primitives) + 2;
    default: return uint64_t(primitives) * 3;
  }
}

// Tests one surface against the materials and streams already in m, so both lists must be complete
// before the first call. Without a vertex stream, the tests that need one are skipped.
bool CheckSurface(Reader& r, const ModelData& m, const ModelSurface& s) {
  if (s.material >= m.materials.size()) return r.Fail("material number out of range");
  if (s.primitiveType < 1 || s.primitiveType > 6) return r.Fail("bad primitive type");
  // The record's counts are kept in 16 bits.
  if (s.vertexCount > 0xFFFF || s.primitiveCount > 0xFFFF || s.indexCount > 0xFFFF)
    return r.Fail("surface count too large");
  const ModelStream* vertices = nullptr;
  const ModelStream* indices = nullptr;
  uint32_t firstVertex = 0, startIndex = 0;
  // If several references name streams of the same kind, the last one wins, as in
  // ModelFile::Build, so the ranges tested below are the ones used later.
  for (const auto& ref : s.references) {
    if (ref.stream >= m.streams.size()) return r.Fail("stream number out of range");
    const ModelStream& st = m.streams[ref.stream];
    if (ref.offset > st.bytes.size()) return r.Fail("stream offset out of range");
    if (st.kind == kStreamVertices) {
      vertices = &st;
      firstVertex = ref.offset / st.elementSize;
    } else if (st.kind == kStreamIndices) {
      indices = &st;
      startIndex = ref.offset / 2;
    }
  }
  const uint64_t drawn = IndicesOf(s.primitiveType, s.primitiveCount);
  if (vertices && uint64_t(firstVertex) + s.vertexCount > vertices->count)
    return r.Fail("surface vertices outside their stream");
  if (s.indexCount) {
    if (!indices) return r.Fail("indexed surface without an index stream");
    // The second test also protects the loop below: drawn is at most indexCount, which lies inside
    // the stream, so each 16-bit load stays within bytes.
    if (uint64_t(startIndex) + s.indexCount > indices->count || drawn > s.indexCount)
      return r.Fail("surface indices outside their stream");
    // Every index drawn must name a vertex of the stream.
    if (vertices) {
      // Indices count from the start of the stream, not from firstVertex, so they are compared
      // with the whole stream's count; Build sets baseVertex to 0 to match.
      for (uint32_t i = 0; i < drawn; ++i) {
        if (LoadLE16(&indices->bytes[(size_t(startIndex) + i) * 2]) >= vertices->count)
          return r.Fail("vertex index out of range");
      }
    }
  } else if (vertices && drawn > s.vertexCount) {
    // Without indices the vertices are used in order, so a type 4 surface with 2 primitives needs
    // a vertexCount of at least 6.
    return r.Fail("surface draws more vertices than it has");
  }
  return true;
}

}  // namespace

// Clears m first, so nothing from an earlier parse survives. On failure m keeps whatever was read
// up to that point, and error is written only then.
bool ParseModel(const uint8_t* data, size_t size, ModelData& m, std::string& error) {
  m = ModelData{};
  Reader r(data, size);
  auto fail = [&] {
    error = r.error;
    return false;
  };
  uint32_t n = 0;
  if (!r.U32(m.version) || !r.Count(n, 8 + 24 + 64 + 7, "material")) return fail();
  m.materials.resize(n);
  for (auto& mat : m.materials)
    if (!ReadMaterial(r, mat)) return fail();

  // The 12 is the smallest size of a stream in the file: kind, head and count, which is all that
  // an empty index stream has.
  if (!r.Count(n, 12, "stream")) return fail();
  m.streams.resize(n);
  for (auto& s : m.streams)
    if (!ReadStream(r, s)) return fail();

  if (!r.Count(n, 32, "surface")) return fail();
  m.surfaces.resize(n);
  for (auto& s : m.surfaces) {
    uint32_t refs = 0;
    if (!r.U32(s.head) || !r.U32(s.material) || !r.U32(s.vertexCount) || !r.U32(s.vertexFormat) ||
        !r.U32(s.primitiveCount) || !r.U32(s.primitiveType) || !r.U32(s.indexCount))
      return fail();
    if (m.version < ModelData::kVersion && !r.Skip(kOldSurfaceExtra)) return fail();
    if (!r.Count(refs, 8, "reference")) return fail();
    s.references.resize(refs);
    for (auto& ref : s.references)
      if (!r.U32(ref.stream) || !r.U32(ref.offset)) return fail();
    if (!CheckSurface(r, m, s)) return fail();
  }

  if (!r.Count(n, 41, "level")) return fail();
  m.levels.resize(n);
  for (auto& l : m.levels) {
    uint32_t count = 0;
    if (!r.U32(l.head[0]) || !r.U32(l.head[1]) || !r.String(l.name)) return fail();
    for (int i = 0; i < 3; ++i)
      if (!r.F32(l.centre[i])) return fail();
    for (int i = 0; i < 3; ++i)
      if (!r.F32(l.halfExtent[i])) return fail();
    if (!r.Skip(4) || !r.Count(count, 4, "level surface")) return fail();
    l.surfaces.resize(count);
    for (uint32_t& s : l.surfaces) {
      if (!r.U32(s)) return fail();
      if (s >= m.surfaces.size()) return r.Fail("surface number out of range"), fail();
    }
  }

  if (!r.Count(n, 4 + 2 + 8 + 64 + 4, "object")) return fail();
  m.objects.resize(n);
  for (auto& o : m.objects) {
    uint32_t count = 0;
    if (!r.U32(o.head) || !r.String(o.name) || !r.String(o.extra) || !r.U32(o.words[0]) || !r.U32(o.words[1]) ||
        !r.Matrix(o.matrix) || !r.U32(count))
      return fail();
    // Tested before the resize, so a wild count allocates nothing. Build fills one lod entry per
    // level without a limit of its own.
    if (count > 3) return r.Fail("more than three levels of detail"), fail();
    o.levels.resize(count);
    for (uint32_t& l : o.levels) {
      if (!r.U32(l)) return fail();
      if (l >= m.levels.size()) return r.Fail("level number out of range"), fail();
    }
  }

  if (!r.Count(n, 4 + 2 + 4 + 64, "dummy")) return fail();
  m.dummies.resize(n);
  for (auto& d : m.dummies)
    if (!r.U32(d.head) || !r.String(d.name) || !r.String(d.extra) || !r.U32(d.word) || !r.Matrix(d.matrix))
      return fail();
  return true;
}

namespace {

void PutMatrix(std::vector<uint8_t>& out, const Matrix4& m) {
  for (const auto& row : m.m)
    for (float f : row) AppendLEF32(out, f);
}

}  // namespace

// Writes without validating. The caller must keep bytes.size() equal to count * elementSize,
// because the parser derives the data length from those fields and would otherwise start the next
// section at the wrong place.
std::vector<uint8_t> WriteModel(const ModelData& m) {
  std::vector<uint8_t> out;
  AppendLE32(out, m.version);
  AppendLE32(out, uint32_t(m.materials.size()));
  for (const auto& mat : m.materials) {
    AppendLE32(out, mat.head);
    AppendCString(out, mat.name);
    for (uint32_t v : {mat.blendMode, mat.flags, mat.value3, mat.shader, mat.value5, mat.value6}) AppendLE32(out, v);
    // ReadMaterial drops these 24 bytes, so reading and rewriting a file replaces them with zeros.
    out.insert(out.end(), 24, 0);
    for (const auto& c : mat.colors)
      for (float f : c) AppendLEF32(out, f);
    AppendLE32(out, mat.value);
    for (const auto& t : mat.textures) AppendCString(out, t);
  }
  AppendLE32(out, uint32_t(m.streams.size()));
  for (const auto& s : m.streams) {
    AppendLE32(out, s.kind);
    AppendLE32(out, s.head);
    AppendLE32(out, s.count);
    // The header must match what ReadStream expects for the kind. Index streams take neither
    // branch, since their size of 2 is implied.
    if (s.kind == kStreamVertices) {
      AppendLE32(out, s.elementSize);
      AppendLE32(out, s.vertexFormat);
    } else if (s.kind == kStreamRaw) {
      AppendLE32(out, s.elementSize);
    }
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  AppendLE32(out, uint32_t(m.surfaces.size()));
  for (const auto& s : m.surfaces) {
    for (uint32_t v : {s.head, s.material, s.vertexCount, s.vertexFormat, s.primitiveCount, s.primitiveType,
                       s.indexCount})
      AppendLE32(out, v);
    if (m.version < ModelData::kVersion) out.insert(out.end(), kOldSurfaceExtra, 0);
    AppendLE32(out, uint32_t(s.references.size()));
    for (const auto& ref : s.references) {
      AppendLE32(out, ref.stream);
      AppendLE32(out, ref.offset);
    }
  }
  AppendLE32(out, uint32_t(m.levels.size()));
  for (const auto& l : m.levels) {
    AppendLE32(out, l.head[0]);
    AppendLE32(out, l.head[1]);
    AppendCString(out, l.name);
    for (int i = 0; i < 3; ++i) AppendLEF32(out, l.centre[i]);
    for (int i = 0; i < 3; ++i) AppendLEF32(out, l.halfExtent[i]);
    AppendLE32(out, 0);
    AppendLE32(out, uint32_t(l.surfaces.size()));
    for (uint32_t s : l.surfaces) AppendLE32(out, s);
  }
  AppendLE32(out, uint32_t(m.objects.size()));
  for (const auto& o : m.objects) {
    AppendLE32(out, o.head);
    AppendCString(out, o.name);
    AppendCString(out, o.extra);
    AppendLE32(out, o.words[0]);
    AppendLE32(out, o.words[1]);
    PutMatrix(out, o.matrix);
    AppendLE32(out, uint32_t(o.levels.size()));
    for (uint32_t l : o.levels) AppendLE32(out, l);
  }
  AppendLE32(out, uint32_t(m.dummies.size()));
  for (const auto& d : m.dummies) {
    AppendLE32(out, d.head);
    AppendCString(out, d.name);
    AppendCString(out, d.extra);
    AppendLE32(out, d.word);
    PutMatrix(out, d.matrix);
  }
  return out;
}

}  // namespace vv
