/*
 * Turns the track's collision triangles, tree spots and decor meshes into one set of geometry
 * records, then serialises them and reads the bytes back before any file is handed out.
 * DemoBatches, DemoTreeSpots and DemoStuntDecor are the shared sources: the Builder draws from
 * them, and DemoGeometryLeaves makes the visibility leaves from the same lists. The two sides
 * agree only through order, ground batches first, then trees, then decor, because a leaf is known
 * by its number alone. Whoever changes the order or the filtering in one of them must keep the
 * other in step.
 */
#include "DemoTrackGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "DemoMaterials.h"
#include "DemoStuntDecor.h"
#include "DemoTextures.h"
#include "DemoTrackProps.h"
#include "core/LittleEndian.h"
#include "world/TrackGeometry.h"
#include "world/TrackGeometryFile.h"

namespace vv::demo {

namespace {

// Position, normal, diffuse and one texture set; the lightmapped ground
// has a second set for its lightmap.
constexpr uint32_t kFormat = 0x152;
// The stride has to match what PutVertex writes: six floats (24 bytes), the colour (4) and one
// texture pair (8) make 36. The lit format adds a second pair and comes to 44.
constexpr uint32_t kStride = 36;
constexpr uint32_t kLitFormat = 0x252;
constexpr uint32_t kLitStride = 44;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// The wall's shades in the vertex-colour table, darkest at the foot.
constexpr uint32_t kWallShades = 8;

// A row's position in kGrounds is its surface id and, since Build adds these materials first, its
// material index too.
struct Ground {
  const char* name;
  const char* texture;
  GroundMaterial material;
  uint32_t size, colour1, colour2;  // the texture: its side, base and detail colours
  // Decides three things together: the material's texture slot, the vertex format and the stride.
  bool lightmapped;
};

// By surface id (DemoSurface). The textures tile every 4 m.
const Ground kGrounds[kDemoSurfaceCount] = {
    {"road", "demo_road.tga", GroundMaterial::kAsphalt, 128, 0xFF4C4C52u, 0xFF6C6C70u, false},
    {"kerb", "demo_kerb.tga", GroundMaterial::kKerb, 64, 0xFFD02020u, 0xFFF0F0F0u, false},
    {"grass", "demo_grass.tga", GroundMaterial::kGrass, 128, 0xFF2E6E26u, 0xFF6A8A34u, true},
    {"wall", "demo_wall.tga", GroundMaterial::kConcrete, 128, 0xFFB8B8B0u, 0xFF98988Eu, false},
    {"dirt", "demo_dirt.tga", GroundMaterial::kGravel, 64, 0xFF7A6A58u, 0xFFA89880u, false},
    {"poolbed", "demo_poolbed.tga", GroundMaterial::kPoolTiles, 64, 0xFF3A78B0u, 0xFF4A90C8u, false},
    {"sand", "demo_sand.tga", GroundMaterial::kSand, 64, 0xFFD8C088u, 0xFFE8D4A0u, false},
};
const char kTreeTexture[] = "demo_tree.tga";

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  Put(out, b, 4);
}
// Appends one vertex in the stream's field order. The lightmap pair goes out only when `lit` is
// set, so unlit callers pass zeros for it.
void PutVertex(std::vector<uint8_t>& out, const Vector3& p, const Vector3& n, uint32_t colour, float u, float v,
               bool lit, float lu, float lv) {
  const float f[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
  Put(out, f, sizeof f);
  PutU32(out, colour);
  const float t[4] = {u, v, lu, lv};
  Put(out, t, lit ? 16 : 8);
}

// On a lightmapped material the ground's own texture moves to the second slot and the first keeps
// its default; otherwise it takes the first.
GeometryMaterialRecord MaterialFor(const std::string& name, const std::string& texture, bool lightmapped) {
  GeometryMaterialRecord m;
  m.name = name;
  if (lightmapped) {
    m.lightmapped = 1;
    m.shaderId = 27;  // the lightmap times the ground's texture
    m.texture2 = texture;
  } else {
    m.texture1 = texture;
  }
  for (float& c : m.color2) c = 1.0f;
  return m;
}

// Holds the track by reference, so the track must outlive it. Good for a single Build, which
// appends to the members without emptying them.
class Builder {
 public:
  Builder(const DemoTrack& track) : t_(track) {}

  // `files` is touched only after both checks have passed, so a false return leaves the caller's
  // list as it was.
  bool Build(std::vector<DemoTrackFile>& files, std::string& error) {
    f_.version = kGeometryVersionNewLayout;
    for (const Ground& g : kGrounds) f_.materials.push_back(MaterialFor(g.name, g.texture, g.lightmapped));
    GeometryMaterialRecord tree = MaterialFor("tree", kTreeTexture, false);
    tree.blend = 1;
    tree.flags = 0x4000;  // alpha-tested
    // Taken before the push, so it is the index the tree material is about to get.
    treeMaterial_ = int32_t(f_.materials.size());
    f_.materials.push_back(tree);

    // Opaque greys in equal steps, from 0x90 for shade 0 to 0x90 + 7 x 0x0C = 0xE4 for shade 7.
    // Wall vertices and the trees' far records store the shade's number, not its colour.
    for (uint32_t k = 0; k < kWallShades; ++k) {
      const uint32_t v = 0x90 + k * 0x0C;
      colours_.push_back(0xFF000000u | v << 16 | v << 8 | v);
    }
    // These steps must stay in this order: trees number their leaves from the count of batches,
    // and decor from batches plus trees. Decor adds batches of its own, so running it before the
    // trees would shift their leaves.
    AddGrounds();
    AddTrees();
    AddDecor();
    AddNodes();
    std::vector<DemoTrackFile> propTextures;
    AddDemoProps(t_, f_, propTextures);

    const std::vector<uint8_t> geometry = WriteTrackGeometryFile(f_);
    // Checked as the game reads it: the file, then its colours.
    TrackGeometryFile check;
    if (!ReadTrackGeometryFile(geometry.data(), geometry.size(), check, error)) return false;
    TrackGeometry built;
    const float ranges[4] = {40, 80, 160, 320};
    if (!built.Build(check, &colours_, ranges, 0, 1, nullptr, nullptr, error)) return false;

    files.emplace_back("geometry/track_geom.w32", geometry);
    files.emplace_back("lighting/vertexcolors_w1.w32", WriteVertexColorTable(colours_));
    files.emplace_back("lighting/lightmap1_w1.tga", GroundTga(GroundMaterial::kPlain, 16, 0xFFE4E4E4u, 0xFFC8C8C8u));
    for (const Ground& g : kGrounds)
      files.emplace_back(std::string("textures/") + g.texture, GroundTga(g.material, g.size, g.colour1, g.colour2));
    // The second colour is the same green with zero alpha, so the alpha test can cut it away while
    // blending at the spot's edge brings in no other hue.
    files.emplace_back(std::string("textures/") + kTreeTexture, SpotTga(32, 0xFF206020u, 0x00206020u));
    for (DemoTrackFile& texture : propTextures) files.push_back(std::move(texture));
    for (DemoTrackFile& texture : decorTextures_) files.push_back(std::move(texture));
    return true;
  }

 private:
  // Each ground's batches in one pair of streams (a new pair when the
  // vertices would pass 65,535), a surface and a leaf per batch.
  void AddGrounds() {
    // A batch's place in this list becomes its leaf number below.
    const std::vector<DemoBatch> batches = DemoBatches(t_);
    // For each ground, the index of its current vertex stream, with the index stream right behind
    // it; -1 until its first batch.
    int32_t stream[kDemoSurfaceCount];
    uint32_t used[kDemoSurfaceCount] = {};
    for (int32_t& s : stream) s = -1;
    for (size_t b = 0; b < batches.size(); ++b) {
      const DemoBatch& batch = batches[b];
      const uint8_t id = batch.ground;
      const bool lit = kGrounds[id].lightmapped;
      const uint32_t stride = lit ? kLitStride : kStride;
      const uint32_t n = uint32_t(batch.triangles.size());
      // With 65,400 vertices used, a batch of 50 triangles would reach 65,550, so it opens a new
      // pair and counts from 0 again. A batch is never split, so one alone has to stay within
      // 21,845 triangles for its 16-bit indices to hold.
      if (stream[id] < 0 || used[id] + n * 3 > 0xFFFF) {
        stream[id] = int32_t(f_.streams.size());
        used[id] = 0;
        GeometryStreamRecord vertices, indices;
        MakeDemoStreamPair(vertices, indices, lit ? kLitFormat : kFormat, stride);
        f_.streams.push_back(std::move(vertices));
        f_.streams.push_back(std::move(indices));
      }
      // Bound only after the pushes above, which may move the stream records in memory.
      GeometryStreamRecord& vertices = f_.streams[size_t(stream[id])];
      GeometryStreamRecord& indices = f_.streams[size_t(stream[id]) + 1];
      GeometrySurfaceRecord s;
      s.material = id;
      s.vertexFormat = vertices.vertexFormat;
      // Triangles share no vertices, as each carries its own flat normal, so vertices and indices
      // both number three per triangle. After 300 vertices in an unlit stream, the next batch
      // starts at vertex byte 10,800 and index byte 600.
      s.vertexCount = n * 3;
      s.primitiveCount = n;
      s.indexCount = n * 3;
      // The indices name vertices of the whole stream.
      s.refs = {{stream[id], int32_t(used[id] * stride)}, {stream[id] + 1, int32_t(used[id] * 2)}};
      for (size_t tri : batch.triangles) {
        const CollisionSourceTriangle& t = t_.collision.triangles[tri];
        Vector3 p[3];
        for (int k = 0; k < 3; ++k) p[k] = t_.collision.vertices[t.vertices[k]].position;
        const Vector3 normal = (p[1] - p[0]).Cross(p[2] - p[0]).Normalized();
        // The foot is the lowest corner of this one triangle, not of the whole wall.
        const float floor = std::min({p[0].y, p[1].y, p[2].y});
        for (int k = 0; k < 3; ++k) {
          uint32_t colour = kWhite;
          if (id == kDemoWall) {
            // Darker towards the foot: a reference into the weather's table.
            const float rise = std::clamp((p[k].y - floor) / std::max(t_.source.wallHeight, 0.01f), 0.0f, 1.0f);
            // Rounds to the nearest shade: the foot gives 0, half the wall's height gives 3.5 +
            // 0.5 = 4, and the full height gives 7. The floor of 0.01 on the height prevents a
            // division by zero.
            colour = uint32_t(rise * (kWallShades - 1) + 0.5f);
          }
          // Walls take their second texture coordinate from the height, since x and z alone would
          // smear the picture down a vertical face. The lightmap is stretched once over the world
          // from -256 to 256 m in x and z, so the origin falls on its middle.
          PutVertex(vertices.data, p[k], normal, colour, p[k].x * 0.25f, (id == kDemoWall ? p[k].y : p[k].z) * 0.25f,
                    lit, p[k].x / 512.0f + 0.5f, p[k].z / 512.0f + 0.5f);
          const uint16_t index = uint16_t(used[id]++);
          Put(indices.data, &index, 2);
        }
      }
      // Set again after each batch, because later batches may go on filling the same pair.
      vertices.count = used[id];
      indices.count = used[id];
      GeometryBatchRecord record;
      record.surface = int32_t(f_.surfaces.size());
      record.leaf = int32_t(b);
      record.boxCentre = (batch.boxMin + batch.boxMax) * 0.5f;
      record.boxHalfExtents = (batch.boxMax - batch.boxMin) * 0.5f;
      f_.surfaces.push_back(std::move(s));
      f_.batches.push_back(record);
    }
  }

  // Trees beyond the walls: two crossed quads near, a billboard far; their
  // leaves follow the batches'.
  void AddTrees() {
    const auto spots = DemoTreeSpots(t_);
    // Each tree's crossed quads, 4 m tall and 3 m wide, in world space
    // (the fade object's matrix places only its distance test), all in
    // one pair of streams.
    GeometryStreamRecord vertices, indices;
    MakeDemoStreamPair(vertices, indices, kFormat, kStride);
    const Vector3 up{0, 1, 0};
    // The index the vertex stream will get when the pair is pushed after the loop; no other stream
    // may be added in between.
    const int32_t vs = int32_t(f_.streams.size());
    const int32_t firstSurface = int32_t(f_.surfaces.size());
    for (size_t t = 0; t < spots.size(); ++t) {
      const Vector3& at = spots[t].first;
      for (int q = 0; q < 2; ++q) {
        const Vector3 across = q == 0 ? Vector3{1.5f, 0, 0} : Vector3{0, 0, 1.5f};
        const Vector3 n = q == 0 ? Vector3{0, 0, 1} : Vector3{1, 0, 0};
        const Vector3 corners[4] = {at - across, at + across, at - across + up * 4.0f, at + across + up * 4.0f};
        // Bit 0 of k picks the side and bit 1 the top, so the texture's v runs from 1 at the foot
        // to 0 at the crown.
        for (int k = 0; k < 4; ++k)
          PutVertex(vertices.data, corners[k], n, kWhite, float(k & 1), 1.0f - float(k >> 1), false, 0, 0);
        for (uint16_t i : {0, 1, 2, 2, 1, 3}) {
          // Eight vertices a tree, four a quad: the last corner of the second quad of tree 2 is 16
          // + 4 + 3 = 23.
          const uint16_t index = uint16_t(t * 8 + q * 4 + i);
          Put(indices.data, &index, 2);
        }
      }
      GeometrySurfaceRecord s;
      s.material = treeMaterial_;
      s.vertexFormat = kFormat;
      // One surface covers both quads. A tree takes 8 x 36 = 288 vertex bytes and 12 x 2 = 24
      // index bytes, so tree 2 begins at bytes 576 and 48.
      s.vertexCount = 8;
      s.primitiveCount = 4;
      s.indexCount = 12;
      s.refs = {{vs, int32_t(t * 8 * kStride)}, {vs + 1, int32_t(t * 12 * 2)}};
      f_.surfaces.push_back(std::move(s));
    }
    vertices.count = uint32_t(spots.size() * 8);
    indices.count = uint32_t(spots.size() * 12);
    f_.streams.push_back(std::move(vertices));
    f_.streams.push_back(std::move(indices));

    f_.fadeColours = {0};
    // At this point the batches are just the grounds', so the first tree's leaf follows the last
    // ground batch.
    const int32_t firstLeaf = int32_t(f_.batches.size());
    // One fade object is added per turn to a list that starts empty, so its size is the current
    // tree's number; the leaf and surface numbers rely on that.
    for (const auto& [p, piece] : spots) {
      GeometryFarRecord far;
      far.centre = p + up * 2.0f;
      far.halfWidth = 1.5f;
      far.halfHeight = 2.0f;
      far.rect[2] = 16;
      far.rect[3] = 16;
      far.colour = kWallShades - 1;  // the brightest shade
      GeometryFadeRecord fade;
      fade.kind = 0;
      fade.leaf = firstLeaf + int32_t(f_.fadeObjects.size());
      fade.matrix.m[3][0] = p.x;
      fade.matrix.m[3][1] = p.y;
      fade.matrix.m[3][2] = p.z;
      fade.surfaces[1] = firstSurface + int32_t(f_.fadeObjects.size());
      fade.farRecord = int32_t(f_.farRecords.size());
      fade.farMaterial = treeMaterial_;
      f_.farRecords.push_back(far);
      f_.fadeObjects.push_back(fade);
    }
  }

  // The stunt arena's drawn pieces: a material, a pair of streams and a
  // batch each, their leaves after the trees'.
  void AddDecor() {
    // Read once before the loop, which itself adds batches; read inside it, the number would
    // advance twice per piece.
    const int32_t firstLeaf = int32_t(f_.batches.size() + f_.fadeObjects.size());
    const std::vector<DemoDecor> decor = DemoStuntDecor(t_);
    for (size_t i = 0; i < decor.size(); ++i) {
      const DemoDecor& d = decor[i];
      const std::string texture = std::string(d.material) + ".tga";
      const int32_t material = int32_t(f_.materials.size());
      f_.materials.push_back(MaterialFor(d.material, texture, false));
      decorTextures_.emplace_back("textures/" + texture, SurfaceTga(d.paint, d.colour1, d.colour2));
      const int32_t vs = int32_t(f_.streams.size());
      GeometryStreamRecord vertices, indices;
      MakeDemoStreamPair(vertices, indices, kFormat, kStride);
      for (const DemoMesh::Vertex& v : d.mesh.vertices)
        PutVertex(vertices.data, v.position, v.normal, kWhite, v.u, v.v, false, 0, 0);
      // Copied unchanged: each piece has its own streams and its surface starts at byte 0, so the
      // mesh's own numbering already fits.
      for (uint16_t index : d.mesh.indices) Put(indices.data, &index, 2);
      vertices.count = uint32_t(d.mesh.vertices.size());
      indices.count = uint32_t(d.mesh.indices.size());
      GeometrySurfaceRecord s;
      s.material = material;
      s.vertexFormat = kFormat;
      s.vertexCount = vertices.count;
      s.indexCount = indices.count;
      // The mesh is a plain triangle list, so its index count must be a multiple of three.
      s.primitiveCount = indices.count / 3;
      s.refs = {{vs, 0}, {vs + 1, 0}};
      f_.streams.push_back(std::move(vertices));
      f_.streams.push_back(std::move(indices));
      Vector3 lo, hi;
      d.mesh.BoxCorners(lo, hi);
      GeometryBatchRecord record;
      record.surface = int32_t(f_.surfaces.size());
      record.leaf = firstLeaf + int32_t(i);
      record.boxCentre = (lo + hi) * 0.5f;
      record.boxHalfExtents = (hi - lo) * 0.5f;
      f_.surfaces.push_back(std::move(s));
      f_.batches.push_back(record);
    }
  }

  // Named places: the start, the halfway point and one only the second
  // layout of the stage has.
  void AddNodes() {
    // A track without start points puts the gantry at the origin, and an arena, having no lap to
    // halve, does the same with the halfway places.
    const Vector3 start = t_.startPoints.empty() ? Vector3{} : t_.startPoints[0].position;
    const Vector3 halfway = t_.source.kind == DemoTrackSource::kLoop ? t_.CentreAt(t_.length * 0.5f) : Vector3{};
    const struct {
      const char* name;
      Vector3 at;
      uint32_t mask;
    } nodes[] = {{"start_gantry", start, kVariantA | kVariantB | kVariantC},
                 {"halfway", halfway, kVariantA},
                 {"b_only_marker", halfway, kVariantB}};
    for (const auto& n : nodes) {
      GeometryNodeRecord r;
      r.name = n.name;
      r.variantMask = n.mask;
      r.matrix.m[3][0] = n.at.x;
      r.matrix.m[3][1] = n.at.y;
      r.matrix.m[3][2] = n.at.z;
      f_.nodes.push_back(r);
    }
  }

  const DemoTrack& t_;
  TrackGeometryFile f_;
  // The shade table, both written out as a file and handed to the check in Build.
  std::vector<uint32_t> colours_;
  int32_t treeMaterial_ = 0;
  std::vector<DemoTrackFile> decorTextures_;
};

}  // namespace

// Leaves both counts alone; the caller sets them once the data is in.
void MakeDemoStreamPair(GeometryStreamRecord& vertices, GeometryStreamRecord& indices, uint32_t format,
                        uint32_t stride) {
  vertices.kind = kGeometryVertexStream;
  vertices.vertexFormat = format;
  vertices.stride = stride;
  indices.kind = kGeometryIndexStream;
  indices.stride = 2;
}

// Goes piece by piece and, within a piece, by surface id, skipping grounds the piece lacks. If
// piece 0 has road and grass and piece 1 only road, the batches are 0, 1 and 2, so a leaf number
// cannot be worked out from piece and ground; it has to come from this list.
std::vector<DemoBatch> DemoBatches(const DemoTrack& track) {
  std::vector<DemoBatch> batches;
  for (size_t p = 0; p < track.pieces.size(); ++p) {
    const DemoPiece& piece = track.pieces[p];
    for (uint8_t id = 0; id < kDemoSurfaceCount; ++id) {
      DemoBatch batch;
      batch.piece = p;
      batch.ground = id;
      // Starts inside out so that the first corner sets both ends. The infinities never get out,
      // as a batch without triangles is dropped below.
      Vector3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
      for (size_t t = piece.firstTriangle; t < piece.firstTriangle + piece.triangleCount; ++t) {
        const CollisionSourceTriangle& tri = track.collision.triangles[t];
        if (DemoDrawnSurface(tri.surfaceId) != id) continue;
        batch.triangles.push_back(t);
        for (uint32_t v : tri.vertices) {
          const Vector3& q = track.collision.vertices[v].position;
          lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
          hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
      }
      if (batch.triangles.empty()) continue;
      batch.boxMin = lo;
      batch.boxMax = hi;
      batches.push_back(std::move(batch));
    }
  }
  return batches;
}

namespace {

// The piece whose box's centre is nearest to p.
size_t NearestPiece(const DemoTrack& track, const Vector3& p) {
  // Stays 0 when there are no pieces. On a tie the earlier piece wins, as only a strictly smaller
  // distance replaces it.
  size_t nearest = 0;
  float best = INFINITY;
  for (size_t k = 0; k < track.pieces.size(); ++k) {
    const Vector3 c = (track.pieces[k].boxMin + track.pieces[k].boxMax) * 0.5f;
    const float d = (c - p).LengthSquared();
    if (d < best) {
      best = d;
      nearest = k;
    }
  }
  return nearest;
}

}  // namespace

// Gives each tree's foot with the piece it is seen with. Callers depend on the order, which
// numbers the trees' surfaces and leaves.
std::vector<std::pair<Vector3, size_t>> DemoTreeSpots(const DemoTrack& track) {
  std::vector<Vector3> spots;
  if (track.source.kind == DemoTrackSource::kLoop) {
    // None where a part of the road far along the lap passes over or
    // under the grass (at a crossing): the tree would stand in the air or
    // in a deck.
    const DemoTrackSource& src = track.source;
    // From the centre line to the outer edge of the grass.
    const float reach = track.wallInner + src.wallThickness + src.grassWidth;
    auto underOrOver = [&](const Vector3& p, float s) {
      for (size_t k = 0; k < track.centre.size(); ++k) {
        const Vector3& c = track.centre[k];
        // The shorter way round the lap counts: on a 1,000 m lap, 980 and 20 lie 960 apart this
        // way but 40 the other. Without the wrap, road just across the start line would pass for a
        // distant part.
        const float along = std::fabs(track.distance[k] - s);
        // Height is compared separately, so the reach is measured on the ground plane alone. The
        // 100 m keeps a slope's own neighbouring road from ruling out its trees.
        if (std::min(along, track.length - along) > 100.0f && std::fabs(c.y - p.y) > 2.0f &&
            (c.x - p.x) * (c.x - p.x) + (c.z - p.z) * (c.z - p.z) < reach * reach)
          return true;
      }
      return false;
    };
    // A 1,000 m lap has stops from 0 to 960 m, 17 in all, and so at most 34 trees.
    for (float s = 0.0f; s < track.length; s += 60.0f) {
      Vector3 right;
      const Vector3 c = track.CentreAt(s, &right);
      for (float side : {-1.0f, 1.0f}) {
        const Vector3 spot = c + right * (side * (track.wallInner + 8.0f));
        if (!underOrOver(spot, s)) spots.push_back(spot);
      }
    }
  } else {
    // Twelve trees in a ring 30 degrees apart, 8 m beyond the outside of the wall.
    const float r = track.source.radius + track.source.wallThickness + 8.0f;
    for (int k = 0; k < 12; ++k) {
      const float a = float(k) * std::numbers::pi_v<float> / 6.0f;
      spots.push_back({r * std::cos(a), 0.0f, r * std::sin(a)});
    }
  }
  std::vector<std::pair<Vector3, size_t>> out;
  for (const Vector3& p : spots) out.emplace_back(p, NearestPiece(track, p));
  return out;
}

// The list's order is the leaf numbering the Builder writes. With 40 batches and 12 trees, batches
// hold leaves 0 to 39, trees 40 to 51, and decor starts at 52.
std::vector<BvhSourceLeaf> DemoGeometryLeaves(const DemoTrack& track) {
  std::vector<BvhSourceLeaf> leaves;
  for (const DemoBatch& b : DemoBatches(track))
    leaves.push_back({(b.boxMin + b.boxMax) * 0.5f, (b.boxMax - b.boxMin) * 0.5f, uint32_t(b.piece)});
  // A tree's leaf spans its crossed quads (3 m wide, 4 m tall).
  for (const auto& [p, piece] : DemoTreeSpots(track))
    leaves.push_back({p + Vector3{0, 2, 0}, {1.5f, 2, 1.5f}, uint32_t(piece)});
  // A stunt arena's drawn pieces, seen with the piece nearest to them.
  for (const DemoDecor& d : DemoStuntDecor(track)) {
    // The box is widened by 0.05 m on each side, so even a perfectly flat piece gets a leaf with
    // some thickness; the Builder's batch record keeps the exact box.
    Vector3 lo, hi;
    d.mesh.BoxCorners(lo, hi);
    const Vector3 centre = (lo + hi) * 0.5f;
    leaves.push_back({centre, (hi - lo) * 0.5f + Vector3{0.05f, 0.05f, 0.05f}, uint32_t(NearestPiece(track, centre))});
  }
  return leaves;
}

// Each call gets a fresh Builder, so nothing carries over from one track to the next.
bool WriteDemoTrackGeometry(const DemoTrack& track, std::vector<DemoTrackFile>& files, std::string& error) {
  return Builder(track).Build(files, error);
}

}  // namespace vv::demo
