#include "DemoTrackProps.h"

#include <cmath>
#include <cstring>

#include "DemoMaterials.h"
#include "DemoStuntArena.h"
#include "DemoStuntDecor.h"
#include "DemoTrackGeometry.h"
#include "world/TrackGeometry.h"

namespace vv::demo {

namespace {

constexpr uint32_t kFormat = 0x152;  // position, normal, diffuse, one texture set
constexpr uint32_t kStride = 36;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kEveryLayout = kVariantA | kVariantB | kVariantC;

// A kind of prop: its table, its texture's paint in two colours and its box
// (centred on the pivot unless it names its centre); the barrel's second
// model is squashed. The box must hold the pivot: the game leaves an object
// whose box does not unplaced. A rim is a ring of that radius lying flat
// round `rimAt` (from the pivot), drawn only, in the texture's first colour.
struct PropKind {
  const char* script;
  SurfacePaint paint;
  uint32_t colour1, colour2;
  Vector3 half;
  bool damagedModel;
  Vector3 centre{};
  float rim = 0.0f;
  Vector3 rimAt{};
};
const PropKind kKinds[] = {
    {"Crate", SurfacePaint::kWood, 0xFF8A6030u, 0xFF6A4820u, {0.5f, 0.5f, 0.5f}, false},
    {"Cone", SurfacePaint::kBanded, 0xFFF07010u, 0xFFF0F0F0u, {0.25f, 0.4f, 0.25f}, false},
    {"Barrel", SurfacePaint::kHooped, 0xFFC02020u, 0xFF902020u, {0.3f, 0.45f, 0.3f}, true},
    {"GlassPanel", SurfacePaint::kGlass, 0xFFA0D0F0u, 0xFF80B0D0u, {1.0f, 0.75f, 0.03f}, false},
    {"Sign", SurfacePaint::kChevron, 0xFFF0D020u, 0xFF202020u, {0.6f, 1.0f, 0.05f}, false},
    {"Gate", SurfacePaint::kHazard, 0xFFF0F0F0u, 0xFFD02020u, {1.5f, 0.6f, 0.05f}, false},
    {"Pole", SurfacePaint::kMetal, 0xFF707070u, 0xFF505050u, {0.1f, 2.0f, 0.1f}, false},
    // Standing on its first axis, as the bowling judges a pin.
    {"BowlingPin", SurfacePaint::kBanded, 0xFFF8F8F0u, 0xFFD02020u, {kDemoPinHalfLength, kDemoPinHalfWidth, kDemoPinHalfWidth}, false},
    // The stunt kinds' props, in a track's file only when it places them.
    {"CurlingStone", SurfacePaint::kStone, 0xFFB03030u, 0xFF606060u, {0.3f, 0.12f, 0.3f}, false},
    {"DartInner", SurfacePaint::kGloss, 0xFF202020u, 0xFFE8E0C8u, {0.05f, 0.55f, 0.14f}, false},
    {"DartTriple", SurfacePaint::kGloss, 0xFFC02020u, 0xFF20A040u, {0.05f, 0.18f, 0.26f}, false},
    {"DartOuter", SurfacePaint::kGloss, 0xFFE8E0C8u, 0xFF202020u, {0.05f, 0.45f, 0.36f}, false},
    {"DartDouble", SurfacePaint::kGloss, 0xFF20A040u, 0xFFC02020u, {0.05f, 0.18f, 0.46f}, false},
    {"DartBull", SurfacePaint::kGloss, 0xFFC02020u, 0xFF20A040u, {0.08f, 0.38f, 0.38f}, false},
    {"Card", SurfacePaint::kCard, 0xFFF8F8F8u, 0xFFC02020u, {0.04f, 0.7f, 0.5f}, false},
    {"Puppet", SurfacePaint::kFabric, 0xFFE0B040u, 0xFF303030u, {0.25f, 0.9f, 0.25f}, false},
    {"SledgeBase", SurfacePaint::kMetal, 0xFF707070u, 0xFF505050u, {0.5f, 0.08f, 0.25f}, false},
    {"SledgeRunner", SurfacePaint::kMetal, 0xFF505050u, 0xFF303030u, {0.15f, 0.06f, 0.08f}, false},
    // The board is the body; the ring hangs in front of it and below,
    // where the basket is judged. Orange and dark blue, so that both show
    // against a bright sky.
    {"Hoop", SurfacePaint::kBoard, 0xFFF07010u, 0xFF182860u, {0.05f, 0.5f, 0.8f}, false, {}, kDemoHoopRim, kDemoHoopRimAt},
    {"DollPart", SurfacePaint::kFabric, 0xFFF0C0A0u, 0xFF2040C0u, {0.12f, 0.12f, 0.12f}, false},
    {"BreakdownPad1", SurfacePaint::kPad, 0xFF30A030u, 0xFFF0F0F0u, {3.0f, 0.1f, 3.0f}, false},
    {"BreakdownPad2", SurfacePaint::kPad, 0xFF3070C0u, 0xFFF0F0F0u, {3.0f, 0.1f, 3.0f}, false},
    {"BreakdownPad3", SurfacePaint::kPad, 0xFFE0C020u, 0xFFF0F0F0u, {3.0f, 0.1f, 3.0f}, false},
    {"BreakdownPad4", SurfacePaint::kPad, 0xFFE07020u, 0xFFF0F0F0u, {3.0f, 0.1f, 3.0f}, false},
    {"BreakdownPad5", SurfacePaint::kPad, 0xFFD02020u, 0xFFF0F0F0u, {3.0f, 0.1f, 3.0f}, false},
};
// The kinds every track's file holds.
constexpr int kCommonKinds = 8;
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);
// The squashed barrel: lower and wider, its box still holding the pivot.
const Vector3 kDamagedCentre{0.0f, -0.15f, 0.0f};
const Vector3 kDamagedHalf{0.35f, 0.3f, 0.35f};

int KindOf(const std::string& script) {
  for (int k = 0; k < kKindCount; ++k)
    if (script == kKinds[k].script) return k;
  return 0;
}

Matrix4 Placed(const Vector3& at, float yaw = 0.0f) {
  Matrix4 m;
  Matrix4::RotationY(m, yaw);
  m.SetTranslation(at);
  return m;
}

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// A box's six faces into the streams: four vertices and two triangles each.
void PutBox(GeometryStreamRecord& vertices, GeometryStreamRecord& indices, const Vector3& centre,
            const Vector3& half) {
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-1.0f, 1.0f}) {
      Vector3 n;
      n[axis] = side;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const uint32_t first = vertices.count;
      for (int corner = 0; corner < 4; ++corner) {
        Vector3 p = centre;
        p[axis] += side * half[axis];
        p[u] += ((corner & 1) ? 1.0f : -1.0f) * half[u];
        p[v] += ((corner & 2) ? 1.0f : -1.0f) * half[v];
        const float f[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
        Put(vertices.data, f, sizeof f);
        Put(vertices.data, &kWhite, 4);
        const float t[2] = {float(corner & 1), float(corner >> 1)};
        Put(vertices.data, t, sizeof t);
        ++vertices.count;
      }
      // Wound so that the face is seen from outside either way round.
      const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
      const uint16_t flipped[6] = {0, 2, 1, 1, 2, 3};
      for (uint16_t i : side > 0 ? order : flipped) {
        const uint16_t index = uint16_t(first + i);
        Put(indices.data, &index, 2);
        ++indices.count;
      }
    }
  }
}

// A thin ring lying flat round `at`, in the texture's first cell.
void PutRim(GeometryStreamRecord& vertices, GeometryStreamRecord& indices, float radius, const Vector3& at) {
  DemoMesh ring;
  ring.Ring(at, {0.0f, 1.0f, 0.0f}, radius, 0.05f, 24, 4);
  const uint32_t first = vertices.count;
  for (const DemoMesh::Vertex& v : ring.vertices) {
    const float f[6] = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z};
    Put(vertices.data, f, sizeof f);
    Put(vertices.data, &kWhite, 4);
    const float t[2] = {0.1f, 0.1f};
    Put(vertices.data, t, sizeof t);
    ++vertices.count;
  }
  for (uint16_t i : ring.indices) {
    const uint16_t index = uint16_t(first + i);
    Put(indices.data, &index, 2);
    ++indices.count;
  }
}

}  // namespace

std::vector<DemoProp> DemoProps(const DemoTrack& track) {
  std::vector<DemoProp> props;
  auto add = [&props](const std::string& name, const char* script, const Matrix4& at, int group = -1) {
    props.push_back({name, script, at, group});
  };
  if (track.source.kind == DemoTrackSource::kLoop) {
    // On the verge of the first straight: cones, then a stack of three
    // crates that wake together.
    const float verge = track.source.roadWidth * 0.5f + track.source.kerbWidth + track.source.vergeWidth * 0.5f;
    for (int k = 0; k < 4; ++k) {
      Vector3 right;
      const Vector3 c = track.CentreAt(40.0f + 10.0f * float(k), &right);
      add("cone_loop" + std::to_string(k + 1), "Cone", Placed(c + right * verge + Vector3{0, 0.4f, 0}));
    }
    Vector3 right;
    const Vector3 c = track.CentreAt(100.0f, &right);
    const Vector3 base = c + right * verge;
    const Vector3 along{-right.z, 0.0f, right.x};
    add("crate_loop1", "Crate", Placed(base + along * -0.55f + Vector3{0, 0.5f, 0}), 0);
    add("crate_loop2", "Crate", Placed(base + along * 0.55f + Vector3{0, 0.5f, 0}), 0);
    add("crate_loop3", "Crate", Placed(base + Vector3{0, 1.5f, 0}), 0);
    return props;
  }
  if (track.source.stunt != 0) {
    // The stunt arenas keep their floor clear for the flights but for the
    // event's own props.
    for (DemoStuntProp& p : DemoStuntProps(track)) add(p.name, p.script, p.placement);
    return props;
  }
  // The arena, clear of the pool (north-east) and of the start circle's
  // eight places.
  add("crate1", "Crate", Placed({-10.0f, 0.5f, -0.55f}), 0);
  add("crate2", "Crate", Placed({-10.0f, 0.5f, 0.55f}), 0);
  add("crate3", "Crate", Placed({-10.0f, 1.5f, 0.0f}), 0);
  for (int k = 0; k < 4; ++k)
    add("cone" + std::to_string(k + 1), "Cone", Placed({-2.0f + 1.5f * float(k), 0.4f, -15.0f}));
  add("barrel1", "Barrel", Placed({10.0f, 0.45f, -10.0f}));
  add("barrel2", "Barrel", Placed({11.0f, 0.45f, -10.0f}));
  add("glass1", "GlassPanel", Placed({-15.0f, 0.75f, 15.0f}, 0.785398f));
  add("sign1", "Sign", Placed({0.0f, 1.0f, 15.0f}));
  add("gate1", "Gate", Placed({-20.0f, 0.6f, -20.0f}));
  add("gate2", "Gate", Placed({20.0f, 0.6f, -25.0f}, 1.570796f));
  add("pole01", "Pole", Placed({-15.0f, 2.0f, -50.0f}));
  add("pole02", "Pole", Placed({0.0f, 2.0f, -52.0f}));
  add("pole03", "Pole", Placed({15.0f, 2.0f, -50.0f}));
  return props;
}

void AddDemoProps(const DemoTrack& track, TrackGeometryFile& f, std::vector<DemoTrackFile>& files) {
  const int32_t firstMaterial = int32_t(f.materials.size());
  const int32_t vs = int32_t(f.streams.size());
  GeometryStreamRecord vertices, indices;
  MakeDemoStreamPair(vertices, indices, kFormat, kStride);

  // Per kind: its material, its model (and the barrel's second), a LOD set
  // and a box for each, and its object type.
  const std::vector<DemoProp> props = DemoProps(track);
  bool used[kKindCount] = {};
  for (const DemoProp& prop : props) used[KindOf(prop.script)] = true;
  int32_t typeOf[kKindCount] = {};
  int32_t material = firstMaterial;
  for (int k = 0; k < kKindCount; ++k) {
    if (k >= kCommonKinds && !used[k]) continue;
    const PropKind& kind = kKinds[k];
    const std::string texture = std::string("demo_prop_") + kind.script + ".tga";
    GeometryMaterialRecord m;
    m.name = kind.script;
    m.texture1 = texture;
    for (float& c : m.color2) c = 1.0f;
    f.materials.push_back(m);
    files.emplace_back("textures/" + texture, SurfaceTga(kind.paint, kind.colour1, kind.colour2));

    int32_t sets[2] = {-1, -1};
    for (int part = 0; part < (kind.damagedModel ? 2 : 1); ++part) {
      const Vector3 centre = part == 0 ? kind.centre : kDamagedCentre;
      const Vector3 half = part == 0 ? kind.half : kDamagedHalf;
      GeometrySurfaceRecord s;
      s.material = material;
      s.vertexFormat = kFormat;
      s.refs = {{vs, int32_t(vertices.count * kStride)}, {vs + 1, int32_t(indices.count * 2)}};
      const uint32_t firstIndex = indices.count, firstVertex = vertices.count;
      PutBox(vertices, indices, centre, half);
      if (part == 0 && kind.rim > 0.0f) PutRim(vertices, indices, kind.rim, kind.rimAt);
      s.vertexCount = vertices.count - firstVertex;
      s.indexCount = indices.count - firstIndex;
      s.primitiveCount = s.indexCount / 3;
      GeometryModelRecord model;
      model.name = std::string(kind.script) + (part == 0 ? "" : "_damaged");
      model.boxCentre = centre;
      model.boxHalfExtents = half;
      model.surfaces = {int32_t(f.surfaces.size())};
      f.surfaces.push_back(std::move(s));
      GeometryLodSetRecord set;
      set.models = {int32_t(f.models.size())};
      set.boxOffset = centre;
      set.boxHalfExtents = half;
      f.models.push_back(std::move(model));
      sets[part] = int32_t(f.lodSets.size());
      f.lodSets.push_back(std::move(set));
    }
    typeOf[k] = int32_t(f.objectTypes.size());
    f.objectTypes.push_back({kind.script, sets[0], sets[1]});
    ++material;
  }
  f.streams.push_back(std::move(vertices));
  f.streams.push_back(std::move(indices));

  // The ambient emitters' dummies: a smoke stack beyond the loop's wall
  // at the start, a fountain in the middle of the arena's pool.
  GeometryNodeRecord emitter;
  emitter.variantMask = kEveryLayout;
  if (track.source.kind == DemoTrackSource::kLoop) {
    Vector3 right;
    const Vector3 c = track.CentreAt(0.0f, &right);
    emitter.name = "smokestack_loop1";
    emitter.matrix.SetTranslation(c + right * (track.wallInner + 6.0f));
  } else {
    const DemoTrackSource& a = track.source;
    const float angle = (a.poolFrom + a.poolTo) * 0.5f * 0.0174533f;
    const float r = (a.poolInner + a.poolOuter) * 0.5f;
    emitter.name = "fountain1";
    emitter.matrix.SetTranslation({r * std::cos(angle), 0.0f, r * std::sin(angle)});
  }
  f.nodes.push_back(emitter);

  // The light sprites' dummies on the loop's start gantry: four red lamps
  // "startlamp#1" to "#4" in a row across the road, 4.5 m up, facing the
  // grid (their z axis along the road).
  if (track.source.kind == DemoTrackSource::kLoop) {
    Vector3 right;
    const Vector3 c = track.CentreAt(0.0f, &right);
    const Vector3 up{0.0f, 1.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
      GeometryNodeRecord lamp;
      lamp.variantMask = kEveryLayout;
      lamp.name = "startlamp#" + std::to_string(k + 1);
      lamp.matrix.SetRow(0, right);
      lamp.matrix.SetRow(1, up);
      lamp.matrix.SetRow(2, right.Cross(up));
      lamp.matrix.SetTranslation(c + right * (3.0f * float(k) - 4.5f) + up * 4.5f);
      f.nodes.push_back(lamp);
    }
  }

  for (const DemoProp& prop : props) {
    GeometryInstanceRecord in;
    in.name = prop.name;
    in.script = prop.script;
    in.variantMask = kEveryLayout;
    in.bodyGroup = prop.bodyGroup;
    in.matrix = prop.placement;
    in.objectType = typeOf[KindOf(prop.script)];
    if (prop.bodyGroup >= f.bodyGroupCount) f.bodyGroupCount = prop.bodyGroup + 1;
    f.instances.push_back(std::move(in));

    GeometryNodeRecord node;
    node.variantMask = kEveryLayout;
    node.matrix = prop.placement;
    const Vector3 at = prop.placement.Translation();
    if (prop.script == "Gate") {
      // The hinge at the gate's left end, about the world's up axis.
      const Vector3 half = kKinds[KindOf("Gate")].half;
      node.name = "dummy_" + prop.name;
      node.matrix.SetTranslation(at - prop.placement.Row(0) * half.x);
      f.nodes.push_back(node);
    } else if (prop.script == "Pole") {
      // The wire hangs from the pole's top.
      node.name = "wiredummy_" + prop.name;
      node.matrix.SetTranslation(at + Vector3{0.0f, kKinds[KindOf("Pole")].half.y, 0.0f});
      f.nodes.push_back(node);
      // Its light a little above the top, named after the pole so that it
      // follows it.
      node.name = "polelight_" + prop.name;
      node.matrix.SetTranslation(at + Vector3{0.0f, kKinds[KindOf("Pole")].half.y + 0.3f, 0.0f});
      f.nodes.push_back(node);
    }
  }
}

}  // namespace vv::demo
