// What only changes the car's picture: its alternative meshes, the
// suspension rig that follows the wheels, the lights' look, the ghost look,
// what a view shows of it, and the marks and shards it leaves behind.

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/CarPart.h"
#include "car/CarLightGlows.h"
#include "car/ParticleEmitter.h"
#include "car/Participant.h"
#include "car/TrackServices.h"
#include "car/TrackSurfaces.h"
#include "render/Frustum.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/SceneContainer.h"
#include "render/SceneNode.h"

namespace vv {

namespace {

constexpr float kFanRadiansPerMs = 0.024639944f;  // a turn every 256 ms
constexpr float kMarkHeight = 0.025f;            // above the ground
constexpr float kGhostShare = 0.25f;             // of a ghost's colour added, as its shader's

// The mesh comes off its parent and out of the scene, shown again.
void TakeOut(MeshNode* mesh, SceneContainer* scene) {
  // A null mesh is accepted, so callers can pass a lookup result on unchecked. The hidden flag is
  // cleared below because UpdateVisibility may have set it, and a mesh attached again later would
  // otherwise stay invisible.
  if (!mesh) return;
  mesh->Detach();
  mesh->flags &= ~uint32_t(kNodeHidden);
  if (scene) scene->Remove(*mesh);
}

}  // namespace

// The mask makes the angle repeat every 256 ms, for a negative time too. A remainder of 128 gives
// about 3.15 radians and 255 gives about 6.283, a full turn, which looks the same as the 0 that
// follows.
float Car::FanAngle(int32_t raceTimeMs) { return float(raceTimeMs & 255) * kFanRadiansPerMs; }

// The engine and its fan take the same index. Without a scene only the request is recorded here,
// and AddVisualsToScene selects it once there is one.
void Car::SetEngineVariant(int index) {
  VariantSet* sets[2] = {&variants[kEngineSet], &variants[kFanSet]};
  for (VariantSet* set : sets) {
    if (!scene_) {
      set->requested = index;
      continue;
    }
    TakeOut(set->Mesh(set->shown), scene_);
    // Cleared before the lookup, so an index without a mesh leaves the set showing nothing while
    // the request is still remembered.
    set->shown = -1;
    set->requested = index;
    if (MeshNode* mesh = set->Mesh(index)) {
      mesh->AttachTo(*rootNode_);
      set->Select(index, scene_);
    }
  }
  // The hood's second mesh goes with the third engine.
  if (hood && hood->secondNode) {
    const bool second = index == 2;
    // The two hood nodes trade places only when the answer changes: going from engine 1 to 2 swaps
    // them, setting 2 again does nothing, and going back to 0 swaps them back.
    if (second != hoodShowsSecond) {
      SceneNode* old = hood->node;
      // Remembered before the swap, because afterwards hood->node is the other mesh. A hood
      // without a parent is not attached again, though its new node still enters the scene.
      const bool attached = old->parent != nullptr;
      if (attached) old->Detach();
      if (scene_) scene_->Remove(*old);
      std::swap(hood->node, hood->secondNode);
      // The crash meshes trade places with the nodes, so that entry 0 keeps belonging to the node
      // now in use.
      std::swap(hood->crashMeshes[0], hood->crashMeshes[1]);
      hoodShowsSecond = second;
      if (attached) hood->AttachNode();
      if (scene_) scene_->InsertOverGround(*hood->node);
    }
  }
}

// Tires and their shadow meshes share the index, but only the tire is attached to its wheel and
// selected into the scene. The shadow mesh is looked up through its requested index in
// UpdateSceneTransforms, which hands it to the car's shadow.
void Car::SetTireVariant(int index) {
  for (int w = 0; w < 4; ++w) {
    for (VariantSet* set : {&variants[kTireSet + w], &variants[kTireShadowSet + w]}) {
      if (scene_) {
        TakeOut(set->Mesh(set->shown), scene_);
        set->shown = -1;
      }
      set->requested = index;
    }
    if (MeshNode* tire = variants[kTireSet + w].Mesh(index)) {
      wheels_[w].AttachNode(*tire);
      if (scene_) variants[kTireSet + w].Select(index, scene_);
    }
  }
}

void Car::SetNitroVariant(int index) {
  VariantSet& set = variants[kNitroSet];
  if (scene_) {
    TakeOut(set.Mesh(set.shown), scene_);
    set.shown = -1;
  }
  set.requested = index;
  // Attached to the root node even without a scene, so AddVisualsToScene only has to select it.
  if (MeshNode* mesh = set.Mesh(index)) {
    mesh->AttachTo(*rootNode_);
    if (scene_) set.Select(index, scene_);
  }
}

void Car::AddVisualsToScene() {
  if (!scene_) return;
  if (bodyMesh) scene_->InsertOverGround(*bodyMesh);
  if (frameMesh) scene_->InsertOverGround(*frameMesh);
  // The tire shadow sets are left out here, since their meshes are reached through carShadow
  // instead.
  for (int s : {kEngineSet, kFanSet, kNitroSet}) variants[s].Select(variants[s].requested, scene_);
  for (int w = 0; w < 4; ++w) variants[kTireSet + w].Select(variants[kTireSet + w].requested, scene_);
  for (MeshNode* mesh : rootMeshes) scene_->InsertOverGround(*mesh);
  for (const CarWiper& w : wipers)
    if (w.node) scene_->InsertOverGround(*w.node);
  for (CarLight& light : lights)
    for (int f = 0; f < light.flareCount; ++f) LightGlowList::Flares().Push(&light.flares[f]);
  for (CarShadow* shadow : {carShadow.get(), driverShadow.get()})
    if (shadow) CarShadowList::Shadows().Push(shadow);
}

void Car::RemoveVisualsFromScene() {
  // The shadow and flare lists are shared and hold plain pointers into this car, so they are
  // emptied of it before the scene check. Returning early would leave them pointing at a car that
  // may be gone.
  for (CarShadow* shadow : {carShadow.get(), driverShadow.get()})
    if (shadow) CarShadowList::Shadows().Remove(shadow);
  for (CarLight& light : lights)
    for (int f = 0; f < light.flareCount; ++f) LightGlowList::Flares().Remove(&light.flares[f]);
  if (!scene_) return;
  if (bodyMesh) scene_->Remove(*bodyMesh);
  if (frameMesh) scene_->Remove(*frameMesh);
  for (VariantSet& set : variants) set.Hide(scene_);
  for (MeshNode* mesh : rootMeshes) scene_->Remove(*mesh);
  for (const CarWiper& w : wipers)
    if (w.node) scene_->Remove(*w.node);
}

// Reads the wheels' local matrices, whose heights the suspension has set, and writes only local
// matrices, stretches and swings. It therefore has to run before UpdateSceneTransforms.
void Car::UpdateSuspensionRig(int32_t raceTimeMs) {
  // The drawn parts follow the body's box centre.
  visualLink.moved = 1;
  visualLink.centre = body_.transform.TransformPoint(shape_.box.centre);
  // Hubs copy their wheels; shocks stretch and arms swing between the
  // body and the hub.
  for (int i = 0; i < 4; ++i) {
    SuspensionRig& r = rig[i];
    const Vector3 wheel = wheels_[i].local.Translation();
    if (r.hub) {
      r.hub->local = wheels_[i].local;
      // The stretch is 0 when shock and hub are shockOffset apart in height and 1 when they are
      // one shockLength further. With an offset of 0.1 and a length of 0.4, a distance of 0.5
      // gives 1.
      if (r.shock)
        r.stretch = ((r.shock->local.Translation().y - r.hub->local.Translation().y) - r.shockOffset) / r.shockLength;
    }
    // The swing is a ratio of height to the arm's sideways extent, not an angle. With boundsMin.x
    // at -0.6, a wheel 0.06 above the arm gives -0.1. A zero extent is skipped because it is the
    // divisor.
    if (r.arm && r.arm->boundsMin.x != 0.0f)
      r.swing[0] = (wheel.y - r.arm->local.Translation().y) / r.arm->boundsMin.x;
  }
  // Axle beams from the left wheel to the right one.
  const int ends[2][2] = {{0, 1}, {3, 2}};
  for (int a = 0; a < 2; ++a) {
    MeshNode* beam = axleBeams[a];
    if (!beam) continue;
    const Vector3 p = wheels_[ends[a][0]].local.Translation();
    const Vector3 q = wheels_[ends[a][1]].local.Translation();
    const float dx = q.x - p.x, dy = q.y - p.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Coinciding wheel centres give no direction to divide by, so the beam keeps its last pose.
    if (length <= 0.0f) continue;
    // The beam rolls about the car's long axis only. For dx 1.2 and dy 0.5 the length is 1.3, so
    // the first row is about (0.92, 0.38, 0) and the second, at right angles to it, (-0.38, 0.92,
    // 0).
    beam->local.SetRow(0, {dx / length, dy / length, 0});
    beam->local.SetRow(1, {-dy / length, dx / length, 0});
    beam->local.SetRow(2, {0, 0, 1});
    // Only the height follows the wheels; x and z stay as they were.
    Vector3 at = beam->local.Translation();
    at.y = 0.5f * (p.y + q.y);
    beam->local.SetTranslation(at);
  }
  if (driveShaft && driveShaft->boundsMin.x != 0.0f) {
    const float rearY = 0.5f * (wheels_[2].local.Translation().y + wheels_[3].local.Translation().y);
    driveShaftSwing[0] = (rearY - driveShaft->local.Translation().y) / driveShaft->boundsMin.x;
  }
  // The cooling fan turns.
  if (MeshNode* fan = variants[kFanSet].Mesh(variants[kFanSet].requested)) {
    const float phi = FanAngle(raceTimeMs);
    const float c = std::cos(phi), s = std::sin(phi);
    // Replacing just the three rotation rows turns the fan about its own z axis and leaves its
    // position alone.
    fan->local.SetRow(0, {c, s, 0});
    fan->local.SetRow(1, {-s, c, 0});
    fan->local.SetRow(2, {0, 0, 1});
  }
}

void Car::UpdateSceneTransforms() {
  // World matrices come first, because the body's shadow mesh below copies one of them.
  SceneNode::UpdateWorldTransforms(*rootNode_);
  for (const auto& part : parts_)
    if (part->parentNode && part->node) SceneNode::UpdateWorldTransforms(*part->node);
  if (bodyMesh) {
    if (bodyMesh->gridEntry && !(bodyMesh->flags & 0x1)) MovedNodeList::Add(*bodyMesh);
    bodyMesh->flags |= 0x200;
    if (bodyShadowMesh) {
      bodyShadowMesh->local = bodyMesh->world;
      bodyShadowMesh->world = bodyMesh->world;
    }
  }
  if (carShadow) {
    for (int w = 0; w < 4; ++w) {
      MeshNode* shadow = variants[kTireShadowSet + w].Mesh(variants[kTireShadowSet + w].requested);
      // Refreshed on each update, so a changed tire variant reaches the shadow without further
      // notice; a missing mesh is passed on as null.
      carShadow->wheelNodes[w] = shadow;
      if (shadow) {
        shadow->local = wheels_[w].local;
        shadow->world = wheels_[w].world;
      }
    }
    carShadow->Update();
  }
  if (driverShadow) driverShadow->Update();
}

void Car::UpdateDrawnState() {
  // Wheels come before the rig that copies them, and the world matrices after both. A local matrix
  // changed later would not show until the next update.
  for (WheelObject& w : wheels_) w.UpdateVisual();
  PoseCabin();
  UpdateLights();
  UpdateSuspensionRig(clockMs);
  UpdateSceneTransforms();
  // The seated driver (see PostStep) in his seat, his hands on the wheel.
  if (inWorld_ && !driver.InWorld()) {
    Matrix4 seatMatrix = body_.transform;
    // The seat offset is given in the body's frame, so it is rotated with the body before being
    // added to its position.
    seatMatrix.SetTranslation(body_.Position() + body_.transform.TransformVector(physics_.driverSeat));
    driver.UpdateInCar(seatMatrix, std::clamp(controls.steering, -1.0f, 1.0f));
  }
}

float Car::DrawnReach() const {
  // Doors and hoods swing up to a couple of metres out.
  constexpr float kHangingParts = 2.0f;
  constexpr float kShadowReach = 20.0f;
  // Built from lengths alone, the reach holds however the car is turned. A box centre 0.5 from the
  // origin with a half diagonal of 2.5 gives 0.5 + 2.5 + 2 + 20 = 25.
  return shape_.box.centre.Length() + shape_.box.halfExtents.Length() + kHangingParts + kShadowReach;
}

void Car::UpdateDrawnStateIfSeen(std::span<const Frustum> views) {
  const float r = DrawnReach();
  const Vector3 reach{r, r, r};
  const auto seen = [&](const Vector3& centre) {
    for (const Frustum& f : views)
      if (Frustum::TestBox(f, centre - reach, centre + reach)) return true;
    return false;
  };
  const Vector3 now = body_.Position();
  // The place last drawn counts as well as the present one: a view there would still show the old
  // pose if the update were skipped. The first update always runs, and so does one with the driver
  // out of his seat, since he may be far from the car.
  if (drawnOnce && !driver.InWorld() && !seen(now) && !seen(drawnCentre)) return;
  UpdateDrawnState();
  drawnCentre = now;
  drawnOnce = true;
}

void Car::ApplyGhostLook() {
  Renderer* renderer = CurrentRenderer();
  // The saved looks are matched to the materials by index, so nothing is changed unless both lists
  // have the same size.
  if (!renderer || savedLooks.size() != materials.size()) return;
  const bool ghost = participant_->ghost;
  MeshNode* driverNode = driver.Node();
  Material* driverMaterial = nullptr;
  if (driverNode && driverNode->lod.count > 0 && driverNode->lod.entries[0].level &&
      !driverNode->lod.entries[0].level->surfaces.empty())
    driverMaterial = driverNode->lod.entries[0].level->surfaces[0]->material;
  for (size_t i = 0; i < materials.size(); ++i) {
    Material& m = *materials[i];
    const SavedLook& saved = savedLooks[i];
    if (!ghost) {
      m.blendMode = saved.blendMode;
      m.flags = saved.flags;
      // The lights' shaders follow the lights switch (UpdateLights).
      if (m.kind == kPaintKind) m.shader = renderer->GetShader(kPaintKind);
      else if (m.kind != kLightKind && m.kind != kLightOffKind) m.shader = saved.shader;
    } else {
      // Added over the scene, every material but the glass takes the
      // ghost's faint share of its colour: with its own shader it would
      // add all of it, and the car would glow white.
      if (m.kind == kPaintKind) m.shader = renderer->GetShader(kGhostPaintShader);
      else if (m.kind != kWindowKind) m.shader = renderer->GetShader(kGhostShader);
      m.blendMode = 2;
      m.flags |= kMaterialNoDepthWrite;
    }
  }
  if (driverMaterial) {
    driverMaterial->blendMode = ghost ? 2 : 0;
    if (ghost)
      driverMaterial->flags |= kMaterialNoDepthWrite;
    else
      driverMaterial->flags &= ~kMaterialNoDepthWrite;
    // The driver keeps his skinned shader, which would add all of his
    // colour: his diffuse colour takes the ghost's share while it lasts.
    if (ghost != driverFaded) {
      // Done only when the ghost state changes. Repeated on each call, a colour of 0.8 would fall
      // to 0.2, then 0.05, and the saved colour would be overwritten with a faded one.
      for (int c = 0; c < 4; ++c) {
        if (ghost) {
          fadedDriverColour[c] = driverMaterial->color1[c];
          driverMaterial->color1[c] *= kGhostShare;
        } else {
          driverMaterial->color1[c] = fadedDriverColour[c];
        }
      }
      driverFaded = ghost;
    }
  }
  // Comes after the material loop so that the window's own shader, and a broken window's blend
  // mode, win over what the loop set on the same material.
  for (CarWindow& w : windows) {
    if (!w.material) continue;
    if (w.broken) {
      w.material->blendMode = 1;
      w.material->shader = renderer->GetShader(kBrokenWindowShader);
    } else {
      w.material->shader = renderer->GetShader(kWindowKind);
    }
  }
}

void Car::UpdateVisibility(int mode) {
  // While the car is in the world the mode is applied again even if unchanged, which also catches
  // meshes whose hidden flag TakeOut has cleared.
  if (mode == visibilityMode && !inWorld_) return;
  visibilityMode = mode;
  MeshNode* seated = driver.Node();
  if (mode == 2) {
    SceneNode::HideSubtree(*rootNode_);
    if (seated) seated->flags |= kNodeHidden;
    return;
  }
  SceneNode::ShowSubtree(*rootNode_);
  // Mode 0 shows the car without the driver, steering wheel and window surfaces; mode 2 has
  // returned above, and other modes show everything.
  const bool inside = mode == 0;
  if (seated) seated->flags = inside ? seated->flags | kNodeHidden : seated->flags & ~uint32_t(kNodeHidden);
  if (steeringWheelNode)
    steeringWheelNode->flags =
        inside ? steeringWheelNode->flags | kNodeHidden : steeringWheelNode->flags & ~uint32_t(kNodeHidden);
  for (SurfaceRecord* s : windowSurfaces) s->flags = inside ? s->flags | kSurfaceHidden : s->flags & ~kSurfaceHidden;
}

float Car::SkidSlip(int wheel) const {
  const TireState& t = wheels_[wheel].tire;
  float a = std::fabs(t.slipSpeed);
  // Front wheels count only 40 percent of their slip until the slip ratio reaches 0.8: a slip
  // speed of 5 gives 2 at a ratio of 0.5, but the full 5 at 0.9.
  if (wheel < 2 && std::fabs(t.slipRatio) < 0.8f) a *= 0.4f;
  return a;
}

void Car::EmitTireEffects() {
  const TrackServices* track = currentTrackServices;
  const Matrix4& pose = rootNode_->local;
  for (int i = 0; i < 4; ++i) {
    SkidMarks& marks = skidMarks[i];
    WheelObject& w = wheels_[i];
    // The ground's kind of mark; one beyond the track's table lays none.
    int kind = 0;
    // Without a track or ground contact the kind stays 0 and the wheel is skipped, so the track
    // pointer is not null further down. Kinds count from 1, hence the kind - 1 used as an index.
    if (track && w.contact) kind = SurfaceTypeOf(*track, wheelSurfaceIds[i]).skidMarks;
    if (kind <= 0 || kind > kSkidMarkKindCount) {
      marks.EndStrip();
      continue;
    }
    const SkidMarkKind& row = track->GetSkidMarkKinds()[kind - 1];
    // A mark where the tire slips or slides past the ground's thresholds,
    // as strong as the larger excess.
    const float a = SkidSlip(i);
    const float b = std::fabs(w.tire.lateralSpeed);
    if (a <= row.slipThreshold && b <= row.lateralThreshold) {
      marks.EndStrip();
      continue;
    }
    // With excesses of 2 and 2 and scales of 0.25 and 0.1, the shares are 0.5 and 0.2 and the mark
    // gets 0.5; anything above 1 is cut to 1.
    const float intensity =
        std::min(1.0f, std::max((a - row.slipThreshold) * row.slipScale, (b - row.lateralThreshold) * row.lateralScale));
    const Vector3 centre = pose.TransformPoint(w.local.Translation());
    // From the wheel's centre down the ground's normal by the radius, less the mark's height: a
    // radius of 0.33 moves the point by 0.305.
    const Vector3 point = centre + w.contactNormal * (kMarkHeight - tires_.axle[i / 2].radius);
    marks.AddPoint(&point, w.contactNormal, pose.Row(0), intensity, row.widthScale, kind - 1);
  }
}

void Car::EmitWindowGlass(int window) {
  ParticleEmitter* emitter = currentParticleEmitter;
  if (!emitter || window < 0 || window > 3) return;
  const Vector3 c = shape_.box.centre;
  const Vector3 h = shape_.box.halfExtents;
  Vector3 lo, hi;
  // Each window is a slab in the upper half of the body's box: 0 towards the front, 1 towards the
  // rear, 2 and 3 along the low and high x sides. With h.z at 2, window 0 spans 0.8 to 1.2 ahead
  // of the centre.
  switch (window) {
    case 0:
      lo = {c.x - h.x, c.y, c.z + 0.4f * h.z}, hi = {c.x + h.x, c.y + h.y, c.z + 0.6f * h.z};
      break;
    case 1:
      lo = {c.x - h.x, c.y, c.z - 0.6f * h.z}, hi = {c.x + h.x, c.y + h.y, c.z - 0.4f * h.z};
      break;
    case 2:
      lo = {c.x - h.x, c.y, c.z - 0.5f * h.z}, hi = {c.x - 0.9f * h.x, c.y + h.y, c.z + 0.5f * h.z};
      break;
    default:
      lo = {c.x + 0.9f * h.x, c.y, c.z - 0.5f * h.z}, hi = {c.x + h.x, c.y + h.y, c.z + 0.5f * h.z};
      break;
  }
  const Vector3 centre = (lo + hi) * 0.5f;
  emitter->EmitGlass(body_.transform, centre, (hi - lo) * 0.5f, body_.transform.TransformPoint(centre), 0.6f,
                     body_.linearVelocity);
}

}  // namespace vv
