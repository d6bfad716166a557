// The car from its files: the body model with its parts, crash meshes and
// collision boxes, the materials it shares by name, the tires, wipers,
// lights, driver, shadows and windows.

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "car/Car.h"
#include "car/CarBodyBoxes.h"
#include "car/CarPart.h"
#include "car/CarParameters.h"
#include "car/CarPartMeshes.h"
#include "car/CrashMesh.h"
#include "car/LoadingProgress.h"
#include "car/Participant.h"
#include "car/TrackServices.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/QfsManager.h"
#include "core/SafeFloat.h"
#include "render/Material.h"
#include "render/ModelFile.h"
#include "render/Renderer.h"
#include "render/SceneNode.h"
#include "render/TextureCache.h"
#include "script/ScriptBudget.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

constexpr const char* kSharedFolder = "data/cars/shared/";
constexpr int kCarTextureBucket = 2;
constexpr uint32_t kBlendWindow = 9;
constexpr int kVersionGermany = 2;
// A reflective material's flags: its reflection lookups clamp at the edges,
// and which slot holds the track's second environment texture.
constexpr uint32_t kReflectionAddressing = kMaterialClampU1 | kMaterialClampV1;
constexpr uint32_t kReflectionInSecondSlot = 0x30000;
constexpr uint32_t kReflectionInThirdSlot = 0xc0000;

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }
bool StartsWith(const std::string& a, const char* prefix) { return strncasecmp(a.c_str(), prefix, strlen(prefix)) == 0; }
bool Contains(const std::string& a, const char* part) {
  const size_t n = strlen(part);
  for (size_t i = 0; i + n <= a.size(); ++i)
    if (strncasecmp(a.c_str() + i, part, n) == 0) return true;
  return false;
}

// Wheel number of a name ending in fl, fr, rr or rl; -1 otherwise.
int WheelOfSuffix(const std::string& name) {
  if (name.size() < 2) return -1;
  const std::string s = name.substr(name.size() - 2);
  if (Same(s, "fl")) return 0;
  if (Same(s, "fr")) return 1;
  if (Same(s, "rr")) return 2;
  if (Same(s, "rl")) return 3;
  return -1;
}

// Shows the mesh only within the distance.
void VisibleUpTo(MeshNode& mesh, float distance) {
  if (mesh.lod.count < 3) mesh.lod.entries[mesh.lod.count++] = {nullptr, distance};
}

void Move(SceneNode& node, const Vector3& offset) { node.local.SetTranslation(node.local.Translation() + offset); }

Material* CarMaterialCallback(const MaterialRecord& record, void* car) {
  return static_cast<Car*>(car)->CreateMaterial(record);
}

Renderer& RequiredRenderer() {
  Renderer* renderer = CurrentRenderer();
  if (!renderer) FatalError("No renderer to load the car");
  return *renderer;
}

std::string Format(const char* format, int n) {
  char text[128];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

}  // namespace

SceneNode* FindNodeByName(MeshNode* nodes, size_t count, const char* name) {
  for (size_t i = 0; i < count; ++i)
    if (Same(nodes[i].name, name)) return &nodes[i];
  return nullptr;
}

SceneNode& Car::FindDummy(const char* name) const {
  SceneNode* node = FindDummyOptional(name);
  if (!node) FatalError("Cannot find required dummy object<%s>", name);
  return *node;
}

Material* Car::FindMaterialOptional(const char* name) const {
  for (const auto& m : materials)
    if (Same(m->name, name)) return m.get();
  return nullptr;
}

Material& Car::FindMaterial(const char* name) const {
  Material* m = FindMaterialOptional(name);
  if (!m) FatalError("Cannot find required material<%s>", name);
  return *m;
}

void Car::LoadAssets(LoadingProgress* progress) {
  body_.mass = physics_.totalMass;
  body_.inverseMass = 1.0f / physics_.totalMass;
  // The damage textures, then the body model with its parts and boxes.
  LoadDamageTextures();
  LoadBody(dataPath_, progress);

  // The body's boxes: the whole one, and bottom and top as its extras.
  shape_.box = {collisionFull.centre, collisionFull.halfExtents};
  currentBoxes[0] = collisionFull;
  currentBoxes[1] = collisionBottom;
  currentBoxes[2] = collisionTop;
  extraBoxes[0] = {collisionBottom.centre, collisionBottom.halfExtents};
  extraBoxes[1] = {collisionTop.centre, collisionTop.halfExtents};
  shape_.extraBoxes = extraBoxes;
  body_.flags |= kBodyMassClassA | kBodyKeepPartnersAwake | kBodyCompound | kBodyNotifyPairImpacts;
  body_.userData = this;
  for (int32_t& counter : contactCounters) counter = 0;

  // Every car starts with its first engine, tires and nitro.
  SetEngineVariant(0);
  SetTireVariant(0);
  SetNitroVariant(0);

  // The driver: the crash-test dummy where the product version asks.
  const Participant& p = *participant_;
  const char* sex = p.femaleDriver ? "female" : "male";
  const std::string prefix = productVersion == kVersionGermany ? std::string("ctd_") + sex : std::string(sex);
  const std::string texture = prefix + Format("_%i.tga", p.driverTexture);
  const std::string hands =
      std::string("data/drivers/interior/") + sex + Format("_hands_%i.qsa", physics_.driverAnimId);
  driver.Build((std::string("data/drivers/") + sex + ".ini").c_str());
  driver.SetGroupId(groupId_);
  driver.LoadClip(hands.c_str());
  driver.LoadVisual(("data/drivers/ragdoll/" + prefix + ".qgm").c_str(), "data/drivers/ragdoll", texture.c_str());
  if (flags_ & kLocalHuman) {
    driver.SetContactList(ragdollContacts_.get());
    groundTouch = false;
  } else if (p.wreckMode == 3) {
    driver.SetRestEnabled(true);
  }

  // The effects' places and the lights.
  LoadEffectDummies();
  LoadLights(dataPath_);
  if (progress) progress->Advance(0.1f);

  // Everything drawn hangs on the root node.
  SceneNode& root = *rootNode_;
  if (bodyMesh) bodyMesh->AttachTo(root);
  for (MeshNode* mesh : rootMeshes) mesh->AttachTo(root);
  for (const auto& part : parts_) part->AttachNode();
  if (frameMesh) frameMesh->AttachTo(root);
  for (CarLight& light : lights)
    for (int f = 0; f < light.flareCount; ++f) light.flares[f].parent = &root;

  // Shadows.
  if (bodyShadowMesh) {
    carShadow = std::make_unique<CarShadow>();
    carShadow->Init(CarShadow::kProjected | CarShadow::kBlob, 256);
    carShadow->carNode = bodyShadowMesh;
    if (flags_ & kLocalHuman) {
      driverShadow = std::make_unique<CarShadow>();
      driverShadow->Init(CarShadow::kProjected | CarShadow::kSkinnedSilhouette | 0x10, 256);
      driverShadow->carNode = driver.Node();
    }
  }

  // Skid marks as wide as half the tire.
  for (int i = 0; i < 4; ++i) {
    skidMarks[i].width = 0.5f * tires_.axle[i / 2].width;
    SkidMarks::Register(skidMarks[i]);
  }
  if (currentTrackServices) TakeTrackLook(*currentTrackServices);

  // Windows by material name (later names overwrite), then their crash
  // sub-meshes (the last match counts).
  for (const auto& m : materials) {
    int w = -1;
    if (Same(m->name, "windows") || Same(m->name, "window_front")) w = 0;
    if (Same(m->name, "window_rear")) w = 1;
    if (Same(m->name, "window_left")) w = 2;
    if (Same(m->name, "window_right")) w = 3;
    if (w < 0) continue;
    windows[w].material = m.get();
    windows[w].intactTexture = m->textures[0];
  }
  auto matchWindows = [this](CrashMesh* mesh) {
    if (!mesh) return;
    for (CrashSubMesh& sub : mesh->subMeshes)
      for (CarWindow& w : windows)
        if (w.material && sub.surface && sub.surface->material == w.material) w.crashSubMesh = &sub;
  };
  matchWindows(bodyCrashMesh.get());
  for (const auto& part : parts_)
    for (auto& crash : part->crashMeshes) matchWindows(crash.get());

  // With everything hung on the root, the wheels and parts take their
  // starting places.
  if (progress) progress->Advance(0.1f);
  SceneNode::UpdateWorldTransforms(root);
  SetUpWheels();
  ResetState();
  ResetParts(progress);

  // The looks the ghost mode changes.
  savedLooks.clear();
  for (const auto& m : materials) savedLooks.push_back({m->shader, m->blendMode, m->flags});
  assetsLoaded = true;
}

void Car::TakeTrackLook(const TrackServices& track) {
  const std::array<float, 4> c = track.GetSkidMarkColour();
  // The track's colour is data: NaN gives 0.
  auto byte = [](float v) { return uint32_t(ClampToInt(v * 255.0f + 0.5f, 0, 255)); };
  for (SkidMarks& marks : skidMarks) {
    marks.color = byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
    marks.alphaScale = c[3];
  }
  for (CarShadow* shadow : {carShadow.get(), driverShadow.get()})
    if (shadow) shadow->lightFrame = track.GetShadowProjection();
  SetEnvironmentMap(track.GetEnvironmentTexture(0), track.GetEnvironmentTexture(1));
}

void Car::SetEnvironmentMap(DeviceTexture* first, DeviceTexture* second) {
  DeviceTexture* const previous = environmentTextures[1];
  for (Material* m : reflectiveMaterials) {
    uint32_t added = kReflectionAddressing;
    m->textures[kEnvironmentSlot] = first;
    // A slot holding the last track's reflection is free again.
    for (int slot : {1, 2})
      if (previous && m->textures[slot] == previous) m->textures[slot] = nullptr;
    m->flags &= ~(kReflectionInSecondSlot | kReflectionInThirdSlot);
    if (!m->textures[1]) {
      m->textures[1] = second;
      added |= kReflectionInSecondSlot;
    } else {
      m->textures[2] = second;
      added |= kReflectionInThirdSlot;
    }
    m->flags |= added;
    // The normal look, which the ghost look restores, keeps the reflection.
    for (size_t i = 0; i < savedLooks.size() && i < materials.size(); ++i)
      if (materials[i].get() == m)
        savedLooks[i].flags = (savedLooks[i].flags & ~(kReflectionInSecondSlot | kReflectionInThirdSlot)) | added;
  }
  environmentTextures[0] = first;
  environmentTextures[1] = second;
}

namespace {

// The participant's skin where the car has that skin, else 1: a skin drawn
// beyond the car's (instant action draws one of five, a demo car has two)
// paints the car in its first skin rather than ending the game on a
// missing texture.
int SkinNumber(const Participant& p, const std::string& carFolder) {
  const char* pattern = p.kind == kParticipantComputer ? "skinai%d.tga" : "skin%d.tga";
  if (p.skin > 1 && !TextureFileExists((carFolder + Format(pattern, p.skin)).c_str())) return 1;
  return p.skin;
}

}  // namespace

void Car::LoadDamageTextures() {
  TextureCache::SetSearchPath(kSharedFolder);
  TextureCache::SetSearchPath2(dataPath_.c_str());
  Acquired<TextureCache> cache;
  const bool computer = participant_->kind == kParticipantComputer;
  const std::string skin = Format(computer ? "skinai%i_damaged.tga" : "skin%i_damaged.tga", SkinNumber(*participant_, dataPath_));
  damagedSkinTexture = cache->GetTexture(skin.c_str(), kCarTextureBucket, 0x41);
  damagedLightsTexture = cache->GetTexture("data/cars/shared/lights_damaged.tga", kCarTextureBucket, 0);
  glowTexture = cache->GetTexture("lights_glow.tga", kCarTextureBucket, 0x100);
  glowLitTexture = cache->GetTexture("lights_glowlit.tga", kCarTextureBucket, 0x100);
  damagedWindowsTexture = cache->GetTexture("windows_damaged.tga", kCarTextureBucket, 0x41);
  shadowTexture = cache->GetTexture("shadow.tga", kCarTextureBucket, 0x46);
  shadowMaterial.textures[0] = shadowTexture;
  shadowMaterial.shader = RequiredRenderer().GetShader(15);
  shadowMaterial.blendMode = 6;
  shadowMaterial.alphaRef = 1;
  shadowMaterial.flags = 0x4e;
}

Material* Car::CreateMaterial(const MaterialRecord& record) {
  if (Material* existing = FindMaterialOptional(record.name.c_str())) return existing;
  auto owned = std::make_unique<Material>();
  Material& m = *owned;
  m.name = record.name;
  m.flags = record.flags;
  m.blendMode = record.blendMode;
  const int s = int(record.shader);
  int kind = 7;
  if ((s >= 5 && s <= 8) || (s >= 10 && s <= 13) || s == 26) kind = s;
  if (s == 9) {
    kind = 9;
    m.flags |= kMaterialOpaqueAlphaTested;
  }
  if (Contains(m.name, "window")) kind = kWindowKind;
  if (Contains(m.name, "light_")) kind = kLightKind;

  const Participant& p = *participant_;
  Acquired<TextureCache> cache;
  std::string texture = record.textures[0];
  if (StartsWith(texture, "tire_")) texture = Format("tire_0%i.tga", tires_.skinId);
  if (Same(texture, "skin1.tga") || Same(texture, "body.tga"))
    texture = Format(p.kind == kParticipantComputer ? "skinai%d.tga" : "skin%d.tga", SkinNumber(p, dataPath_));
  // Each participant's car carries its own number plate, by its player
  // number, where the shared folder has one; else the car's own.
  if (Same(texture, "plate.tga")) {
    const std::string own = Format("plate_%d.tga", p.playerNumber);
    if (TextureFileExists((kSharedFolder + own).c_str())) texture = own;
  }
  if (!texture.empty() && texture != "-")
    m.textures[0] = cache->GetTexture(texture.c_str(), kCarTextureBucket, kind == kWindowKind ? 1 : 0);
  if (!record.textures[1].empty() && record.textures[1] != "-")
    m.textures[1] = cache->GetTexture(record.textures[1].c_str(), kCarTextureBucket, 0);

  SetMaterialShader(m, RequiredRenderer(), kind);
  if (record.blendMode != 0) m.flags |= kMaterialAlphaTest;
  std::memcpy(m.color1, record.colors[0], sizeof m.color1);
  std::memcpy(m.color2, record.colors[1], sizeof m.color2);
  std::memcpy(m.color3, record.colors[2], sizeof m.color3);
  std::memcpy(m.color4, record.colors[3], sizeof m.color4);

  switch (kind) {
    case kPaintKind:
      m.textures[1] = damagedSkinTexture;
      paintMaterials.push_back(&m);
      reflectiveMaterials.push_back(&m);
      break;
    case kWindowKind:
      m.blendMode = kBlendWindow;
      m.flags &= ~kMaterialAlphaTest;
      reflectiveMaterials.push_back(&m);
      break;
    case 9:
      reflectiveMaterials.push_back(&m);
      break;
    case 7: case 8: case 10: case 11: case 12: case 14: case 26:
      otherMaterials.push_back(&m);
      break;
    default:
      break;
  }
  materials.push_back(std::move(owned));
  return &m;
}

void Car::LoadBody(const std::string& directory, LoadingProgress* progress) {
  // Textures come from the shared car folder, then the car's own; the
  // archives may start on the two big files.
  TextureCache::SetSearchPath(kSharedFolder);
  TextureCache::SetSearchPath2(directory.c_str());
  const std::string panelsPath = directory + "panels.ini";
  const std::string bodyPath = directory + "body.qgm";
  const std::string crashPath = directory + "crash.dat";
  if (auto* archives = dynamic_cast<QfsManager*>(ArchiveManager::Instance())) {
    archives->PrefetchFile(bodyPath.c_str(), 1);
    archives->PrefetchFile(crashPath.c_str(), 1);
  }
  // The panels file stays open for the parts made below.
  ScriptState panels("unnamed");
  panels.RunFile(panelsPath.c_str(), 0);

  // The body model; its materials are the car's own.
  auto model = std::make_unique<ModelFile>();
  model->materialCallback = CarMaterialCallback;
  model->userData = this;
  model->Load(bodyPath.c_str());
  ModelFile& m = *model;
  models.push_back(std::move(model));

  // The body origin, from the wheel placeholders and the data's centre
  // of mass. A model without them cannot be placed on its wheels.
  static const char* const kPlaceholders[4] = {"placeholder_tire_fl", "placeholder_tire_fr", "placeholder_tire_rr",
                                               "placeholder_tire_rl"};
  SceneNode* placeholders[4];
  for (int i = 0; i < 4; ++i) {
    placeholders[i] = FindNodeByName(m.objects.get(), m.objectCount, kPlaceholders[i]);
    if (!placeholders[i]) FatalError("Cannot find required node<%s> in file<%s>", kPlaceholders[i], bodyPath.c_str());
  }
  SceneNode* body = FindNodeByName(m.objects.get(), m.objectCount, "body");
  if (!body) FatalError("Cannot find required node<body> in file<%s>", bodyPath.c_str());
  const float zMid = 0.5f * (placeholders[0]->local.Translation().z + placeholders[3]->local.Translation().z);
  SetModelReference({0, 0, zMid});
  LoadPhysicsParameters();
  bodyOrigin = physics_.centerOfMass;
  const Vector3 shift = -bodyOrigin;
  dummies_.clear();
  for (size_t i = 0; i < m.dummyCount; ++i) {
    Move(m.dummies[i], shift);
    dummies_.push_back(&m.dummies[i]);
  }

  // Every node by its role.
  SceneNode* hoodNode = nullptr;
  SceneNode* hoodSecond = nullptr;
  modelNodes_.clear();
  rootMeshes.clear();
  for (size_t i = 0; i < m.objectCount; ++i) {
    MeshNode& n = m.objects[i];
    const std::string& name = n.name;
    Move(n, shift);
    n.visualLink = &visualLink;
    const int wheel = WheelOfSuffix(name);
    if (StartsWith(name, "placeholder_tire_")) {
      modelNodes_.push_back(&n);
    } else if (Same(name, "body")) {
      bodyMesh = &n;
      bodyNode = &n;
    } else if (Same(name, "body_shadow")) {
      const MeshLod* level = n.lod.count > 0 ? n.lod.entries[0].level : nullptr;
      if (level && !level->surfaces.empty() && level->surfaces[0]->material &&
          level->surfaces[0]->material->kind == kShadowKind)
        bodyShadowMesh = &n;
      modelNodes_.push_back(&n);
    } else if (Same(name, "frame")) {
      frameMesh = &n;
      modelNodes_.push_back(&n);
    } else if (Same(name, "dash_lo")) {
      dashboard = &n;
      rootMeshes.push_back(&n);
    } else if (StartsWith(name, "needle_")) {
      modelNodes_.push_back(&n);
    } else if (Same(name, "engine_1") || Same(name, "engine_2") || Same(name, "engine_3")) {
      variants[kEngineSet].meshes[name.back() - '1'] = &n;
      VisibleUpTo(n, 50.0f);
      modelNodes_.push_back(&n);
    } else if (Same(name, "coolingfan_1") || Same(name, "coolingfan_2") || Same(name, "coolingfan_3")) {
      variants[kFanSet].meshes[name.back() - '1'] = &n;
      VisibleUpTo(n, 20.0f);
      modelNodes_.push_back(&n);
    } else if (Same(name, "nitro")) {
      variants[kNitroSet].meshes[0] = &n;
      VisibleUpTo(n, 20.0f);
      modelNodes_.push_back(&n);
    } else if (StartsWith(name, "wheelhub_") && wheel >= 0) {
      rig[wheel].hub = &n;
      VisibleUpTo(n, 50.0f);
      rootMeshes.push_back(&n);
    } else if (Same(name, "driveshaft")) {
      driveShaft = &n;
      VisibleUpTo(n, 20.0f);
      rootMeshes.push_back(&n);
    } else if (Same(name, "susp_front") || Same(name, "susp_rear")) {
      axleBeams[Same(name, "susp_rear") ? 1 : 0] = &n;
      VisibleUpTo(n, 20.0f);
      rootMeshes.push_back(&n);
    } else if (wheel >= 0 && ((StartsWith(name, "susp_") && name.size() == 7) ||
                              (StartsWith(name, "shock_") && name.size() == 8))) {
      (StartsWith(name, "susp_") ? rig[wheel].arm : rig[wheel].shock) = &n;
      VisibleUpTo(n, 20.0f);
      rootMeshes.push_back(&n);
    } else if (Same(name, "steering_wheel_lo")) {
      steeringWheelNode = &n;
      VisibleUpTo(n, 20.0f);
      rootMeshes.push_back(&n);
    } else if (Same(name, "brakelight")) {
      rootMeshes.push_back(&n);
    } else if (Same(name, "hood") || Same(name, "hood_1")) {
      hoodNode = &n;  // made after every other node
    } else if (Same(name, "hood_2")) {
      hoodSecond = &n;
    } else if (Contains(name, "_crash") || Contains(name, "shadow") || Same(name, "driveshaft_2")) {
      modelNodes_.push_back(&n);
    } else {
      CarPart& part = CreatePart(n, panels);
      if (StartsWith(name, "exhaust_") && exhausts.size() < size_t(kMaxExhausts)) {
        if (SceneNode* first = FindDummyOptional((name + "_dummy_1").c_str())) {
          ExhaustEntry entry;
          entry.part = &part;
          Matrix4 inverse;
          Matrix4::GetInverseAffine(n.local, inverse);
          Matrix4::MultiplyAffine(entry.frame, first->local, inverse);
          if (SceneNode* second = FindDummyOptional((name + "_dummy_2").c_str()))
            Matrix4::MultiplyAffine(entry.secondFrame, second->local, inverse);
          exhausts.push_back(entry);
        }
      }
    }
  }
  if (hoodNode) {
    CarPart& part = CreatePart(*hoodNode, panels);
    part.secondNode = hoodSecond;
  } else if (hoodSecond) {
    modelNodes_.push_back(hoodSecond);
  }
  for (auto& set : variants) {
    set.count = 0;
    for (int k = 0; k < VariantSet::kMaxMeshes; ++k)
      if (set.meshes[k]) set.count = k + 1;
  }
  rootNode_->boundsMin = body->boundsMin;
  rootNode_->boundsMax = body->boundsMax;
  rootNode_->centre = body->centre;

  // Window surfaces point at the car's window shader values. A surface
  // alpha-tested with a colour of no alpha can never pass its test (a crash
  // shell kept only for its dents and boxes): it is never drawn, where it
  // would be shaded in every view only to be thrown away.
  windowSurfaces.clear();
  for (size_t i = 0; i < m.objectCount; ++i) {
    const LodTable& lod = m.objects[i].lod;
    for (int k = 0; k < lod.count; ++k) {
      if (!lod.entries[k].level) continue;
      for (SurfaceRecord* s : lod.entries[k].level->surfaces) {
        if (s->material && s->material->kind == kWindowKind) {
          s->objectData = windowShaderParams;
          windowSurfaces.push_back(s);
        }
        if (s->material && (s->material->flags & kMaterialAlphaTest) && s->material->color1[3] <= 0.0f)
          s->flags |= kSurfaceHidden;
      }
    }
  }

  // The visual suspension: shock length and offset above the hub.
  for (SuspensionRig& r : rig) {
    if (!r.shock || !r.hub) continue;
    r.shockLength = std::max(1e-3f, -r.shock->boundsMin.y);
    r.shockOffset = r.shock->local.Translation().y - r.hub->local.Translation().y;
    r.shock->drawWord = 0;
  }

  // Wheel rest positions.
  for (int i = 0; i < 4; ++i) wheelRestPositions[i] = placeholders[i]->local.Translation();

  // The collision boxes from body.ini. A missing or failing file (all corners zero) would
  // leave a box without size, so the body mesh's bounds stand in.
  Vector3 corners[6];
  const std::string bodyIni = directory + "body.ini";
  const bool haveCorners = ReadCarBodyBoxes(bodyIni, corners);
  CollisionBox* boxes[3] = {&collisionFull, &collisionBottom, &collisionTop};
  for (int b = 0; b < 3; ++b) {
    const Vector3 half = (corners[2 * b + 1] - corners[2 * b]) * 0.5f;
    boxes[b]->centre = (corners[2 * b] + corners[2 * b + 1]) * 0.5f + shift;
    boxes[b]->halfExtents = half;
  }
  const auto flat = [](const CollisionBox& b) {
    return !(b.halfExtents.x > 0 && b.halfExtents.y > 0 && b.halfExtents.z > 0);
  };
  if (!haveCorners || flat(collisionFull) || flat(collisionBottom) || flat(collisionTop)) {
    std::fprintf(stderr, "%s: missing, failing or without sized boxes; the body's bounds are used\n", bodyIni.c_str());
    // The body mesh's bounds (already in car coordinates): the whole box,
    // its lower half as the bottom and its upper half as the top.
    const Vector3 lo = body->boundsMin + body->local.Translation();
    const Vector3 hi = body->boundsMax + body->local.Translation();
    const Vector3 half = Vector3{std::max(0.05f, (hi.x - lo.x) * 0.5f), std::max(0.05f, (hi.y - lo.y) * 0.5f),
                                 std::max(0.05f, (hi.z - lo.z) * 0.5f)};
    const Vector3 centre = (lo + hi) * 0.5f;
    collisionFull = {centre, half};
    collisionBottom = {{centre.x, centre.y - half.y * 0.5f, centre.z}, {half.x, half.y * 0.5f, half.z}};
    collisionTop = {{centre.x, centre.y + half.y * 0.5f, centre.z}, {half.x, half.y * 0.5f, half.z}};
  }

  // Inertia and reference areas from the bottom and top boxes.
  const Vector3 b = collisionBottom.halfExtents;
  const Vector3 t = collisionTop.halfExtents;
  const float h = 2 * b.y + (2 * t.x / (2 * b.x)) * 2 * t.y;
  const float hz = 2 * b.y + (2 * t.z / (2 * b.z)) * 2 * t.y;
  shape_.SetUnitInertia({(hz * hz + 4 * b.z * b.z) / 12, (4 * b.z * b.z + 4 * b.x * b.x) / 12,
                         (4 * b.x * b.x + h * h) / 12});
  projectedAreas[0] = 4 * (b.z * b.y + t.z * t.y);
  projectedAreas[1] = 4 * b.z * b.x;
  projectedAreas[2] = 4 * (b.x * b.y + t.x * t.y);

  // The tire model is fetched while the crash data is read.
  const std::string tirePath = std::string(kSharedFolder) + Format("tire_%i.qgm", tires_.meshId);
  if (auto* archives = dynamic_cast<QfsManager*>(ArchiveManager::Instance()))
    archives->PrefetchFile(tirePath.c_str(), 1);
  LoadCrashData(crashPath.c_str(), panels);
  // The body model and crash file are the long reads: the loading screen
  // moves on once they are in.
  if (progress) progress->Advance(0.15f);

  // Parents, then pivots from the "_joint" dummies.
  for (const auto& part : parts_) {
    part->ResolveParent(parts_);
    if (SceneNode* joint = FindDummyOptional((part->node->name + "_joint").c_str()))
      part->SetPivot(joint->local.Translation());
  }

  // The tires and wipers hang on parts placed above.
  LoadTires(tirePath.c_str(), 0);
  LoadWipers(directory);
}

void Car::LoadTires(const char* path, int index) {
  auto model = std::make_unique<ModelFile>();
  model->materialCallback = CarMaterialCallback;
  model->userData = this;
  model->Load(path);
  for (size_t i = 0; i < model->objectCount; ++i) {
    MeshNode& n = model->objects[i];
    n.visualLink = &visualLink;
    const std::optional<TireMeshPlace> place = TireMeshPlaceOf(n.name);
    if (!place) FatalError("Unknown mesh<%s> at file<%s>", n.name.c_str(), path);
    if (place->shadow) {
      variants[kTireShadowSet + place->wheel].meshes[index] = &n;
    } else {
      n.local.SetTranslation(wheelRestPositions[place->wheel]);
      variants[kTireSet + place->wheel].meshes[index] = &n;
    }
  }
  for (int s = kTireSet; s < kTireShadowSet + 4; ++s) variants[s].count = std::max(variants[s].count, index + 1);
  models.push_back(std::move(model));
}

void Car::LoadWipers(const std::string& directory) {
  const std::string path = directory + "wipers.qgm";
  if (!FileExists(path.c_str(), 0)) return;
  auto model = std::make_unique<ModelFile>();
  model->materialCallback = CarMaterialCallback;
  model->userData = this;
  model->Load(path.c_str());
  std::vector<std::string> names;
  std::vector<Vector3> places;
  for (size_t i = 0; i < model->objectCount; ++i) {
    names.push_back(model->objects[i].name);
    places.push_back(model->objects[i].local.Translation());
  }
  WiperMeshes wipers;
  if (!FindWiperMeshes(names, places, bodyOrigin, &wipers)) FatalError("'wipers.qgm' found, but failed to load wipers.");
  const char* clips[2] = {"wiper_left.qsa", "wiper_right.qsa"};
  for (int side = 0; side < 2; ++side) {
    MeshNode* node = &model->objects[size_t(wipers.index[side])];
    node->visualLink = &visualLink;
    SetWiper(side, node, (directory + clips[side]).c_str(), wipers.offset[side]);
  }
  models.push_back(std::move(model));
}

void Car::LoadEffectDummies() {
  const SceneNode* fire = FindDummyOptional("engine_fire_dummy");
  const SceneNode* smoke = FindDummyOptional("engine_smoke_dummy");
  const Vector3 firePlace = fire ? fire->local.Translation() : Vector3{};
  const Vector3 smokePlace = smoke ? smoke->local.Translation() : Vector3{};
  engineFirePoint = EffectPointOf(fire ? &firePlace : nullptr);
  engineSmokePoint = EffectPointOf(smoke ? &smokePlace : nullptr);
}

}  // namespace vv
