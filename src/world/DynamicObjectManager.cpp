/*
 * Turns a track's placed instances and named nodes into props, wires and emitters, and carries
 * them through a race. Body groups are made first, then one CreateObject call per instance, then
 * ProcessNodes, whose wires look up jointed objects that must already exist. AddToWorld hands the
 * items and bodies to the scene and the physics world, Reset restores the start state, Update
 * follows a world step, and RemoveFromWorld undoes the adding. The unique_ptr lists own what they
 * hold, while the jointed, spin, emitter and destroyed lists are plain pointers into `objects`.
 */
#include "world/DynamicObjectManager.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "core/FatalError.h"
#include "core/SafeFloat.h"
#include "core/PresentationRandom.h"
#include "physics/PhysicsWorld.h"
#include "render/Image.h"
#include "render/SceneContainer.h"
#include "script/Lua.h"
#include "world/BonusTables.h"
#include "world/ObjectEffects.h"
#include "world/Track.h"
#include "world/TrackBatch.h"
#include "world/TrackGeometry.h"

namespace vv {

namespace {

constexpr char kWirePrefix[] = "wiredummy_";
// Ten characters: sizeof counts the terminating zero, which must not take part in the comparison.
constexpr size_t kWirePrefixLength = sizeof kWirePrefix - 1;

// The number in a name's last two characters, read as atoi reads them.
int TailNumber(const std::string& name) { return std::atoi(name.c_str() + name.size() - 2); }

}  // namespace

// Needs equal lengths, the prefix and the same text up to the last two characters, ignoring case.
// "wiredummy_pole01" and "wiredummy_pole02" agree in their first 14 characters and 2 == 1 + 1, so
// they pair; 09 and 10 fail, because the tens digit is in the last two characters but 10 == 9 + 1
// still holds only when the rest matches.
bool IsWirePair(const std::string& a, const std::string& b) {
  const size_t length = a.size();
  if (b.size() != length || length < kWirePrefixLength || length < 2) return false;
  if (strncasecmp(a.c_str(), kWirePrefix, kWirePrefixLength) != 0) return false;
  if (strncasecmp(a.c_str(), b.c_str(), length - 2) != 0) return false;
  return TailNumber(b) == TailNumber(a) + 1;
}

// Reserves capacity only; the lists still grow past these counts.
DynamicObjectManager::DynamicObjectManager() {
  jointedObjects.reserve(256);
  wires.reserve(128);
  ambientEmitters.reserve(128);
  emitterObjects.reserve(256);
  spinList.reserve(64);
  destroyedList.reserve(16);
}

DynamicObjectManager::~DynamicObjectManager() = default;

void DynamicObjectManager::SetPaths(const std::string& gfxSet, const std::string& track, const std::string& stage) {
  gfxSetPath = gfxSet;
  trackPath = track;
  stagePath = stage;
}

// A count of zero or less leaves no array, and CreateObject's range check then keeps bodies out of
// it. Calling this again replaces the array and the memberships in it.
void DynamicObjectManager::CreateBodyGroups(int count) {
  bodyGroupCount = count > 0 ? count : 0;
  bodyGroups.reset(bodyGroupCount ? new BodyGroup[size_t(bodyGroupCount)] : nullptr);
}

DynamicObject* DynamicObjectManager::CreateObject(const char* scriptName, lua_State* L, const ObjectType* type,
                                                  InstanceItem* item, const std::string& instanceName,
                                                  const Matrix4& placement, int bodyGroup,
                                                  std::span<SceneNode* const> nodes) {
  // The stack height is kept so that whatever is pushed from here on is dropped in one go after
  // the settings are read.
  const int top = lua_gettop(L);
  lua_getglobal(L, scriptName);
  if (!lua_istable(L, -1)) FatalError("Cannot find script for dynamic object<%s>", scriptName);
  const int table = lua_gettop(L);
  // Stays 0 when `Type` is missing, which ends in the fatal default case like an unknown number.
  float kindNumber = 0.0f;
  ReadScriptNumber(L, table, "Type", kindNumber);
  // Any number may stand there: one out of every type's range (NaN too)
  // is refused below, not converted.
  const int kind = ClampToInt(kindNumber, 0, 4);
  std::unique_ptr<DynamicObject> object;
  // Kept beside the owning pointer, which only knows the base class once the object is moved into
  // it.
  JointedObject* jointed = nullptr;
  switch (kind) {
    case DynamicObject::kPlain:
      object = std::make_unique<DynamicObject>();
      break;
    case DynamicObject::kHinged:
      object = std::make_unique<HingedObject>();
      break;
    case DynamicObject::kJointed: {
      auto made = std::make_unique<JointedObject>();
      jointed = made.get();
      object = std::move(made);
      break;
    }
    default:
      FatalError("Dynamic object<%s> has Type %g, not 1, 2 or 3", scriptName, double(kindNumber));
  }
  object->SetManager(this);
  object->LoadSettings(scriptName, L, table, type, item, instanceName, placement, nodes);
  lua_settop(L, top);
  // The group refers to the body inside the heap object, whose address does not change when the
  // owning pointer moves into `objects`.
  if (bodyGroup >= 0 && bodyGroup < bodyGroupCount) bodyGroups[size_t(bodyGroup)].Add(object->body);
  if (jointed) jointedObjects.push_back(jointed);
  objects.push_back(std::move(object));
  return objects.back().get();
}

void DynamicObjectManager::ProcessNodes(std::span<SceneNode* const> nodes) {
  // The light sprites take their nodes first.
  LightSprite::CreateAtNodes(sprites);
  std::vector<const SceneNode*> sorted;
  sorted.reserve(nodes.size());
  for (const SceneNode* node : nodes)
    if (node) sorted.push_back(node);
  // Sorting without regard to case brings the two ends of a wire next to each other, so one pass
  // over neighbours finds the pairs. Null nodes are already gone, since the comparison reads the
  // names.
  std::stable_sort(sorted.begin(), sorted.end(), [](const SceneNode* a, const SceneNode* b) {
    return strcasecmp(a->name.c_str(), b->name.c_str()) < 0;
  });

  // Compares the whole text after the prefix, number included: "wiredummy_pole01" looks for the
  // jointed object "pole01". When several share a name, the last one made wins.
  auto findJointed = [this](const std::string& wireName) -> JointedObject* {
    const char* wanted = wireName.c_str() + kWirePrefixLength;
    JointedObject* found = nullptr;
    for (JointedObject* object : jointedObjects)
      if (strcasecmp(object->name.c_str(), wanted) == 0) found = object;
    return found;
  };
  // A node may end one wire and start the next: pole01, pole02 and pole03 give two wires, and
  // pole02 then holds the first as wireB and the second as wireA.
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    const SceneNode& a = *sorted[i];
    const SceneNode& b = *sorted[i + 1];
    if (a.type != kNodePlain || !IsWirePair(a.name, b.name)) continue;
    JointedObject* first = findJointed(a.name);
    JointedObject* second = findJointed(b.name);
    if (!first || !second) continue;
    auto wire = std::make_unique<Wire>();
    wire->Setup(a.world.Translation(), b.world.Translation(), &first->body, &second->body);
    first->wireA = wire.get();
    second->wireB = wire.get();
    wires.push_back(std::move(wire));
  }

  for (const SceneNode* node : sorted) {
    // Comes back empty for a name that no emitter type takes, so the node is passed over.
    std::unique_ptr<AmbientEmitter> emitter = AmbientEmitter::FindType(node->name);
    if (!emitter) continue;
    emitter->placement = node->world;
    emitter->word = 0;
    ambientEmitters.push_back(std::move(emitter));
  }
}

// Reads the ground under light.position, so callers set that first. Without a shadow map or a
// static mesh the light and the item's colour stay as they were.
void DynamicObjectManager::SampleLight(DynamicObject& object, const PhysicsWorld& world, const Image* shadowMap) {
  if (!shadowMap || !world.staticMesh) return;
  Track::SampleGroundLight(object.light, *world.staticMesh, *shadowMap);
  object.UpdateItemLighting();
}

void DynamicObjectManager::AddToWorld(PhysicsWorld& world, const Image* shadowMap, SceneContainer& scene) {
  // Kept because Update needs the scene to take out the items of destroyed objects.
  scene_ = &scene;
  for (const std::unique_ptr<DynamicObject>& owned : objects) {
    DynamicObject& object = *owned;
    object.SetWorld(&world, &scene);
    if (object.item) scene.Insert(*object.item, object.type ? object.type->size : 0.0f);
    world.AddBody(object.body);
    // The centre is known before the first sample, not only once the
    // object has moved.
    object.light.position = object.body.transform.TransformPoint(object.Shape().box.centre);
    SampleLight(object, world, shadowMap);
    // The spin and emitter lists survive RemoveFromWorld, so adding the objects a second time must
    // not list them twice.
    auto listOnce = [&object](std::vector<DynamicObject*>& list) {
      if (std::find(list.begin(), list.end(), &object) == list.end()) list.push_back(&object);
    };
    if (object.effectFlags & DynamicObject::kSpinEffect) listOnce(spinList);
    if (object.effectFlags & DynamicObject::kEmitterEffect) listOnce(emitterObjects);
  }
}

// The bodies go back first, then the groups and wires that depend on them.
void DynamicObjectManager::Reset(PhysicsWorld& world, const Image* shadowMap) {
  for (const std::unique_ptr<DynamicObject>& owned : objects) {
    DynamicObject& object = *owned;
    // An object's own Reset uses the world it was given, so one without a world gets it
    // beforehand.
    if (!object.world_) object.SetWorld(&world, scene_);
    object.Reset();
    // The pose has just jumped to the start, so the world is told of it before the body is put to
    // rest.
    world.UpdateBody(object.body);
    world.DisableBody(object.body);
    object.light.position = object.body.transform.TransformPoint(object.Shape().box.centre);
    SampleLight(object, world, shadowMap);
  }
  for (int g = 0; g < bodyGroupCount; ++g) bodyGroups[size_t(g)].Adopt();
  for (const std::unique_ptr<Wire>& wire : wires) wire->Reset();
  // Objects queued before the restart are back in play and must not be removed by the next Update.
  destroyedList.clear();
  for (int i = 0; i < kBonusTypeCount; ++i) bonusTables.startCount[i] = bonusTables.loadCount[i];
}

// The objects themselves stay alive and can be added again; only their links to the world and
// scene are cut.
void DynamicObjectManager::RemoveFromWorld(SceneContainer& scene, PhysicsWorld& world) {
  for (const std::unique_ptr<DynamicObject>& owned : objects) {
    DynamicObject& object = *owned;
    if (object.item) scene.Remove(*object.item);
    world.RemoveBody(object.body);
    object.SetWorld(nullptr, nullptr);
  }
  scene_ = nullptr;
  destroyedList.clear();
}

// Only queues the object; Update does the removal once the step is over.
void DynamicObjectManager::Destroyed(DynamicObject& object) { destroyedList.push_back(&object); }

void DynamicObjectManager::Update(PhysicsWorld& world) {
  const float t = world.stepLength;
  for (const std::unique_ptr<Wire>& wire : wires)
    if (wire->active) wire->Simulate(t, true);

  for (DynamicObject* object : spinList) {
    object->Spin(t);
    // Spin turns the body outside the physics step, so the world has to be told of the new pose.
    world.UpdateBody(object->body);
  }

  for (DynamicObject* object : destroyedList) {
    if (object->item && scene_) scene_->Remove(*object->item);
    world.RemoveBody(object->body);
  }
  destroyedList.clear();

  ObjectEffects* effects = currentObjectEffects;
  // About one burning object in four and a half shows a flame each step;
  // which one is only seen, so the draw is the presentation's.
  for (size_t i = 0; i < emitterObjects.size(); ++i) {
    DynamicObject& object = *emitterObjects[i];
    if (effects) effects->EmitObjectFire(object.body.transform, object.Shape().box, 1.0f);
    i += (PresentationRandom::Next() >> 1) & 7;
  }

  for (const std::unique_ptr<AmbientEmitter>& emitter : ambientEmitters) emitter->Update();

  if (effects)
    for (const ImpactEvent& impact : world.impactEvents) effects->EmitObjectImpact(impact);
  // Emptied even when there are no effects to show them, or the events would pile up from step to
  // step.
  world.impactEvents.clear();
}

}  // namespace vv
