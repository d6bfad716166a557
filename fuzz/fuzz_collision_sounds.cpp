// Runs arbitrary text as "collision_sounds.qed" (with the data readers'
// budget) and loads the collision sounds from it into a sound system over
// the recording library; then contacts and events of every type reach the
// tables. Bad tables may be refused with a fatal message; nothing may fault
// or index past a table.

#include <cstddef>
#include <cstdint>

#include "FuzzSoundTables.h"
#include "audio/CollisionSoundPlayer.h"
#include "physics/RigidBody.h"

namespace {

// A small file of every kind of table, so that mutation starts from one the
// loader reads through.
constexpr const char* kSeed =
    "CollisionSoundTypes = { 'Car', 'Barrier', 'Male' }\n"
    "HitToCar = { Car = { Count = 2, Delay = 100, Voices = { 'v.wav' },\n"
    "  { TriggerSpeed = 3, Gain = 0.5, SampleCount = 1, Wave1 = 'a.wav' },\n"
    "  { TriggerSpeed = 9, Gain = 1, SampleCount = 2, Wave1 = 'b.wav', Wave2 = 'c.wav', PitchRandom = 0 } } }\n"
    "HitToBarrier = { Male = { Count = 1, { TriggerSpeed = 4, Gain = 1, Wave1 = 'a.wav' } } }\n"
    "Windshields = { Count = 1, Delay = 200, { Gain = 1, SampleCount = 1, Wave1 = 'g.wav' } }\n"
    "RagdollEjectMale = { Count = 1, { Gain = 1, Wave1 = 's.wav' } }\n"
    "HoopSwoosh = { StuntOnly = 1, Count = 1, { Gain = 1, Wave1 = 'h.wav' } }\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitSoundTableTarget(argc, argv, kSeed);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::fuzz::SoundTableRun run(data, size, "collision_sounds.qed");
  vv::CollisionSoundPlayer sounds;
  try {
    sounds.LoadFrom(run.sound, run.file, size % 2 == 1);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  sounds.SetCarSoundsCreated(true);
  vv::RigidBody body;
  const int types = sounds.TypeCount();
  for (int a = 0; a <= types + 1 && a < 8; ++a)
    for (int b = 0; b <= types + 1 && b < 8; ++b) {
      vv::ContactSound contact;
      contact.typeA = uint16_t(a);
      contact.typeB = uint16_t(b);
      contact.impactSpeed = float(a + b) * 3.0f;
      sounds.OnContact(contact);
    }
  for (int group = -1; group <= vv::CollisionSoundPlayer::kEventGroups; ++group) {
    sounds.TriggerEvent(group, &body, group % 3 == 0 ? -1.0f : 2.0f);
    sounds.PlayEventGroup(group, {}, 1.0f);
  }
  for (int frame = 0; frame < 30; ++frame) sounds.UpdateEffects(10.0f);
  sounds.Free();
  return 0;
}
