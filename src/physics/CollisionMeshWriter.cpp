/*
 * Turns a triangle list into the bytes of a collision file, and parses the text form of such a
 * list. One Builder does each conversion in a fixed order: check the input, snap vertices to the
 * grid, split the triangles recursively, give each used vertex its reference, pack the leaves'
 * runs, then write everything out. The steps share state: the tree only permutes order_, each leaf
 * remembers its range of it, and vertex layout and run packing both walk those leaves. Packing
 * must follow layout because runs store references, not vertex indices. Output is touched only
 * once every step that can fail has succeeded.
 */
#include "physics/CollisionMeshWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/LittleEndian.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshTree.h"

namespace vv {

using namespace mesh_tree;

CollisionSource::CollisionSource() {
  for (uint32_t& flags : surfaceLayers) flags = kBodyCollision | kCameraCollision | kRayCollision;
}

namespace {

// The largest value of a 19-bit reference field, 524287.
constexpr uint32_t kMaxWholeReference = (1u << 19) - 1;

// Bits 0-1 of word0 hold the split axis or kLeafAxis, and bits 2-5 the layers. A split adds its
// first child's byte offset from bit 8, with the two split planes in word1. A leaf adds its
// encoding at bit 6 and run offset from bit 9, with triangle count, surface and base reference in
// word1.
struct Node {
  uint32_t word0 = 0;
  uint32_t word1 = 0;
};

// Kept because a leaf's run can be packed only after the whole tree is built and the vertices are
// laid out.
struct LeafRange {
  size_t node;
  size_t begin, end;  // into the ordered triangle list
};

// A leaf's triangles with their vertex references resolved.
struct RunTriangle {
  uint8_t surface, edges, flags;
  // Offsets into the vertex block in 16-bit words, not vertex indices.
  uint32_t ref[3];
};

void AppendFloat(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  AppendLE32(out, bits);
}

// Three 19-bit references from bit 7 of p[0] on (p[0]'s low bits are kept).
void PackWhole(uint8_t* p, const uint32_t r[3]) {
  // OR, not assignment, because bits 0-6 already hold the caller's data. Seven kept bits and 3 x
  // 19 reference bits fill exactly the 8 bytes p[0] to p[7].
  p[0] |= uint8_t((r[0] & 1) << 7);
  p[1] = uint8_t(r[0] >> 1);
  p[2] = uint8_t(r[0] >> 9);
  p[3] = uint8_t(((r[0] >> 17) & 3) | (r[1] & 63) << 2);
  p[4] = uint8_t(r[1] >> 6);
  p[5] = uint8_t(((r[1] >> 14) & 31) | (r[2] & 7) << 5);
  p[6] = uint8_t(r[2] >> 3);
  p[7] = uint8_t(r[2] >> 11);
}

// Whether a leaf's triangles fit the encoding with this base and surface.
bool Fits(uint32_t encoding, const std::vector<RunTriangle>& run, uint32_t base, uint32_t surface) {
  // Relies on the two absolute encodings being numbered no higher than kRunAbsolute; Pack and
  // PackRuns make the same test.
  bool absolute = encoding <= kRunAbsolute;
  if (base > kMaxBaseReference) return false;
  for (size_t i = 0; i < run.size(); ++i) {
    const RunTriangle& t = run[i];
    bool first = i == 0;
    bool ownSurface = encoding == kRunAbsoluteWithSurfaces || encoding == kRunBytesWithSurfaces;
    // An absolute run's first triangle has no surface byte even in the variant with surfaces, so
    // it must match the surface stored in the leaf node.
    if (!(ownSurface && !(absolute && first)) && t.surface != surface) return false;
    // These layouts give bit 7 of the first byte to a reference, leaving room for triangle flag
    // bit 0 alone; a triangle with flag bit 1 set needs another encoding.
    bool oneFlagBit = encoding == kRunElevenBits || (encoding == kRunAbsolute && !first);
    if (oneFlagBit && t.flags > 1) return false;
    if (absolute) {
      if (first) {
        // The first triangle's ref[0] is not stored in the run: the leaf's base stands for it, so
        // the two must be equal. The 6-byte form then has 19 bits for ref[1] and 21 for ref[2].
        if (t.ref[0] != base || t.ref[1] > kMaxWholeReference || t.ref[2] > (1u << 21) - 1) return false;
      } else if (std::max({t.ref[0], t.ref[1], t.ref[2]}) > kMaxWholeReference) {
        return false;
      }
      continue;
    }
    uint32_t limit[3];
    switch (encoding) {
      case kRunElevenBits: limit[0] = limit[1] = limit[2] = 2047; break;
      // Two bytes hold all three offsets as 5 + 5 + 6 bits, so the third may reach 63.
      case kRunSmall: limit[0] = limit[1] = 31, limit[2] = 63; break;
      default: limit[0] = limit[1] = limit[2] = 255; break;
    }
    for (int k = 0; k < 3; ++k) {
      // The test against base comes first because the unsigned subtraction would wrap for a
      // smaller reference.
      if (t.ref[k] < base || t.ref[k] - base > limit[k]) return false;
    }
  }
  return true;
}

// Appends one triangle in 3 to 9 bytes. Fits must have accepted the run with the same encoding and
// base, since nothing here checks ranges and excess bits would be dropped or spill into
// neighbouring fields.
void Pack(uint32_t encoding, const RunTriangle& t, bool first, uint32_t base, std::vector<uint8_t>& out) {
  uint8_t p[9] = {};
  size_t n;
  uint8_t head = uint8_t(t.edges | t.flags << 6);
  if (encoding <= kRunAbsolute && first) {
    p[0] = head;
    p[1] = uint8_t(t.ref[1]);
    p[2] = uint8_t(t.ref[1] >> 8);
    p[3] = uint8_t(((t.ref[1] >> 16) & 7) | (t.ref[2] & 31) << 3);
    p[4] = uint8_t(t.ref[2] >> 5);
    p[5] = uint8_t(t.ref[2] >> 13);
    n = 6;
  } else {
    // May wrap for absolute encodings, where a later reference can lie below base; those cases
    // pack t.ref and ignore o.
    uint32_t o[3] = {t.ref[0] - base, t.ref[1] - base, t.ref[2] - base};
    switch (encoding) {
      case kRunAbsoluteWithSurfaces:
        p[0] = head;
        p[1] = t.surface;
        // The surface id is at most 63, so bit 7 of p[1] is free for the first reference's lowest
        // bit.
        PackWhole(p + 1, t.ref);
        n = 9;
        break;
      case kRunAbsolute:
        p[0] = uint8_t(t.edges | (t.flags & 1) << 6);
        PackWhole(p, t.ref);
        n = 8;
        break;
      case kRunBytesWithSurfaces:
        p[0] = head;
        p[1] = t.surface;
        p[2] = uint8_t(o[0]), p[3] = uint8_t(o[1]), p[4] = uint8_t(o[2]);
        n = 5;
        break;
      case kRunBytes:
        p[0] = head;
        p[1] = uint8_t(o[0]), p[2] = uint8_t(o[1]), p[3] = uint8_t(o[2]);
        n = 4;
        break;
      case kRunElevenBits:
        p[0] = uint8_t(t.edges | (t.flags & 1) << 6 | (o[0] & 1) << 7);
        p[1] = uint8_t(o[0] >> 1);
        p[2] = uint8_t(((o[0] >> 9) & 3) | (o[1] & 63) << 2);
        p[3] = uint8_t(((o[1] >> 6) & 31) | (o[2] & 7) << 5);
        p[4] = uint8_t(o[2] >> 3);
        n = 5;
        break;
      default:  // kRunSmall
        p[0] = head;
        // Offsets 3, 10 and 20 give p[1] = 3 | 2 << 5 = 67 and p[2] = 1 | 20 << 2 = 81.
        p[1] = uint8_t(o[0] | (o[1] & 7) << 5);
        p[2] = uint8_t(((o[1] >> 3) & 3) | o[2] << 2);
        n = 3;
        break;
    }
  }
  out.insert(out.end(), p, p + n);
}

class Builder {
 public:
  Builder(const CollisionSource& source, const CollisionWriteOptions& options) : source_(source), options_(options) {}

  // Call once per Builder: leaves_ and laidOut_ are appended to and never cleared.
  bool Build(std::vector<uint8_t>& out, std::string& error) {
    if (!Check(error) || !Quantise(error)) return false;
    order_.resize(source_.triangles.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = uint32_t(i);
    // The root must exist before BuildNode, which fills a node its caller has already allocated.
    nodes_.resize(1);
    BuildNode(0, 0, order_.size(), 0);
    // The last pair of children starts two nodes before the end, so this bounds the largest child
    // offset. An offset that overflowed its field while building is discarded here with the whole
    // tree.
    if (nodes_.size() * kTreeNodeSize > kMaxChildOffset + 2 * kTreeNodeSize) return Fail(error, "the tree is too large for the file");
    LayOutVertices();
    std::vector<uint8_t> runs;
    if (!PackRuns(runs, error)) return false;
    Emit(runs, out);
    return true;
  }

 private:
  static bool Fail(std::string& error, const std::string& why) {
    error = why;
    return false;
  }

  // Later steps index arrays and shift values into bit fields without checking, so they depend on
  // these limits.
  bool Check(std::string& error) {
    if (options_.leafTriangles < 1 || options_.leafTriangles > kMaxRunTriangles)
      return Fail(error, "leaves hold 1 to 127 triangles");
    if (options_.encoding < -1 || options_.encoding >= kRunEncodingCount) return Fail(error, "unknown run encoding");
    for (size_t i = 0; i < source_.triangles.size(); ++i) {
      const CollisionSourceTriangle& t = source_.triangles[i];
      std::string at = "triangle " + std::to_string(i);
      for (uint32_t v : t.vertices)
        if (v >= source_.vertices.size()) return Fail(error, at + " uses a vertex that does not exist");
      if (t.surfaceId >= kSurfaceIdCount) return Fail(error, at + " has a surface id above 63");
      if (t.edgeFlags > 63) return Fail(error, at + " has edge flags above 63");
      if (t.triangleFlags > 3) return Fail(error, at + " has triangle flags above 3");
    }
    return true;
  }

  // Scales, grid coordinates of every vertex, and each triangle's grid box.
  bool Quantise(std::string& error) {
    for (int a = 0; a < 3; ++a) {
      float scale = source_.gridToWorld[a];
      // Written as a negation so that a NaN scale is also replaced by a chosen one.
      if (!(scale > 0.0f)) {
        float extent = 0.0f;
        for (const CollisionSourceTriangle& t : source_.triangles)
          for (uint32_t v : t.vertices) extent = std::max(extent, std::fabs(source_.vertices[v].position[a]));
        if (!std::isfinite(extent)) return Fail(error, "a vertex lies at an infinite or undefined position");
        // Dividing by 32000 rather than 32767 leaves headroom for rounding: an extent of 640 gives
        // a scale of 0.02 and a largest coordinate of about 32000. An axis with no extent gets 1
        // to avoid dividing by zero.
        scale = extent > 0.0f ? extent / 32000.0f : 1.0f;
      }
      // A tiny scale can be finite while its inverse overflows, and the file stores both.
      if (!std::isfinite(scale) || !std::isfinite(1.0f / scale)) return Fail(error, "the grid scale is unusable");
      gridToWorld_[a] = scale;
      worldToGrid_[a] = 1.0f / scale;
    }
    grid_.resize(source_.vertices.size());
    for (size_t i = 0; i < grid_.size(); ++i) {
      for (int a = 0; a < 3; ++a) {
        float q = std::nearbyint(source_.vertices[i].position[a] * worldToGrid_[a]);
        // Unused vertices are not written; only used ones must fit.
        grid_[i][a] = q >= -32768.0f && q <= 32767.0f ? int32_t(q) : INT32_MIN;
      }
    }
    boxes_.resize(source_.triangles.size());
    for (size_t i = 0; i < boxes_.size(); ++i) {
      GridRegion& box = boxes_[i];
      for (int a = 0; a < 3; ++a) {
        box.min[a] = INT32_MAX;
        box.max[a] = INT32_MIN;
        for (uint32_t v : source_.triangles[i].vertices) {
          if (grid_[v][a] == INT32_MIN)
            return Fail(error, "vertex " + std::to_string(v) + " lies outside the 16-bit grid");
          box.min[a] = std::min(box.min[a], grid_[v][a]);
          box.max[a] = std::max(box.max[a], grid_[v][a]);
        }
      }
    }
    return true;
  }

  // Bits 0-2 come from the surface's flags; kFlaggedTriangles is added for triangle flag bit 0.
  // Masking with 7 keeps stray surface bits out of the node word.
  uint32_t Layers(const CollisionSourceTriangle& t) const {
    return (source_.surfaceLayers[t.surfaceId] & 7) | ((t.triangleFlags & 1) ? kFlaggedTriangles : 0);
  }

  // Fills node `index` with the triangles order_[begin, end); returns its layers.
  uint32_t BuildNode(size_t index, size_t begin, size_t end, int depth) {
    size_t count = end - begin;
    // The depth limit can force a leaf larger than leafTriangles, which is why PackRuns checks the
    // count again. With no triangles the root becomes an empty leaf.
    if (count <= size_t(options_.leafTriangles) || depth + 1 >= kMaxPendingNodes) {
      uint32_t layers = 0;
      for (size_t i = begin; i < end; ++i) layers |= Layers(source_.triangles[order_[i]]);
      leaves_.push_back({index, begin, end});
      nodes_[index].word0 = kLeafAxis | layers << 2;
      return layers;
    }
    // Split at the median of the triangles' centres along their widest axis.
    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (size_t i = begin; i < end; ++i) {
      for (int a = 0; a < 3; ++a) {
        int64_t c = Centre(order_[i], a);
        lo[a] = std::min(lo[a], c);
        hi[a] = std::max(hi[a], c);
      }
    }
    int axis = 0;
    float widest = -1.0f;
    for (int a = 0; a < 3; ++a) {
      float extent = float(hi[a] - lo[a]) * gridToWorld_[a];  // in metres: the grid's axes may differ in scale
      if (extent > widest) widest = extent, axis = a;
    }
    // A stable sort keeps triangles with equal centres in their previous order, so the same input
    // gives the same file.
    std::stable_sort(order_.begin() + begin, order_.begin() + end,
                     [&](uint32_t x, uint32_t y) { return Centre(x, axis) < Centre(y, axis); });
    // A split node has at least two triangles, so neither half is empty; 9 triangles divide into 4
    // and 5.
    size_t middle = begin + count / 2;
    // Each triangle goes to one child only, even if it straddles the median, so the low side's
    // maximum may exceed the high side's minimum. Storing both bounds keeps the overlap.
    int32_t lowMax = INT32_MIN, highMin = INT32_MAX;
    for (size_t i = begin; i < middle; ++i) lowMax = std::max(lowMax, boxes_[order_[i]].max[axis]);
    for (size_t i = middle; i < end; ++i) highMin = std::min(highMin, boxes_[order_[i]].min[axis]);

    // Children are allocated as an adjacent pair, so one offset locates both. The resize, here and
    // in the recursion, may move the nodes, so they are addressed by index and never by a held
    // reference.
    size_t child = nodes_.size();
    nodes_.resize(child + 2);
    uint32_t layers = BuildNode(child, begin, middle, depth + 1) | BuildNode(child + 1, middle, end, depth + 1);
    nodes_[index].word0 = uint32_t(axis) | layers << 2 | uint32_t(child * kTreeNodeSize) << 8;
    // Narrowing to 16 bits first stops a negative bound's sign bits from overwriting the other
    // half: -2 is stored as 0xFFFE.
    nodes_[index].word1 = uint32_t(uint16_t(lowMax)) | uint32_t(uint16_t(highMin)) << 16;
    return layers;
  }

  // Three times the centre, left undivided so that it stays exact; the common factor affects
  // neither the sort nor the choice of widest axis.
  int64_t Centre(uint32_t triangle, int axis) const {
    const uint32_t* v = source_.triangles[triangle].vertices;
    return int64_t(grid_[v[0]][axis]) + grid_[v[1]][axis] + grid_[v[2]][axis];
  }

  // Vertices in the order the leaves first use them; a vertex of a flagged
  // triangle takes five words.
  void LayOutVertices() {
    // Marked over all triangles before any offset is given out, because a vertex shared with a
    // flagged triangle needs five words even if an unflagged one uses it first.
    std::vector<bool> valued(source_.vertices.size(), false);
    for (const CollisionSourceTriangle& t : source_.triangles)
      if (t.triangleFlags & 1)
        for (uint32_t v : t.vertices) valued[v] = true;
    reference_.assign(source_.vertices.size(), UINT32_MAX);
    uint32_t words = 0;
    for (const LeafRange& leaf : leaves_) {
      for (size_t i = leaf.begin; i < leaf.end; ++i) {
        for (uint32_t v : source_.triangles[order_[i]].vertices) {
          if (reference_[v] != UINT32_MAX) continue;
          // A plain, a flagged and another plain vertex get references 0, 3 and 8.
          reference_[v] = words;
          laidOut_.push_back(v);
          words += valued[v] ? 5 : 3;
        }
      }
    }
    valued_ = std::move(valued);
  }

  bool PackRuns(std::vector<uint8_t>& runs, std::string& error) {
    // Ordered by bytes per triangle: 3, 4, 5, 5, 8 and 9. The first that fits is taken.
    static constexpr uint32_t kPreference[] = {kRunSmall, kRunBytes, kRunElevenBits, kRunBytesWithSurfaces,
                                               kRunAbsolute, kRunAbsoluteWithSurfaces};
    for (const LeafRange& leaf : leaves_) {
      if (leaf.begin == leaf.end) continue;
      std::vector<RunTriangle> run;
      uint32_t lowest = UINT32_MAX;
      for (size_t i = leaf.begin; i < leaf.end; ++i) {
        const CollisionSourceTriangle& s = source_.triangles[order_[i]];
        RunTriangle t{s.surfaceId, s.edgeFlags, s.triangleFlags, {}};
        for (int k = 0; k < 3; ++k) {
          t.ref[k] = reference_[s.vertices[k]];
          lowest = std::min(lowest, t.ref[k]);
        }
        run.push_back(t);
      }
      uint32_t surface = run[0].surface;
      int chosen = -1;
      uint32_t base = 0;
      for (uint32_t encoding : kPreference) {
        if (options_.encoding >= 0 && encoding != uint32_t(options_.encoding)) continue;
        // Absolute runs need the first triangle's own ref[0] as base. The others use the lowest
        // reference so that no offset is negative: with base 300, reference 420 is stored as 120.
        uint32_t b = encoding <= kRunAbsolute ? run[0].ref[0] : lowest;
        if (Fits(encoding, run, b, surface)) {
          chosen = int(encoding);
          base = b;
          break;
        }
      }
      // With a free choice, the last encoding tried accepts any mix of surfaces and flags, so only
      // references that are too large can lead here.
      if (chosen < 0) {
        return Fail(error, options_.encoding >= 0 ? "a leaf does not fit run encoding " + std::to_string(options_.encoding)
                                                  : "the vertex block is too large for the file");
      }
      if (run.size() > size_t(kMaxRunTriangles)) return Fail(error, "a leaf holds more than 127 triangles");
      if (runs.size() > kMaxRunOffset) return Fail(error, "the triangle runs are too large for the file");
      Node& node = nodes_[leaf.node];
      // ORed in because BuildNode has already stored the leaf mark and layers. The offset is in
      // bytes from the start of the runs.
      node.word0 |= uint32_t(chosen) << 6 | uint32_t(runs.size()) << 9;
      // Count takes bits 0-6, surface bits 7-12 and base the 19 bits above: 5 triangles, surface 2
      // and base 3 give 5 + 256 + 24576 = 24837.
      node.word1 = uint32_t(run.size()) | surface << 7 | base << 13;
      for (size_t i = 0; i < run.size(); ++i) Pack(uint32_t(chosen), run[i], i == 0, base, runs);
    }
    return true;
  }

  void Emit(const std::vector<uint8_t>& runs, std::vector<uint8_t>& out) const {
    // The bounds cover only vertices that are written, in grid units, and stay zero for an empty
    // mesh.
    int32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t i = 0; i < laidOut_.size(); ++i) {
      for (int a = 0; a < 3; ++a) {
        int32_t c = grid_[laidOut_[i]][a];
        lo[a] = i == 0 ? c : std::min(lo[a], c);
        hi[a] = i == 0 ? c : std::max(hi[a], c);
      }
    }
    out.clear();
    out.resize(8, 0);  // never read
    for (int32_t v : lo) AppendLE32(out, uint32_t(v));
    for (int32_t v : hi) AppendLE32(out, uint32_t(v));
    for (int a = 0; a < 3; ++a) AppendFloat(out, gridToWorld_[a]);
    for (int a = 0; a < 3; ++a) AppendFloat(out, worldToGrid_[a]);
    // Both offsets count from the first node, which follows the 64-byte header, not from the start
    // of the file.
    uint32_t runOffset = uint32_t(nodes_.size() * kTreeNodeSize);
    AppendLE32(out, runOffset);
    AppendLE32(out, runOffset + uint32_t(runs.size()));
    for (const Node& node : nodes_) {
      AppendLE32(out, node.word0);
      AppendLE32(out, node.word1);
    }
    out.insert(out.end(), runs.begin(), runs.end());
    for (uint32_t v : laidOut_) {
      for (int a = 0; a < 3; ++a) AppendLE16(out, uint16_t(grid_[v][a]));
      // Must agree with the five or three words counted in LayOutVertices, or every later
      // reference would point to the wrong place.
      if (valued_[v]) {
        AppendLE16(out, source_.vertices[v].values[0]);
        AppendLE16(out, source_.vertices[v].values[1]);
      }
    }
  }

  // Held by reference, so the source and options must outlive the Builder.
  const CollisionSource& source_;
  const CollisionWriteOptions& options_;
  Vector3 gridToWorld_, worldToGrid_;
  std::vector<std::array<int32_t, 3>> grid_;
  std::vector<GridRegion> boxes_;
  std::vector<uint32_t> order_;
  std::vector<Node> nodes_;
  std::vector<LeafRange> leaves_;
  // Indexed by source vertex; UINT32_MAX means that no leaf uses it.
  std::vector<uint32_t> reference_;
  std::vector<uint32_t> laidOut_;
  std::vector<bool> valued_;
};

}  // namespace

bool WriteCollisionMesh(const CollisionSource& source, const CollisionWriteOptions& options,
                        std::vector<uint8_t>& out, std::string& error) {
  return Builder(source, options).Build(out, error);
}

// Adds to whatever source already holds, and on failure leaves the records read so far in place.
bool ParseCollisionSource(const std::string& text, CollisionSource& source, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const char* why) {
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream in(line);
    std::string kind;
    if (!(in >> kind)) continue;
    if (kind == "scale") {
      float x, y, z;
      if (!(in >> x >> y >> z) || !(x > 0.0f && y > 0.0f && z > 0.0f)) return fail("scale takes three positive numbers");
      source.gridToWorld = {x, y, z};
    } else if (kind == "surface") {
      long id, flags;
      if (!(in >> id >> flags) || id < 0 || id >= kSurfaceIdCount || flags < 0 || flags > 7)
        return fail("surface takes an id 0-63 and collision flags 0-7");
      source.surfaceLayers[id] = uint32_t(flags);
    } else if (kind == "v") {
      CollisionSourceVertex v;
      if (!(in >> v.position.x >> v.position.y >> v.position.z)) return fail("a vertex takes three coordinates");
      long a, b;
      if (in >> a) {
        if (!(in >> b) || a < 0 || a > 65535 || b < 0 || b > 65535) return fail("vertex values are two numbers 0-65535");
        v.values[0] = uint16_t(a);
        v.values[1] = uint16_t(b);
      }
      source.vertices.push_back(v);
    } else if (kind == "f") {
      // Read as long so that the range checks see the real number; narrowed first, a surface of
      // 300 would pass as 44.
      long i[3], surface, edges = 0, flags = 0;
      if (!(in >> i[0] >> i[1] >> i[2] >> surface)) return fail("a triangle takes three vertex indices and a surface");
      // An omitted trailing field stays zero.
      if (in >> edges) in >> flags;
      CollisionSourceTriangle t;
      for (int k = 0; k < 3; ++k) {
        // Checked against the vertices read so far, so a triangle's vertices must come before it
        // in the text.
        if (i[k] < 0 || size_t(i[k]) >= source.vertices.size()) return fail("a triangle uses a vertex not yet given");
        t.vertices[k] = uint32_t(i[k]);
      }
      if (surface < 0 || surface >= kSurfaceIdCount || edges < 0 || edges > 63 || flags < 0 || flags > 3)
        return fail("surface 0-63, edge flags 0-63, triangle flags 0-3");
      t.surfaceId = uint8_t(surface);
      t.edgeFlags = uint8_t(edges);
      t.triangleFlags = uint8_t(flags);
      source.triangles.push_back(t);
    } else {
      return fail("unknown record");
    }
    std::string rest;
    // A missing optional field leaves the stream in a failed state; without clear() this read
    // would fail at once and leftover text would go unnoticed.
    if (in.clear(), in >> rest) return fail("unexpected text at the end");
  }
  return true;
}

}  // namespace vv
