#include "DemoDriver.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "DemoMaterials.h"
#include "DemoTextures.h"
#include "core/LittleEndian.h"
#include "render/ModelData.h"

namespace vv::demo {

const char* const kDriverSegmentNames[kDriverSegments] = {
    "head",       "upper_torso", "lower_torso", "upper_arm_l", "lower_arm_l", "upper_arm_r",
    "lower_arm_r", "upper_leg_l", "lower_leg_l", "upper_leg_r", "lower_leg_r"};

namespace {

// The seated body, in car model coordinates around the hips: each segment's
// box (centre and full size), mass, the joint it turns about (its pivot)
// and the segment it hangs from.
struct Segment {
  Vector3 centre, size;
  float mass;
  Vector3 pivot;
  int parent;
};

constexpr Vector3 kSeat{-0.35f, 0.45f, -0.3f};

const Segment kSegments[kDriverSegments] = {
    {{0, 0.70f, 0}, {0.18f, 0.2f, 0.2f}, 5, {0, 0.6f, 0}, 1},                   // head
    {{0, 0.4f, 0}, {0.4f, 0.4f, 0.22f}, 22, {0, 0.2f, 0}, 2},                   // upper torso
    {{0, 0.1f, 0}, {0.34f, 0.2f, 0.2f}, 12, {0, 0, 0}, -1},                     // lower torso
    {{-0.24f, 0.52f, 0.15f}, {0.09f, 0.09f, 0.3f}, 2.5f, {-0.24f, 0.52f, 0}, 1},  // upper arm l
    {{-0.22f, 0.52f, 0.42f}, {0.08f, 0.08f, 0.24f}, 1.6f, {-0.23f, 0.52f, 0.3f}, 3},
    {{0.24f, 0.52f, 0.15f}, {0.09f, 0.09f, 0.3f}, 2.5f, {0.24f, 0.52f, 0}, 1},  // upper arm r
    {{0.22f, 0.52f, 0.42f}, {0.08f, 0.08f, 0.24f}, 1.6f, {0.23f, 0.52f, 0.3f}, 5},
    {{-0.1f, 0, 0.25f}, {0.14f, 0.14f, 0.42f}, 8, {-0.1f, 0, 0.04f}, 2},       // upper leg l
    {{-0.1f, -0.2f, 0.46f}, {0.11f, 0.4f, 0.11f}, 4, {-0.1f, 0, 0.46f}, 7},
    {{0.1f, 0, 0.25f}, {0.14f, 0.14f, 0.42f}, 8, {0.1f, 0, 0.04f}, 2},         // upper leg r
    {{0.1f, -0.2f, 0.46f}, {0.11f, 0.4f, 0.11f}, 4, {0.1f, 0, 0.46f}, 9},
};

// The joints between the segments: ball joints (type 0) with two limited
// axes, hinges (type 1) with one; limits in degrees.
struct Constraint {
  int parent, child, type;
  Vector3 axis1;
  float limit1[2];
  Vector3 axis2;
  float limit2[2];
  float force;
};

const Constraint kConstraints[] = {
    {1, 0, 0, {0, 1, 0}, {-45, 45}, {1, 0, 0}, {-30, 40}, 5},     // neck
    {2, 1, 0, {0, 1, 0}, {-30, 30}, {1, 0, 0}, {-20, 45}, 20},    // spine
    {1, 3, 0, {0, 0, 1}, {-80, 80}, {1, 0, 0}, {-90, 60}, 4},     // left shoulder
    {3, 4, 1, {1, 0, 0}, {-140, 0}, {}, {0, 0}, 2},               // left elbow
    {1, 5, 0, {0, 0, 1}, {-80, 80}, {1, 0, 0}, {-90, 60}, 4},     // right shoulder
    {5, 6, 1, {1, 0, 0}, {-140, 0}, {}, {0, 0}, 2},               // right elbow
    {2, 7, 0, {0, 1, 0}, {-30, 30}, {1, 0, 0}, {-100, 30}, 10},   // left hip
    {7, 8, 1, {1, 0, 0}, {0, 140}, {}, {0, 0}, 5},                // left knee
    {2, 9, 0, {0, 1, 0}, {-30, 30}, {1, 0, 0}, {-100, 30}, 10},   // right hip
    {9, 10, 1, {1, 0, 0}, {0, 140}, {}, {0, 0}, 5},               // right knee
};

std::string Num(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", double(v));
  return text;
}
std::string Vec(const Vector3& v) { return "{ " + Num(v.x) + ", " + Num(v.y) + ", " + Num(v.z) + " }"; }
std::string Quat(const Quaternion& q) {
  return "{ " + Num(q.x) + ", " + Num(q.y) + ", " + Num(q.z) + ", " + Num(q.w) + " }";
}

Vector3 Place(const Vector3& v, float scale) { return kSeat + v * scale; }

// A segment's transform in an eject pose: its rest transform moved by the
// pose's placement relative to the car.
void PoseSegment(const Vector3& rest, const Matrix4& pose, Vector3& position, Quaternion& orientation) {
  Matrix4 s = Matrix4::Identity(), out;
  s.SetTranslation(rest);
  Matrix4::MultiplyAffine(out, s, pose);
  position = out.Row(3);
  Matrix4::ToQuaternion(out, orientation);
}

std::string SkeletonIni(float scale, float massScale) {
  std::string t = "-- A driver's rag-doll: written by velvane-data driver.\n\nBones = {\n";
  for (int k = 0; k < kDriverSegments; ++k)
    t += "  { ModelToBone = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } } },\n";
  t += "}\n\nSegments = {\n";
  for (int k = 0; k < kDriverSegments; ++k) {
    const Segment& s = kSegments[k];
    t += std::string("  ") + kDriverSegmentNames[k] + " = { Orientation = { 0, 0, 0, 1 }, Position = " +
         Vec(Place(s.centre, scale)) + ", BoneIndex = " + std::to_string(k + 1) + ", Dimension = " +
         Vec(s.size * scale) + ", Mass = " + Num(s.mass * massScale) + " },\n";
  }
  // Thrown out above the roof: upright, leaning forward, and on one side.
  const Matrix4 poses[] = {PlacementMatrix({0.35f, 1.0f, 0.3f}), PlacementMatrix({0.35f, 1.3f, 0.6f}, 0, -60, 0),
                           PlacementMatrix({0.6f, 1.2f, 0.3f}, 20, 0, 70)};
  t += "}\n\nEjectPoseSegments = {\n";
  for (const Matrix4& pose : poses) {
    t += "  {\n";
    for (int k = 0; k < kDriverSegments; ++k) {
      Vector3 p;
      Quaternion q;
      PoseSegment(Place(kSegments[k].centre, scale), pose, p, q);
      t += std::string("    ") + kDriverSegmentNames[k] + " = { Orientation = " + Quat(q) + ", Position = " + Vec(p) +
           " },\n";
    }
    t += "  },\n";
  }
  t += "}\n\nConstraints = {\n";
  for (const Constraint& c : kConstraints) {
    t += "  { ParentId = " + std::to_string(c.parent) + ", ChildId = " + std::to_string(c.child) +
         ", Joint = { Type = " + std::to_string(c.type) + ", Position = " +
         Vec(Place(kSegments[c.child].pivot, scale)) + ", MaxForce = " + Vec({c.force, c.force, c.force}) +
         ", Axis1 = " + Vec(c.axis1) + ", Limit1 = { " + Num(c.limit1[0]) + ", " + Num(c.limit1[1]) + " }";
    if (c.type == 0)
      t += ", Axis2 = " + Vec(c.axis2) + ", Limit2 = { " + Num(c.limit2[0]) + ", " + Num(c.limit2[1]) + " }";
    t += " } },\n";
  }
  return t + "}\n";
}

bool DriverModel(float scale, const std::string& texture, std::vector<uint8_t>& bytes, std::string& error) {
  ModelBuilder b(true);
  const uint32_t material = b.AddMaterial("driver", 34, 0xFFFFFFFF);
  b.SetTextures(material, texture);
  b.BeginObject("driver", Matrix4::Identity());
  // The skin is one surface: the car's driver instance copies only the
  // first surface of the model's first mesh.
  b.BeginSurface(material);
  for (int k = 0; k < kDriverSegments; ++k) {
    b.SetBone(uint8_t(k));
    b.AddBox(material, Place(kSegments[k].centre, scale), kSegments[k].size * (scale * 0.5f));
  }
  b.EndSurface();
  ModelData model = b.Finish();
  // The head's faces map the helmet at the top of the skin, every other
  // segment's the suit below it.
  ModelStream& vertices = model.streams[0];
  for (uint32_t i = 0; i < vertices.count; ++i) {
    uint8_t* p = &vertices.bytes[size_t(i) * kSkinnedVertexStride];
    float v;
    uint32_t bits = LoadLE32(p + kSkinnedVertexStride - 4);
    std::memcpy(&v, &bits, 4);
    v = p[16] == 0 ? v * kHelmetRows : kHelmetRows + v * (1.0f - kHelmetRows);
    std::memcpy(&bits, &v, 4);
    StoreLE32(p + kSkinnedVertexStride - 4, bits);
  }
  bytes = WriteModel(model);
  ModelData check;
  if (!ParseModel(bytes.data(), bytes.size(), check, error)) return error = "driver model: " + error, false;
  return true;
}

}  // namespace

AnimationClipFile HandsClip(float scale) {
  constexpr int kSteps = 20, kStepMs = 50;
  constexpr float kArmTurn = 25.0f * 0.017453292f;
  constexpr float kKneeBend = -65.0f * 0.017453292f;
  AnimationClipFile clip;
  clip.start = 0;
  clip.end = (kSteps + 1) * kStepMs;  // t = 1 of the sampler reaches the last key
  for (int k = 0; k < kDriverSegments; ++k) {
    const Segment& s = kSegments[k];
    const Vector3 pivot = Place(s.pivot, scale);
    AnimationBoneTrack bone;
    bone.parent = s.parent;
    bone.inverseBind.SetTranslation(-pivot);
    // The model stands where the rag-doll's segments rest, around the
    // hips at kSeat; in the car it is posed on the seat matrix, which is
    // already the seat (the car data's DriverLoc), so the root bone takes
    // the hips to the seat matrix's origin.
    const Vector3 offset = s.parent < 0 ? pivot - Place({}, scale) : pivot - Place(kSegments[s.parent].pivot, scale);
    // The upper arms turn about the car's x axis, one hand up and the
    // other down, from full left to full right steering.
    const float side = k == 3 ? 1.0f : k == 5 ? -1.0f : 0.0f;
    // The shins reach forward to the pedals instead of hanging straight
    // down through the car's floor.
    const float knee = k == 8 || k == 10 ? kKneeBend : 0.0f;
    const int keys = side != 0 ? kSteps + 1 : 1;
    for (int i = 0; i < keys; ++i) {
      AnimationKey key;
      key.time = i * kStepMs;
      key.position = offset;
      const float steering = -1.0f + 2.0f * float(i) / float(kSteps);
      Quaternion::FromAxisAngle({1, 0, 0}, key.rotation, side * steering * kArmTurn + knee);
      bone.keys.push_back(key);
    }
    clip.bones.push_back(bone);
  }
  return clip;
}

// The skins "male_N.tga" and "female_N.tga" the database's profiles ask
// for (CharacterSkinId 0 to 8).
constexpr int kDriverSkins = 9;
constexpr uint32_t kSuitColours[] = {0xFFC03020, 0xFF20A040, 0xFFE0C020, 0xFF8030C0,
                                     0xFF20B0C0, 0xFFE07020, 0xFF404040, 0xFFF0F0F0};

bool BuildDemoDriver(DemoFiles& out, std::string& error) {
  out.clear();
  struct Body {
    const char* name;
    float scale, massScale;
    uint32_t suit, visor;
  };
  const Body bodies[] = {{"male", 1.0f, 1.0f, 0xFF3050A0, 0xFF1C2430},
                         {"female", 0.93f, 0.8f, 0xFFA03050, 0xFF302028}};
  for (const Body& body : bodies) {
    const std::string name = body.name;
    AddText(out, name + ".ini", SkeletonIni(body.scale, body.massScale));
    std::vector<uint8_t> model;
    if (!DriverModel(body.scale, name + "_0.tga", model, error)) return false;
    out["ragdoll/" + name + ".qgm"] = model;
    // One skin for each character skin the computer drivers' profiles
    // name: the suit's and helmet's colour turns round the hues.
    for (int skin = 0; skin < kDriverSkins; ++skin) {
      const uint32_t suit = skin == 0 ? body.suit : kSuitColours[(skin - 1) % std::size(kSuitColours)];
      out["ragdoll/" + name + "_" + std::to_string(skin) + ".tga"] = DriverSkinTga(suit, body.visor);
    }
    const std::vector<uint8_t> clip = WriteAnimationClipFile(HandsClip(body.scale));
    AnimationClipFile parsed;
    if (!ParseAnimationClipFile(clip.data(), clip.size(), parsed, error)) return error = "hands clip: " + error, false;
    out["interior/" + name + "_hands_0.qsa"] = clip;
  }
  out["ragdoll/shadow.tga"] = SpotTga(64, 0xC0000000, 0x00000000);
  return true;
}

}  // namespace vv::demo
