/*
 * Loads groups of collision and event sounds from a Lua script and plays them once per frame.
 * OnContact and TriggerEvent play nothing themselves: they keep one pending request per group, the
 * strongest so far, and UpdateEffects later plays it through PlayContacts and PlayEvents. After
 * playing, a group is held for its delay and refuses new requests. PlayEventGroup and
 * PlayDriverGrunt skip that queue and sound at once. Nitro gain loops run apart from this, as
 * slots with a reserved channel and a fade. LoadFrom has to come first, since it sets the sound
 * system and sizes the tables that the requests index.
 */
#include "audio/CollisionSoundPlayer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "app/SettingsStore.h"
#include "audio/ArenaSounds.h"
#include "core/FatalError.h"
#include "core/PresentationRandom.h"
#include "physics/RigidBody.h"
#include "script/DataValues.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"
#include "world/EffectSounds.h"
#include "world/Track.h"

namespace vv {

namespace {

// The event groups' tables and sample kinds; groups 1 and 2 have none.
struct EventTable {
  const char* name;
  int kind;
};
// The index is the event group's number, so entries can't be reordered without changing the group
// constants too. A null name makes LoadFrom leave the group empty.
constexpr EventTable kEventTables[CollisionSoundPlayer::kEventGroups] = {
    {"Windshields", kSample3D},      {nullptr, 0},
    {nullptr, 0},                    {"SuspensionBottomOut", kSample3D},
    {"RagdollEjectMale", kSample3D}, {"RagdollEjectFemale", kSample3D},
    {"Explosion", kSample3D},        {"WaterSplash", kSample3D},
    {"HoopSwoosh", kSampleStereo},   {"DunkSwoosh", kSampleStereo},
    {"SlamDunkSwoosh", kSampleStereo}, {"ThunderDunkSwoosh", kSampleStereo},
    {"Baseball", kSample3D},         {"Cooldown", kSample3D},
    {"Ringpass", kSample3D},         {"RagdollHit", kSample3D},
};

constexpr const char* kBassFiles[3] = {"impact/impact_basstrack_low.wav", "impact/impact_basstrack_med.wav",
                                       "impact/impact_basstrack_high.wav"};
constexpr int kMaxVoices = 16;
constexpr int kEjectionPreDelayMs = 200;
constexpr int kNitroVolume = 90;
// UpdateNitroGain also holds the two fade lengths as factors, 0.004 = 1/250 and 0.008 = 1/125, so
// a change here needs the matching change there.
constexpr int kNitroFadeInMs = 250;
constexpr int kNitroFadeOutMs = 125;
constexpr int kGruntVolume = 96;
constexpr int kStuntMusicBase = 48;
constexpr int kBaseLevel = 192;
constexpr int kOldProductVersion = 2;

float Draw2_32() { return float(PresentationRandom::Next()) * 0x1p-32f; }  // [0, 1)
float Draw2_31() { return float(PresentationRandom::Next()) * 0x1p-31f; }  // [0, 2)
int Round(float v) { return int(std::lround(v)); }
int Volume(float v) { return std::clamp(Round(v), 0, 255); }

bool IsTable(const ScriptValue& v) { return lua_istable(v.State(), v.Index()); }

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char can hold for letters outside
  // ASCII, hence the cast.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Walks up the levels and stops at the first trigger speed not reached, so the levels have to be
// in rising order. With triggers of 5, 10 and 20, a speed of 12 gives level 1 and a speed of 3
// gives -1, no sound.
int CollisionSoundGroup::LevelFor(float speed) const {
  int level = -1;
  for (int i = 0; i < levelCount && speed >= levels[size_t(i)].triggerSpeed; ++i) level = i;
  return level;
}

// Without a settings store the answer is false, so voices and ejection sounds stay on.
bool CollisionSoundPlayer::OldVersion() const {
  const SettingsStore* settings = SettingsStore::Instance();
  return settings && settings->productVersion == kOldProductVersion;
}

void CollisionSoundPlayer::Load(SoundSystem& sound, bool stuntEvent) {
  ScriptState file("unnamed");
  file.RunFile(kPath, 0);
  LoadFrom(sound, file, stuntEvent);
}

// Expects the group's table on top of the Lua stack and leaves the stack at the height it found.
// The group is reset first, so nothing from an earlier load remains in it. Contact groups also
// read random spreads and voices, which event groups go without.
void CollisionSoundPlayer::ReadGroup(ScriptState& file, const char* table, int kind, bool contact,
                                     CollisionSoundGroup& group) {
  group = CollisionSoundGroup();
  lua_State* L = file.State();
  const int top = lua_gettop(L);
  ScriptValue t(L, -1);
  // Every number is range-checked (a damaged one reads as a missing one,
  // with a message); a level count outside the table stops the game.
  DataValues data(L, kPath);
  lua_getfield(L, t.Index(), "Count");
  const double count = lua_type(L, -1) == LUA_TNUMBER ? double(lua_tonumber(L, -1)) : 0.0;
  lua_pop(L, 1);
  // Written as a negated range test so that NaN, which fails both comparisons, is fatal as well. A
  // fraction within the range is cut off below: 2.7 gives 2 levels.
  if (!(count >= 0.0 && count <= double(CollisionSoundGroup::kMaxLevels)))
    FatalError("Collision sounds '%s': group %s has Count %g; 0 to %d levels", kPath, table,
               std::isnan(count) ? std::fabs(count) : count, CollisionSoundGroup::kMaxLevels);
  group.levelCount = int(count);
  group.delay = data.Int(t.Index(), "Delay", table, 0, 600000, 0);
  // Event groups keep a spread of 0, so PlayEventGroup plays them at their normal pitch.
  group.pitchSpread = 0.0f;
  group.gainSpread = 0.0f;
  for (int i = 0; i < group.levelCount; ++i) {
    CollisionSoundLevel& level = group.levels[size_t(i)];
    ScriptValue entry = t.GetIndex(i + 1);
    if (IsTable(entry)) {
      const std::string where = std::string(table) + "[" + std::to_string(i + 1) + "]";
      const int e = entry.Index();
      level.triggerSpeed = data.Float(e, "TriggerSpeed", where, 0.0f, 1000.0f, 0.0f);
      level.gain = data.Float(e, "Gain", where, 0.0f, 4.0f, 0.0f);
      const float minDistance = data.Float(e, "MinDistance", where, 0.0f, 10000.0f, 0.0f);
      const int priority = data.Int(e, "Priority", where, 0, 1000, 0);
      level.sampleCount = data.Int(e, "SampleCount", where, 1, 3, 1);
      if (contact) {
        // The group keeps what its last level says.
        group.pitchSpread = data.Float(e, "PitchRandom", where, 0.0f, 10.0f, 0.15f);
        group.gainSpread = data.Float(e, "GainRandom", where, 0.0f, 10.0f, 0.1f);
      }
      static constexpr const char* kWaves[3] = {"Wave1", "Wave2", "Wave3"};
      for (int w = 0; w < level.sampleCount; ++w) {
        const char* name = entry.GetString(kWaves[w]);
        const SoundHandle h = name ? sound_->RegisterSample(name, kind) : 0;
        level.samples[size_t(w)] = h;
        if (!h) continue;
        sound_->SetSampleVolume(Round(level.gain * 255.0f), h);
        sound_->SetSampleMinDistance(h, minDistance);
        sound_->SetSamplePriority(h, priority);
      }
    }
    lua_settop(L, top);
  }
  if (contact && !OldVersion()) {
    ScriptValue voices = t.GetField("Voices");
    if (IsTable(voices)) {
      for (int i = 1; i <= kMaxVoices; ++i) {
        ScriptValue v = voices.GetIndex(i);
        const char* name = lua_type(L, v.Index()) == LUA_TSTRING ? v.ToString() : nullptr;
        const SoundHandle h = name ? sound_->RegisterSample(name, kSample3D) : 0;
        lua_settop(L, voices.Index());
        // The list ends at the first entry that is no string or gets no handle, so a gap hides the
        // voices after it.
        if (!h) break;
        sound_->SetSampleMinDistance(h, 40.0f);
        sound_->SetSamplePriority(h, 101);
        sound_->SetSampleVolume(255, h);
        group.voices.push_back(h);
      }
    }
  }
  lua_settop(L, top);
}

void CollisionSoundPlayer::LoadFrom(SoundSystem& sound, ScriptState& file, bool stuntEvent) {
  // Free runs before sound_ is replaced, so nitro loops still playing are stopped in the sound
  // system that started them.
  Free();
  sound_ = &sound;
  stuntEvent_ = stuntEvent;
  sound.SetStuntEvent(stuntEvent);
  lua_State* L = file.State();
  const int top = lua_gettop(L);

  // The collision types, which name the groups read below.
  ScriptValue names = file.GetGlobal("CollisionSoundTypes");
  if (IsTable(names)) {
    for (int i = 1;; ++i) {
      ScriptValue v = names.GetIndex(i);
      const bool text = lua_type(L, v.Index()) == LUA_TSTRING;
      if (text) types_.emplace_back(v.ToString());
      lua_settop(L, names.Index());
      if (!text) break;
      if (int(types_.size()) > kMaxTypes)
        FatalError("Collision sounds '%s': more than %d CollisionSoundTypes", kPath, kMaxTypes);
    }
  }
  lua_settop(L, top);
  const int n = TypeCount();
  // Two rows of n columns in one flat vector, indexed row * n + column in both tables. With 5
  // types, row 1 and column 2 is index 7.
  contactGroups_.assign(size_t(2 * n), CollisionSoundGroup());
  contacts_.assign(size_t(2 * n), ContactRequest());

  // Contact groups: only the first two types hit, so only their rows exist.
  for (int row = 0; row < std::min(2, n); ++row) {
    const std::string hitTo = "HitTo" + types_[size_t(row)];
    ScriptValue table = file.GetGlobal(hitTo.c_str());
    if (IsTable(table)) {
      for (int column = 0; column < n; ++column) {
        ScriptValue group = table.GetField(types_[size_t(column)].c_str());
        if (IsTable(group)) {
          const std::string name = hitTo + "." + types_[size_t(column)];
          ReadGroup(file, name.c_str(), kSample3D, true, contactGroups_[size_t(row * n + column)]);
        }
        lua_settop(L, table.Index());
      }
    }
    lua_settop(L, top);
  }

  // Event groups; stunt-only ones stay empty outside a stunt event.
  const bool old = OldVersion();
  for (int g = 0; g < kEventGroups; ++g) {
    eventGroups_[size_t(g)] = CollisionSoundGroup();
    const EventTable& e = kEventTables[g];
    if (!e.name || (old && (g == kEjectMale || g == kEjectFemale))) continue;
    ScriptValue table = file.GetGlobal(e.name);
    if (IsTable(table) && (stuntEvent || table.GetInt("StuntOnly") == 0))
      ReadGroup(file, e.name, e.kind, false, eventGroups_[size_t(g)]);
    lua_settop(L, top);
  }

  // The arena's crowd plays only at a stunt event.
  if (ArenaSounds* arena = ArenaSounds::Instance()) {
    if (stuntEvent) arena->Load(sound);
    else arena->Deactivate();
  }

  // Impact bass, nitro gain and grunts.
  for (int i = 0; i < 3; ++i) {
    bass_[size_t(i)] = sound.RegisterSample(kBassFiles[i], kSample3D);
    sound.SetSampleMinDistance(bass_[size_t(i)], 2.5f);
    sound.SetSamplePriority(bass_[size_t(i)], 75);
  }
  for (NitroGain& slot : nitro_) slot.sample = sound.RegisterSample("Arena/nitrogain.wav", kSampleStereoLoop);
  gruntMale_ = sound.RegisterSample("voices/uh_male_9.wav", kSample3D);
  gruntFemale_ = sound.RegisterSample("voices/uh_female_11.wav", kSample3D);
  for (SoundHandle h : {gruntMale_, gruntFemale_}) {
    sound.SetSampleMinDistance(h, 5.0f);
    sound.SetSamplePriority(h, 100);
  }
}

// The nitro loops are stopped first, because resetting the slots below would lose the channel
// numbers needed to stop and release them. Clearing carSoundsCreated_ keeps UpdateEffects from
// playing anything until the flag is set again. The sound_ pointer stays as it was.
void CollisionSoundPlayer::Free() {
  for (NitroGain& slot : nitro_) StopNitroGain(slot);
  types_.clear();
  contactGroups_.clear();
  contacts_.clear();
  eventGroups_ = {};
  events_ = {};
  bass_ = {};
  gruntMale_ = gruntFemale_ = 0;
  nitro_ = {};
  carSoundsCreated_ = false;
}

// Drops pending requests and running holds but keeps the loaded groups, so no reload is needed.
// Nitro slots aren't touched.
void CollisionSoundPlayer::Reset() {
  for (ContactRequest& r : contacts_) r = ContactRequest();
  for (EventRequest& r : events_) r = EventRequest();
  if (ArenaSounds* arena = ArenaSounds::Instance(); arena && arena->IsActive()) arena->Start();
}

// Returns a 1-based number that ignores case, with 0 for a null or unknown name. OnContact turns
// away contacts with type 0, so an unknown type makes no sound.
int CollisionSoundPlayer::FindType(const char* name) const {
  if (!name) return 0;
  const std::string wanted = Lower(name);
  for (size_t i = 0; i < types_.size(); ++i)
    if (Lower(types_[i]) == wanted) return int(i) + 1;
  return 0;
}

// Offers a contact to its group's single request slot. It is dropped when out of earshot, when the
// group is still held or when it is slower than the first level. Among the rest, the highest level
// wins until PlayContacts empties the slot.
void CollisionSoundPlayer::OnContact(const ContactSound& c) {
  if (!sound_ || c.typeA == 0 || c.typeB == 0) return;
  if (!sound_->IsInEarshot(c.position, c.impactSpeed, 2500.0f)) return;
  // Only the first two types hit; the other is the column.
  const int a = c.typeA - 1, b = c.typeB - 1;
  // The first type is tested on both sides before the second, so a pair of the two lands in row 0
  // whichever side comes first. Types 3 and 1 become a = 2 and b = 0, which gives row 0, column 2.
  // A pair with neither of the first two types makes no sound.
  int row = 0, column = 0;
  if (a == 0) row = 0, column = b;
  else if (b == 0) row = 0, column = a;
  else if (a == 1) row = 1, column = b;
  else if (b == 1) row = 1, column = a;
  else return;
  const int n = TypeCount();
  // A type the file does not name has no group.
  if (column >= n || row >= n) return;
  ContactRequest& r = contacts_[size_t(row * n + column)];
  const CollisionSoundGroup& g = contactGroups_[size_t(row * n + column)];
  if (r.hold > 0.0f) return;
  const int level = g.LevelFor(c.impactSpeed);
  if (level < 0) return;
  float score = std::numeric_limits<float>::max();
  const float weight = 1.1f - g.levels[size_t(level)].gain;
  // The nearest listener decides the score. With no listeners it stays at the largest float, so a
  // contact can still fill an empty slot.
  for (int k = 0; k < sound_->ListenerCount(); ++k)
    score = std::min(score, weight * (c.position - sound_->Listener(k)).Length());
  if (r.level < level || (r.level == level && (r.score == 0.0f || score < r.score))) {
    const float trigger = g.levels[size_t(level)].triggerSpeed;
    r.position = c.position;
    r.level = level;
    // LevelFor has made sure that the speed reaches the trigger, so the ratio is at least 1: a
    // speed of 15 against a trigger of 10 gives 1.5. A trigger of 0 would divide by zero and
    // counts as 1.
    r.strength = trigger > 0.0f ? c.impactSpeed / trigger : 1.0f;
    r.score = score;
  }
  // Car on car, barrier or the fourth type: the car sounds' jolt.
  if (row == 0 && (column == 1 || column == 2 || column == 4) && sound_->IsInEarshot(c.position, c.impactSpeed, 25.0f)) {
    // Queued for each contact that gets this far, even if a stronger one keeps the group's request
    // slot.
    ContactEffect effect;
    effect.impactSpeed = c.impactSpeed;
    effect.position = c.position;
    effect.contact = c.contact;
    sound_->QueueContactEffect(effect);
  }
}

// Leaves a request for PlayEvents, one per group. The object is kept as a bare pointer and read
// only when the sound plays, so the body has to live until then.
void CollisionSoundPlayer::TriggerEvent(int group, const RigidBody* object, float strength) {
  // A group beyond the table has nothing to play.
  if (!sound_ || group < 0 || group >= kEventGroups) return;
  EventRequest& r = events_[size_t(group)];
  const CollisionSoundGroup& g = eventGroups_[size_t(group)];
  if (r.hold > 0.0f) return;
  if (group == kEjectMale || group == kEjectFemale) {
    // A missing scream table has no level to draw.
    if (OldVersion() || g.levelCount == 0) return;
    r.object = object;
    // Ejections ignore the strength: the level is drawn at random, and a second trigger before the
    // sound plays starts the wait again.
    r.preDelay = float(kEjectionPreDelayMs);
    r.level = int(PresentationRandom::Next() % uint32_t(g.levelCount));
    return;
  }
  // A negative strength asks for the highest level. In an empty group that gives -1, which the
  // next line rejects, together with anything no stronger than the request already waiting.
  const int level = strength < 0.0f ? g.levelCount - 1 : g.LevelFor(strength);
  if (level < 0 || r.level >= level) return;
  r.object = object;
  r.preDelay = 0.0f;
  r.level = level;
}

// The test for no samples also guards the modulo below against a division by zero.
SoundHandle CollisionSoundPlayer::RandomWave(const CollisionSoundLevel& level) const {
  if (level.sampleCount <= 0) return 0;
  return level.samples[size_t(PresentationRandom::Next() >> 1) % size_t(level.sampleCount)];
}

// Pitch is a factor on the sample's own frequency, so 22050 Hz at 1.1 plays at 24255 Hz. Returns
// the channel, or -1 if nothing was started.
int CollisionSoundPlayer::Start(SoundHandle sample, int volume, float pitch, const Vector3& position,
                                const Vector3& velocity) {
  const int channel = sound_->PlaySampleThroughEffects(sample, -1, std::clamp(volume, 0, 255));
  if (channel == -1) return -1;
  sound_->SetChannelFrequency(Round(float(sound_->GetSampleDefaultFrequency(sample)) * pitch), channel);
  sound_->SetChannel3D(velocity, channel, position);
  return channel;
}

// Plays at once from the group's first level, without looking at or setting the group's hold. The
// gain passed in sets the volume in place of the level's own gain.
void CollisionSoundPlayer::PlayEventGroup(int group, const Vector3& position, float gain) {
  if (!sound_ || group < 0 || group >= kEventGroups) return;
  const CollisionSoundGroup& g = eventGroups_[size_t(group)];
  if (g.levelCount == 0 || g.levels[0].samples[0] == 0) return;
  const SoundHandle sample = RandomWave(g.levels[0]);
  const float pitch = 1.0f - g.pitchSpread + g.pitchSpread * Draw2_31();
  // An explosion sounds doubled.
  for (int i = group == kExplosion ? 2 : 1; i > 0; --i) Start(sample, Volume(gain * 255.0f), pitch, position, {});
}

// Measures the first wave of the first level, while PlayEventGroup may draw another wave of that
// level.
int CollisionSoundPlayer::EventGroupLengthMs(int group) const {
  if (!sound_ || group < 0 || group >= kEventGroups) return 0;
  const CollisionSoundGroup& g = eventGroups_[size_t(group)];
  if (g.levelCount == 0 || g.levels[0].samples[0] == 0) return 0;
  // A sample not loaded (yet) has no length.
  return std::max(0, sound_->GetSampleLengthMs(g.levels[0].samples[0]));
}

void CollisionSoundPlayer::PlayDriverGrunt(bool female, const Vector3& position) {
  if (!sound_) return;
  // A channel that stays paused takes no volume from PlaySample.
  const int channel = sound_->PlaySample(female ? gruntFemale_ : gruntMale_, -1, -1, true);
  if (channel == -1) return;
  sound_->Library().SetVolume(channel, kGruntVolume);
  sound_->SetChannel3D({}, channel, position);
  sound_->Library().SetPaused(channel, false);
}

void CollisionSoundPlayer::AssignNitroGainSlot(int slot, int participant) {
  if (slot >= 0 && slot < kNitroSlots) nitro_[size_t(slot)].owner = participant;
}

// Starts or extends the loop in the first slot owned by the participant. Phase 0 fades in, 1 holds
// for ms and 2 fades out, so a gain of 1000 ms is heard for about 250 + 1000 + 125 ms. A new gain
// during the fade-out returns to the hold at full volume on the channel already playing. The
// channel is reserved until StopNitroGain releases it.
void CollisionSoundPlayer::StartNitroGain(int participant, int ms) {
  if (!sound_ || replayPlayback_) return;
  for (NitroGain& slot : nitro_) {
    if (slot.owner != participant) continue;
    if (!slot.active) {
      slot.channel = sound_->PlaySample(slot.sample, -1, kNitroVolume);
      sound_->ReserveChannel(slot.channel);
      slot.phase = 0;
    } else if (slot.phase == 2) {
      slot.phase = 1;
    }
    slot.hold = ms;
    slot.elapsed = 0.0f;
    slot.active = true;
    return;
  }
}

// Does no harm to an idle slot, whose channel is -1. The owner is kept, so the slot can serve the
// participant's next gain.
void CollisionSoundPlayer::StopNitroGain(NitroGain& slot) {
  if (sound_ && slot.channel != -1) {
    sound_->ReleaseChannel(slot.channel);
    sound_->Library().StopSound(slot.channel);
  }
  slot.channel = -1;
  slot.active = false;
}

void CollisionSoundPlayer::UpdateNitroGain(float ms) {
  for (NitroGain& slot : nitro_) {
    if (!slot.active) continue;
    // A replay cuts the loop at once, with no fade.
    if (replayPlayback_) {
      StopNitroGain(slot);
      continue;
    }
    int volume = kNitroVolume;
    switch (slot.phase) {
      case 0:
        // Halfway through the fade, at 125 ms, the factor is 0.5 and the volume 45.
        volume = Round(std::min(1.0f, slot.elapsed * 0.004f) * kNitroVolume);
        if (slot.elapsed > kNitroFadeInMs) slot.phase = 1, slot.elapsed = 0.0f;
        break;
      case 1:
        if (slot.elapsed > float(slot.hold)) slot.phase = 2, slot.elapsed = 0.0f;
        break;
      default:
        // At 50 ms this gives 0.6 * 90 = 54. Volume clamps the result, which turns negative once
        // the elapsed time passes 125 ms.
        volume = Volume((1.0f - slot.elapsed * 0.008f) * kNitroVolume);
        if (slot.elapsed > kNitroFadeOutMs) {
          StopNitroGain(slot);
          // Skips the volume call below, since the slot no longer has a channel.
          continue;
        }
        break;
    }
    sound_->Library().SetVolume(slot.channel, volume);
    slot.elapsed += ms;
  }
}

// Plays and empties each group's request, then holds the group for its delay. The hold counts down
// only while no request waits, and OnContact accepts none until it has run out. With a delay of
// 100 and 16 ms frames, the group opens again after seven more updates.
void CollisionSoundPlayer::PlayContacts(float ms) {
  const int n = TypeCount();
  const bool old = OldVersion();
  for (int i = 0; i < 2 * n; ++i) {
    ContactRequest& r = contacts_[size_t(i)];
    const CollisionSoundGroup& g = contactGroups_[size_t(i)];
    if (r.level < 0) {
      if (r.hold > 0.0f) r.hold -= ms;
      continue;
    }
    const CollisionSoundLevel& level = g.levels[size_t(r.level)];
    const float u1 = Draw2_32();
    const float u2 = Draw2_31();
    // Gain 0.5, strength 1.5, gainSpread 0.1 and a draw of 0.5 give 0.75 * 0.95 = 0.7125, a volume
    // of 182. The lower bound keeps even a weak contact at about a tenth of full volume.
    const float factor = std::clamp(level.gain * r.strength * (1.0f - g.gainSpread * u1), 0.1f, 1.0f);
    const float pitch = 1.0f - g.pitchSpread + g.pitchSpread * u2;
    const int volume = Round(factor * 255.0f);
    Start(RandomWave(level), volume, pitch, r.position, {});
    const int row = i / n, column = i % n;
    // Levels 1 to 3 add the low, medium or high bass sample. Level 0 has none, and the upper test
    // keeps higher levels from indexing past the three samples.
    if (row == 0 && (column == 1 || column == 2 || column == 4) && r.level >= 1 && r.level <= 3)
      Start(bass_[size_t(r.level - 1)], volume, pitch, r.position, {});
    r.hold = float(g.delay);
    r.level = -1;
    r.score = 0.0f;
    if (!old && !g.voices.empty()) {
      const SoundHandle voice = g.voices[PresentationRandom::Next() % g.voices.size()];
      // The voice plays on top of the impact at full volume, with a pitch within 0.1 of the
      // group's centre.
      Start(voice, 255, g.voicePitchCentre - 0.1f + Draw2_32() * 0.2f, r.position, {});
    }
  }
}

void CollisionSoundPlayer::PlayEvents(float ms) {
  for (int group = 0; group < kEventGroups; ++group) {
    EventRequest& r = events_[size_t(group)];
    const CollisionSoundGroup& g = eventGroups_[size_t(group)];
    // The second test drops a level that the group doesn't have, so the index below stays within
    // the loaded levels.
    if (r.level < 0 || r.level >= g.levelCount) {
      r.level = -1;
      if (r.hold > 0.0f) r.hold -= ms;
      continue;
    }
    // A wait of 200 ms with 16 ms frames is down to 8 after twelve updates, and the sound starts
    // on the thirteenth.
    if (r.preDelay > ms) {
      r.preDelay -= ms;
      continue;
    }
    r.preDelay = 0.0f;
    const CollisionSoundLevel& level = g.levels[size_t(r.level)];
    Vector3 position, velocity;
    if (r.object) {
      // Read now rather than at the trigger, so a delayed sound starts where the body has moved
      // to. Vertical speed is left out.
      position = r.object->Position();
      velocity = {r.object->linearVelocity.x, 0.0f, r.object->linearVelocity.z};
    }
    Start(RandomWave(level), Round(level.gain * 255.0f), 1.0f, position, velocity);
    r.hold = float(g.delay);
    r.level = -1;
    // Lets go of the body once its sound has started, so the pointer isn't kept past its use.
    r.object = nullptr;
  }
}

// Runs the frame's sounds in a fixed order: world effects, contacts, events, crowd, reverb zones,
// nitro. Until the cars' sounds exist, it only advances the effect counter, clears the world's
// requests and sets the crowd's base level.
void CollisionSoundPlayer::UpdateEffects(float ms) {
  // The world's effects keep their sounds 350 ms apart by this counter.
  effectSounds.Advance(int32_t(ms));
  if (!sound_ || !carSoundsCreated_) {
    // Nothing is heard yet: the world's requests go unplayed, not late.
    for (EffectSoundRequest* request : {&effectSounds.explosion, &effectSounds.splash, &effectSounds.glassBreak})
      request->pending = 0;
    if (!sound_) return;
  }
  ArenaSounds* arena = ArenaSounds::Instance();
  // The crowd murmurs under the stunt music.
  if (arena) {
    const MusicPlayer* music = MusicPlayer::Instance();
    arena->SetBaseLevel(stuntEvent_ && music && music->IsPlaying() ? kStuntMusicBase : kBaseLevel);
  }
  // The rest is heard only once the cars' sounds exist.
  if (!carSoundsCreated_) return;
  // The world's effects of the last frame. The glass break has no
  // group of its own: it plays the windshields' at the slot's volume.
  for (auto [request, group] : {std::pair{&effectSounds.explosion, int(kExplosion)},
                                std::pair{&effectSounds.splash, int(kWaterSplash)},
                                std::pair{&effectSounds.glassBreak, int(kWindshields)}}) {
    if (!request->pending) continue;
    // Cleared before playing, so one request is heard once. These effects aren't subject to the
    // delays of the event groups.
    request->pending = 0;
    PlayEventGroup(group, request->position, request->volume);
  }
  // This frame's strongest contacts and events.
  PlayContacts(ms);
  PlayEvents(ms);
  // The arena's crowd follows the first listener's height.
  if (arena && arena->IsActive()) {
    // With no listeners the crowd keeps the last height it was given.
    if (sound_->ListenerCount() > 0) arena->SetListenerHeight(sound_->Listener(0).y);
    arena->Update(ms);
  }
  // The reverb zones follow the listeners over the track's effect map.
  if (ReverbZones* zones = sound_->Zones()) {
    // Zones need both the effect map and the collision mesh; if either is missing, or there is no
    // track, the listeners are updated with code 0 instead.
    const Track* track = currentTrack;
    if (track && track->effectMap && track->GetCollisionMesh())
      zones->Update(*track->effectMap, *track->GetCollisionMesh(), sound_->ListenerPositions(),
                    sound_->ListenerCount());
    else
      zones->UpdateWithCode(sound_->ListenerCount(), 0);
  }
  UpdateNitroGain(ms);
}

}  // namespace vv
