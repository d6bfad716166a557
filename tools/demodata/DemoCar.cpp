#include "DemoCar.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <set>

#include "DemoMaterials.h"
#include "DemoTextures.h"
#include "core/LittleEndian.h"
#include "script/ScriptState.h"

namespace vv::demo {

namespace {

bool Same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
bool StartsWith(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}
bool Contains(const std::string& s, const char* part) {
  std::string lower = s;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(part) != std::string::npos;
}

const ModelObject* FindObject(const ModelData& m, const std::string& name) {
  for (const ModelObject& o : m.objects)
    if (Same(o.name, name)) return &o;
  return nullptr;
}
bool HasDummy(const ModelData& m, const std::string& name) {
  for (const ModelDummy& d : m.dummies)
    if (Same(d.name, name)) return true;
  return false;
}
bool HasMaterial(const ModelData& m, const std::string& name) {
  for (const MaterialRecord& r : m.materials)
    if (Same(r.name, name)) return true;
  return false;
}

bool Fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// A model from its description, refused as the game's reader would refuse it.
bool BuildModel(const std::string& text, const char* name, ModelData& model, std::vector<uint8_t>& bytes,
                std::string& error) {
  if (!BuildModelFromDescription(text, model, error)) return Fail(error, std::string(name) + ": " + error);
  bytes = WriteModel(model);
  ModelData check;
  if (!ParseModel(bytes.data(), bytes.size(), check, error)) return Fail(error, std::string(name) + ": " + error);
  return true;
}

// A Lua-syntax data file run in its own state; a syntax or run-time error
// stops the tool as it would stop the game.
class DataScript {
 public:
  DataScript(const std::string& text, const char* chunk) : state_("unnamed") {
    state_.RunBuffer(text.data(), text.size(), chunk);
  }
  lua_State* L() const { return state_.State(); }

 private:
  ScriptState state_;
};

std::string StringField(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  std::string out = s ? s : "";
  lua_pop(L, 1);
  return out;
}

int IntField(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  const int v = lua_isnumber(L, -1) ? int(lua_tonumber(L, -1)) : -1;
  lua_pop(L, 1);
  return v;
}

bool CheckPanels(const ModelData& body, const std::string& text, std::string& error) {
  DataScript script(text, "@panels.ini");
  lua_State* L = script.L();
  std::vector<std::string> parts;
  for (const ModelObject& o : body.objects)
    if (IsCarPartNode(o.name)) parts.push_back(o.name);
  parts.push_back("body");  // the body's crash mesh reads its table
  for (const std::string& part : parts) {
    lua_getglobal(L, part.c_str());
    const int t = lua_gettop(L);
    if (!lua_istable(L, t)) return Fail(error, "panels.ini: cannot find panel: " + part);
    const std::string parent = StringField(L, t, "Parent");
    if (!parent.empty()) {
      bool found = false;
      for (const std::string& p : parts) found = found || (Same(p, parent) && !Same(p, "body"));
      if (!found) return Fail(error, "panels.ini: Cannot find parent object " + parent + " for " + part);
    }
    lua_getfield(L, t, "Joints");
    if (lua_istable(L, -1)) {
      const int joints = lua_gettop(L);
      const size_t n = lua_objlen(L, joints);
      if (n > 2) return Fail(error, "panels.ini: more than two joints for " + part);
      for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, joints, int(i));
        const std::string dummy = lua_istable(L, -1) ? StringField(L, lua_gettop(L), "Position") : "";
        if (!HasDummy(body, dummy)) return Fail(error, "panels.ini: Cannot find dummy " + dummy + " for panel " + part);
        lua_pop(L, 1);
      }
    }
    lua_settop(L, t - 1);
  }
  return true;
}

bool CheckLights(const ModelData& body, const std::string& text, std::string& error) {
  DataScript script(text, "@lights.ini");
  lua_State* L = script.L();
  lua_getglobal(L, "Count");
  const int count = lua_isnumber(L, -1) ? int(lua_tonumber(L, -1)) : -1;
  lua_getglobal(L, "Lights");
  const int lights = lua_gettop(L);
  if (!lua_istable(L, lights) || count < 0 || size_t(count) != lua_objlen(L, lights))
    return Fail(error, "lights.ini: Count must give the number of Lights");
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, lights, i);
    const int light = lua_gettop(L);
    if (!lua_istable(L, light)) return Fail(error, "lights.ini: light " + std::to_string(i) + " is not a table");
    const std::string position = StringField(L, light, "Position"), material = StringField(L, light, "Material");
    if (!HasDummy(body, position)) return Fail(error, "lights.ini: Cannot find required dummy object<" + position + ">");
    if (!HasMaterial(body, material))
      return Fail(error, "lights.ini: Cannot find required material<" + material + ">");
    const int flares = IntField(L, light, "NumFlares");
    lua_getfield(L, light, "Flares");
    const int list = lua_gettop(L);
    const size_t given = lua_istable(L, list) ? lua_objlen(L, list) : 0;
    if (flares < 0 || flares > 4 || size_t(flares) != given)
      return Fail(error, "lights.ini: NumFlares of " + position + " must give its Flares, at most 4");
    for (int f = 1; f <= flares; ++f) {
      lua_rawgeti(L, list, f);
      const int flare = lua_gettop(L);
      const std::string orientation = lua_istable(L, flare) ? StringField(L, flare, "Orientation") : "";
      if (!HasDummy(body, orientation))
        return Fail(error, "lights.ini: Cannot find required dummy object<" + orientation + ">");
      const int toggle = IntField(L, flare, "Toggle");
      if (toggle < 0 || toggle > 2) return Fail(error, "lights.ini: Toggle of " + orientation + " must be 0, 1 or 2");
      lua_pop(L, 1);
    }
    lua_settop(L, light - 1);
  }
  return true;
}

bool CheckBodyIni(const std::string& text, std::string& error) {
  DataScript script(text, "@body.ini");
  for (const char* box : {"Full", "Bottom", "Top"}) {
    for (const char* end : {"Min", "Max"}) {
      const std::string key = std::string("Collision") + box + end;
      lua_getglobal(script.L(), key.c_str());
      const bool ok = lua_istable(script.L(), -1) && lua_objlen(script.L(), -1) == 3;
      lua_pop(script.L(), 1);
      if (!ok) return Fail(error, "body.ini: " + key + " must be three numbers");
    }
  }
  return true;
}

// Every texture a model names is written with the car or is a shared one;
// the loader replaces "tire_..." by the car's tire texture and "skin1.tga"
// or "body.tga" by the participant's skin.
bool CheckTextures(const ModelData& model, const char* name, const DemoFiles& car, std::string& error) {
  const auto& shared = SharedCarTextureNames();
  for (const MaterialRecord& m : model.materials) {
    for (const std::string& t : m.textures) {
      if (t.empty()) continue;
      std::string file = t;
      if (StartsWith(t, "tire_")) file = "tire_00.tga";
      if (Same(t, "body.tga")) file = "skin1.tga";
      bool found = car.count(file) > 0;
      for (const std::string& s : shared) found = found || Same(s, file);
      if (!found) return Fail(error, std::string(name) + ": no texture " + t + " for material " + m.name);
    }
  }
  return true;
}

Vector3 VectorAt(const std::vector<uint8_t>& bytes, size_t offset) {
  Vector3 v;
  for (int i = 0; i < 3; ++i) {
    const uint32_t bits = LoadLE32(&bytes[offset + 4 * size_t(i)]);
    std::memcpy(&v[i], &bits, 4);
  }
  return v;
}

// The skin's texels for a place on a face: u to the right and v up as one
// sees the face from outside (on the roof and the floor, up is the car's
// front), so the race number and the livery read the right way on every
// face; the model description maps each face's first edge to u whichever
// way it runs, which mirrors or turns the number on half the faces. The
// vertices also take the rest colour of the crash meshes (alpha 0), so that
// paint no crash mesh rewrites, such as the frame's, shows the clean skin
// and not its damaged twin.
void OrientSkinFaces(ModelData& model) {
  constexpr uint32_t kPositionAt = 0, kColourAt = 24, kTexAt = 28;
  for (const ModelSurface& s : model.surfaces) {
    if (s.material >= model.materials.size()) continue;
    const std::string& texture = model.materials[s.material].textures[0];
    if (!Same(texture, "skin1.tga") && !Same(texture, "body.tga")) continue;
    ModelStream* vertices = nullptr;
    const ModelStream* indices = nullptr;
    uint32_t indexOffset = 0;
    for (const auto& ref : s.references) {
      if (ref.stream >= model.streams.size()) continue;
      ModelStream& stream = model.streams[ref.stream];
      if (stream.kind == kStreamVertices) vertices = &stream;
      if (stream.kind == kStreamIndices) {
        indices = &stream;
        indexOffset = ref.offset;
      }
    }
    if (!vertices || !indices || vertices->elementSize != kModelVertexStride ||
        vertices->vertexFormat != ModelVertexFormat() ||
        uint64_t(indexOffset) + uint64_t(s.indexCount) * 2 > indices->bytes.size())
      continue;
    std::vector<uint8_t>& bytes = vertices->bytes;
    // Each triangle is judged by the places as the description gave them,
    // whatever its neighbours turned already.
    const std::vector<uint8_t> given = bytes;
    const auto at = [&](uint32_t index) { return size_t(index) * kModelVertexStride; };
    const auto uvOf = [&](uint32_t index, int k) {
      float f;
      std::memcpy(&f, &given[at(index) + kTexAt + 4 * size_t(k)], 4);
      return f;
    };
    std::set<uint32_t> done;
    for (uint32_t t = 0; t + 2 < s.indexCount; t += 3) {
      uint32_t tri[3];
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        const uint8_t* i = &indices->bytes[indexOffset + 2 * size_t(t + uint32_t(k))];
        tri[k] = uint32_t(i[0]) | uint32_t(i[1]) << 8;
        inside = inside && at(tri[k]) + kModelVertexStride <= bytes.size();
      }
      if (!inside) continue;
      // How the place moves with u and with v across this triangle.
      const Vector3 p0 = VectorAt(bytes, at(tri[0]) + kPositionAt), n = VectorAt(bytes, at(tri[0]) + 12);
      const Vector3 e1 = VectorAt(bytes, at(tri[1]) + kPositionAt) - p0, e2 = VectorAt(bytes, at(tri[2]) + kPositionAt) - p0;
      const float du1 = uvOf(tri[1], 0) - uvOf(tri[0], 0), dv1 = uvOf(tri[1], 1) - uvOf(tri[0], 1);
      const float du2 = uvOf(tri[2], 0) - uvOf(tri[0], 0), dv2 = uvOf(tri[2], 1) - uvOf(tri[0], 1);
      const float det = du1 * dv2 - du2 * dv1;
      if (!(std::fabs(det) > 1e-9f)) continue;
      const Vector3 alongU = (e1 * dv2 - e2 * dv1) * (1.0f / det), alongV = (e2 * du1 - e1 * du2) * (1.0f / det);
      // Up and right on the face as one sees it from outside (the model is
      // left-handed: looking along +z with y up, +x is on the right).
      Vector3 up = std::fabs(n.y) < 0.7f ? Vector3{0, 1, 0} : Vector3{0, 0, 1};
      up = up - n * up.Dot(n);
      if (up.Normalize() == 0.0f) continue;
      const Vector3 right = up.Cross(n * -1.0f);
      const auto cosine = [](const Vector3& a, const Vector3& b) {
        const float l = a.Length() * b.Length();
        return l > 0.0f ? a.Dot(b) / l : 0.0f;
      };
      // Keep u and v as they run, or swap them; each turned round where it
      // runs the wrong way.
      const float keep = std::fabs(cosine(alongU, right)) + std::fabs(cosine(alongV, up));
      const float swap = std::fabs(cosine(alongV, right)) + std::fabs(cosine(alongU, up));
      const bool swapped = swap > keep;
      const bool flipU = cosine(swapped ? alongV : alongU, right) < 0.0f;
      const bool flipV = cosine(swapped ? alongU : alongV, up) < 0.0f;
      for (uint32_t index : tri) {
        if (!done.insert(index).second) continue;
        float u = uvOf(index, 0), v = uvOf(index, 1);
        if (swapped) std::swap(u, v);
        if (flipU) u = 1.0f - u;
        if (flipV) v = 1.0f - v;
        std::memcpy(&bytes[at(index) + kTexAt], &u, 4);
        std::memcpy(&bytes[at(index) + kTexAt + 4], &v, 4);
        bytes[at(index) + kColourAt + 3] = 0;
      }
    }
  }
}

void AddSkins(const DemoCarSources& sources, DemoFiles& out) {
  // Each skin its own paint, livery and race number; the damaged twin is
  // the same skin dulled, scratched and rusted. The computer drivers'
  // profiles ask for skins 1 to 4.
  constexpr int kSkins = 6;
  const uint32_t kFirstCar[kSkins] = {0xFFC02020, 0xFFE0C020, 0xFF2040C0, 0xFF20A040, 0xFF20A0B0, 0xFF7030B0};
  const char* names[kSkins] = {"skin1", "skin2", "skinai1", "skinai2", "skinai3", "skinai4"};
  const bool own = sources.paints.size() == kSkins;
  // The numbers and liveries follow from the car's first paint, so that
  // two cars' skins differ.
  const uint32_t car = own ? sources.paints[0] : 0u;
  for (int i = 0; i < kSkins; ++i) {
    const uint32_t paint = own ? sources.paints[size_t(i)] : kFirstCar[i];
    const int livery = int((uint32_t(i) + (car >> 4)) % 4u);
    const int number = 1 + int((uint32_t(i) * 17u + (car >> 8)) % 98u);
    out[std::string(names[i]) + ".tga"] = PaintSkinTga(paint, sources.stripe, livery, number, false);
    out[std::string(names[i]) + "_damaged.tga"] = PaintSkinTga(paint, sources.stripe, livery, number, true);
  }
  out["plate.tga"] = PlateTga(int(car % 97u) + 3);
}

}  // namespace

bool IsCarPartNode(const std::string& n) {
  static const char* const kRoles[] = {
      "placeholder_tire_fl", "placeholder_tire_fr", "placeholder_tire_rl", "placeholder_tire_rr", "body",
      "body_shadow", "frame", "dash_lo", "engine_1", "engine_2", "engine_3", "coolingfan_1", "coolingfan_2",
      "coolingfan_3", "nitro", "wheelhub_fl", "wheelhub_fr", "wheelhub_rl", "wheelhub_rr", "driveshaft",
      "susp_front", "susp_rear", "susp_fl", "susp_fr", "susp_rl", "susp_rr", "shock_fl", "shock_fr", "shock_rl",
      "shock_rr", "steering_wheel_lo", "brakelight", "driveshaft_2", "hood_2"};
  for (const char* role : kRoles)
    if (Same(n, role)) return false;
  return !StartsWith(n, "needle_") && !Contains(n, "_crash") && !Contains(n, "shadow");
}

bool BuildCrashData(const ModelData& model, const std::vector<std::string>& nodes, CrashDataFile& out,
                    std::string& error) {
  out = CrashDataFile{};
  for (const std::string& node : nodes) {
    const ModelObject* o = FindObject(model, node);
    if (!o || o->levels.empty()) return Fail(error, "crash.dat: no mesh " + node);
    const ModelLevel& level = model.levels[o->levels[0]];
    CrashFileEntry entry;
    entry.name = Same(node, "body") ? kBodyCrashName : node + "_crash";
    for (uint32_t index : level.surfaces) {
      const ModelSurface& s = model.surfaces[index];
      const ModelStream* stream = nullptr;
      uint32_t offset = 0;
      for (const auto& ref : s.references) {
        if (model.streams[ref.stream].kind != kStreamVertices) continue;
        stream = &model.streams[ref.stream];
        offset = ref.offset;
      }
      if (!stream || uint64_t(offset) + uint64_t(s.vertexCount) * stream->elementSize > stream->bytes.size())
        return Fail(error, "crash.dat: a surface of " + node + " has no vertices");
      const uint32_t stride = stream->elementSize;
      CrashFileSubMesh sub;
      sub.vertexBlock.assign(stream->bytes.begin() + offset,
                             stream->bytes.begin() + offset + size_t(s.vertexCount) * stride);
      for (uint32_t i = 0; i < s.vertexCount; ++i) {
        const Vector3 p = VectorAt(sub.vertexBlock, size_t(i) * stride);
        const Vector3 n = VectorAt(sub.vertexBlock, size_t(i) * stride + 12);
        // Pushed in against its normal, by up to 0.2 m but no more than
        // half the part's depth that way, and a little towards the middle
        // so that thin panels crumple; the crushed normal wrinkles.
        Vector3 depth = level.halfExtent;
        const float reach = std::fabs(n.x) * depth.x + std::fabs(n.y) * depth.y + std::fabs(n.z) * depth.z;
        const Vector3 crushed = p - n * std::min(0.2f, reach * 0.5f + 0.02f) + (level.centre - p) * 0.1f;
        const Vector3 wrinkle{std::sin(9 * p.x + 3 * p.z), 0.5f * std::cos(7 * p.y), std::sin(5 * p.z - 4 * p.x)};
        sub.vertices.push_back({p, crushed, n, (n + wrinkle * 0.35f).Normalized()});
      }
      entry.subMeshes.push_back(std::move(sub));
    }
    out.entries.push_back(std::move(entry));
  }
  return true;
}

AnimationClipFile WiperClip(float sweepDegrees, const Vector3& axis) {
  constexpr int kSteps = 10, kStepMs = 100;
  AnimationClipFile clip;
  clip.start = 0;
  // One step past the last key, so that t = 1 of the sampler reaches it.
  clip.end = (kSteps + 1) * kStepMs;
  AnimationBoneTrack arm;
  for (int i = 0; i <= kSteps; ++i) {
    AnimationKey k;
    k.time = i * kStepMs;
    Quaternion::FromAxisAngle(axis, k.rotation, sweepDegrees * 0.017453292f * float(i) / float(kSteps));
    arm.keys.push_back(k);
  }
  AnimationBoneTrack blade;
  blade.parent = 0;
  const Vector3 pivot{0.03f, 0.01f, 0.0f};
  blade.inverseBind.SetTranslation(-pivot);
  blade.keys.push_back({0, pivot, {}});
  clip.bones = {arm, blade};
  return clip;
}

bool BuildDemoCar(const DemoCarSources& sources, DemoFiles& out, std::string& error) {
  out.clear();
  ModelData body;
  std::vector<uint8_t> bytes;
  if (!BuildModel(sources.bodyModel, "body.model", body, bytes, error)) return false;
  OrientSkinFaces(body);
  bytes = WriteModel(body);
  out["body.qgm"] = bytes;
  for (const char* role : {"body", "frame", "placeholder_tire_fl", "placeholder_tire_fr", "placeholder_tire_rl",
                           "placeholder_tire_rr"})
    if (!FindObject(body, role)) return Fail(error, std::string("body.model: no node ") + role);
  if (const ModelObject* shadow = FindObject(body, "body_shadow")) {
    const bool kind13 = !shadow->levels.empty() && !body.levels[shadow->levels[0]].surfaces.empty() &&
                        body.materials[body.surfaces[body.levels[shadow->levels[0]].surfaces[0]].material].shader == 13;
    if (!kind13) return Fail(error, "body.model: body_shadow's first material must have shader 13");
  }
  if (!CheckPanels(body, sources.panelsIni, error) || !CheckLights(body, sources.lightsIni, error) ||
      !CheckBodyIni(sources.bodyIni, error))
    return false;
  AddText(out, "panels.ini", sources.panelsIni);
  AddText(out, "lights.ini", sources.lightsIni);
  AddText(out, "body.ini", sources.bodyIni);

  // Dents for the body and the parts that take the hardest hits.
  std::vector<std::string> crashNodes = {"body"};
  for (const char* part : {"hood", "trunk", "door_l", "door_r", "bumper_f", "bumper_r"})
    if (FindObject(body, part)) crashNodes.push_back(part);
  CrashDataFile crash;
  if (!BuildCrashData(body, crashNodes, crash, error)) return false;
  out["crash.dat"] = WriteCrashDataFile(crash);
  CrashDataFile check;
  if (!ParseCrashDataFile(out["crash.dat"].data(), out["crash.dat"].size(), check, error))
    return Fail(error, "crash.dat: " + error);

  AddSkins(sources, out);
  if (!CheckTextures(body, "body.model", out, error)) return false;

  if (!sources.wipersModel.empty()) {
    ModelData wipers;
    if (!BuildModel(sources.wipersModel, "wipers.model", wipers, bytes, error)) return false;
    if (!FindObject(wipers, "wiper_left") || !FindObject(wipers, "wiper_right"))
      return Fail(error, "wipers.model: 'wipers.qgm' found, but failed to load wipers.");
    if (!CheckTextures(wipers, "wipers.model", out, error)) return false;
    out["wipers.qgm"] = bytes;
    for (const char* side : {"left", "right"}) {
      const std::vector<uint8_t> clip = WriteAnimationClipFile(WiperClip(100.0f, sources.wiperAxis));
      AnimationClipFile parsed;
      if (!ParseAnimationClipFile(clip.data(), clip.size(), parsed, error))
        return Fail(error, std::string("wiper clip: ") + error);
      out[std::string("wiper_") + side + ".qsa"] = clip;
    }
  }
  return true;
}

bool BuildDemoCarShared(const std::string& tireModel, DemoFiles& out, std::string& error,
                        const std::vector<std::string>& moreTires) {
  out.clear();
  std::vector<std::string> models = {tireModel};
  models.insert(models.end(), moreTires.begin(), moreTires.end());
  ModelData tires;
  for (size_t n = 0; n < models.size(); ++n) {
    const std::string name = "tire_" + std::to_string(n);
    std::vector<uint8_t> bytes;
    if (!BuildModel(models[n], (name + ".model").c_str(), tires, bytes, error)) return false;
    static const char* const kTireNodes[] = {"tire_fl", "tire_fr", "tire_rl", "tire_rr",
                                             "tire_fl_shadow", "tire_fr_shadow", "tire_rl_shadow", "tire_rr_shadow"};
    std::set<std::string> seen;
    for (const ModelObject& o : tires.objects) {
      bool known = false;
      for (const char* t : kTireNodes) known = known || Same(o.name, t);
      if (!known) return Fail(error, name + ".model: Unknown mesh<" + o.name + "> at file<" + name + ".qgm>");
      seen.insert(o.name);
    }
    if (seen.size() != 8) return Fail(error, name + ".model: the four tires and their four shadows are needed");
    out[name + ".qgm"] = bytes;
  }

  out["tire_00.tga"] = TireTga();
  out["rim.tga"] = RimTga();
  out["lights_damaged.tga"] = LightsTga(true);
  out["lights_glow.tga"] = SpotTga(64, 0xFFFFFFE0, 0x00FFFFE0);
  out["lights_glowlit.tga"] = SpotTga(64, 0xFFFFFFFF, 0x00FFF0C0);
  out["windows_damaged.tga"] = WindowsTga(true);
  out["shadow.tga"] = SpotTga(64, 0xC0000000, 0x00000000);
  out["windows.tga"] = WindowsTga(false);
  out["lights.tga"] = LightsTga(false);
  out["interior.tga"] = InteriorTga();
  out["chrome.tga"] = GroundTga(GroundMaterial::kPlain, 32, 0xFFD0D0D8, 0xFF8A8A96);
  // Clear everywhere: a crash shell that is not drawn.
  out["clear.tga"] = CheckerTga(8, 8, 8, 0x00000000, 0x00000000);
  // The lights' flares, which the race loads whatever the cars name.
  out["flares.tga"] = SpotTga(64, 0xFFFFFFF0, 0x00FFE0A0);
  // A number plate of its own for each of the eight participants of a
  // race, by player number; a car's own plate is the fallback.
  for (int n = 1; n <= kParticipantPlates; ++n) out["plate_" + std::to_string(n) + ".tga"] = PlateTga(3 + 11 * n);
  // What the garage's cars share: a plain grey, the shock absorbers, the
  // tyre treads the menus preload, and the soft shadow under a car.
  out["common.tga"] = GroundTga(GroundMaterial::kPlain, 32, 0xFF9098A0, 0xFF788088);
  out["shock.tga"] = GroundTga(GroundMaterial::kPlain, 32, 0xFFB0B0B8, 0xFF606068);
  for (const char* tread : {"01", "02", "03", "04", "05", "06", "07", "08", "09", "010", "011", "016"})
    out[std::string("tire_") + tread + ".tga"] = TireTga();
  out["menu_car_shadow.tga"] = SpotTga(128, 0xD0000000, 0x00000000);
  for (const std::string& name : SharedCarTextureNames())
    if (!out.count(name)) return Fail(error, "no shared texture " + name);
  return CheckTextures(tires, "tire_0.model", out, error);
}

}  // namespace vv::demo
