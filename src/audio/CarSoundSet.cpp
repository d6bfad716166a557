/*
 * Plays the sounds of one car: engine, wheels on the ground, chassis, scraping, debris and a
 * whoosh on entering a reverb zone. The caller fills `inputs` before each Update, which passes
 * them on to the engine, surface and chassis models and works out the remaining sounds itself.
 * Create must come before Start and Update, which do nothing without it; Start begins the loops
 * and Stop ends them. For a car without full detail Update plays only the engine, quieter in
 * traffic and outside the listener's zone.
 */
#include "audio/CarSoundSet.h"

#include <algorithm>
#include <cmath>

#include "audio/CollisionSounds.h"
#include "core/PresentationRandom.h"
#include "world/Track.h"

namespace vv {

namespace {

constexpr const char* kWhooshFiles[CarSoundSet::kWhooshSamples] = {
    "Impact/reverb_wind_1.wav", "Impact/reverb_wind_2.wav", "Impact/reverb_wind_3.wav", "Impact/reverb_wind_4.wav"};
constexpr const char* kDebrisFiles[CarSoundSet::kDebrisSamples] = {
    "impact/impact_particle_1.wav", "impact/impact_particle_3.wav", "impact/impact_particle_4.wav",
    "impact/impact_particle_7.wav", "impact/impact_particle_13.wav"};
constexpr int kGameMode7 = 7;
constexpr float kComputerVolume = 180.0f;

// The burst levels of a hard contact.
struct BurstKind {
  float speed;
  float duration, durationSpread;
  Vector3 box;
  float chance, chanceDecay;
  float gain, gainSpread, pitchSpread;
};
// Ordered by rising speed, which StartBurst relies on: it keeps the last level whose speed is
// exceeded.
constexpr BurstKind kBursts[3] = {
    {5.0f, 600.0f, 0.2f, {3.0f, 0.0f, 3.0f}, 0.4f, 0.045f, 0.3f, 0.4f, 0.4f},
    {12.0f, 900.0f, 0.2f, {5.0f, 0.0f, 5.0f}, 0.6f, 0.035f, 0.55f, 0.2f, 0.4f},
    {20.0f, 1200.0f, 0.2f, {8.0f, 0.0f, 8.0f}, 0.8f, 0.015f, 0.7f, 0.3f, 0.4f},
};

float Draw2_32() { return float(PresentationRandom::Next()) * 0x1p-32f; }  // [0, 1)
float Draw2_31() { return float(PresentationRandom::Next()) * 0x1p-31f; }  // [0, 2)
int Round(float v) { return int(std::lround(v)); }
Vector3 Horizontal(const Vector3& v) { return {v.x, 0.0f, v.z}; }

}  // namespace

CarSoundSet::CarSoundSet(SoundSystem& sound) : sound_(sound), engine_(sound), surface_(sound), chassis_(sound) {}

void CarSoundSet::InitEngine(EngineSound& sound) {
  sound = {};
  // The record's address is kept and handed to the engine model on each Update, so the record must
  // outlive its use here.
  record_ = &sound;
  engine_.Init();
}

void CarSoundSet::PlayGearShift(EngineSound&, int gear) {
  if (!engineLoaded_) return;
  engine_.inputs.gear = std::clamp(gear, 0, EngineSoundModel::kGears - 1);
  engine_.PlayGearShift();
}

void CarSoundSet::TriggerEvent(int group, const RigidBody& body, float volume) {
  if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->TriggerEvent(group, &body, volume);
}

void CarSoundSet::Create(const char* engineTable, bool fullDetail, int gameMode) {
  if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->SetCarSoundsCreated(true);
  fullDetail_ = fullDetail;
  mode7_ = gameMode == kGameMode7;
  // A car without an engine table is heard only by its other sounds.
  engineLoaded_ = engineTable && *engineTable;
  if (engineLoaded_) engine_.Load(engineTable, !fullDetail);
  whoosh_ = {};
  if (fullDetail) {
    for (int i = 0; i < kWhooshSamples; ++i) {
      whoosh_[size_t(i)] = sound_.RegisterSample(kWhooshFiles[i], kSample3D);
      sound_.SetSampleMinDistance(whoosh_[size_t(i)], 10.0f);
    }
  }
  if (fullDetail || mode7_) {
    surface_.Load(sound_.StuntEvent());
    chassis_.Load(sound_.StuntEvent());
  }
  debris_ = {};
  // A handle of 0 stands for no scrape sample; Start tests it, so a stunt event runs without the
  // scrape loop.
  scrapeSample_ = 0;
  if ((fullDetail || mode7_) && !sound_.StuntEvent()) {
    for (int i = 0; i < kDebrisSamples; ++i) {
      debris_[size_t(i)] = sound_.RegisterSample(kDebrisFiles[i], kSample3D);
      sound_.SetSampleMinDistance(debris_[size_t(i)], 1.0f);
      sound_.SetSamplePriority(debris_[size_t(i)], 50);
    }
    scrapeSample_ = sound_.RegisterSample("impact/scrape_3.wav", kSample3DLoop);
    sound_.SetSampleMinDistance(scrapeSample_, 5.0f);
    sound_.SetSamplePriority(scrapeSample_, 150);
  }
  created_ = true;
}

void CarSoundSet::Start() {
  if (!created_) return;
  // A restart starts afresh: nothing of the last start keeps playing.
  Stop();
  if (engineLoaded_) engine_.Start();
  burst_ = Burst();
  scrapeLevel_ = 0.0f;
  if (fullDetail_) {
    surface_.Start();
    chassis_.Start();
  }
  if (fullDetail_ && scrapeSample_) {
    // The loop starts silent and keeps a reserved channel until Stop; UpdateScrape then only
    // changes its volume, pitch and place.
    scrapeChannel_ = sound_.PlaySample(scrapeSample_, -1, 0);
    sound_.ReserveChannel(scrapeChannel_);
  }
}

void CarSoundSet::Stop() {
  engine_.Stop();
  surface_.Stop();
  chassis_.Stop();
  if (scrapeChannel_ != -1) {
    sound_.ReleaseChannel(scrapeChannel_);
    sound_.Library().StopSound(scrapeChannel_);
    scrapeChannel_ = -1;
  }
}

int CarSoundSet::ZoneAt(const Vector3& position) const {
  const Track* track = currentTrack;
  if (!track || !track->effectMap || !track->GetCollisionMesh()) return 0;
  const int code = track->effectMap->Lookup(*track->GetCollisionMesh(), position, 6.0f) & 3;
  return code;  // 3 both bits, 1 bit 0, 2 bit 1, 0 none
}

void CarSoundSet::CheckWhoosh(int zone) {
  const Vector3& velocity = inputs.velocity;
  const float v = velocity.Length();
  if (fullDetail_ && zone != zone_ && zone != 0 && v > kWhooshSpeed) {
    // The excess speed, counted up to 50, picks the sample: 25 over the threshold gives 0.5 * 3.1
    // = 1.55, so index 2.
    const int index = std::clamp(Round(std::min(v - kWhooshSpeed, 50.0f) * 0.02f * 3.1f), 0, kWhooshSamples - 1);
    // Volume grows by 15.36 for each unit of speed over the threshold, so 10 over gives 154; speed
    // beyond 50 adds nothing.
    const int volume = std::clamp(Round((std::min(v, 50.0f) - kWhooshSpeed) * 0.03f * 512.0f), 0, 255);
    const float pitch = std::clamp(v * 0.02f, 0.9f, 1.0f);
    const SoundHandle sample = whoosh_[size_t(index)];
    // Started paused, so that volume, pitch and position are in place before anything is heard.
    const int channel = sound_.PlaySample(sample, -1, -1, true);
    if (channel != -1) {
      sound_.Library().SetVolume(channel, volume);
      sound_.SetChannelFrequency(Round(float(sound_.GetSampleDefaultFrequency(sample)) * pitch), channel);
      sound_.SetChannel3D(Horizontal(velocity), channel, inputs.position);
      sound_.Library().SetPaused(channel, false);
    }
  }
  // Stored even when no whoosh played, for Update compares it with the listener's zone to set the
  // volume of other cars.
  zone_ = zone;
}

void CarSoundSet::StartBurst(float speed) {
  int level = 0;
  for (int i = 0; i < 3; ++i)
    if (speed > kBursts[i].speed) level = i + 1;
  // A light contact changes nothing, so a burst already running goes on; a harder one replaces it.
  // A speed of 15 passes 5 and 12 but not 20, and takes level 2.
  if (level == 0) return;
  const BurstKind& b = kBursts[level - 1];
  burst_ = Burst();
  burst_.active = true;
  burst_.level = level;
  // The spread goes both ways: level 2 lasts between 900 * 0.8 = 720 and 1080 ms.
  burst_.duration = float(Round(b.duration * (1.0f - b.durationSpread) + b.duration * b.durationSpread * 2.0f * Draw2_32()));
  burst_.chance = b.chance;
  burst_.centre = sound_.PublishedContactEffect().position;
  burst_.velocity = inputs.velocity;
}

void CarSoundSet::UpdateBurst(float ms) {
  if (!burst_.active) return;
  const BurstKind& b = kBursts[burst_.level - 1];
  burst_.tick += ms;
  // Fixed ticks keep the rate of draws independent of the frame rate; time short of a full tick
  // carries over to the next frame.
  while (burst_.tick >= kBurstTickMs) {
    burst_.tick -= kBurstTickMs;
    if (Draw2_32() < burst_.chance) {
      const SoundHandle sample = debris_[PresentationRandom::Next() % kDebrisSamples];
      const int volume = std::clamp(Round(b.gain * (1.0f - b.gainSpread * Draw2_32()) * 255.0f), 0, 255);
      // The box gives full widths around the centre, so a width of 3 scatters pieces up to 1.5
      // either way; a y of 0 keeps them at the centre's height.
      const Vector3 at = burst_.centre + Vector3{(Draw2_32() - 0.5f) * b.box.x, (Draw2_32() - 0.5f) * b.box.y,
                                                 (Draw2_32() - 0.5f) * b.box.z};
      // Draw2_31 centres the spread on 1: 0.4 gives pitches from 0.6 to 1.4.
      const float pitch = 1.0f - b.pitchSpread + b.pitchSpread * Draw2_31();
      const int channel = sound_.PlaySample(sample, -1, -1, true);
      if (channel != -1) {
        sound_.Library().SetVolume(channel, volume);
        sound_.SetChannelFrequency(Round(float(sound_.GetSampleDefaultFrequency(sample)) * pitch), channel);
        sound_.SetChannel3D({}, channel, at);
        sound_.Library().SetPaused(channel, false);
      }
    }
    // Each tick thins the burst, whether or not a piece was played: level 1 goes from 0.4 to
    // 0.382.
    burst_.chance *= 1.0f - b.chanceDecay;
  }
  // The burst drifts on with the velocity the car had at the hit, not its present one.
  burst_.centre = burst_.centre + burst_.velocity * (ms / 1000.0f);
  burst_.elapsed += ms;
  if (burst_.elapsed >= burst_.duration) burst_.active = false;
}

void CarSoundSet::UpdateScrape() {
  if (scrapeChannel_ == -1) return;
  // Smoothed over frames, so the scrape swells and dies away gradually: a steady input of 1 gives
  // 0.16, then 0.294.
  scrapeLevel_ = 0.84f * scrapeLevel_ + 0.16f * inputs.scrape;
  // Speed 30 gives 1. At 15 a scrape level of 1 has volume 120, while the pitch stops at its lower
  // limit of 0.7; at rest the scrape is silent.
  const float f = inputs.velocity.Length() / 30.0f;
  sound_.Library().SetVolume(scrapeChannel_, std::clamp(Round(scrapeLevel_ * f * 240.0f), 0, 255));
  sound_.SetChannelFrequency(Round(float(sound_.GetSampleDefaultFrequency(scrapeSample_)) * std::clamp(f, 0.7f, 1.75f)),
                             scrapeChannel_);
  sound_.SetChannel3D(Horizontal(inputs.velocity), scrapeChannel_, inputs.position);
}

void CarSoundSet::UpdateWheels(float ms) {
  const SurfaceSounds::Table& table = surface_.GetTable();
  float resonance = 0.0f;
  ChassisInputs c;
  for (int w = 0; w < 4; ++w) {
    const WheelSoundInputs& wheel = inputs.wheels[w];
    // Surface numbers start at 1, so a wheel with 0 gets -1 here and is treated as having no known
    // surface.
    const int s = wheel.surface - 1;
    if (wheel.contact && s >= 0 && s < table.surfaceCount) {
      surface_.SetWheel(w, s, std::clamp(wheel.load, 0.0f, 4500.0f), wheel.slip, std::clamp(wheel.side, -12.0f, 12.0f),
                        wheel.speed);
      resonance += table.surfaces[size_t(s)].resonance;
    } else {
      // A ground with no sound number (or one the file lacks) rings a little.
      surface_.ClearWheel(w);
      resonance += wheel.contact ? 0.25f : 0.125f;
    }
    c.impulseType[size_t(w)] = wheel.impulseType;
    c.material[size_t(w)] = wheel.contact ? wheel.material : -1;
  }
  const bool silent = inputs.replayPlayback && inputs.replayOverlay;
  surface_.Update(inputs.position, inputs.velocity, silent ? 0 : 255);
  c.position = inputs.position;
  c.velocity = inputs.velocity;
  c.speed = inputs.velocity.Length();
  c.angularSpeed = inputs.angularSpeed;
  c.waterHeight = inputs.waterHeight;
  c.mode = inputs.chassisMode;
  c.suspension = inputs.suspension;
  // The average over the four wheels: with all of them in the air, 4 * 0.125 * 0.25 gives 0.125.
  c.resonanceInput = resonance * 0.25f;
  c.replayPlayback = inputs.replayPlayback;
  chassis_.Update(c, ms, chassisRecord_);
}

void CarSoundSet::Update(float ms) {
  if (!created_) return;
  // The engine model follows the car's engine and motion.
  EngineSoundInputs& e = engine_.inputs;
  e.front = inputs.position + inputs.forward * 8.0f;
  e.rear = inputs.position - inputs.forward * 2.0f;
  e.velocity = inputs.velocity;
  e.targetRPM = std::clamp(inputs.engineRPM, engine_.table.minRPM, engine_.table.maxRPM);
  e.targetThrottle = inputs.throttle;
  e.gear = std::clamp(inputs.gear, 0, EngineSoundModel::kGears - 1);
  if (inputs.engineDamage >= 0.75f) e.damaged = true;
  e.airborne = inputs.airborne;
  e.replayPlayback = inputs.replayPlayback;
  e.record = record_;
  e.chassis = chassisRecord_;

  // The car's reverb zone, and the whoosh as it drives into a new one.
  CheckWhoosh(inputs.zone >= 0 ? inputs.zone : ZoneAt(inputs.position));

  // The player's place for the listener: the thrown-out driver's in a stunt.
  if (fullDetail_ || mode7_)
    sound_.SetPlayerPosition(sound_.StuntEvent() && inputs.driverEjected ? inputs.driverPosition : inputs.position);

  if (fullDetail_) UpdateWheels(ms);

  // Contacts: a debris burst for the strongest hit, and the scrape.
  if (fullDetail_ && !mode7_) {
    const ContactEffect& contact = sound_.TakeStrongestContactEffect();
    if (contact.valid) StartBurst(contact.impactSpeed);
  }
  if (fullDetail_) {
    UpdateBurst(ms);
    UpdateScrape();
  }

  // Nitro is heard while it is pressed and some is left, never in a replay.
  const bool nitro = inputs.nitroInput > 0.01f && inputs.nitroLeft > 0.01f && !inputs.replayPlayback;
  // The level keeps its last value once nitro stops, and a capacity of 0 gives level 0 instead of
  // a division by zero.
  if (nitro)
    e.nitroLevel = inputs.nitroCapacity > 0.0f ? std::clamp(inputs.nitroLeft / inputs.nitroCapacity, 0.0f, 1.0f) : 0.0f;
  if (engineLoaded_) engine_.SetNitro(nitro);

  // The engine's volume: the player's car is full unless its driver is out;
  // other cars are quieter with traffic and halved outside the listener's zone.
  int volume;
  if (fullDetail_) {
    volume = inputs.driverEjected ? 0 : 255;
    if (inputs.replayPlayback && inputs.replayOverlay) volume = 0;
  } else {
    // A traffic factor of 2 gives 90. A factor of 0.5 gives 360, which is halved to 180 outside
    // the zone before the clamp applies.
    volume = inputs.trafficFactor > 0.0f ? Round(kComputerVolume / inputs.trafficFactor) : 255;
    const ReverbZones* zones = sound_.Zones();
    if (zones && zone_ != zones->Zone()) volume /= 2;
  }
  engine_.SetEngineVolume(std::clamp(volume, 0, 255));
  // Runs after the inputs, nitro state and volume are set, so the model works with this frame's
  // values.
  if (engineLoaded_) engine_.Update(ms);
  totalMs_ += ms;
}

}  // namespace vv
