/*
 * Turns the bytes of a track geometry file into a TrackGeometryFile and back, in two layouts that
 * the record's NewLayout tells apart. The reader walks the data once from front to back, and
 * nearly every index is checked against the records read before it, so the order of the sections
 * is part of the format. The writer repeats the same walk and puts zero in the words the reader
 * skips. Colours in vertex streams come out of the reader as stored, possibly as references into a
 * separate colour table; the functions at the end read and write that table and replace the
 * references in place once a stream has been parsed.
 */
#include "world/TrackGeometryFile.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/LittleEndian.h"

namespace vv {

namespace {

// Least bytes of one record of each chunk, for bounding the counts.
constexpr size_t kMaterialBytes = 124;
constexpr size_t kStreamBytes = 4;
// Seven words and the count of references make 8 * 4 = 32; the old layout's two box vectors add
// 24, which gives the 56 below.
constexpr size_t kSurfaceBytes = 32;
constexpr size_t kOldSurfaceBytes = 56;
constexpr size_t kBatchBytes = 36;
constexpr size_t kOldBatchBytes = 16;
constexpr size_t kFarBytes = 28;
constexpr size_t kFadeBytes = 116;
// A name counts as one byte, its terminator, and a list as its count alone: 8 skipped + 1 + 24 for
// the box + 4 skipped + 4 = 41. A value above the true minimum would turn away valid files, so
// these must follow any change to the record reads.
constexpr size_t kModelBytes = 41;
constexpr size_t kNodeBytes = 74;
// The level count and one model index are included, since ModelList refuses an empty list: 4 + 4 +
// 24 = 32.
constexpr size_t kLodSetBytes = 32;
constexpr size_t kObjectTypeBytes = 9;
// One value serves both layouts: 78 bytes are common, and the last 8 are either a level count with
// one model index or a skipped word with the object type.
constexpr size_t kInstanceBytes = 86;

// Gives the prefix of an error message, such as "surface 12: ", with the record's zero-based
// position in its section.
std::string Where(const char* what, size_t i) { return std::string(what) + " " + std::to_string(i) + ": "; }

// Fills the given record in place while it reads, so a failure part way leaves the sections read
// so far in it. Each step returns false as soon as a read or check fails, and the first failure
// ends the whole parse.
class GeometryReader {
 public:
  GeometryReader(const uint8_t* data, size_t size, TrackGeometryFile& file) : in_(data, size), f_(file) {}

  // The caller's error string is written only on failure; after a success it keeps whatever it
  // held.
  bool Read(std::string& error) {
    const bool ok = ReadAll();
    if (!ok) error = in_.error;
    return ok;
  }

 private:
  // The sequence cannot be rearranged: surfaces check their indices against materials and streams,
  // fade objects and models against surfaces, LOD sets against models, object types against LOD
  // sets, and instances against object types or models.
  bool ReadAll() {
    if (!in_.I32(f_.version)) return false;
    if (f_.version > kGeometryVersionReservedWord && !in_.Skip(4)) return false;
    if (!ReadMaterials() || !ReadStreams() || !ReadSurfacesAndBatches() || !ReadFadeObjects()) return false;
    // Versions without a stored transform get the identity, so users of the record need not look
    // at the version.
    f_.transform = Matrix4::Identity();
    if (f_.version >= kGeometryVersionTransform && !in_.Matrix(f_.transform)) return false;
    if (!ReadModels() || !ReadNodes()) return false;
    // The old layout has neither LOD sets nor object types; its instances list their models
    // themselves.
    if (f_.NewLayout()) return ReadLodSets() && ReadObjectTypes() && ReadInstances();
    return ReadInstances();
  }

  bool Str(std::string& s, const char* what, size_t i) {
    if (!in_.String(s)) return false;
    if (s.size() > kGeometryMaxString)
      return in_.Fail(Where(what, i) + "a name longer than " + std::to_string(kGeometryMaxString) + " characters");
    return true;
  }
  bool Floats(float* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!in_.F32(v[i])) return false;
    return true;
  }
  bool Vec(Vector3& v) { return in_.F32(v.x) && in_.F32(v.y) && in_.F32(v.z); }
  // A signed field that must lie in [0, limit] (a count kept in 16 bits).
  bool Bounded(uint32_t& out, const char* what, size_t i, const char* field, uint32_t limit) {
    int32_t v;
    if (!in_.I32(v)) return false;
    if (v < 0 || uint32_t(v) > limit) return in_.Fail(Where(what, i) + field + " " + std::to_string(v) + " out of range");
    out = uint32_t(v);
    return true;
  }
  // An index into `count` records, or -1 when `noneAllowed`.
  bool Index(int32_t& v, size_t count, const char* what, size_t i, const char* names, bool noneAllowed) {
    if (!in_.I32(v)) return false;
    if ((noneAllowed && v == -1) || (v >= 0 && size_t(v) < count)) return true;
    return in_.Fail(Where(what, i) + names + " index " + std::to_string(v) + " out of range");
  }

  bool ReadMaterials() {
    uint32_t n;
    if (!in_.Count(n, kMaterialBytes, "material")) return false;
    f_.materials.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometryMaterialRecord& m = f_.materials[i];
      if (!in_.Skip(4) || !Str(m.name, "material", i) || !in_.I32(m.blend) || !in_.I32(m.flags) || !in_.Skip(4) ||
          !in_.I32(m.shaderId) || !in_.I32(m.lightmapped) || !in_.I32(m.extraShaderWord) || !in_.Skip(24) ||
          !Floats(m.color4, 4) || !Floats(m.color1, 4) || !Floats(m.color3, 4) || !Floats(m.color2, 4) ||
          !in_.I32(m.parameter) || !Str(m.texture1, "material", i) || !Str(m.texture2, "material", i) ||
          !Str(m.texture3, "material", i))
        return false;
    }
    return true;
  }

  bool ReadStreams() {
    uint32_t n;
    if (!in_.Count(n, kStreamBytes, "stream")) return false;
    f_.streams.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometryStreamRecord& s = f_.streams[i];
      if (!in_.I32(s.kind)) return false;
      // Index streams store no element size, so the preset 2 bytes stand for them; the other two
      // kinds overwrite it from the file.
      int32_t count = 0, stride = 2;
      switch (s.kind) {
        case kGeometryVertexStream:
          if (!in_.Skip(4) || !in_.I32(count) || !in_.I32(stride) || !in_.U32(s.vertexFormat)) return false;
          // The stride must be above zero because CheckRef divides by it. With a diffuse colour it
          // must also reach past the colour's four bytes, so a colour at offset 12 would need a
          // stride of at least 16; ResolveVertexColours reads and writes there without checking
          // again.
          if (stride <= 0 || ((s.vertexFormat & kGeometryFormatDiffuse) && uint32_t(stride) < DiffuseOffset(s.vertexFormat) + 4))
            return in_.Fail(Where("stream", i) + "bad vertex stride " + std::to_string(stride));
          break;
        case kGeometryIndexStream:
          if (!in_.Skip(4) || !in_.I32(count)) return false;
          break;
        case kGeometryMemoryStream:
          if (!in_.Skip(4) || !in_.I32(count) || !in_.I32(stride)) return false;
          if (stride < 0) return in_.Fail(Where("stream", i) + "bad element size " + std::to_string(stride));
          break;
        default:
          return in_.Fail(Where("stream", i) + "unknown kind " + std::to_string(s.kind));
      }
      // One test covers all three kinds and has to come before the casts, which would turn -1 into
      // 4294967295.
      if (count < 0) return in_.Fail(Where("stream", i) + "bad element count " + std::to_string(count));
      s.count = uint32_t(count);
      s.stride = uint32_t(stride);
      // The product is formed in 64 bits, since a count and a stride that each fit in 31 bits can
      // overflow 32 bits together.
      if (!in_.Bytes(s.data, uint64_t(s.count) * s.stride)) return false;
    }
    return true;
  }

  // Sets the surface's range in a stream from a reference: the first
  // element and the elements the surface uses must lie inside it.
  bool CheckRef(const GeometrySurfaceRecord& s, const GeometryStreamRef& r, size_t i) {
    const GeometryStreamRecord& st = f_.streams[size_t(r.stream)];
    const uint64_t bytes = uint64_t(st.count) * st.stride;
    if (r.offset < 0 || uint64_t(r.offset) > bytes)
      return in_.Fail(Where("surface", i) + "stream offset " + std::to_string(r.offset) + " out of range");
    // For memory streams only the byte offset is checked. Leaving here also keeps their stride,
    // which may be zero, out of the division below.
    if (st.kind == kGeometryMemoryStream) return true;
    if (st.kind == kGeometryIndexStream && r.offset % 2 != 0)
      return in_.Fail(Where("surface", i) + "odd index offset " + std::to_string(r.offset));
    const uint64_t first = uint64_t(r.offset) / st.stride;
    // Which count applies depends on the stream: a vertex stream must hold the surface's vertices,
    // an index stream its indices.
    const uint64_t used = st.kind == kGeometryVertexStream ? s.vertexCount : s.indexCount;
    // The first element has a 16-bit limit of its own besides the end of the stream. An offset
    // exactly at the end passes only if the surface uses no elements.
    if (first > kGeometryMax16 || first + used > st.count)
      return in_.Fail(Where("surface", i) + "range past the end of stream " + std::to_string(r.stream));
    return true;
  }

  bool ReadSurfacesAndBatches() {
    const bool old = !f_.NewLayout();
    uint32_t n;
    if (!in_.Count(n, old ? kOldSurfaceBytes : kSurfaceBytes, "surface")) return false;
    f_.surfaces.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometrySurfaceRecord& s = f_.surfaces[i];
      if (!in_.Skip(4) || !Index(s.material, f_.materials.size(), "surface", i, "material", false) ||
          !Bounded(s.vertexCount, "surface", i, "vertex count", kGeometryMax16) || !in_.U32(s.vertexFormat) ||
          !Bounded(s.primitiveCount, "surface", i, "primitive count", kGeometryMax16) || !in_.I32(s.primitiveType) ||
          !Bounded(s.indexCount, "surface", i, "index count", kGeometryMax16))
        return false;
      if (s.primitiveType < 1 || s.primitiveType > 6)
        return in_.Fail(Where("surface", i) + "unknown primitive type " + std::to_string(s.primitiveType));
      // Old files keep the bounding box on the surface; the batch loop below copies it to the
      // batches that draw the surface.
      if (old && (!Vec(s.boxCentre) || !Vec(s.boxHalfExtents))) return false;
      uint32_t refs;
      if (!in_.Count(refs, 8, "stream reference")) return false;
      s.refs.resize(refs);
      // The order of the three tests matters: CheckRef subscripts the streams with the index that
      // the first test accepts and uses the offset that the second one reads.
      for (GeometryStreamRef& r : s.refs)
        if (!Index(r.stream, f_.streams.size(), "surface", i, "stream", false) || !in_.I32(r.offset) ||
            !CheckRef(s, r, i))
          return false;
    }
    if (!in_.Count(n, old ? kOldBatchBytes : kBatchBytes, "batch")) return false;
    f_.batches.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometryBatchRecord& b = f_.batches[i];
      if (!Index(b.surface, f_.surfaces.size(), "batch", i, "surface", false) || !in_.Skip(4) || !in_.I32(b.leaf))
        return false;
      // Only a negative leaf can be refused here, because the tree is not known to the reader;
      // whoever attaches the batches has to check the upper end.
      if (b.leaf < 0) return in_.Fail(Where("batch", i) + "leaf index " + std::to_string(b.leaf) + " out of range");
      if (old) {
        if (!in_.Skip(4)) return false;
        // The surface index was accepted by Index above, so it can be used as a subscript
        // directly. Several batches of one surface get equal boxes in the old layout.
        b.boxCentre = f_.surfaces[size_t(b.surface)].boxCentre;
        b.boxHalfExtents = f_.surfaces[size_t(b.surface)].boxHalfExtents;
      } else if (!Vec(b.boxCentre) || !Vec(b.boxHalfExtents)) {
        return false;
      }
    }
    return true;
  }

  bool ReadFadeObjects() {
    uint32_t n;
    if (!in_.Count(n, 4, "fade colour")) return false;
    f_.fadeColours.resize(n);
    for (uint32_t& c : f_.fadeColours)
      if (!in_.U32(c)) return false;
    // This count is read as a plain signed number, and zero or a negative value both mean no far
    // records.
    int32_t far;
    if (!in_.I32(far)) return false;
    if (far > 0) {
      // The bound is tested before the resize, so a damaged count fails instead of asking for a
      // huge allocation.
      if (uint64_t(far) * kFarBytes > in_.Left()) return in_.Fail("bad far record count");
      f_.farRecords.resize(size_t(far));
      for (GeometryFarRecord& r : f_.farRecords) {
        uint32_t rect;
        if (!Vec(r.centre) || !in_.F32(r.halfWidth) || !in_.F32(r.halfHeight) || !in_.U32(rect) || !in_.U32(r.colour))
          return false;
        // The four bytes are unpacked lowest first: 0x04030201 becomes 1, 2, 3, 4. The writer
        // packs them in the same order.
        for (int k = 0; k < 4; ++k) r.rect[k] = uint8_t(rect >> (8 * k));
      }
    }
    if (!in_.Count(n, kFadeBytes, "fade object")) return false;
    f_.fadeObjects.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometryFadeRecord& o = f_.fadeObjects[i];
      if (!in_.I32(o.kind) || !in_.Skip(8) || !in_.I32(o.leaf) || !in_.Matrix(o.matrix) || !Vec(o.scale)) return false;
      if (o.kind != 0 && o.kind != 1) return in_.Fail(Where("fade object", i) + "unknown kind " + std::to_string(o.kind));
      if (o.leaf < 0) return in_.Fail(Where("fade object", i) + "leaf index " + std::to_string(o.leaf) + " out of range");
      // Each slot may be -1 for no surface, so users must test a slot before they use it as an
      // index.
      for (int32_t& s : o.surfaces)
        if (!Index(s, f_.surfaces.size(), "fade object", i, "surface", true)) return false;
      if (!in_.I32(o.colourOffset)) return false;
      // An offset equal to the number of colours is accepted, so an object may point just past the
      // last one. Only the start is checked here; how many colours are taken from it is for the
      // user of the record to bound.
      if (o.colourOffset < 0 || size_t(o.colourOffset) > f_.fadeColours.size())
        return in_.Fail(Where("fade object", i) + "colour offset " + std::to_string(o.colourOffset) + " out of range");
      if (!Index(o.farRecord, f_.farRecords.size(), "fade object", i, "far record", true) ||
          !Index(o.farMaterial, f_.materials.size(), "fade object", i, "far material", true))
        return false;
    }
    return true;
  }

  bool ReadModels() {
    uint32_t n;
    if (!in_.Count(n, kModelBytes, "model")) return false;
    f_.models.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometryModelRecord& m = f_.models[i];
      uint32_t count;
      if (!in_.Skip(8) || !Str(m.name, "model", i) || !Vec(m.boxCentre) || !Vec(m.boxHalfExtents) || !in_.Skip(4) ||
          !in_.Count(count, 4, "model surface"))
        return false;
      m.surfaces.resize(count);
      for (int32_t& s : m.surfaces)
        if (!Index(s, f_.surfaces.size(), "model", i, "surface", false)) return false;
    }
    return true;
  }

  bool ReadNodes() {
    uint32_t n;
    if (!in_.Count(n, kNodeBytes, "node")) return false;
    f_.nodes.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometryNodeRecord& node = f_.nodes[i];
      if (!in_.Skip(4) || !Str(node.name, "node", i) || !Str(node.extra, "node", i) || !in_.U32(node.variantMask) ||
          !in_.Matrix(node.matrix))
        return false;
    }
    return true;
  }

  // Shared by LOD sets and old-layout instances. The list has at least one model, so entry 0
  // exists in every list that was accepted.
  bool ModelList(std::vector<int32_t>& models, const char* what, size_t i) {
    int32_t levels;
    if (!in_.I32(levels)) return false;
    if (levels < 1 || levels > kGeometryMaxLevels)
      return in_.Fail(Where(what, i) + std::to_string(levels) + " levels of detail (1 to 3 allowed)");
    models.resize(size_t(levels));
    for (int32_t& m : models)
      if (!Index(m, f_.models.size(), what, i, "model", false)) return false;
    return true;
  }

  bool ReadLodSets() {
    uint32_t n;
    if (!in_.Count(n, kLodSetBytes, "LOD set")) return false;
    f_.lodSets.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometryLodSetRecord& l = f_.lodSets[i];
      if (!ModelList(l.models, "LOD set", i) || !Vec(l.boxOffset) || !Vec(l.boxHalfExtents)) return false;
    }
    return true;
  }

  bool ReadObjectTypes() {
    uint32_t n;
    if (!in_.Count(n, kObjectTypeBytes, "object type")) return false;
    f_.objectTypes.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometryObjectTypeRecord& t = f_.objectTypes[i];
      // The first LOD set is required, while the second may be -1 for none.
      if (!Str(t.name, "object type", i) || !Index(t.first, f_.lodSets.size(), "object type", i, "LOD set", false) ||
          !Index(t.second, f_.lodSets.size(), "object type", i, "LOD set", true))
        return false;
    }
    return true;
  }

  bool ReadInstances() {
    const bool old = !f_.NewLayout();
    if (!in_.I32(f_.bodyGroupCount)) return false;
    uint32_t n;
    if (!in_.Count(n, kInstanceBytes, "instance")) return false;
    // A group holds the bodies of instances, so there are no more groups
    // than instances.
    if (f_.bodyGroupCount < 0 || uint32_t(f_.bodyGroupCount) > n) return in_.Fail("bad body group count");
    f_.instances.resize(n);
    for (size_t i = 0; i < n; ++i) {
      GeometryInstanceRecord& r = f_.instances[i];
      // When the file has no body groups, -1 is the only group index that passes.
      if (!in_.Skip(4) || !Str(r.name, "instance", i) || !Str(r.script, "instance", i) || !in_.U32(r.variantMask) ||
          !Index(r.bodyGroup, size_t(f_.bodyGroupCount), "instance", i, "body group", true) || !in_.Matrix(r.matrix))
        return false;
      // The layouts part only at the end of the record: the old one lists its models, the new one
      // has a skipped word and an object type.
      if (old) {
        if (!ModelList(r.models, "instance", i)) return false;
      } else if (!in_.Skip(4) || !Index(r.objectType, f_.objectTypes.size(), "instance", i, "object type", false)) {
        return false;
      }
    }
    return true;
  }

  ByteReader in_;
  TrackGeometryFile& f_;
};

// Emits the fields in the order GeometryReader takes them, so a change to one class needs the same
// change in the other. Nothing is validated: indices, counts and levels go out as they stand, and
// the reader may refuse them. Skipped words become zero, so a file that held other values there
// does not come back byte for byte.
class GeometryWriter {
 public:
  explicit GeometryWriter(const TrackGeometryFile& file) : f_(file) {}

  std::vector<uint8_t> Write() {
    const bool old = !f_.NewLayout();
    I32(f_.version);
    if (f_.version > kGeometryVersionReservedWord) I32(0);
    I32(int32_t(f_.materials.size()));
    for (const GeometryMaterialRecord& m : f_.materials) {
      I32(0);
      Str(m.name);
      I32(m.blend);
      I32(m.flags);
      I32(0);
      I32(m.shaderId);
      I32(m.lightmapped);
      I32(m.extraShaderWord);
      Zeros(24);
      Floats(m.color4, 4);
      Floats(m.color1, 4);
      Floats(m.color3, 4);
      Floats(m.color2, 4);
      I32(m.parameter);
      Str(m.texture1);
      Str(m.texture2);
      Str(m.texture3);
    }
    I32(int32_t(f_.streams.size()));
    for (const GeometryStreamRecord& s : f_.streams) {
      I32(s.kind);
      I32(0);
      // An index stream ends its header here, as its element size is implied. Its stride must
      // therefore be 2 in the record, or the reader will take a different number of bytes.
      I32(int32_t(s.count));
      if (s.kind == kGeometryVertexStream) {
        I32(int32_t(s.stride));
        U32(s.vertexFormat);
      } else if (s.kind == kGeometryMemoryStream) {
        I32(int32_t(s.stride));
      }
      // No byte length is stored. The data must be exactly count * stride bytes long, or
      // everything after it is read from the wrong place.
      out_.insert(out_.end(), s.data.begin(), s.data.end());
    }
    I32(int32_t(f_.surfaces.size()));
    for (const GeometrySurfaceRecord& s : f_.surfaces) {
      I32(0);
      I32(s.material);
      I32(int32_t(s.vertexCount));
      U32(s.vertexFormat);
      I32(int32_t(s.primitiveCount));
      I32(s.primitiveType);
      I32(int32_t(s.indexCount));
      if (old) {
        Vec(s.boxCentre);
        Vec(s.boxHalfExtents);
      }
      I32(int32_t(s.refs.size()));
      for (const GeometryStreamRef& r : s.refs) {
        I32(r.stream);
        I32(r.offset);
      }
    }
    I32(int32_t(f_.batches.size()));
    for (const GeometryBatchRecord& b : f_.batches) {
      I32(b.surface);
      I32(0);
      I32(b.leaf);
      if (old) {
        I32(0);
      } else {
        Vec(b.boxCentre);
        Vec(b.boxHalfExtents);
      }
    }
    I32(int32_t(f_.fadeColours.size()));
    for (uint32_t c : f_.fadeColours) U32(c);
    I32(int32_t(f_.farRecords.size()));
    for (const GeometryFarRecord& r : f_.farRecords) {
      Vec(r.centre);
      F32(r.halfWidth);
      F32(r.halfHeight);
      // Each byte is widened before its shift; as a plain int, a last byte of 128 or more would be
      // shifted into the sign bit.
      U32(uint32_t(r.rect[0]) | uint32_t(r.rect[1]) << 8 | uint32_t(r.rect[2]) << 16 | uint32_t(r.rect[3]) << 24);
      U32(r.colour);
    }
    I32(int32_t(f_.fadeObjects.size()));
    for (const GeometryFadeRecord& o : f_.fadeObjects) {
      I32(o.kind);
      I32(0);
      I32(0);
      I32(o.leaf);
      Matrix(o.matrix);
      Vec(o.scale);
      for (int32_t s : o.surfaces) I32(s);
      I32(o.colourOffset);
      I32(o.farRecord);
      I32(o.farMaterial);
    }
    // Versions below this one have no place for a transform, so one set on such a record is
    // dropped and reads back as the identity.
    if (f_.version >= kGeometryVersionTransform) Matrix(f_.transform);
    I32(int32_t(f_.models.size()));
    for (const GeometryModelRecord& m : f_.models) {
      I32(0);
      I32(0);
      Str(m.name);
      Vec(m.boxCentre);
      Vec(m.boxHalfExtents);
      I32(0);
      I32(int32_t(m.surfaces.size()));
      for (int32_t s : m.surfaces) I32(s);
    }
    I32(int32_t(f_.nodes.size()));
    for (const GeometryNodeRecord& n : f_.nodes) {
      I32(0);
      Str(n.name);
      Str(n.extra);
      U32(n.variantMask);
      Matrix(n.matrix);
    }
    if (!old) {
      I32(int32_t(f_.lodSets.size()));
      for (const GeometryLodSetRecord& l : f_.lodSets) {
        Models(l.models);
        Vec(l.boxOffset);
        Vec(l.boxHalfExtents);
      }
      I32(int32_t(f_.objectTypes.size()));
      for (const GeometryObjectTypeRecord& t : f_.objectTypes) {
        Str(t.name);
        I32(t.first);
        I32(t.second);
      }
    }
    // The group count goes before the instance count, and the reader refuses it if it is negative
    // or larger than the number of instances.
    I32(f_.bodyGroupCount);
    I32(int32_t(f_.instances.size()));
    for (const GeometryInstanceRecord& r : f_.instances) {
      I32(0);
      Str(r.name);
      Str(r.script);
      U32(r.variantMask);
      I32(r.bodyGroup);
      Matrix(r.matrix);
      if (old) {
        Models(r.models);
      } else {
        I32(0);
        I32(r.objectType);
      }
    }
    // A member is not moved on return by itself, so the move spares a copy of the whole file. It
    // leaves the buffer moved from, so a writer is used for one Write only.
    return std::move(out_);
  }

 private:
  void U32(uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    out_.insert(out_.end(), b, b + 4);
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float f) {
    // Copying the bits keeps the exact value, including negative zero and NaN patterns, which a
    // numeric conversion to an integer would lose.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  void Floats(const float* v, int n) {
    for (int i = 0; i < n; ++i) F32(v[i]);
  }
  void Vec(const Vector3& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
  }
  void Matrix(const Matrix4& m) {
    // Rows go out one after another, four floats each, which makes the 64 bytes counted for a
    // matrix in the minimum record sizes.
    for (const auto& row : m.m) Floats(row, 4);
  }
  // The extra byte is the terminating zero that c_str guarantees, so an empty name still takes one
  // byte.
  void Str(const std::string& s) { out_.insert(out_.end(), s.c_str(), s.c_str() + s.size() + 1); }
  void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  void Models(const std::vector<int32_t>& models) {
    I32(int32_t(models.size()));
    for (int32_t m : models) I32(m);
  }

  const TrackGeometryFile& f_;
  std::vector<uint8_t> out_;
};

}  // namespace

bool ReadTrackGeometryFile(const uint8_t* data, size_t size, TrackGeometryFile& file, std::string& error) {
  // Starting from a fresh record keeps data of an earlier read from surviving in sections this
  // file lacks, such as LOD sets in the old layout. On failure the record may be partly filled and
  // should not be used.
  file = TrackGeometryFile();
  return GeometryReader(data, size, file).Read(error);
}

std::vector<uint8_t> WriteTrackGeometryFile(const TrackGeometryFile& file) { return GeometryWriter(file).Write(); }

// The table has no header: its length follows from the size, so 12 bytes give 3 colours and no
// bytes give a valid empty table. The old contents are gone even when the size is refused.
bool ReadVertexColorTable(const uint8_t* data, size_t size, std::vector<uint32_t>& colours, std::string& error) {
  colours.clear();
  if (size % 4 != 0) {
    error = "size " + std::to_string(size) + " is not a multiple of 4";
    return false;
  }
  colours.resize(size / 4);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = LoadLE32(data + 4 * i);
  return true;
}

std::vector<uint8_t> WriteVertexColorTable(const std::vector<uint32_t>& colours) {
  std::vector<uint8_t> out(colours.size() * 4);
  for (size_t i = 0; i < colours.size(); ++i) StoreLE32(out.data() + 4 * i, colours[i]);
  return out;
}

// Only the low 24 bits choose the entry, so 0x01000005 and 0x00000005 both name entry 5. A missing
// table or an index past its end returns false and leaves the colour untouched.
bool LookUpColourReference(uint32_t reference, const std::vector<uint32_t>* table, uint32_t& colour) {
  const uint32_t index = reference & 0xFFFFFFu;
  if (!table || index >= table->size()) return false;
  colour = (*table)[index];
  return true;
}

bool ResolveColourReference(uint32_t reference, const std::vector<uint32_t>* table, uint32_t& colour) {
  // A top byte of 0xFF marks a colour given directly: 0xFF102030 is returned as it is, even
  // without a table, while 0x00000010 is looked up as entry 16.
  if ((reference >> 24) == 0xFF) {
    colour = reference;
    return true;
  }
  return LookUpColourReference(reference, table, colour);
}

// Works in place and relies on the stride and data size the reader has checked. Run it once per
// stream: a table colour whose top byte is not 0xFF would be taken for a reference on a second
// pass. After a failure the vertices before the reported one are already replaced.
bool ResolveVertexColours(GeometryStreamRecord& stream, const std::vector<uint32_t>* table, std::string& error) {
  // Streams that hold no diffuse colour count as done, so the caller can pass every stream without
  // sorting them first.
  if (stream.kind != kGeometryVertexStream || !(stream.vertexFormat & kGeometryFormatDiffuse)) return true;
  const uint32_t at = DiffuseOffset(stream.vertexFormat);
  for (uint32_t v = 0; v < stream.count; ++v) {
    // The vertex number is widened before the multiplication, so the byte position does not wrap
    // at 32 bits where size_t is wider.
    uint8_t* p = stream.data.data() + size_t(v) * stream.stride + at;
    uint32_t colour;
    if (!ResolveColourReference(LoadLE32(p), table, colour)) {
      // The vertex still holds its reference at this point, because the colour is stored only
      // after a successful lookup, so the message can read the index from it again.
      error = "vertex " + std::to_string(v) + " names colour " + std::to_string(LoadLE32(p) & 0xFFFFFFu) +
              (table ? " past the end of the vertex-colour table" : " without a vertex-colour table");
      return false;
    }
    StoreLE32(p, colour);
  }
  return true;
}

}  // namespace vv
