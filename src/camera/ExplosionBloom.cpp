/*
 * Keeps a short list of recent blasts and turns it into two effects: a shake message posted at
 * once for viewed players near the blast, and extra bloom worked out per view. Init maps the
 * settings and installs OnBlast as the blast hook, so it has to come first. ComputeViewBloom also
 * sets the clock that OnBlast stamps new blasts with, so a blast's age counts from the last
 * computed frame. Strength scales the shake and leaves the bloom alone.
 */
#include "camera/ExplosionBloom.h"

#include <algorithm>

#include "camera/CameraManager.h"
#include "camera/CameraTrackerSettings.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "game/GameMessages.h"
#include "physics/RigidBody.h"
#include "render/CameraNode.h"
#include "world/Blast.h"
#include "world/Track.h"

namespace vv {

ExplosionBloomSettings& ExplosionBloomSettings::Get() {
  static ExplosionBloomSettings settings;
  return settings;
}

void ExplosionBloom::Init() {
  if (!mapped_) {
    constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
    constexpr uint32_t kColour = MakePropertyTypeWord(PROPTYPE_VECTOR4, 16, 0);
    ExplosionBloomSettings& s = ExplosionBloomSettings::Get();
    // The mappings hold raw addresses into the settings object, which is a function static so that
    // they stay valid for the life of the process.
    const PropertyMapping mappings[] = {{"Radius", kFloat, uintptr_t(&s.radius)},
                                        {"DurationMs", kFloat, uintptr_t(&s.durationMs)},
                                        {"BloomColor", kColour, uintptr_t(s.bloomColor)},
                                        {"BloomTolerance", kFloat, uintptr_t(&s.bloomTolerance)},
                                        {"BloomScale", kFloat, uintptr_t(&s.bloomScale)},
                                        {"DecayPower", kFloat, uintptr_t(&s.decayPower)},
                                        {"CameraShakeScale", kFloat, uintptr_t(&s.cameraShakeScale)},
                                        {nullptr, 0, 0}};
    MapCameraTable("Data.Effect.ExplosionBloom", mappings);
    explosionHook = &ExplosionBloom::OnBlast;
    mapped_ = true;
  }
  count_ = 0;
  lastFrameMs_ = 0;
}

void ExplosionBloom::OnBlast(const Vector3& position, float strength) {
  // A blast that finds the list full adds no bloom but still shakes the cameras below.
  if (count_ < kMaxExplosions) list_[count_++] = {lastFrameMs_, position, strength};
  const ExplosionBloomSettings& s = ExplosionBloomSettings::Get();
  CameraManager* manager = CameraManager::Current();
  MessageQueue* queue = MessageQueue::Instance();
  // Without a radius the distance cannot scale the shake: none is sent.
  if (!manager || !queue || !(s.radius > 0.0f)) return;
  for (const auto& view : manager->views) {
    const CameraParticipant* p = view->participant;
    const RigidBody* car = p ? p->CarBody() : nullptr;
    if (!car) continue;
    // Distance is measured from the car, not from the camera as the bloom does. With radius 50,
    // scale 1 and strength 1, a car 25 away gets a shake of 0.5; one 46 away gets 0.08, too weak
    // to send.
    const float f = std::clamp((car->transform.Translation() - position).Length() / s.radius, 0.0f, 1.0f);
    const float shake = (1.0f - f) * s.cameraShakeScale * strength;
    if (!(shake > kMinShake)) continue;
    Message message;
    message.id = msg::kHardestContact;
    message.SetCategory();
    message.argument = p->PlayerNumber();
    message.data = MessageData::Float(shake);
    queue->Post(message);
  }
}

void ExplosionBloom::ComputeViewBloom(int count, CameraNode* const* cameras, BloomOverride* records, int32_t nowMs,
                                      const BloomOverride& trackBloom) {
  lastFrameMs_ = nowMs;
  const ExplosionBloomSettings& s = ExplosionBloomSettings::Get();
  for (int v = 0; v < count; ++v) {
    float intensity = 0.0f;
    const Vector3 eye = cameras[v] ? cameras[v]->WorldPosition() : Vector3{};
    for (int e = 0; e < count_;) {
      const Explosion& x = list_[e];
      const float age = float(nowMs - x.startMs);
      const float t = s.durationMs > 0.0f ? age / s.durationMs : age * 0.001f;
      // A negative age means the clock went back since the blast; it is dropped like one that has
      // run out. The rest move down one place, so e stays put to test the blast that took the
      // slot.
      if (t < 0.0f || t >= 1.0f) {
        std::copy(list_ + e + 1, list_ + count_, list_ + e);
        --count_;
        continue;
      }
      // Advanced before the distance tests, so that their continue moves on to the next blast
      // while keeping this one for other views.
      ++e;
      float d = 1.0f;
      if (s.radius > 0.0f) {
        const float r = (eye - x.position).Length() / s.radius;
        if (r > 1.0f) continue;
        d = 1.0f - r;
        if (d <= 0.0f) continue;
      }
      intensity += d * (1.0f - t);
    }
    BloomOverride& out = records[v];
    out = trackBloom;
    if (intensity > 0.0f) {
      const float i = std::min(1.0f, intensity);
      // The track's share falls with the square, so even a faint blast shows. With radius 20 and
      // duration 1000, a blast 10 away and 250 ms old gives 0.5 * 0.75 = 0.375; w is then 0.39 and
      // the blast's settings weigh 0.61.
      const float w = (1.0f - i) * (1.0f - i);
      for (int c = 0; c < 3; ++c) out.colour[c] = w * trackBloom.colour[c] + (1.0f - w) * s.bloomColor[c];
      // The fourth component and the intensity are replaced outright, not mixed.
      out.colour[3] = s.bloomColor[3];
      out.tolerance = w * trackBloom.tolerance + (1.0f - w) * s.bloomTolerance;
      out.scale = w * trackBloom.scale + (1.0f - w) * s.bloomScale;
      out.intensity = 1.0f;
    }
  }
}

BloomOverride ExplosionBloom::TrackBloom(const Track& track) {
  BloomOverride bloom;
  std::copy(track.bloomColour.begin(), track.bloomColour.end(), bloom.colour);
  bloom.tolerance = track.bloomTolerance;
  bloom.scale = track.bloomScale;
  bloom.intensity = track.bloomIntensity;
  // The blast mix leaves this flag as it is, so the track's choice reaches every view's record.
  bloom.enable = track.colorBloom;
  return bloom;
}

}  // namespace vv
