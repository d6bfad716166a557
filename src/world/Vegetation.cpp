/*
 * Loads a stage's plants, culls them cell by cell and draws them as leaning quads that fade with
 * depth. Load checks the tree, geometry and colour files against each other, Set takes over their
 * contents, and BuildColorTables has to follow because quad sizes come from its tables. Render
 * empties the visible list, lets Cull refill it from the tree, sorts it by the depth keys Cull
 * left in the cells, and has WriteQuads expand the plants into locked stretches of a dynamic
 * vertex buffer. The list and the keys belong to one view at a time, so views cannot be
 * interleaved.
 */
#include "world/Vegetation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/LittleEndian.h"
#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/Renderer.h"
#include "render/SurfaceRecord.h"
#include "render/TextureCache.h"
#include "world/TrackScene.h"
#include "world/Visibility.h"

namespace vv {

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr float kFadePerUnit = 255.0f / (Vegetation::kFarDistance - Vegetation::kFadeStart);  // 8.5
constexpr int kTextureBucket = 1;
constexpr uint32_t kBlendAlpha = 1;
constexpr uint32_t kAlphaRef = 8;
// The skipped bytes, both gradient tables and the ranges, 96 bytes in all. It only sizes a
// reservation in the writer; the reader does not depend on it.
constexpr size_t kHeaderBytes = 8 + 32 + 32 + 24;

// The yaw's {cos, sin} in 256 steps of a turn.
struct YawTable {
  float c[256], s[256];
  YawTable() {
    for (int i = 0; i < 256; ++i) {
      c[i] = std::cos(float(i) * kTwoPi / 256.0f);
      s[i] = std::sin(float(i) * kTwoPi / 256.0f);
    }
  }
};
// The table is built on the first call and shared afterwards. Entry 64 is a quarter turn.
const YawTable& Yaw() {
  static const YawTable table;
  return table;
}

// Between a range's ends by a quantised step: the top step gives exactly
// the maximum.
float Dequantise(const float r[2], uint32_t q, float steps) {
  const float t = float(q) / steps;
  return r[0] * (1.0f - t) + r[1] * t;
}

}  // namespace

// Parses front to back and stops at the first problem. On failure `out` may be partly filled, so
// callers must not use it. Colours keep their default until ReadPlantColours runs.
bool ReadPlantGeometry(const uint8_t* data, size_t size, PlantGeometry& out, std::string& error) {
  out = PlantGeometry();
  ByteReader r(data, size);
  r.Skip(8);
  for (auto* table : {&out.gradientMin, &out.gradientMax})
    for (auto& pair : *table)
      for (float& f : pair) r.F32(f);
  for (auto& pair : out.range)
    for (float& f : pair) r.F32(f);
  uint32_t plantCount = 0, cellCount = 0;
  if (!r.error.empty() || !r.Count(plantCount, 8, "plant")) {
    error = r.error;
    return false;
  }
  out.plants.resize(plantCount);
  for (PlantRecord& p : out.plants) {
    uint32_t second = 0;
    r.U32(p.packed);
    r.U32(second);
    // The second word holds y in bits 0-15, yaw in 16-23 and size in 24-31: 0x80400010 gives y 16,
    // yaw 64 and size 128.
    p.y = uint16_t(second);
    p.yaw = uint8_t(second >> 16);
    p.size = uint8_t(second >> 24);
  }
  if (!r.error.empty() || !r.Count(cellCount, 8, "cell")) {
    error = r.error;
    return false;
  }
  out.cells.resize(cellCount);
  for (size_t k = 0; k < out.cells.size(); ++k) {
    int32_t count = 0, first = 0;
    r.I32(count);
    r.I32(first);
    if (!r.error.empty()) break;
    // Negative values are refused before the casts, and the sum is taken in 64 bits so that it
    // cannot wrap. An empty cell may start right at the end of the array. WriteQuads indexes the
    // plants without a check of its own and relies on this one.
    if (count < 0 || first < 0 || uint64_t(first) + uint64_t(count) > plantCount) {
      error = "cell " + std::to_string(k) + " names plants outside the plant array";
      return false;
    }
    out.cells[k].plantCount = count;
    out.cells[k].firstPlant = uint32_t(first);
  }
  if (!r.error.empty()) {
    error = r.error;
    return false;
  }
  if (r.Left() != 0) {
    error = std::to_string(r.Left()) + " bytes after the cells";
    return false;
  }
  return true;
}

// The size is compared before anything is stored, so a mismatch leaves the plants untouched. For 3
// plants a file of 10 bytes is reported as holding "2 and a part" colours.
bool ReadPlantColours(const uint8_t* data, size_t size, std::vector<PlantRecord>& plants, std::string& error) {
  if (size != plants.size() * 4) {
    error = "holds " + std::to_string(size / 4) + (size % 4 ? " and a part" : "") + " colours for " +
            std::to_string(plants.size()) + " plants";
    return false;
  }
  for (size_t i = 0; i < plants.size(); ++i) plants[i].colour = LoadLE32(data + 4 * i);
  return true;
}

// Mirrors ReadPlantGeometry field by field, so a change of layout has to be made in both. Colours
// and depth keys are not part of this file.
std::vector<uint8_t> WritePlantGeometry(const PlantGeometry& g) {
  std::vector<uint8_t> out(8, 0);
  out.reserve(kHeaderBytes + 8 + 8 * (g.plants.size() + g.cells.size()));
  for (auto* table : {&g.gradientMin, &g.gradientMax})
    for (auto& pair : *table)
      for (float f : pair) AppendLEF32(out, f);
  for (auto& pair : g.range)
    for (float f : pair) AppendLEF32(out, f);
  AppendLE32(out, uint32_t(g.plants.size()));
  for (const PlantRecord& p : g.plants) {
    AppendLE32(out, p.packed);
    AppendLE32(out, uint32_t(p.y) | uint32_t(p.yaw) << 16 | uint32_t(p.size) << 24);
  }
  AppendLE32(out, uint32_t(g.cells.size()));
  for (const PlantCell& c : g.cells) {
    AppendLE32(out, uint32_t(c.plantCount));
    AppendLE32(out, c.firstPlant);
  }
  return out;
}

// Writes the whole colour word, top byte included, although WriteQuads later replaces that byte
// with the fade alpha.
std::vector<uint8_t> WritePlantColours(const std::vector<PlantRecord>& plants) {
  std::vector<uint8_t> out;
  out.reserve(4 * plants.size());
  for (const PlantRecord& p : plants) AppendLE32(out, p.colour);
  return out;
}

// The scene's visible set must already know its bit count, because the tree's visibility indices
// are checked against it here.
void Vegetation::Load(const std::string& stagePath, const std::string& gfxSetPath, int weatherIndex,
                      TrackScene& scene) {
  TextureCache::SetSearchPath((stagePath + "textures/").c_str());
  TextureCache::SetSearchPath2((gfxSetPath + "textures/").c_str());
  material.Init();
  material.name = "plants.tga";
  material.flags = kMaterialTwoSided | kMaterialNoDepthWrite | kMaterialAlphaTest;
  material.blendMode = kBlendAlpha;
  material.alphaRef = kAlphaRef;
  // Without a device (a headless load) the material keeps no texture.
  if (Renderer* renderer = CurrentRenderer(); renderer && TextureCache::Instance()) {
    material.textures[0] = TextureCache::Instance()->GetTexture(material.name.c_str(), kTextureBucket, 0);
    SetMaterialShader(material, *renderer, kShader);
  }

  const std::string treePath = stagePath + "geometry/plant_vdb.gen";
  scene.plantTree.Load(treePath.c_str());
  std::string error;
  if (!scene.plantTree.CheckVisibilityIndices(scene.visibleSet.BitCount(), error))
    FatalError("Damaged file %s: %s", treePath.c_str(), error.c_str());

  const std::string geometryPath = stagePath + "geometry/plant_geom.w32";
  // The geometry is held locally until the colours have been read too, since Set takes both
  // together. The inner block frees the raw file bytes before the colour file is opened.
  PlantGeometry geometry;
  {
    const std::vector<uint8_t> bytes = ReadRequiredFile(geometryPath.c_str(), kOpenRead | kOpenBinary);
    if (!ReadPlantGeometry(bytes.data(), bytes.size(), geometry, error))
      FatalError("Damaged file %s: %s", geometryPath.c_str(), error.c_str());
  }
  // Set makes the same comparison, but its failure is reported under the colour file's name.
  // Testing here first names the geometry file instead.
  if (geometry.cells.size() != scene.plantTree.LeafCount())
    FatalError("Damaged file %s: %zu cells for the %zu leaves of the plant tree", geometryPath.c_str(),
               geometry.cells.size(), scene.plantTree.LeafCount());
  // The index counts from 0 and the file names from 1, so weather 0 reads plantcolors_w1.w32.
  const std::string colourPath = stagePath + "lighting/plantcolors_w" + std::to_string(weatherIndex + 1) + ".w32";
  const std::vector<uint8_t> colours = ReadRequiredFile(colourPath.c_str(), kOpenRead | kOpenBinary);
  if (!Set(std::move(geometry), colours, scene.plantTree.LeafCount(), error))
    FatalError("Damaged file %s: %s", colourPath.c_str(), error.c_str());
  BuildColorTables();
}

// Both checks come before the first member is changed, so a false return leaves the previous
// plants in place. The size tables are not rebuilt here; the caller has to run BuildColorTables
// afterwards.
bool Vegetation::Set(PlantGeometry geometry, const std::vector<uint8_t>& colourFile, size_t leafCount,
                     std::string& error) {
  if (geometry.cells.size() != leafCount) {
    error = std::to_string(geometry.cells.size()) + " cells for the " + std::to_string(leafCount) +
            " leaves of the plant tree";
    return false;
  }
  if (!ReadPlantColours(colourFile.data(), colourFile.size(), geometry.plants, error)) return false;
  std::copy(&geometry.gradientMin[0][0], &geometry.gradientMin[0][0] + 8, &gradientMin[0][0]);
  std::copy(&geometry.gradientMax[0][0], &geometry.gradientMax[0][0] + 8, &gradientMax[0][0]);
  std::copy(&geometry.range[0][0], &geometry.range[0][0] + 6, &range[0][0]);
  cells = std::move(geometry.cells);
  plants = std::move(geometry.plants);
  // The old entries index the cells that were just replaced.
  visible.clear();
  return true;
}

// Spreads each type's sizes linearly over the 256 values of a plant's size byte, so that drawing
// needs only a lookup. Byte 0 gives the minimum and 255 the maximum; with half widths from 1 to 2,
// byte 51 gives t = 0.2 and 1.2.
void Vegetation::BuildColorTables() {
  for (int k = 0; k < kTypes; ++k) {
    for (int i = 0; i < 256; ++i) {
      const float t = float(i) / 255.0f;
      halfWidth[k][i] = gradientMin[k][0] + (gradientMax[k][0] - gradientMin[k][0]) * t;
      height[k][i] = gradientMin[k][1] + (gradientMax[k][1] - gradientMin[k][1]) * t;
    }
  }
  const float steps[3] = {4095.0f, 65535.0f, 4095.0f};
  for (int a = 0; a < 3; ++a) scale[a] = (range[a][1] - range[a][0]) / steps[a];
}

// x and z have 12 bits and y has 16, hence the different divisors. With an x range of 0 to 819,
// step 2048 lands at 819 * 2048 / 4095 = 409.6.
Vector3 Vegetation::PlantPosition(const PlantRecord& p) const {
  return {Dequantise(range[0], p.QuantisedX(), 4095.0f), Dequantise(range[1], p.y, 65535.0f),
          Dequantise(range[2], p.QuantisedZ(), 4095.0f)};
}

// Walks the tree from node 1, narrowing a box at each split and dropping subtrees outside the
// frustum. It also leaves the scene's visible set and frustum set up for this camera.
void Vegetation::Cull(const CameraNode& camera, TrackScene& scene, std::vector<VisibleCell>& list) {
  const VegetationTree& tree = scene.plantTree;
  // Parse checks the node words only when there are leaves, so a tree without leaves must not be
  // walked.
  if (tree.leaves.empty()) return;
  scene.visibleSet.Update(camera.world.Translation());
  scene.frustum.SetFromMatrix(MakeViewProjection(camera));
  const ViewFrustum& frustum = scene.frustum;
  const uint8_t* bitmap = scene.visibleSet.Bitmap();
  const uint32_t bitCount = scene.visibleSet.BitCount();
  // The tree was checked at load: every reachable child exists, so the
  // walk is at most 32 deep.
  auto visit = [&](auto&& self, uint64_t index, Vector3 low, Vector3 high, uint32_t mask) -> void {
    // Nodes are numbered from 1, which makes the children of n simply 2n and 2n + 1. The low two
    // bits hold either the leaf mark or the split axis.
    const uint32_t word = tree.nodes[size_t(index - 1)];
    const uint32_t kind = word & 3;
    if (kind == VegetationTree::kLeafKind) {
      const VegetationLeaf& leaf = tree.leaves[(word & ~3u) / VegetationTree::kLeafSize];
      // One bit per index, lowest bit first: index 13 is bit 5 of byte 1. This lookup comes before
      // the costlier box test.
      const uint32_t bit = leaf.visibilityIndex;
      if (bit >= bitCount || !((bitmap[bit >> 3] >> (bit & 7)) & 1)) return;
      uint32_t leafMask;
      if (!frustum.TestBox(leaf.centre, leaf.half, mask, leafMask)) return;
      if (leaf.cell >= cells.size()) return;
      // The centre's distance plus the box's reach along the plane normal gives the farthest
      // corner. A centre 20 away with a reach of 5 gets the key 25.
      cells[leaf.cell].depthKey =
          frustum.NearDistance(leaf.centre) + frustum.absolute[ViewFrustum::kNear].normal.Dot(leaf.half);
      list.push_back({leaf.cell, leafMask});
      return;
    }
    // The mask that comes back is handed to the children, so planes that no longer cut this box
    // need not be tested again below it.
    uint32_t childMask;
    if (!frustum.TestBox((low + high) * 0.5f, (high - low) * 0.5f, mask, childMask)) return;
    float split;
    // The whole word is read as the split, axis bits included. They are the lowest mantissa bits
    // and shift the value by a negligible amount.
    std::memcpy(&split, &word, 4);
    // Plants reach over the split: the children's boxes overlap by 3 (on
    // y the upper child starts at the split, the lower ends 2.5 above).
    const float before = kind == 1 ? 2.5f : 3.0f, after = kind == 1 ? 0.0f : 3.0f;
    // A split at 10 on x or z ends the first child at 13 and starts the second at 7; on y these
    // are 12.5 and 10.
    Vector3 firstHigh = high, secondLow = low;
    firstHigh[int(kind)] = split + before;
    secondLow[int(kind)] = split - after;
    self(self, 2 * index, low, firstHigh, childMask);
    self(self, 2 * index + 1, secondLow, high, childMask);
  };
  visit(visit, 1, tree.boundsMin, tree.boundsMax, ViewFrustum::kAllPlanes);
}

// The sway repeats every 4096 ms, and the 16 phases are spread evenly over that cycle. At 1024 ms
// phase 0 is a quarter turn in: it leans the full 16 degrees, giving about {0.276, 0.961}, with a
// sideways offset of 0.
void Vegetation::MakeWind(float clockSeconds, float out[16][3]) {
  const int64_t ms = int64_t(clockSeconds * 1000.0f);
  // The second remainder keeps a negative clock in range: -1 ms becomes 4095.
  const float base = float(((ms % 4096) + 4096) % 4096) * kTwoPi / 4096.0f;
  for (int k = 0; k < 16; ++k) {
    const float a = float(k) * (kTwoPi / 16.0f) + base;
    const float s = std::sin(a) * 0.2792527f;  // 16 degrees
    out[k][0] = std::sin(s);
    out[k][1] = std::cos(s);
    out[k][2] = 0.1f * std::cos(a);
  }
}

// Before clamping, the value equals 8.5 * (80 - depth), so one number serves both limits: below 0
// is too far, and above 8.5 * (80 - nearLimit) is too near. Depth 65 gives 127.5, rounded to 128.
// The negated comparison also turns away NaN.
int Vegetation::FadeAlpha(float depth, float nearLimit) {
  const float a = std::round(255.0f - kFadePerUnit * (depth - kFadeStart));
  if (!(a >= 0.0f) || a > (kFarDistance - nearLimit) * kFadePerUnit) return -1;
  return int(std::min(a, 255.0f));
}

// `out` needs space for 4 * room vertices. Skipped plants use up no room, so fewer quads than
// plants may come back; `next`, not the return value, tells where to resume.
uint32_t Vegetation::WriteQuads(const PlantCell& cell, uint32_t from, const View& view, Vertex2D* out,
                                uint32_t room, uint32_t& next) const {
  const YawTable& yaw = Yaw();
  uint32_t written = 0;
  uint32_t i = from;
  const uint32_t end = uint32_t(cell.plantCount);
  for (; i < end && written < room; ++i) {
    const PlantRecord& p = plants[cell.firstPlant + i];
    const Vector3 at = PlantPosition(p);
    // Depth is measured along the view direction, not as the straight distance to the eye.
    const int alpha = FadeAlpha((at - view.eye).Dot(view.forward), view.nearLimit);
    if (alpha < 0) continue;
    const uint32_t colour = uint32_t(alpha) << 24 | (p.colour & 0xFFFFFFu);
    const float c = yaw.c[p.yaw], s = yaw.s[p.yaw];
    const uint32_t type = p.Row();
    const float w = halfWidth[type][p.size], h = height[type][p.size];
    const float* wind = view.wind[p.Phase()];
    // The quad's width runs along (c, s) in x and z. The top edge tips at right angles to it by
    // the lean angle, which keeps the height h, and slides along it by the sway offset. The bottom
    // edge stays rooted.
    const float X = h * wind[0] * s + wind[2] * w * c, Z = wind[2] * w * s - h * wind[0] * c, Y = h * wind[1];
    // Each atlas cell is a quarter of the texture: column 2, row 1 covers u 0.5 to 0.75 and v 0.25
    // to 0.5.
    const float left = float(p.Column()) * 0.25f, right = left + 0.25f;
    const float top = float(type) * 0.25f, bottom = top + 0.25f;
    Vertex2D* q = out + 4 * written;
    q[0] = {at.x + w * c, at.y, at.z + w * s, colour, right, bottom};
    q[1] = {at.x - w * c, at.y, at.z - w * s, colour, left, bottom};
    q[2] = {q[1].x + X, at.y + Y, q[1].z + Z, colour, left, top};
    q[3] = {q[0].x + X, at.y + Y, q[0].z + Z, colour, right, top};
    ++written;
  }
  next = i;
  return written;
}

uint32_t Vegetation::Render(Renderer& renderer, const CameraNode& camera, TrackScene& scene, float clockSeconds,
                            float nearLimit) {
  // Cull appends, so last view's cells have to go first.
  visible.clear();
  draws = 0;
  Cull(camera, scene, visible);
  if (visible.empty()) return 0;
  // Blended quads that write no depth must be drawn back to front. Only whole cells are sorted;
  // plants within a cell keep their stored order.
  std::sort(visible.begin(), visible.end(),
            [&](const VisibleCell& a, const VisibleCell& b) { return cells[a.cell].depthKey > cells[b.cell].depthKey; });
  View view;
  view.eye = camera.world.Translation();
  view.forward = camera.world.Row(2);
  view.nearLimit = nearLimit;
  MakeWind(clockSeconds, view.wind);

  VertexBuffer* vb = renderer.GetDynamicVertexBuffer(kVertexFormat, sizeof(Vertex2D));
  IndexBuffer* ib = renderer.GetDynamicIndexBuffer();
  if (!vb || !ib) return 0;
  renderer.SetWorldIdentity();
  // The shader belongs to the renderer, which may have been replaced.
  SetMaterialShader(material, renderer, kShader);
  const int passes = renderer.BeginMaterial(&material);
  SurfaceRecord s;
  s.material = &material;
  s.vertexFormat = kVertexFormat;
  s.vertexStride = sizeof(Vertex2D);
  s.primitiveType = kTriangleList;
  s.vertexBuffer = vb;
  s.indexBuffer = ib;

  uint32_t drawn = 0, written = 0, base = 0;
  Vertex2D* locked = nullptr;
  auto lock = [&] {
    // Reserves room for 2048 quads, or 8192 vertices. The write position is read after locking, as
    // it becomes the base vertex of the draw.
    locked = static_cast<Vertex2D*>(vb->LockAppend(kQuadsPerLock * 4 * sizeof(Vertex2D)));
    base = vb->writePosition;
    written = 0;
    return locked != nullptr;
  };
  auto flush = [&] {
    if (!locked) return;
    // Cleared before anything can fail, so a null pointer tells the loops below that there is no
    // lock to write to.
    locked = nullptr;
    if (!vb->Unlock() || written == 0) return;
    s.vertexCount = 4 * written;
    s.indexCount = 6 * written;
    s.primitiveCount = 2 * written;
    // The base vertex moves the draw to this lock's vertices, so the indices can start at 0 each
    // time.
    s.baseVertex = int32_t(base);
    s.startIndex = 0;
    for (int i = 0; i < passes; ++i) {
      renderer.BeginPass(i);
      renderer.CommitShaderChanges(s, 0);
    }
    drawn += written;
    // Counts batches; further material passes do not add to it.
    ++draws;
  };
  if (lock()) {
    for (const VisibleCell& v : visible) {
      // With 2000 quads written, a cell of 100 plants exceeds the 48 left and starts a new lock.
      // The test uses stored plants, before any are skipped by fading.
      const PlantCell& cell = cells[v.cell];
      // A cell that does not fit what is left starts a new lock; one larger
      // than a whole lock goes on in the next ones.
      if (uint32_t(cell.plantCount) > kQuadsPerLock - written && written > 0) {
        flush();
        if (!lock()) break;
      }
      uint32_t from = 0;
      while (from < uint32_t(cell.plantCount)) {
        // WriteQuads makes no progress without room, so a full lock must be replaced before the
        // call. A cell of 5000 visible plants goes out as 2048, 2048 and 904.
        if (written == kQuadsPerLock) {
          flush();
          if (!lock()) break;
        }
        written += WriteQuads(cell, from, view, locked + 4 * written, kQuadsPerLock - written, from);
      }
      // The break above leaves only the inner loop when locking fails; this one ends the walk over
      // the cells.
      if (!locked) break;
    }
    // Draws the last, partly filled lock, and does nothing if none is held.
    flush();
  }
  renderer.EndMaterial();
  return drawn;
}

}  // namespace vv
