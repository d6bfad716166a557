#pragma once

// The container of everything placed on a track that is not static
// geometry: the dynamic objects, the wires between jointed objects and the
// ambient emitters at the track's dummies, with the body groups whose
// members wake together. The geometry load creates the objects from the
// placed instances and then hands it the track's named nodes. The race
// session puts the objects into its world after the load, resets them at
// every start, updates them after every world step and takes them out
// before the track goes (Track's AddObjectsToWorld, ResetObjects,
// UpdateObjects and RemoveObjectsFromWorld).

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Matrix4.h"
#include "physics/BodyGroup.h"
#include "world/AmbientEmitter.h"
#include "world/DynamicObject.h"
#include "world/JointedObjects.h"
#include "world/LightSprite.h"
#include "world/Wire.h"

struct lua_State;

namespace vv {

struct Image;
class InstanceItem;
class PhysicsWorld;
class SceneContainer;
class SceneNode;
struct ObjectType;

class DynamicObjectManager {
 public:
  DynamicObjectManager();
  ~DynamicObjectManager();
  DynamicObjectManager(const DynamicObjectManager&) = delete;
  DynamicObjectManager& operator=(const DynamicObjectManager&) = delete;

  void SetPaths(const std::string& gfxSet, const std::string& track, const std::string& stage);
  // The geometry file's body groups, each empty; before any object.
  void CreateBodyGroups(int count);

  // An object for a placed instance, from the global table `scriptName` of
  // the object script's state: `Type` 1 plain, 2 hinged, 3 jointed. A
  // missing table or another `Type` is fatal, naming the script. The body
  // joins group `bodyGroup` unless it is -1 (or names no group).
  DynamicObject* CreateObject(const char* scriptName, lua_State* L, const ObjectType* type, InstanceItem* item,
                              const std::string& instanceName, const Matrix4& placement, int bodyGroup,
                              std::span<SceneNode* const> nodes);

  // Wires between the jointed objects that neighbouring "wiredummy_" nodes
  // name, and ambient emitters at the nodes whose names an emitter type
  // takes.
  void ProcessNodes(std::span<SceneNode* const> nodes);

  // After the race's level load: every item into the scene, every body into
  // the world (at rest), the ground light sampled under each object when
  // there is a shadow map, and the spinning and burning objects listed.
  void AddToWorld(PhysicsWorld& world, const Image* shadowMap, SceneContainer& scene);
  // At every race start: every object back to its start state and at rest,
  // the groups whole again, the wires at rest, the start counts of the
  // bonus tables taken.
  void Reset(PhysicsWorld& world, const Image* shadowMap);
  // Before the track goes: every item out of the scene, every body out of
  // the world.
  void RemoveFromWorld(SceneContainer& scene, PhysicsWorld& world);
  // After every world step: wires, spinning objects, objects destroyed in
  // the step, burning objects, ambient emitters and the world's impacts.
  void Update(PhysicsWorld& world);

  // An object woken with a destroy effect: it leaves the world at the end
  // of the step.
  void Destroyed(DynamicObject& object);

  std::string gfxSetPath, trackPath, stagePath;
  Matrix4 transform;
  std::vector<std::unique_ptr<DynamicObject>> objects;
  std::vector<JointedObject*> jointedObjects;
  std::vector<std::unique_ptr<Wire>> wires;
  // The light sprites of the track, those following objects among them.
  std::vector<std::unique_ptr<LightSprite>> sprites;
  std::vector<std::unique_ptr<AmbientEmitter>> ambientEmitters;
  std::vector<DynamicObject*> emitterObjects;
  std::vector<DynamicObject*> spinList;
  std::vector<DynamicObject*> destroyedList;
  std::unique_ptr<BodyGroup[]> bodyGroups;
  int bodyGroupCount = 0;

 private:
  void SampleLight(DynamicObject& object, const PhysicsWorld& world, const Image* shadowMap);

  SceneContainer* scene_ = nullptr;
};

// Splits a wire dummy's name pair: whether `a` and `b` (neighbours in the
// name order) make a wire from a to b.
bool IsWirePair(const std::string& a, const std::string& b);

}  // namespace vv
