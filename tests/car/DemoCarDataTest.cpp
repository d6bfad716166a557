// The demo car, its shared files and the drivers, built in memory from the
// sources in demo/ by the data tool's builders, and read back with the
// game's readers.

#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <set>

#include "DemoCar.h"
#include "DemoCarSources.h"
#include "DemoDriver.h"
#include "core/LittleEndian.h"
#include "core/QfsArchive.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"
#include "../support/TempDir.h"
#include "TestPaths.h"

namespace vv::demo {
namespace {

const std::string kSource = VELVANE_DEMO_SOURCE_DIR;

DemoCarSources CarSources() { return test::DemoCarSources(); }

// The three folders, built once: paths under "data/cars/car01/",
// "data/cars/shared/" and "data/drivers/".
struct DemoData {
  DemoFiles car, shared, drivers;
  DemoData() {
    std::string error;
    EXPECT_TRUE(BuildDemoCar(CarSources(), car, error)) << error;
    EXPECT_TRUE(BuildDemoCarShared(test::ReadWholeFile(kSource + "cars/shared/tire_0.model"), shared, error))
        << error;
    EXPECT_TRUE(BuildDemoDriver(drivers, error)) << error;
  }
};
const DemoData& Data() {
  static const DemoData data;
  return data;
}

ModelData Model(const DemoFiles& files, const std::string& name) {
  ModelData model;
  std::string error;
  const auto it = files.find(name);
  EXPECT_NE(it, files.end()) << name;
  if (it != files.end()) {
    EXPECT_TRUE(ParseModel(it->second.data(), it->second.size(), model, error)) << error;
  }
  return model;
}

bool Same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
const ModelObject* Object(const ModelData& m, const std::string& name) {
  for (const ModelObject& o : m.objects)
    if (Same(o.name, name)) return &o;
  return nullptr;
}
bool HasFile(const DemoFiles& files, const std::string& name) {
  for (const auto& [path, bytes] : files)
    if (Same(path, name)) return true;
  return false;
}

TEST(DemoCar, BodyHasEveryRoleNodeAndDummy) {
  const ModelData body = Model(Data().car, "body.qgm");
  for (const char* node : {"body", "frame", "body_shadow", "steering_wheel_lo", "placeholder_tire_fl",
                           "placeholder_tire_fr", "placeholder_tire_rl", "placeholder_tire_rr", "hood", "trunk",
                           "door_l", "door_r", "bumper_f", "bumper_r", "mirror_l", "exhaust_1"})
    EXPECT_NE(Object(body, node), nullptr) << node;
  std::set<std::string> dummies;
  for (const ModelDummy& d : body.dummies) dummies.insert(d.name);
  for (const char* dummy : {"exhaust_1_dummy_1", "exhaust_1_dummy_2", "engine_fire_dummy", "engine_smoke_dummy",
                            "hood_joint", "trunk_joint", "door_l_joint", "door_r_joint", "bumper_f_joint",
                            "bumper_r_joint", "mirror_l_joint", "exhaust_1_joint", "light_head_l", "flare_head_l",
                            "light_brake_r", "flare_brake_r", "light_reverse", "flare_reverse"})
    EXPECT_TRUE(dummies.count(dummy)) << dummy;

  // The body: paint, four windows and the lights as surfaces; the shadow's
  // first material is of kind 13; the dented surfaces are split finely.
  std::set<std::string> bodyMaterials;
  for (uint32_t s : body.levels[Object(body, "body")->levels[0]].surfaces)
    bodyMaterials.insert(body.materials[body.surfaces[s].material].name);
  for (const char* m : {"paint", "window_front", "window_rear", "window_left", "window_right", "light_head_l",
                        "light_brake_l", "light_reverse"})
    EXPECT_TRUE(bodyMaterials.count(m)) << m;
  const ModelObject* shadow = Object(body, "body_shadow");
  EXPECT_EQ(body.materials[body.surfaces[body.levels[shadow->levels[0]].surfaces[0]].material].shader, 13u);
  const ModelSurface& paint = body.surfaces[body.levels[Object(body, "body")->levels[0]].surfaces[0]];
  EXPECT_GT(paint.primitiveCount, 2u * 500u);  // a 1.8 x 0.5 x 4.2 m box in cells of 0.2 m
  EXPECT_TRUE(Object(body, "placeholder_tire_fl")->levels.empty());
  EXPECT_LE(body.streams[0].count, 0xFFFFu);
}

// Each surface is a draw of its own in every view that sees the car: no
// level of the body's model draws one material twice (the frame's roof,
// pillars, seats and plates were twenty draws of three materials).
TEST(DemoCar, NoLevelDrawsAMaterialTwice) {
  const ModelData body = Model(Data().car, "body.qgm");
  for (const ModelObject& o : body.objects)
    for (uint32_t level : o.levels) {
      std::set<uint32_t> materials;
      for (uint32_t s : body.levels[level].surfaces)
        EXPECT_TRUE(materials.insert(body.surfaces[s].material).second)
            << o.name << " draws " << body.materials[body.surfaces[s].material].name << " twice";
    }
}

TEST(DemoCar, EveryTextureAModelNamesExists) {
  const DemoData& d = Data();
  struct Named {
    const DemoFiles* files;
    const char* model;
  };
  for (const Named& n : {Named{&d.car, "body.qgm"}, Named{&d.car, "wipers.qgm"}, Named{&d.shared, "tire_0.qgm"},
                         Named{&d.drivers, "ragdoll/male.qgm"}, Named{&d.drivers, "ragdoll/female.qgm"}}) {
    for (const MaterialRecord& m : Model(*n.files, n.model).materials) {
      for (const std::string& t : m.textures) {
        if (t.empty()) continue;
        // The car loader looks in the shared folder, then the car's; a
        // tire texture is replaced by the car's tire texture number.
        const std::string name = t.rfind("tire_", 0) == 0 ? "tire_00.tga" : t;
        const bool found = n.files == &d.drivers ? HasFile(d.drivers, "ragdoll/" + name)
                                                 : HasFile(d.shared, name) || HasFile(d.car, name);
        EXPECT_TRUE(found) << n.model << " names " << t;
      }
    }
  }
  for (const char* shared : {"lights_damaged.tga", "lights_glow.tga", "lights_glowlit.tga", "windows_damaged.tga",
                             "shadow.tga", "tire_00.tga"})
    EXPECT_TRUE(HasFile(d.shared, shared)) << shared;
  for (const char* skin : {"skin1", "skin2", "skinai1", "skinai2", "skinai3", "skinai4"}) {
    EXPECT_TRUE(HasFile(d.car, std::string(skin) + ".tga")) << skin;
    EXPECT_TRUE(HasFile(d.car, std::string(skin) + "_damaged.tga")) << skin;
  }
}

TEST(DemoCar, CrashEntriesMatchTheirNodesFirstLevel) {
  const ModelData body = Model(Data().car, "body.qgm");
  const std::vector<uint8_t>& bytes = Data().car.at("crash.dat");
  CrashDataFile crash;
  std::string error;
  ASSERT_TRUE(ParseCrashDataFile(bytes.data(), bytes.size(), crash, error)) << error;
  std::set<std::string> names;
  for (const CrashFileEntry& e : crash.entries) {
    names.insert(e.name);
    const std::string node = Same(e.name, "body_crash") ? "body" : e.name.substr(0, e.name.size() - 6);
    const ModelObject* o = Object(body, node);
    ASSERT_NE(o, nullptr) << e.name;
    const ModelLevel& level = body.levels[o->levels[0]];
    ASSERT_EQ(e.subMeshes.size(), level.surfaces.size()) << e.name;
    for (size_t i = 0; i < level.surfaces.size(); ++i) {
      const ModelSurface& s = body.surfaces[level.surfaces[i]];
      const ModelStream& stream = body.streams[s.references[0].stream];
      const CrashFileSubMesh& sub = e.subMeshes[i];
      ASSERT_EQ(sub.vertices.size(), s.vertexCount) << e.name;
      ASSERT_EQ(sub.vertexBlock.size(), size_t(s.vertexCount) * stream.elementSize) << e.name;
      // The block is the surface's own vertex data, and each crash vertex
      // rests where its surface vertex is.
      ASSERT_TRUE(std::equal(sub.vertexBlock.begin(), sub.vertexBlock.end(),
                             stream.bytes.begin() + s.references[0].offset));
      for (size_t v = 0; v < sub.vertices.size(); ++v) {
        float x;
        const uint32_t bits = LoadLE32(&sub.vertexBlock[v * stream.elementSize]);
        std::memcpy(&x, &bits, 4);
        ASSERT_EQ(sub.vertices[v].restPosition.x, x);
        const float moved = (sub.vertices[v].crushedPosition - sub.vertices[v].restPosition).Length();
        ASSERT_GT(moved, 0.001f);
        ASSERT_LT(moved, 0.5f);
      }
    }
  }
  for (const char* entry : {"body_crash", "hood_crash", "door_l_crash", "door_r_crash", "bumper_f_crash",
                            "bumper_r_crash"})
    EXPECT_TRUE(names.count(entry)) << entry;
}

AnimationClipFile Clip(const DemoFiles& files, const std::string& name) {
  AnimationClipFile clip;
  std::string error;
  const std::vector<uint8_t>& bytes = files.at(name);
  EXPECT_TRUE(ParseAnimationClipFile(bytes.data(), bytes.size(), clip, error)) << name << ": " << error;
  for (const AnimationBoneTrack& bone : clip.bones)
    for (size_t k = 1; k < bone.keys.size(); ++k) EXPECT_LT(bone.keys[k - 1].time, bone.keys[k].time) << name;
  return clip;
}

TEST(DemoCar, ClipsHaveTheirBones) {
  for (const char* hands : {"interior/male_hands_0.qsa", "interior/female_hands_0.qsa"}) {
    const AnimationClipFile clip = Clip(Data().drivers, hands);
    EXPECT_EQ(clip.bones.size(), 11u) << hands;
    // Steering -1 and 1 put the hands in different places: the first and
    // last keys of an upper arm differ.
    EXPECT_FALSE(clip.bones[3].keys.front().rotation == clip.bones[3].keys.back().rotation);
  }
  for (const char* wiper : {"wiper_left.qsa", "wiper_right.qsa"}) {
    const AnimationClipFile clip = Clip(Data().car, wiper);
    EXPECT_GE(clip.bones.size(), 1u);
    EXPECT_LE(clip.bones.size(), 4u);
  }
  // The wipers are skinned meshes whose bones the clip has.
  const ModelData wipers = Model(Data().car, "wipers.qgm");
  EXPECT_NE(Object(wipers, "wiper_left"), nullptr);
  EXPECT_NE(Object(wipers, "wiper_right"), nullptr);
  EXPECT_EQ(wipers.streams[0].vertexFormat, SkinnedVertexFormat());
}

// Skin matrices of a clip in sampling mode 0 (t in 0..1), as the in-car
// driver and the wipers sample it: the last key at or before the time
// slot, composed from the roots, times each bone's inverse bind matrix.
std::vector<Matrix4> Sample(const AnimationClipFile& clip, float t) {
  const int32_t step = ClipIndexStep(clip);
  const uint32_t d = uint32_t(std::floor(t * float(clip.end - clip.start - 1)));
  const int32_t slot = clip.start + int32_t((d - uint32_t(clip.start)) / uint32_t(step)) * step;
  std::vector<Matrix4> world(clip.bones.size()), out(clip.bones.size());
  std::vector<bool> done(clip.bones.size());
  for (size_t pass = 0; pass < clip.bones.size(); ++pass) {
    for (size_t i = 0; i < clip.bones.size(); ++i) {
      const AnimationBoneTrack& bone = clip.bones[i];
      if (done[i] || (bone.parent >= 0 && !done[size_t(bone.parent)])) continue;
      const AnimationKey* key = &bone.keys[0];
      for (const AnimationKey& k : bone.keys)
        if (k.time <= slot) key = &k;
      Matrix4 local = Matrix4::Identity();
      Matrix4::FromQuaternion(local, key->rotation);
      local.SetTranslation(key->position);
      world[i] = bone.parent < 0 ? local : local * world[size_t(bone.parent)];
      out[i] = bone.inverseBind * world[i];
      done[i] = true;
    }
  }
  return out;
}

Vector3 Transform(const Vector3& p, const Matrix4& m) {
  return m.Row(0) * p.x + m.Row(1) * p.y + m.Row(2) * p.z + m.Row(3);
}

TEST(DemoDriver, HandsFollowTheSteeringAndRestAtTheMiddle) {
  const AnimationClipFile clip = Clip(Data().drivers, "interior/male_hands_0.qsa");
  // Steering 0 (t = 0.5) is the pose the model was made in, moved from
  // the hips it was made around to the seat matrix's origin: every skin
  // matrix moves the model by that one step, so the seated driver sits on
  // the car's seat and not above it.
  const Vector3 hand{-0.57f, 0.97f, 0.2f};  // on the left forearm
  const Vector3 toSeat{0.35f, -0.45f, 0.3f};
  const std::vector<Matrix4> middle = Sample(clip, 0.5f);
  for (size_t k = 0; k < middle.size(); ++k) {
    // The shins (bones 8 and 10) are bent to the pedals.
    if (k == 8 || k == 10) continue;
    EXPECT_NEAR((Transform(hand, middle[k]) - hand - toSeat).Length(), 0.0f, 1e-5f) << k;
  }
  // Full left and full right lift one forearm and lower it again; the
  // torso stays.
  const std::vector<Matrix4> left = Sample(clip, 0.0f), right = Sample(clip, 1.0f);
  const float upLeft = Transform(hand, left[4]).y - toSeat.y - hand.y;
  const float upRight = Transform(hand, right[4]).y - toSeat.y - hand.y;
  EXPECT_GT(std::fabs(upLeft), 0.05f);
  EXPECT_LT(upLeft * upRight, 0.0f);
  EXPECT_NEAR((Transform(hand, right[1]) - hand - toSeat).Length(), 0.0f, 1e-5f);
  // The feet reach forward to the pedals, no more than 0.3 m under the
  // hips, so that they stay above a car's floor.
  const Vector3 foot{-0.45f, 0.05f, 0.16f};  // the left shin's lower end
  const Vector3 seated = Transform(foot, Sample(clip, 0.5f)[8]);
  EXPECT_GT(seated.y, -0.3f);
  EXPECT_GT(seated.z, 0.5f);
  // A wiper at t = 0 rests; by t = 1 its blade has swept round.
  const AnimationClipFile wiper = Clip(Data().car, "wiper_left.qsa");
  const Vector3 blade{0.4f, 0.01f, 0.02f};
  EXPECT_NEAR((Transform(blade, Sample(wiper, 0.0f)[1]) - blade).Length(), 0.0f, 1e-5f);
  EXPECT_GT((Transform(blade, Sample(wiper, 1.0f)[1]) - blade).Length(), 0.3f);
}

// A skeleton file run as the rag-doll's loader runs it.
TEST(DemoDriver, SkeletonFilesDefineElevenWeightedSegments) {
  for (const char* file : {"male.ini", "female.ini"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t>& text = Data().drivers.at(file);
    ScriptState state("unnamed");
    ASSERT_EQ(state.RunBuffer(text.data(), text.size(), file), kScriptOk);
    lua_State* L = state.State();
    // Each read pushes; every loop gives its slots back.
    ScriptValue bones = state.GetGlobal("Bones");
    ASSERT_EQ(lua_objlen(L, bones.Index()), 11u);
    for (int k = 1; k <= 11; ++k) {
      ScriptValue rows = bones.GetIndex(k).GetField("ModelToBone");
      EXPECT_EQ(lua_objlen(L, rows.Index()), 4u);
      bones.RestoreTop();
    }
    ScriptValue segments = state.GetGlobal("Segments");
    std::set<int> boneIndices;
    for (const char* name : kDriverSegmentNames) {
      ScriptValue s = segments.GetField(name);
      ASSERT_TRUE(lua_istable(L, s.Index())) << name;
      EXPECT_GT(s.GetFloat("Mass"), 0.0f) << name;
      boneIndices.insert(s.GetInt("BoneIndex"));
      for (float d : s.GetVector3("Dimension")) EXPECT_GT(d, 0.0f) << name;
      segments.RestoreTop();
    }
    EXPECT_EQ(boneIndices, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    ScriptValue poses = state.GetGlobal("EjectPoseSegments");
    EXPECT_GE(lua_objlen(L, poses.Index()), 2u);
    EXPECT_LE(lua_objlen(L, poses.Index()), 8u);
    ScriptValue constraints = state.GetGlobal("Constraints");
    ASSERT_EQ(lua_objlen(L, constraints.Index()), 10u);
    for (int i = 1; i <= 10; ++i) {
      ScriptValue c = constraints.GetIndex(i);
      const int parent = c.GetInt("ParentId"), child = c.GetInt("ChildId");
      EXPECT_TRUE(parent >= 0 && parent < 11 && child >= 0 && child < 11 && parent != child) << i;
      const int type = c.GetField("Joint").GetInt("Type");
      EXPECT_TRUE(type == 0 || type == 1) << i;
      constraints.RestoreTop();
    }
  }
}

TEST(DemoDriver, ModelIsOneSkinnedSurfaceOverEveryBone) {
  for (const char* file : {"ragdoll/male.qgm", "ragdoll/female.qgm"}) {
    const ModelData model = Model(Data().drivers, file);
    ASSERT_FALSE(model.objects.empty());
    ASSERT_FALSE(model.objects[0].levels.empty());
    const ModelLevel& level = model.levels[model.objects[0].levels[0]];
    ASSERT_EQ(level.surfaces.size(), 1u) << file;
    const ModelStream& stream = model.streams[0];
    EXPECT_EQ(stream.vertexFormat, SkinnedVertexFormat());
    ASSERT_EQ(stream.elementSize, kSkinnedVertexStride);
    // Weight 1 to the first bone index; the bones are the 11 segments.
    std::set<int> bones;
    for (uint32_t v = 0; v < stream.count; ++v) {
      const uint8_t* p = &stream.bytes[size_t(v) * kSkinnedVertexStride];
      float weight;
      const uint32_t bits = LoadLE32(p + 12);
      std::memcpy(&weight, &bits, 4);
      EXPECT_EQ(weight, 1.0f);
      bones.insert(p[16]);
    }
    EXPECT_EQ(bones.size(), 11u) << file;
    EXPECT_EQ(*bones.rbegin(), 10);
  }
}

// What the car loader would stop on is refused before anything is written.
TEST(DemoCar, RefusesSourcesTheCarLoaderWouldStopOn) {
  struct Case {
    const char* what;  // part of the message
    std::string DemoCarSources::*source;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"cannot find panel: door_r", &DemoCarSources::panelsIni, "door_r = {", "door_x = {"},
      {"Cannot find dummy bumper_f_pivot", &DemoCarSources::panelsIni, "\"bumper_f_anchor\"", "\"bumper_f_pivot\""},
      {"Cannot find parent object door_q", &DemoCarSources::panelsIni, "Parent = \"door_l\"", "Parent = \"door_q\""},
      {"required material<light_fog>", &DemoCarSources::lightsIni, "Material = \"light_reverse\"",
       "Material = \"light_fog\""},
      {"required dummy object<flare_x>", &DemoCarSources::lightsIni, "\"flare_brake_r\"", "\"flare_x\""},
      {"Count", &DemoCarSources::lightsIni, "Count = 5", "Count = 6"},
      {"NumFlares", &DemoCarSources::lightsIni, "Material = \"light_reverse\", NumFlares = 1",
       "Material = \"light_reverse\", NumFlares = 5"},
      {"CollisionTopMax", &DemoCarSources::bodyIni, "CollisionTopMax = { 0.78, 1.26, 0.75 }", ""},
      {"no texture", &DemoCarSources::bodyModel, "interior.tga", "seats.tga"},
      {"failed to load wipers", &DemoCarSources::wipersModel, "object wiper_right", "object wiper_r"},
  };
  for (const Case& c : cases) {
    DemoCarSources sources = CarSources();
    std::string& text = sources.*c.source;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, std::strlen(c.from), c.to);
    DemoFiles files;
    std::string error;
    EXPECT_FALSE(BuildDemoCar(sources, files, error)) << c.what;
    EXPECT_NE(error.find(c.what), std::string::npos) << c.what << ": " << error;
  }
  DemoFiles files;
  std::string error;
  EXPECT_FALSE(BuildDemoCarShared("material t 7 FFFFFFFF\nobject tire_fl 0 0 0\nbox t 0 0 0 1 1 1\n"
                                  "object wheel_x 0 0 0\nbox t 0 0 0 1 1 1\n",
                                  files, error));
  EXPECT_NE(error.find("Unknown mesh<wheel_x>"), std::string::npos) << error;
}

// The demo archive that the game folder is built with holds every file.
TEST(DemoData, TheDemoArchiveHoldsEveryFile) {
  auto archive = QfsArchive::Open(VELVANE_DEMO_ARCHIVE);
  ASSERT_TRUE(archive);
  struct Folder {
    const DemoFiles* files;
    const char* path;
  };
  const DemoData& d = Data();
  for (const Folder& f : {Folder{&d.car, "data/cars/car01/"}, Folder{&d.shared, "data/cars/shared/"},
                          Folder{&d.drivers, "data/drivers/"}}) {
    for (const auto& [name, bytes] : *f.files) {
      const std::string path = f.path + name;
      const auto entry = archive->FindEntry(path.c_str());
      ASSERT_TRUE(entry.has_value()) << path;
      EXPECT_EQ(entry->size, bytes.size()) << path;
    }
  }
  EXPECT_TRUE(archive->FindEntry("data/tracks/flat/geometry/track_cdb2.gen").has_value());
  EXPECT_TRUE(archive->FindEntry("data/tracks/flat/skidmarks.tga").has_value());
}

}  // namespace
}  // namespace vv::demo
