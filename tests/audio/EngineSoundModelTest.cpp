// The engine sound model's frame, gear shifts, backfires, misfires and the
// computer cars' loops, fed by a fixture of its inputs on the recording
// library.

#include "audio/EngineSoundModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "EngineTableFixture.h"
#include "FakeSoundTest.h"
#include "FatalTrap.h"
#include "PropertyDbTestUtil.h"
#include "core/MersenneTwister.h"
#include "core/PresentationRandom.h"
#include "core/PropertyDb.h"

namespace vv {
namespace {


// Only the first occurrence is replaced. If the text is absent, the test is marked as failed and
// the source comes back unchanged. ASSERT_NE cannot be used here because it needs a function that
// returns void.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Make builds a running model from a table source, and Run then drives it in frames of fixed
// length. The sounds it causes are read back from fake_, either as channels or as the text of the
// recorded calls.
class EngineSoundModelTest : public test::FakeSoundTest {
 protected:
  void SetUp() override {
    test::FakeSoundTest::SetUp();
    // With a fixed seed, whatever is drawn from this generator repeats from run to run, so the
    // bounds on random counts below do not pass one time and fail the next.
    PresentationRandom::Generator().Seed(1234);
  }
  void TearDown() override {
    // The model plays through sound_, so it goes before the base class takes its fixture down.
    // Left to the member's destructor, it would outlive TearDown.
    model_.reset();
    FreePropertyDb();
    test::FakeSoundTest::TearDown();
  }
  // The order matters: the table must be in the database before Load looks it up by name, and the
  // banks are loaded after Load has registered its samples and before Start. A test that calls
  // Make again first resets the model and frees the database.
  void Make(bool computerCar = false, const std::string& source = test::kEngineTable) {
    test::LoadDbSource(source.c_str());
    model_ = std::make_unique<EngineSoundModel>(*sound_);
    model_->Load("Engine", computerCar);
    sound_->LoadSampleBanks();
    model_->Start();
    // At speed² 25 the car is fast enough for gear shifts to sound, since 16 is enough and 14.06
    // is not.
    model_->inputs.velocity = {5.0f, 0.0f, 0.0f};
  }
  // Holds one target RPM for the given frames, so the time that passes is frames x ms.
  void Run(float target, int frames, float ms = 10.0f) {
    model_->inputs.targetRPM = target;
    for (int i = 0; i < frames; ++i) model_->Update(ms);
  }

  std::unique_ptr<EngineSoundModel> model_;
};

TEST_F(EngineSoundModelTest, TablesThatWouldDivideByZeroOrOverflowAreRejectedByName) {
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"MaxRPM = float(7000)", "MaxRPM = float(800)",
       "Engine sound table 'Engine': MaxRPM (800) must be above MinRPM (800)"},
      {"MaxRPM = float(7000), ", "", "Engine sound table 'Engine': MaxRPM (0) must be above MinRPM (800)"},
      {"OnMid_RPM = float(4000)", "OnMid_RPM = float(0)",
       "Engine sound table 'Engine': OnMid_RPM is 0; a recording RPM must be above 0"},
      {"Idle_RPM = float(900)", "Idle_RPM = float(-900)",
       "Engine sound table 'Engine': Idle_RPM is -900; a recording RPM must be above 0"},
      {"SampleCount = int(4)", "SampleCount = int(7)", "Engine sound table 'Engine': 7 damage samples; at most 6"},
  };
  // Each case spoils one value of a table that is otherwise good. A MaxRPM equal to MinRPM is
  // refused too, and a field left out reads as 0, which is the value its message shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    test::LoadDbSource(Replaced(test::kEngineTable, c.from, c.to).c_str());
    EngineSoundModel model(*sound_);
    EXPECT_FATAL(model.Load("Engine", false), c.message);
    FreePropertyDb();
  }
  // A computer car checks its own pair of recording RPMs.
  test::LoadDbSource(Replaced(test::kEngineTable, "OffLoadRPM = float(2000)", "OffLoadRPM = float(0)").c_str());
  EngineSoundModel model(*sound_);
  EXPECT_FATAL(model.Load("Engine", true),
               "Engine sound table 'Engine': OffLoadRPM is 0; a recording RPM must be above 0");
}

TEST_F(EngineSoundModelTest, TheSoundRPMChasesTheTargetWithinItsRange) {
  Make();
  EXPECT_FLOAT_EQ(model_->RPM(), 800.0f);  // starts at MinRPM
  Run(3000.0f, 1);
  EXPECT_FLOAT_EQ(model_->RPM(), 3000.0f);  // RPMSmooth 1: there in one frame
  Run(9000.0f, 3);
  EXPECT_FLOAT_EQ(model_->RPM(), 6999.0f);  // above MaxRPM holds MaxRPM - 1
  model_->table.rpmSmooth = 0.0f;
  Run(2000.0f, 5);
  EXPECT_FLOAT_EQ(model_->RPM(), 6999.0f);  // RPMSmooth 0 never moves
  model_->table.rpmSmooth = 0.5f;
  Run(5000.0f, 1);
  // Half of the way from the last value: 6999 + 0.5 x (5000 - 6999) = 5999.5.
  EXPECT_FLOAT_EQ(model_->RPM(), 5999.5f);
  Run(3000.0f, 1, 0.0f);  // a frame without time leaves the rate at 0
  EXPECT_EQ(model_->Rate(), 0.0f);
  // Dividing by the frame's zero time would give infinity or NaN, and isfinite rejects both.
  EXPECT_TRUE(std::isfinite(model_->EngineLoad()));
}

TEST_F(EngineSoundModelTest, AnEngineHeardLeavesTheProgramGeneratorAlone) {
  // Replays and network races share the program's sequence: wobbles,
  // rattles and backfires must not move it.
  MersenneTwister::Program().Seed(99);
  // A twin with the same seed stands for the untouched sequence. A single draw by the model would
  // leave the program's generator one step ahead, and the last comparison would differ.
  MersenneTwister expected;
  expected.Seed(99);
  Make();
  model_->inputs.damaged = true;
  Run(3000.0f, 50);
  Run(800.0f, 50);
  EXPECT_EQ(MersenneTwister::Program().Next(), expected.Next());
}

TEST_F(EngineSoundModelTest, ADamagedEngineMisfiresFor120MsThenRecoversFor120Ms) {
  Make();
  Run(3000.0f, 1);
  model_->inputs.damaged = true;
  // A drive factor of 0 marks the misfire and 2.5 the recovery. The loop ends on the first frame
  // after the recovery, and its cap of 100 frames makes an engine that never misfires fail the
  // counts instead of hanging the test.
  int misfire = 0;
  int recovery = 0;
  // Rattles every 100 ms at the sync RPM start the misfire; count the first
  // run of each phase in 10 ms frames.
  for (int frame = 0; frame < 100 && (misfire == 0 || recovery == 0 || model_->DriveFactor() == 2.5f); ++frame) {
    model_->Update(10.0f);
    if (model_->DriveFactor() == 0.0f && recovery == 0) ++misfire;
    if (model_->DriveFactor() == 2.5f) ++recovery;
  }
  // Twelve frames of 10 ms in each phase.
  EXPECT_EQ(misfire * 10, 120);
  EXPECT_EQ(recovery * 10, 120);
}

TEST_F(EngineSoundModelTest, GearShiftsPlayOnceWithin100MsAndOnlyOnTheGroundAtSpeed) {
  Make();
  Run(3000.0f, 1);
  model_->PlayGearShift();
  const int first = model_->GearShiftChannel();
  ASSERT_NE(first, -1);
  // clamp(round(3000 / 7000 x 0.5 x 512), 0, 255)
  EXPECT_EQ(fake_->Find(first)->volume, 110);
  // The recording library does not end sounds by itself here, so the test ends this one. The model
  // keeps the channel number until the next PlayGearShift.
  fake_->Finish(first);
  Run(3000.0f, 5);  // 50 ms
  model_->PlayGearShift();
  EXPECT_EQ(model_->GearShiftChannel(), -1);  // the finished one was released; no second within 100 ms
  // This makes 110 ms since the shift that sounded, so the time limit is over and only being
  // airborne can silence the next one.
  Run(3000.0f, 6);
  model_->inputs.airborne = true;
  model_->PlayGearShift();
  EXPECT_EQ(model_->GearShiftChannel(), -1);
  model_->inputs.airborne = false;
  model_->inputs.velocity = {3.75f, 0.0f, 0.0f};  // speed² 14.06
  model_->PlayGearShift();
  EXPECT_EQ(model_->GearShiftChannel(), -1);
  model_->inputs.velocity = {4.0f, 0.0f, 0.0f};
  // 3000 / 7000 x 10 x 512 is about 2,194, far above the range, so the volume is held at 255.
  model_->table.gearShiftGain = 10.0f;
  model_->PlayGearShift();
  ASSERT_NE(model_->GearShiftChannel(), -1);
  EXPECT_EQ(fake_->Find(model_->GearShiftChannel())->volume, 255);
}

TEST_F(EngineSoundModelTest, OnlyASuddenFallBackfiresAndAJetNever) {
  for (bool jet : {false, true}) {
    SCOPED_TRACE(jet ? "jet" : "piston");
    // The two rounds differ only in the table's IsJet value, so any difference in the counts comes
    // from it.
    Make(false, jet ? Replaced(test::kEngineTable, "IsJet = bool(false)", "IsJet = bool(true)") : test::kEngineTable);
    // Steady, and falls of 10 % in each 300 ms: never.
    Run(5000.0f, 200, 300.0f);
    for (int i = 0; i < 200; ++i) {
      Run(5000.0f, 1, 300.0f);
      Run(4500.0f, 1, 300.0f);
    }
    EXPECT_EQ(model_->Backfires(), 0);
    // Lift-offs from 6,000 to 2,000: about one in sixteen for a piston engine.
    for (int i = 0; i < 400; ++i) {
      Run(6000.0f, 1, 300.0f);
      Run(2000.0f, 1, 300.0f);
    }
    if (jet) {
      EXPECT_EQ(model_->Backfires(), 0);
    } else {
      // One in sixteen of 400 lift-offs is 25. The bounds are wide around that, so a change in the
      // order of random draws should not break the test.
      EXPECT_GT(model_->Backfires(), 8);
      EXPECT_LT(model_->Backfires(), 50);
    }
    // Gear shifts backfire one time in ten, a jet's never.
    const int before = model_->Backfires();
    // Frames of 150 ms put each shift past the 100 ms limit, and a steady 5,000 RPM adds no
    // backfires of its own. One in ten of 200 shifts is about 20.
    for (int i = 0; i < 200; ++i) {
      Run(5000.0f, 1, 150.0f);
      if (model_->GearShiftChannel() != -1) fake_->Finish(model_->GearShiftChannel());
      model_->PlayGearShift();
    }
    if (jet) {
      EXPECT_EQ(model_->Backfires(), 0);
    } else {
      EXPECT_GT(model_->Backfires() - before, 5);
    }
    // Everything Make set up is undone, so that the next round loads its own table and samples.
    model_.reset();
    FreePropertyDb();
    sound_->FreeSampleBanks();
  }
}

TEST_F(EngineSoundModelTest, NitroStartsWithAJoltOutsideReplaysAndTheIdleLoopComesBack) {
  Make();
  ChassisSound chassis;
  model_->inputs.chassis = &chassis;
  model_->inputs.nitroLevel = 1.0f;
  model_->inputs.replayPlayback = true;
  model_->SetNitro(true);
  EXPECT_EQ(chassis.forceFeedbackJolt, 0);
  // Nitro has to go off first, so that the next call is a new start and can give the jolt withheld
  // during the replay.
  model_->SetNitro(false);
  model_->inputs.replayPlayback = false;
  model_->SetNitro(true);
  EXPECT_EQ(chassis.forceFeedbackJolt, 255);
  Run(3000.0f, 1);
  // A full bottle: round(240 x 1.5) held to 255.
  bool loud = false;
  // The volume is looked for as the last argument of a recorded call, hence the closing bracket in
  // the text.
  for (const std::string& call : fake_->calls) loud = loud || call.find(",255)") != std::string::npos;
  EXPECT_TRUE(loud);

  // The idle loop is started on the first frame and, once gone, again only
  // 128 frames after its last start.
  const int idle = model_->IdleChannel();
  ASSERT_NE(idle, -1);
  // The loop started in the single frame run above, so the 127 frames that follow are one short of
  // its restart and the next frame brings it back.
  fake_->Finish(idle);
  Run(3000.0f, 127);
  EXPECT_FALSE(sound_->IsChannelPlaying(model_->IdleChannel()));
  Run(3000.0f, 1);
  EXPECT_TRUE(sound_->IsChannelPlaying(model_->IdleChannel()));

  model_->Stop();
  EXPECT_FALSE(sound_->IsChannelPlaying(idle));
  EXPECT_EQ(model_->IdleChannel(), -1);
}

TEST_F(EngineSoundModelTest, TheNitroLoopPlaysThroughTheEffectsAtAPitchOfItsLevel) {
  Make();
  model_->inputs.nitroLevel = 0.2f;
  model_->SetNitro(true);
  const int channel = model_->NitroChannel();
  ASSERT_NE(channel, -1);
  // The pointer is kept across the frames below: a change of level must alter this same channel,
  // not start another.
  const platform::FakeAudioLibrary::Channel* nitro = fake_->Find(channel);
  EXPECT_EQ(nitro->dsp, sound_->EffectSendUnit());
  // (level x 1.25 + 0.25) of the loop's own 22,050 Hz, at 240 up to half a
  // bottle and louder above.
  struct Case {
    float level;
    int frequency;
    int volume;
  };
  EXPECT_EQ(nitro->frequency, 11025);
  // The factors are 1.0, 0.25 and 0.625. The second gives 5,512.5 Hz, rounded up to 5,513, and the
  // third 13,781.25, rounded down. An empty bottle does not stop the loop.
  for (const Case& c : {Case{0.6f, 22050, 255}, Case{0.0f, 5513, 240}, Case{0.3f, 13781, 240}}) {
    model_->inputs.nitroLevel = c.level;
    Run(3000.0f, 1);
    EXPECT_EQ(nitro->frequency, c.frequency) << c.level;
    EXPECT_EQ(nitro->volume, c.volume) << c.level;
  }
}

TEST_F(EngineSoundModelTest, RattlesPickTheSamplesAfterTheTwoBackfiresAndNoneInStuntEvents) {
  // Four different files stand in for one repeated file, so that a recorded play call tells which
  // damage sample was picked.
  const std::string table =
      Replaced(test::kEngineTable,
               "DamageSamples = { Sample01 = string(\"engine.wav\"), Sample02 = string(\"engine.wav\"),\n"
               "                    Sample03 = string(\"engine.wav\"), Sample04 = string(\"engine.wav\") },",
               "DamageSamples = { Sample01 = string(\"menu_move.wav\"), Sample02 = string(\"menu_select.wav\"),"
               " Sample03 = string(\"menu_back.wav\"), Sample04 = string(\"menu_error.wav\") },");
  for (bool stunt : {false, true}) {
    SCOPED_TRACE(stunt);
    sound_->FreeSampleBanks();
    // Set before Make, because Load decides by it whether to register the damage samples.
    sound_->SetStuntEvent(stunt);
    Make(false, table);
    // A steady engine never backfires: every damage sample heard is a rattle.
    Run(3000.0f, 1);
    model_->inputs.damaged = true;
    fake_->calls.clear();
    Run(3000.0f, 200);
    // Counted before the names are registered below. Registering a known name adds nothing, so the
    // growth shows which names the model had left out.
    const int before = sound_->SampleCount();
    std::vector<std::string> damage;
    for (const char* name : {"menu_move.wav", "menu_select.wav", "menu_back.wav", "menu_error.wav"}) {
      const platform::AudioSample* sample = sound_->Entry(sound_->RegisterSample(name, kSample3D))->sample;
      // The comma after the number keeps sample #1 from matching a call for #12.
      damage.push_back("PlaySoundEx(-1,#" + std::to_string(fake_->SampleNumber(sample)) + ",");
    }
    std::set<std::string> heard;
    for (const std::string& call : fake_->calls)
      for (const std::string& start : damage)
        if (call.rfind(start, 0) == 0) heard.insert(start);
    if (stunt) {
      // Never registered, so never heard: registering them now adds four.
      EXPECT_EQ(sound_->SampleCount(), before + 4);
    } else {
      EXPECT_EQ(sound_->SampleCount(), before);
      // With backfires ruled out, samples 1 and 2 must stay unheard, while 200 frames are enough
      // for both 3 and 4 to turn up.
      EXPECT_EQ(heard, (std::set<std::string>{damage[2], damage[3]}));
    }
    model_.reset();
    FreePropertyDb();
  }
}

TEST_F(EngineSoundModelTest, AComputerCarLoopAtVolumeOneIsStoppedAndComesBack) {
  Make(true);
  EXPECT_EQ(model_->EngineVolume(), 128);
  bool sawOne = false;
  bool cameBack = false;
  bool wasStopped = false;
  // Sweep slowly through the on-load loop's fall (3,000 to 4,000 RPM) and back.
  for (int step = 0; step < 1200; ++step) {
    // Two RPM a step, from 3,000 up to 4,200 and back down to 3,002, so the volume changes little
    // between frames and the value 1 is not jumped over.
    const float rpm = step < 600 ? 3000.0f + step * 2.0f : 5400.0f - step * 2.0f;
    fake_->calls.clear();
    // Taken before the frame runs, since a loop that is stopped loses its channel number during
    // it.
    const int before = model_->ComputerLoopChannel(0);
    Run(rpm, 1);
    // The volume the model should have set, worked out again from its own level and factor.
    const int raw = static_cast<int>(std::lround(128.0f * model_->ComputerLoopLevel(0) * model_->VolumeFactor()));
    const int channel = model_->ComputerLoopChannel(0);
    if (raw <= 1) {
      EXPECT_EQ(channel, -1) << rpm;
      // Only the frame in which a live loop falls to 1 is checked here. Its channel must be both
      // silent and no longer reserved.
      if (raw == 1 && before != -1) {
        sawOne = true;
        EXPECT_FALSE(sound_->IsChannelPlaying(before));
        EXPECT_NE(std::find(fake_->calls.begin(), fake_->calls.end(),
                            "SetReserved(" + std::to_string(before) + ",0)"),
                  fake_->calls.end());
      }
      wasStopped = wasStopped || before != -1;
    } else {
      ASSERT_NE(channel, -1) << rpm;
      EXPECT_TRUE(sound_->IsChannelPlaying(channel));
      EXPECT_EQ(fake_->Find(channel)->volume, raw);
      cameBack = cameBack || (wasStopped && before == -1);
    }
  }
  // The checks in the sweep depend on conditions. These two flags make the test fail if the loop
  // never met volume 1 or never started again.
  EXPECT_TRUE(sawOne);
  EXPECT_TRUE(cameBack);
}

}  // namespace
}  // namespace vv
