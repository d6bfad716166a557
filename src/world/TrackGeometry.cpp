/*
 * Turns a stage's geometry file into what the renderer and the object manager use. Load runs the
 * object script, reads the files and hands the parsed copy to Build, which goes from materials and
 * streams to surfaces, then to batches, fade objects, models, nodes and placed instances. Later
 * steps keep pointers into earlier arrays, so the order is fixed and those arrays may not be
 * resized afterwards. Load then has the dynamic objects made from the instances marked as placed.
 * Without a renderer the same structures are built over data kept in memory.
 */
#include "world/TrackGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/FatalError.h"
#include "core/File.h"
#include "render/DeviceBuffer.h"
#include "render/Renderer.h"
#include "render/StaticBuffer.h"
#include "render/TextureCache.h"
#include "script/ScriptState.h"
#include "world/BonusTables.h"
#include "world/BoundingVolumeTree.h"
#include "world/DynamicObjectManager.h"
#include "world/LightSprite.h"
#include "world/TrackLoadingProgress.h"

namespace vv {

// The hook has to be set before Load, which calls it once for each dynamic object the manager
// returns and passes user through.
void SetObjectCreatedHook(ObjectCreatedHook hook, void* user) {
  objectCreatedHook = hook;
  objectCreatedHookUser = user;
}


namespace {

void Copy4(float* to, const float* from) { std::memcpy(to, from, 4 * sizeof(float)); }
void Fill4(float* to, float v) { std::fill(to, to + 4, v); }

Vector3 Scaled(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

}  // namespace

uint32_t StageVariantMask(const std::string& stagePath) {
  // Expects the path to end in a separator, so that the letter before it decides: a folder ending
  // in "B" or "b" gives kVariantB. Any other character, or a path shorter than two, means variant
  // A.
  const char c = stagePath.size() >= 2 ? stagePath[stagePath.size() - 2] : '\0';
  if (c == 'B' || c == 'b') return kVariantB;
  if (c == 'C' || c == 'c') return kVariantC;
  return kVariantA;
}

// Makes the box reach past its pivot on each axis with a tenth of the offset to spare, or flags
// it. An offset of 1 with a half extent of 0.95 leaves a gap of 0.05, under 0.08, so the half
// extent becomes 1.1. With 0.5 the gap is too wide and the box gets kObjectBoxOffPivot, for which
// BuildObjects disables the type. The flag is added but not cleared here, so the box has to arrive
// without it.
void FixObjectBox(ObjectBox& box) {
  float* h[3] = {&box.halfExtents.x, &box.halfExtents.y, &box.halfExtents.z};
  const float c[3] = {std::fabs(box.offset.x), std::fabs(box.offset.y), std::fabs(box.offset.z)};
  for (int axis = 0; axis < 3; ++axis) {
    float& half = *h[axis];
    if (half <= kObjectBoxMinHalf) half = kObjectBoxMinHalf;
    if (half >= 1.1f * c[axis]) continue;
    if (c[axis] - half < 0.08f || c[axis] - half < 0.1f * c[axis])
      half = 1.1f * c[axis];
    else
      box.flags |= kObjectBoxOffPivot;
  }
}

// Serves the old layout, whose file gives no boxes: the box is the model's bounds with flat axes
// thickened to the minimum. There is no pivot test as in FixObjectBox, so these types are not
// disabled.
void MakeBoxFromModel(const MeshLod& model, ObjectBox& box) {
  box.flags = 0;
  box.offset = Scaled(model.boundsMin + model.boundsMax, 0.5f);
  box.halfExtents = Scaled(model.boundsMax - model.boundsMin, 0.5f);
  box.halfExtents.x = std::max(box.halfExtents.x, kObjectBoxMinHalf);
  box.halfExtents.y = std::max(box.halfExtents.y, kObjectBoxMinHalf);
  box.halfExtents.z = std::max(box.halfExtents.z, kObjectBoxMinHalf);
}

float ObjectTypeSize(const ObjectType& type) {
  float size = 0.0f;
  for (int p = 0; p < type.partCount; ++p) {
    const MeshLod* model = type.lodSets[p] ? type.lodSets[p]->levels[0].model : nullptr;
    if (!model) continue;
    const Vector3 h = Scaled(model->boundsMax - model->boundsMin, 0.5f);
    const float xx = h.x * h.x, yy = h.y * h.y, zz = h.z * h.z;
    // A quarter of the box's half diagonal plus three quarters of its smallest face's, so a long
    // thin part counts for less than its radius. Half extents of 3, 4 and 12 give 0.25 * 13 + 0.75
    // * 5 = 7. The largest part decides, and a type with no parts has size 0.
    const float s = 0.25f * std::sqrt(xx + yy + zz) + 0.75f * std::sqrt(std::min({xx + yy, xx + zz, yy + zz}));
    size = std::max(size, s);
  }
  return size;
}

namespace {

// The steps of one Load add up to its share: 0.2 for the script, 0.2 + 0.1 + 0.2 + 0.1 inside
// Build and 0.2 for the nodes. A step added or removed has to keep that sum at 1.
void Advance(TrackLoadingProgress* progress, float share) {
  if (progress) progress->Advance(share);
}

// Numbers 1 to `count` of a global table into out[1..count], where they
// are numbers.
void ReadNumberTable(lua_State* L, const char* name, float* out, int count) {
  // Entry i goes to out[i], so out needs count + 1 elements and out[0] is left alone. An entry
  // that is missing or a string leaves the value out already had.
  lua_getglobal(L, name);
  if (lua_istable(L, -1)) {
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_type(L, -1) == LUA_TNUMBER) out[i] = float(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

}  // namespace

TrackGeometry::TrackGeometry() = default;

void TrackGeometry::ReadFadeInRanges(const char* path, float ranges[4]) {
  ScriptState lods("unnamed");
  lods.RunFile(path, 0);
  float read[5] = {};
  ReadNumberTable(lods.State(), "FadeInDynamicRanges", read, 4);
  for (int i = 0; i < 4; ++i) {
    ranges[i] = read[i + 1];
    // A distance that is no number would hide or show an object for ever.
    if (!std::isfinite(ranges[i]) || ranges[i] < 0.0f) {
      std::fprintf(stderr, "%s: FadeInDynamicRanges[%d] = %g is not a distance: 0 is used\n", path, i + 1,
                   double(ranges[i]));
      ranges[i] = 0.0f;
    }
  }
}

void TrackGeometry::Load(const char* objectScript, int weather, int textureBucket, BoundingVolumeTree* tree,
                         TrackLoadingProgress* progress, float share, DynamicObjectManager* objects) {
  const std::string path = stagePath + "geometry/track_geom.w32";
  ResetBonusTables();
  ScriptState script("unnamed");
  script.RunFile(objectScript, 0);
  Advance(progress, 0.2f * share);

  // Both paths have to be set before Build, whose materials ask the cache for their textures.
  TextureCache::SetSearchPath((stagePath + "textures/").c_str());
  TextureCache::SetSearchPath2((gfxSetPath + "textures/").c_str());
  float ranges[4] = {};
  ReadFadeInRanges("data/settings/lods.ini", ranges);

  std::vector<uint32_t> colours;
  bool hasColours = false;
  // Weather counts from 0 and the file names from 1, so weather 0 reads vertexcolors_w1.w32.
  // Unlike the geometry file this one may be absent; Build then gets null in place of a table.
  const std::string colourPath = stagePath + "lighting/vertexcolors_w" + std::to_string(weather + 1) + ".w32";
  std::string error;
  if (FileExists(colourPath.c_str(), 0)) {
    const std::vector<uint8_t> bytes = ReadRequiredFile(colourPath.c_str(), 0);
    if (!ReadVertexColorTable(bytes.data(), bytes.size(), colours, error))
      FatalError("Damaged file %s: %s", colourPath.c_str(), error.c_str());
    hasColours = true;
  }

  TrackGeometryFile file;
  {
    const std::vector<uint8_t> bytes = ReadRequiredFile(path.c_str(), 0);
    if (!ReadTrackGeometryFile(bytes.data(), bytes.size(), file, error))
      FatalError("Damaged file %s: %s", path.c_str(), error.c_str());
  }
  // Build's steps reach the progress through these members. The pointer is cleared after Build, so
  // it does not outlive the caller's object.
  progress_ = progress;
  share_ = share;
  if (!Build(file, hasColours ? &colours : nullptr, ranges, weather, textureBucket, CurrentRenderer(), tree, error))
    FatalError("Damaged file %s: %s", path.c_str(), error.c_str());
  progress_ = nullptr;
  lua_State* L = script.State();
  std::vector<SceneNode*> kept;
  kept.reserve(nodes.size());
  for (const std::unique_ptr<SceneNode>& node : nodes) kept.push_back(node.get());
  if (objects) {
    objects->CreateBodyGroups(bodyGroupCount);
    for (size_t i = 0; i < instanceCount; ++i) {
      PlacedInstance& p = instances[i];
      // Passed over here are instances of disabled types, which have no type pointer, and those of
      // other variants, whose lighting Place left at 0.
      if (!p.type || p.item.lighting != 1) continue;
      DynamicObject* made =
          objects->CreateObject(p.script.c_str(), L, p.type, &p.item, p.name, p.item.world, p.bodyGroup, kept);
      if (objectCreatedHook && made) objectCreatedHook(p.name, *made, objectCreatedHookUser);
    }
    objects->ProcessNodes(kept);
  }
  LightSprite::ForgetMatches();
  // The nodes' share.
  Advance(progress, 0.2f * share);

  // Reads from the script state opened at the start of Load, which therefore has to stay alive
  // until here.
  ReadBonusTables(L, objectScript);
}

TrackGeometry::~TrackGeometry() { Release(); }

// The surfaces hold raw pointers to these buffers and into the streams' memory, so nothing built
// on them may be drawn after this. A second call finds no streams and does nothing.
void TrackGeometry::Release() {
  for (Stream& s : streams) {
    DropStaticBuffer(s.vertexBuffer);
    DropStaticBuffer(s.indexBuffer);
  }
  streams.clear();
}

DeviceTexture* TrackGeometry::Texture(const std::string& name, int bucket) {
  if (!cache_ || name.empty()) return nullptr;
  return cache_->GetTexture(name.c_str(), bucket, 0);
}

// Returns false with the reason in error, which Load turns into a fatal message. The file is not
// const because BuildStreams moves stream data out of it, so one parsed copy serves for one Build.
bool TrackGeometry::Build(TrackGeometryFile& file, const std::vector<uint32_t>* colours, const float fadeInRanges[4],
                          int weather, int textureBucket, Renderer* renderer, BoundingVolumeTree* tree,
                          std::string& error) {
  cache_ = renderer ? TextureCache::Instance() : nullptr;
  version = file.version;
  transform = file.transform;
  BuildMaterials(file, weather, textureBucket, renderer);
  if (!BuildStreams(file, colours, renderer, error)) return false;
  Advance(progress_, 0.2f * share_);
  BuildSurfaces(file);
  Advance(progress_, 0.1f * share_);
  if (!BuildFadeObjects(file, colours, error)) return false;
  if (tree && !Attach(file, *tree, error)) return false;
  Advance(progress_, 0.2f * share_);
  BuildModels(file);
  // Also sets variantMask, which Place tests for the instances, so the nodes have to come before
  // the objects.
  BuildNodes(file);
  {
    std::vector<SceneNode*> named;
    named.reserve(nodes.size());
    for (const std::unique_ptr<SceneNode>& node : nodes) named.push_back(node.get());
    LightSprite::MatchNodes(named);
  }
  if (file.NewLayout())
    BuildObjects(file, fadeInRanges);
  else
    BuildObjectsOld(file, fadeInRanges);
  Advance(progress_, 0.1f * share_);
  return true;
}

void TrackGeometry::BuildMaterials(const TrackGeometryFile& file, int weather, int bucket, Renderer* renderer) {
  for (const GeometryMaterialRecord& r : file.materials) {
    // A material from the hook is not owned here and has to outlive the geometry. It takes the
    // slot a built one would have taken, because surfaces refer to materials by position.
    Material* hooked = materialHook ? materialHook(r, materialHookUser) : nullptr;
    if (hooked) {
      Fill4(hooked->color4, 0.0f);
      materials.push_back(hooked);
      continue;
    }
    auto owned = std::make_unique<Material>();
    Material& m = *owned;
    m.name = r.name;
    m.blendMode = uint32_t(r.blend);
    m.flags = uint32_t(r.flags);
    m.shader = renderer ? renderer->GetShader(r.shaderId) : nullptr;
    m.kind = r.shaderId;
    Copy4(m.color4, r.color4);
    Copy4(m.color1, r.color1);
    Copy4(m.color3, r.color3);
    Copy4(m.color2, r.color2);
    m.word = uint32_t(r.parameter);
    if (m.blendMode != 0) {
      // Alpha-tested leaves and fences stay in the opaque passes.
      if (m.flags & kMaterialOpaqueAlphaTested) {
        // This has to happen before the layer is chosen: with blendMode at 0 the material gets the
        // opaque layer and its surfaces do not get kSurfaceBlends. Other blended materials keep
        // their mode and still get the alpha test below.
        m.blendMode = 0;
        m.alphaRef = 128;
        m.flags &= ~kMaterialNoDepthWrite;
      }
      m.flags |= kMaterialAlphaTest;
    }
    const int opaqueLayer = renderer ? renderer->GetShaderOLayer(r.shaderId) : 0;
    const int blendLayer = renderer ? renderer->GetShaderTLayer(r.shaderId) : 0;
    if (r.lightmapped != 0 || !r.texture2.empty()) {
      // The weather's lightmap: '1' + weather index, so weather 9 is ':'.
      const std::string lightmap = stagePath + "lighting/lightmap1_w" + char('1' + weather) + ".tga";
      // Slot 0 holds the lightmap and slot 1 the record's second texture. Such a material goes to
      // the opaque layer whatever its blend mode.
      m.textures[0] = Texture(lightmap, bucket);
      m.textures[1] = Texture(r.texture2, bucket);
      m.renderBucket = opaqueLayer;
      Fill4(m.color3, 0.0f);
      Fill4(m.color1, 1.0f);
    } else {
      m.textures[0] = Texture(r.texture1, bucket);
      m.renderBucket = m.blendMode != 0 ? blendLayer : opaqueLayer;
      Fill4(m.color1, 0.0f);
      Fill4(m.color3, 0.0f);
      // Full-shader capability is taken as present.
      if (r.shaderId == 3 || r.shaderId == 4 || r.shaderId == 34 || r.shaderId == 35 || r.shaderId == 36) {
        // Shaders 3 and 4 take environment map 1, and 34 to 36 take map 0. The pointers are copied
        // here, so the maps have to be in place before Build.
        m.textures[1] = environmentMaps[(r.shaderId == 3 || r.shaderId == 4) ? 1 : 0];
        m.flags |= kMaterialClampU1 | kMaterialClampV1;
      }
      if (r.name.rfind("screenmaterial", 0) == 0 && renderer) {
        if (DeviceTexture* capture = renderer->GetCaptureTexture(0)) m.textures[0] = capture;
      }
      // These two textures override the layer chosen above from the shader; the comparison ignores
      // case.
      if (strcasecmp(r.texture1.c_str(), "alpha_traffic_line.tga") == 0) {
        m.renderBucket = 5;
        m.flags |= kMaterialNoDepthWrite;
      } else if (strcasecmp(r.texture1.c_str(), "alpha_forestwall.tga") == 0) {
        m.renderBucket = 19;
      }
    }
    Fill4(m.color4, 0.0f);
    materials.push_back(owned.get());
    ownedMaterials_.push_back(std::move(owned));
  }
}

bool TrackGeometry::BuildStreams(TrackGeometryFile& file, const std::vector<uint32_t>* colours, Renderer* renderer,
                                 std::string& error) {
  streams.resize(file.streams.size());
  for (size_t i = 0; i < file.streams.size(); ++i) {
    GeometryStreamRecord& in = file.streams[i];
    Stream& s = streams[i];
    s.kind = in.kind;
    s.count = in.count;
    s.stride = in.stride;
    if (in.kind == kGeometryVertexStream) {
      s.vertexFormat = in.vertexFormat;
      // Resolved on the parsed copy so the device buffer is written once.
      if (!ResolveVertexColours(in, colours, error)) {
        error = "stream " + std::to_string(i) + ": " + error;
        return false;
      }
      if (!renderer) {
        s.memory = std::move(in.data);
        continue;
      }
      s.vertexBuffer = CreateStaticVertexBuffer(*renderer, in.vertexFormat, in.stride, in.count, in.data);
    } else if (in.kind == kGeometryIndexStream) {
      if (!renderer) {
        s.memory = std::move(in.data);
        continue;
      }
      // The data was read whole already, so a buffer that cannot be locked
      // stays empty without moving the file's next chunk.
      s.indexBuffer = CreateStaticIndexBuffer(*renderer, in.count, in.data, false);
    } else {
      // A stream that holds neither vertices nor indices stays in memory even with a renderer,
      // since surfaces point into it through objectData.
      s.memory = std::move(in.data);
    }
  }
  return true;
}

void TrackGeometry::BuildSurfaces(const TrackGeometryFile& file) {
  surfaceCount = file.surfaces.size();
  surfaces.reset(new SurfaceRecord[surfaceCount]);
  for (size_t i = 0; i < surfaceCount; ++i) {
    const GeometrySurfaceRecord& in = file.surfaces[i];
    SurfaceRecord& s = surfaces[i];
    s.material = materials[size_t(in.material)];
    s.vertexCount = in.vertexCount;
    s.primitiveCount = in.primitiveCount;
    s.indexCount = in.indexCount;
    s.vertexFormat = in.vertexFormat;
    s.primitiveType = in.primitiveType;
    for (const GeometryStreamRef& r : in.refs) {
      Stream& st = streams[size_t(r.stream)];
      if (st.kind == kGeometryVertexStream) {
        s.vertexBuffer = st.vertexBuffer;
        s.vertexStride = st.stride;
        // Stream offsets are in bytes: 320 at a stride of 32 is vertex 10. For the 16-bit indices
        // below, an offset of 600 is index 300.
        s.firstVertex = uint32_t(r.offset) / st.stride;
        if (!st.vertexBuffer) s.vertices = st.memory.data() + r.offset;
      } else if (st.kind == kGeometryIndexStream) {
        s.indexBuffer = st.indexBuffer;
        s.startIndex = uint32_t(r.offset) / 2;
        if (!st.indexBuffer) s.indices = reinterpret_cast<const uint16_t*>(st.memory.data() + r.offset);
      } else {
        s.objectData = st.memory.data() + r.offset;
      }
    }
    // The low byte is the material's layer as it stands now, so a later change of renderBucket
    // does not move the surface.
    s.flags = uint32_t(s.material->renderBucket & 0xFF) | kTrackSurfaceKeyBits |
              (s.material->blendMode != 0 ? kSurfaceBlends : 0u);
  }
  batchCount = file.batches.size();
  batches.reset(new TrackBatch[batchCount]);
  batchLeaves.resize(batchCount);
  for (size_t i = 0; i < batchCount; ++i) {
    const GeometryBatchRecord& in = file.batches[i];
    batches[i].surface = &surfaces[size_t(in.surface)];
    batches[i].centre = in.boxCentre;
    batches[i].half = in.boxHalfExtents;
    batchLeaves[i] = in.leaf;
  }
}

bool TrackGeometry::BuildFadeObjects(const TrackGeometryFile& file, const std::vector<uint32_t>* colours,
                                     std::string& error) {
  fadeColours.resize(file.fadeColours.size());
  for (size_t i = 0; i < fadeColours.size(); ++i)
    if (!LookUpColourReference(file.fadeColours[i], colours, fadeColours[i])) {
      error = "fade colour " + std::to_string(i) + " names a colour the vertex-colour table does not hold";
      return false;
    }
  farRecords.resize(file.farRecords.size());
  for (size_t i = 0; i < farRecords.size(); ++i) {
    const GeometryFarRecord& in = file.farRecords[i];
    SpriteRecord& out = farRecords[i];
    out.position[0] = in.centre.x;
    out.position[1] = in.centre.y;
    out.position[2] = in.centre.z;
    out.halfWidth = in.halfWidth;
    out.halfHeight = in.halfHeight;
    // Only the low five bits are kept, so the values lie in 0 to 31; 37 becomes 5.
    for (int k = 0; k < 4; ++k) out.texture[k] = in.rect[k] & 0x1F;
    uint32_t colour;
    if (!LookUpColourReference(in.colour, colours, colour)) {
      error = "far record " + std::to_string(i) + " names a colour the vertex-colour table does not hold";
      return false;
    }
    out.color = colour & 0xFFFFFFu;
  }
  fadeObjectCount = file.fadeObjects.size();
  fadeObjects.reset(new FadedBatch[fadeObjectCount]);
  for (size_t i = 0; i < fadeObjectCount; ++i) {
    const GeometryFadeRecord& in = file.fadeObjects[i];
    FadedBatch& out = fadeObjects[i];
    out.kind = in.kind;
    out.matrix = in.matrix;
    const float scale[3] = {in.scale.x, in.scale.y, in.scale.z};
    for (int r = 0; r < 3; ++r) {
      out.scale[r] = scale[r];
      // Multiplies the scale into rows 0 to 2 and leaves row 3 as read: a scale.y of 2 doubles the
      // four numbers of row 1.
      for (int c = 0; c < 4; ++c) out.matrix.m[r][c] *= scale[r];
    }
    const SurfaceRecord** parts[3] = {&out.groundPart, &out.nearPart, &out.spritePart};
    Material** kindMaterials = fadeMaterials[in.kind];
    for (int k = 0; k < 3; ++k) {
      const SurfaceRecord* s = in.surfaces[k] >= 0 ? &surfaces[size_t(in.surfaces[k])] : nullptr;
      *parts[k] = s;
      // These slots belong to the kind, not to the object: a later object of the same kind
      // overwrites them, with null where it lacks the part. Slot 0 is for the far part, 1 to 3 for
      // the ground, near and sprite parts.
      kindMaterials[k + 1] = s ? s->material : nullptr;
    }
    out.spriteColors = fadeColours.data() + in.colourOffset;
    out.farPart = in.farRecord >= 0 ? &farRecords[size_t(in.farRecord)] : nullptr;
    kindMaterials[0] = in.farMaterial >= 0 ? materials[size_t(in.farMaterial)] : nullptr;
  }
  return true;
}

bool TrackGeometry::Attach(const TrackGeometryFile& file, BoundingVolumeTree& tree, std::string& error) {
  auto attach = [&](int32_t leaf, Renderable* drawable, const char* what, size_t i) {
    // A negative leaf number becomes a huge size_t and fails the range test too. A leaf holds one
    // drawable, so a second claim on it is an error. Leaves filled before a failure stay filled.
    if (size_t(leaf) >= tree.leaves.size() || tree.leaves[size_t(leaf)].drawable) {
      error = std::string(what) + " " + std::to_string(i) + ": leaf " + std::to_string(leaf) +
              (size_t(leaf) >= tree.leaves.size() ? " past the bounding-volume tree's " +
                                                         std::to_string(tree.leaves.size())
                                                   : " holds another drawable");
      return false;
    }
    tree.leaves[size_t(leaf)].drawable = drawable;
    return true;
  };
  for (size_t i = 0; i < batchCount; ++i)
    if (!attach(batchLeaves[i], &batches[i], "batch", i)) return false;
  for (size_t i = 0; i < fadeObjectCount; ++i)
    if (!attach(file.fadeObjects[i].leaf, &fadeObjects[i], "fade object", i)) return false;
  return true;
}

void TrackGeometry::BuildModels(const TrackGeometryFile& file) {
  modelCount = file.models.size();
  models.reset(new MeshLod[modelCount]);
  for (size_t i = 0; i < modelCount; ++i) {
    const GeometryModelRecord& in = file.models[i];
    MeshLod& m = models[i];
    m.boundsMin = in.boxCentre - in.boxHalfExtents;
    m.boundsMax = in.boxCentre + in.boxHalfExtents;
    m.centre = in.boxCentre;
    const Vector3& h = in.boxHalfExtents;
    // The sphere passes through the box's corners: half extents of 3, 4 and 12 give a radius of
    // 13.
    m.radius = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
    for (int32_t s : in.surfaces) m.surfaces.push_back(&surfaces[size_t(s)]);
  }
}

void TrackGeometry::BuildNodes(const TrackGeometryFile& file) {
  variantMask = StageVariantMask(stagePath);
  for (const GeometryNodeRecord& in : file.nodes) {
    // Nodes of other variants are not made, so a position in nodes need not match the record's
    // position in the file.
    if (!(in.variantMask & variantMask)) continue;
    auto node = std::make_unique<SceneNode>();
    node->name = in.name;
    node->local = in.matrix;
    node->world = in.matrix;
    nodes.push_back(std::move(node));
  }
}

// Needs one to three models, the most detailed first: LodSet has three slots, and level 0 supplies
// the centre and radius. Level k gets fadeInRanges[k] as its limit, so ranges of 40 and 90 show
// level 0 below 40 and level 1 from there to 90.
void TrackGeometry::FillLodSet(LodSet& set, const std::vector<int32_t>& levels, const float fadeInRanges[4]) {
  set.levelCount = int(levels.size());
  set.forced = -1;
  for (size_t k = 0; k < levels.size(); ++k) {
    MeshLod* model = &models[size_t(levels[k])];
    set.levels[k] = {model, fadeInRanges[k]};
    // Opaque surfaces of object models go to bucket 1 in place of their material's layer. The
    // shared record itself is changed, so a batch that uses the same surface follows.
    for (SurfaceRecord* s : model->surfaces)
      if (s->material->blendMode == 0) s->flags = (s->flags & ~kSurfaceBucketMask) | 1u;
  }
  set.centre = set.levels[0].model->centre;
  set.radius = set.levels[0].model->radius;
}

void TrackGeometry::BuildObjects(const TrackGeometryFile& file, const float fadeInRanges[4]) {
  lodSets.resize(file.lodSets.size());
  boxes.resize(file.lodSets.size());
  for (size_t i = 0; i < lodSets.size(); ++i) {
    const GeometryLodSetRecord& in = file.lodSets[i];
    FillLodSet(lodSets[i], in.models, fadeInRanges);
    boxes[i].offset = in.boxOffset;
    boxes[i].halfExtents = in.boxHalfExtents;
    FixObjectBox(boxes[i]);
  }
  types.resize(file.objectTypes.size());
  for (size_t i = 0; i < types.size(); ++i) {
    const GeometryObjectTypeRecord& in = file.objectTypes[i];
    ObjectType& t = types[i];
    t.lodSets[0] = &lodSets[size_t(in.first)];
    t.boxes[0] = &boxes[size_t(in.first)];
    t.partCount = 1;
    if (in.second != -1) {
      t.lodSets[1] = &lodSets[size_t(in.second)];
      t.boxes[1] = &boxes[size_t(in.second)];
      t.partCount = 2;
    }
    // One box off its pivot disables the whole type: with partCount at 0 its size comes out as 0,
    // and its instances are placed without a type below.
    for (int p = 0; p < 2; ++p)
      if (t.boxes[p] && (t.boxes[p]->flags & kObjectBoxOffPivot)) t.partCount = 0;
    t.size = ObjectTypeSize(t);
  }
  bodyGroupCount = file.bodyGroupCount;
  instanceCount = file.instances.size();
  instances.reset(new PlacedInstance[instanceCount]);
  for (size_t i = 0; i < instanceCount; ++i) {
    const ObjectType& type = types[size_t(file.instances[i].objectType)];
    // A disabled type's instance stays unplaced whatever its variant.
    Place(i, file.instances[i], type.partCount == 0 ? nullptr : &type);
  }
}

PlacedInstance& TrackGeometry::Place(size_t i, const GeometryInstanceRecord& in, const ObjectType* type) {
  PlacedInstance& p = instances[i];
  p.name = in.name;
  p.script = in.script;
  p.bodyGroup = in.bodyGroup;
  p.item.name = in.name;
  p.item.local = in.matrix;
  p.item.world = in.matrix;
  if (!type) return p;
  p.type = type;
  p.item.SetLodSet(type->lodSets[0]);
  // The object manager makes the dynamic object of a placed item.
  if (in.variantMask & variantMask) p.item.lighting = 1;
  return p;
}

void TrackGeometry::BuildObjectsOld(const TrackGeometryFile& file, const float fadeInRanges[4]) {
  // One LOD set, box and type per distinct level-0 model, in order of first
  // use; reserved whole so the items' pointers stay put.
  lodSets.reserve(modelCount);
  boxes.reserve(modelCount);
  types.reserve(modelCount);
  std::vector<int32_t> firstModel;
  bodyGroupCount = file.bodyGroupCount;
  instanceCount = file.instances.size();
  instances.reset(new PlacedInstance[instanceCount]);
  for (size_t i = 0; i < instanceCount; ++i) {
    const GeometryInstanceRecord& in = file.instances[i];
    const auto found = std::find(firstModel.begin(), firstModel.end(), in.models[0]);
    // Instances whose level-0 models are 7, 3 and 7 get types 0, 1 and 0. The position is worked
    // out before push_back, which can invalidate the iterator; for a new model it equals the index
    // of the entry about to be added. A later instance with the same level 0 shares the first
    // one's LOD set, whatever its own further levels are.
    const size_t t = size_t(found - firstModel.begin());
    if (found == firstModel.end()) {
      firstModel.push_back(in.models[0]);
      lodSets.emplace_back();
      boxes.emplace_back();
      types.emplace_back();
      FillLodSet(lodSets.back(), in.models, fadeInRanges);
      MakeBoxFromModel(*lodSets.back().levels[0].model, boxes.back());
      ObjectType& type = types.back();
      type.lodSets[0] = &lodSets.back();
      type.boxes[0] = &boxes.back();
      type.partCount = 1;
      type.size = ObjectTypeSize(type);
    }
    Place(i, in, &types[t]);
  }
}

}  // namespace vv
