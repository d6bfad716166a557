// The sound system's rules, as calls it makes of a recording audio library.

#include "audio/SoundSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeArchives.h"
#include "FatalTrap.h"
#include "ScriptTestUtil.h"
#include "SoundTestSupport.h"
#include "app/SettingsStore.h"
#include "audio/EchoTaps.h"
#include "audio/SoftwareEcho.h"
#include "core/MemoryStream.h"
#include "core/MessageIds.h"
#include "platform/FakeAudioLibrary.h"
#include "script/ScriptHost.h"
#include "world/Track.h"

namespace vv {
namespace {

using platform::FakeAudioLibrary;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The program's sound system over a recording library.
class SoundSystemTest : public test::SoundFolderTest {
 protected:
  void SetUp() override {
    test::SoundFolderTest::SetUp();
    // The lambda captures nothing and so leaves the fake in the static made_. The pointer is taken
    // before the move, since the sound system owns the library from then on.
    SoundSystem::Install([]() -> SoundSystem* {
      auto fake = std::make_unique<FakeAudioLibrary>();
      made_ = fake.get();
      return new SoundSystem(std::move(fake));
    });
    sound_ = SoundSystem::Acquire();
    // Acquire has run the factory by now, so made_ is set. fake_ does not own the library and is
    // good only until the sound system is released.
    fake_ = made_;
  }
  void TearDown() override {
    SoundSystem::Release();
    // Removes the factory, so no later Acquire outside this fixture builds a system on a recording
    // library.
    SoundSystem::Install(nullptr);
    test::SoundFolderTest::TearDown();
  }

  // Opens the device and forgets the calls that took, so a test sees only what it causes itself.
  // Without an argument the sound runs without hardware channels.
  void Start(bool hardware = false) {
    sound_->InitDevice(platform::kAudioOutputOpenAl, 1, 4, 22050, hardware);
    fake_->calls.clear();
  }
  // Calls recorded since the last look, of the given names only.
  std::vector<std::string> Calls(std::initializer_list<const char*> names) {
    // Matching the name together with its opening bracket keeps SetVolume from also picking up
    // SetVolumeAbsolute. The whole log is emptied afterwards, including calls of names not asked
    // for, so names to be compared must be asked for together.
    std::vector<std::string> out;
    for (const std::string& call : fake_->calls)
      for (const char* name : names)
        if (call.rfind(std::string(name) + "(", 0) == 0) out.push_back(call);
    fake_->calls.clear();
    return out;
  }
  // The log is cleared after loading, so what remains is the play itself. The sample plays at its
  // default volume, and the result is the channel.
  int PlayLoaded(const char* name, int kind) {
    const SoundHandle handle = sound_->RegisterSample(name, kind);
    sound_->LoadSampleBanks();
    fake_->calls.clear();
    return sound_->PlaySample(handle);
  }

  static inline FakeAudioLibrary* made_ = nullptr;
  FakeAudioLibrary* fake_ = nullptr;
  SoundSystem* sound_ = nullptr;
};

TEST_F(SoundSystemTest, InitDeviceStartsTheLibraryInOrder) {
  sound_->InitDevice(platform::kAudioOutputOpenAl, 1, 4, 22050, false);
  // The output, driver, speaker mode and channel limits are set before Init, the buffer size, the
  // DSP unit and the Doppler factor after it. Without hardware sound the upper limit of hardware
  // channels is 0.
  EXPECT_THAT(fake_->calls, ElementsAre("SetOutput(2)", "SetDriver(1)", "SetSpeakerMode(4)", "SetMinHardwareChannels(16)",
                                        "SetMaxHardwareChannels(0)", "SetHWND()", "Init(22050,64,0)",
                                        "StreamSetBufferSize(1000)", "DspCreate(0,400,d1)", "DspSetActive(d1,1)",
                                        "Set3DDopplerFactor(1)"));
  EXPECT_TRUE(sound_->IsOpen());
  // The folder holds no playlists yet.
  EXPECT_FALSE(sound_->MusicAvailable());

  // Hardware sound asks for the hardware channels; both playlists make the
  // music available; a library that will not start leaves the sound closed.
  Write("data/music/playlist_title.qed", "Loop = {Count = 0}");
  Write("data/music/playlist_ingame.qed", "Loop = {Count = 0}");
  fake_->calls.clear();
  fake_->initFails = true;
  sound_->InitDevice(platform::kAudioOutputOpenAl, 0, 2, 44100, true);
  // The fifth call is the upper channel limit. It precedes Init, so it is logged even though Init
  // is made to fail.
  EXPECT_EQ(fake_->calls[4], "SetMaxHardwareChannels(64)");
  EXPECT_FALSE(sound_->IsOpen());
  // Music counts as available from its files alone, although the device did not open.
  EXPECT_TRUE(sound_->MusicAvailable());
}

TEST_F(SoundSystemTest, WithoutHardwareEffectSoundsAndTheEchoTapsLiveOnTheSendBus) {
  // The echo has to be in place before InitDevice, which creates its units along with the device.
  EchoEffect::Install<SoftwareEcho>();
  EchoEffect::Acquire();
  sound_->InitDevice(platform::kAudioOutputOpenAl, 1, 4, 22050, false);
  // Seven units of type 1 are made, from 320 to 332 in steps of two, then the unit at 400 that is
  // made without an echo too.
  EXPECT_THAT(Calls({"DspCreate"}),
              ElementsAre("DspCreate(1,320,d1)", "DspCreate(1,322,d2)", "DspCreate(1,324,d3)", "DspCreate(1,326,d4)",
                          "DspCreate(1,328,d5)", "DspCreate(1,330,d6)", "DspCreate(1,332,d7)",
                          "DspCreate(0,400,d8)"));
  ASSERT_NE(sound_->EffectSendUnit(), nullptr);
  const SoundHandle handle = sound_->RegisterSample("tone.wav", kSample3D);
  sound_->LoadSampleBanks();
  // Only sounds played through the effects go to the send unit; a plain play of the same sample
  // has no unit attached.
  EXPECT_EQ(fake_->Find(sound_->PlaySampleThroughEffects(handle))->dsp, sound_->EffectSendUnit());
  EXPECT_EQ(fake_->Find(sound_->PlaySample(handle))->dsp, nullptr);
  // The zones switch the taps the units run.
  sound_->Zones()->SetZone(2);
  EXPECT_TRUE(EchoEffect::Instance()->Taps()->Tap(6).Active());
  EchoEffect::Instance()->Free();
  // Free takes the seven echo units away and leaves the one at 400.
  EXPECT_EQ(fake_->DspUnits().size(), 1u);
  EchoEffect::Release();
}

TEST_F(SoundSystemTest, WithHardwareTheZonesSetTheLibrarysReverb) {
  Start(true);
  // With hardware there is no send unit, so playing through the effects attaches none either; the
  // library's own reverb does the work.
  EXPECT_EQ(sound_->EffectSendUnit(), nullptr);
  EXPECT_THAT(Calls({"DspCreate"}), IsEmpty());
  const SoundHandle handle = sound_->RegisterSample("tone.wav", kSample3D);
  sound_->LoadSampleBanks();
  EXPECT_EQ(fake_->Find(sound_->PlaySampleThroughEffects(handle))->dsp, nullptr);

  ReverbZones& zones = *sound_->Zones();
  zones.SetZone(1);
  zones.SetZone(2);
  // Zone 1 selects environment 7 and zone 2 environment 13, each with one call.
  EXPECT_THAT(Calls({"ReverbSetProperties"}),
              ElementsAre("ReverbSetProperties(7,-1000,3.92)", "ReverbSetProperties(13,-1000,2.7)"));
  EXPECT_EQ(fake_->reverb.reverb, 395);
  EXPECT_EQ(fake_->reverb.flags, 63u);
  // Outside the zones the track's type: 1-22 are the environments 0-21,
  // 23-25 skip the underwater one, 0 is off, others change nothing.
  struct Case {
    int type;
    const char* call;
  };
  // Types 1 to 22 are lowered by one, so 9 gives environment 8 and 22 gives 21, while 23 to 25 are
  // passed on as they are. Off is sent as environment -1, and 26 makes no call.
  for (const Case& c : {Case{1, "ReverbSetProperties(0,-1000,1.49)"}, Case{9, "ReverbSetProperties(8,-1000,2.91)"},
                        Case{22, "ReverbSetProperties(21,-1000,2.81)"},
                        Case{23, "ReverbSetProperties(23,-1000,8.39)"},
                        Case{25, "ReverbSetProperties(25,-1000,7.56)"},
                        Case{0, "ReverbSetProperties(-1,-10000,1.49)"}, Case{26, nullptr}}) {
    // SetReverbType only stores the type. SetZone(0) applies it, even when the zone is 0 already,
    // as it is from the second case on.
    zones.SetReverbType(c.type);
    zones.SetZone(0);
    const std::vector<std::string> expected = c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
    EXPECT_EQ(Calls({"ReverbSetProperties"}), expected) << c.type;
  }
}

TEST_F(SoundSystemTest, RegistrationIgnoresLetterCaseAndKeepsTheFirstKind) {
  Start();
  const SoundHandle upper = sound_->RegisterSample("X.wav", kSample3DLoop);
  // Handles count from 1, which leaves 0 free to mean that nothing was registered.
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(sound_->RegisterSample("x.wav", kSample2D), upper);
  EXPECT_EQ(sound_->SampleCount(), 1);
  ASSERT_NE(sound_->Entry(upper), nullptr);
  // The name is kept in lower case, which is how the second spelling finds the same entry. Its
  // different kind is ignored.
  EXPECT_EQ(sound_->Entry(upper)->name, "x.wav");
  EXPECT_EQ(sound_->Entry(upper)->kind, kSample3DLoop);
  // Defaults of a new entry; handles past the table name nothing.
  EXPECT_EQ(sound_->Entry(upper)->priority, 1);
  // A new entry is silent until a volume is set or given with the play.
  EXPECT_EQ(sound_->Entry(upper)->volume, 0);
  EXPECT_EQ(sound_->Entry(2), nullptr);
  EXPECT_EQ(sound_->Entry(SoundSystem::kBankStride + 1), nullptr);
  EXPECT_EQ(sound_->GetSampleLengthMs(upper), -1);  // not loaded
}

TEST_F(SoundSystemTest, RefusesTheSampleAfterTheTableIsFullAndOverLongNames) {
  Start();
  for (int i = 1; i <= SoundSystem::kMaxSamples; ++i)
    ASSERT_EQ(sound_->RegisterSample(("s" + std::to_string(i) + ".wav").c_str(), kSample2D), i);
  ::testing::internal::CaptureStderr();
  // A refused registration returns 0 and logs an error instead of ending the game. The three calls
  // cover a full table, a name of 48 characters and a kind outside the range.
  EXPECT_EQ(sound_->RegisterSample("one-more.wav", kSample2D), 0);
  EXPECT_EQ(sound_->RegisterSample(std::string(48, 'n').c_str(), kSample2D), 0);
  EXPECT_EQ(sound_->RegisterSample("bad-kind.wav", 6), 0);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("'one-more.wav' is not registered"), std::string::npos) << errors;
  EXPECT_NE(errors.find("longer than 47 characters"), std::string::npos) << errors;
  // Refused names leave the count as it was.
  EXPECT_EQ(sound_->SampleCount(), SoundSystem::kMaxSamples);
  // A name already there is still found, and a 47-character name fits once
  // the banks are freed.
  EXPECT_EQ(sound_->RegisterSample("S7.WAV", kSample2D), 7);
  // Freeing the banks empties the table and starts the handles at 1 again, so handles from before
  // must not be used afterwards.
  sound_->FreeSampleBanks();
  EXPECT_EQ(sound_->RegisterSample(std::string(47, 'n').c_str(), kSample2D), 1);
}

TEST_F(SoundSystemTest, LoadingSetsTheLibraryDefaultsOfEachKind) {
  Start();
  sound_->LoadDefinitions();
  // Registered before the load, so it takes handle 1; the six menu sounds are added by
  // LoadSampleBanks and take 2 to 7.
  const SoundHandle engine = sound_->RegisterSample("engine.wav", kSample3DLoop);
  // 300 becomes 255. The sample is not loaded yet, so the value waits in the entry and goes to the
  // library with the load.
  sound_->SetSampleVolume(300, engine);  // clamped, kept until the load
  sound_->SetSamplePriority(engine, 200);
  sound_->SetSampleMinDistance(engine, 0.25f);  // at least 1
  sound_->LoadSampleBanks();
  // The six menu sounds come first (2-D, centred), then what the mode
  // registered (3-D: the pan stays, the distances are set).
  EXPECT_EQ(sound_->MenuSoundHandle(MENUSFX_MOVE), 2);
  EXPECT_EQ(sound_->MenuSoundHandle(MENUSFX_SHOW_TUTORIAL_SCREEN), 7);
  const std::vector<std::string> defaults = Calls({"SampleSetDefaults", "SampleSetMinMaxDistance"});
  // Seven samples get their defaults, and the one 3-D sample gets its distances as well: 7 + 1 =
  // 8.
  ASSERT_EQ(defaults.size(), 8u);
  // -1 leaves a value as it is: the frequency and the pan stay, volume and priority are set.
  EXPECT_EQ(defaults[0], "SampleSetDefaults(#1,-1,255,-1,200)");
  // The requested 0.25 was raised to 1.
  EXPECT_EQ(defaults[1], "SampleSetMinMaxDistance(#1,1,1e+09)");
  EXPECT_EQ(defaults[2], "SampleSetDefaults(#2,-1,0,128,1)");
  EXPECT_EQ(sound_->GetSampleDefaultFrequency(engine), test::kToneRate);
  EXPECT_EQ(sound_->GetSampleLengthMs(engine), 100);
  // A property set after the load reaches the library sample at once.
  sound_->SetSampleVolume(-4, engine);
  // -4 is clamped to 0. Only the volume is sent; everything else goes as -1 and stays as it was.
  EXPECT_THAT(Calls({"SampleSetDefaults"}), ElementsAre("SampleSetDefaults(#1,-1,0,-1,-1)"));
  // Loading again reloads every entry.
  sound_->LoadSampleBanks();
  // One engine and six menu sounds, all loaded a second time.
  EXPECT_EQ(Calls({"SampleLoad"}).size(), 7u);
}

TEST_F(SoundSystemTest, AMissingSampleEndsTheGameWithTheFileLayersMessage) {
  Start();
  sound_->RegisterSample("Missing.wav", kSample2D);
  // The name was registered with a capital letter, but the path is built from the lower-case one.
  EXPECT_FATAL(sound_->LoadSampleBanks(), "Cannot open file: data/sound/missing.wav");

  // From the archives while they are mounted.
  class Archives : public ArchiveManager {
   public:
    // An archive that holds nothing: every open fails, so the load has to end in the archive
    // message, not the one for loose files.
    Stream* OpenFile(const char*, uint32_t) override { return nullptr; }
    bool HasFile(const char*) override { return false; }
    bool HasPendingReads() override { return false; }
  };
  test::MountFakeArchives<Archives>();
  EXPECT_FATAL(sound_->LoadSampleBanks(), "File 'data/sound/missing.wav' not found from the file system!");
  // Unmounts the archives, so that later tests read loose files again.
  ShutdownFileSystem();
}

TEST_F(SoundSystemTest, ChannelFrequenciesStayInTheOutputsRange) {
  Start();
  const int channel = PlayLoaded("tone.wav", kSample2D);
  ASSERT_GE(channel, 0);
  sound_->SetChannelFrequency(250000, channel);
  // 250000 is above the top of the range and is held at kAudioMaxRate; 100 is below the bottom and
  // is raised to kAudioMinRate.
  EXPECT_EQ(fake_->Find(channel)->frequency, platform::kAudioMaxRate);
  sound_->SetChannelFrequency(100, channel);
  EXPECT_EQ(fake_->Find(channel)->frequency, platform::kAudioMinRate);
  fake_->calls.clear();
  // A frequency of 0 is ignored, not raised to the minimum, and so is a channel of -1. Neither
  // reaches the library.
  sound_->SetChannelFrequency(0, channel);
  sound_->SetChannelFrequency(44100, -1);
  EXPECT_THAT(fake_->calls, IsEmpty());
  EXPECT_EQ(fake_->Find(channel)->frequency, platform::kAudioMinRate);
}

TEST_F(SoundSystemTest, PlayingAppliesVolumeAndOffsetThenUnpauses) {
  Start();
  const SoundHandle handle = sound_->RegisterSample("tone.wav", kSample2D);
  sound_->LoadSampleBanks();
  fake_->calls.clear();
  const int channel = sound_->PlaySample(handle, 100, 77);
  // The sound is started paused, given its volume and its offset of 100, and released last.
  // Unpausing earlier would let it be heard from the wrong place at the wrong loudness.
  EXPECT_THAT(fake_->calls, ElementsAre("PlaySoundEx(-1,#1,1," + std::to_string(channel) + ")",
                                        "SetVolume(" + std::to_string(channel) + ",77)",
                                        "SetCurrentPosition(" + std::to_string(channel) + ",100)",
                                        "SetPaused(" + std::to_string(channel) + ",0)"));
  // Without a volume it plays at the sample's default, 0 unless set.
  const int quiet = sound_->PlaySampleThroughEffects(handle);
  EXPECT_EQ(fake_->Find(quiet)->volume, 0);
  EXPECT_FALSE(fake_->Find(quiet)->paused);
  // Asked to stay paused, nothing else is done.
  fake_->calls.clear();
  const int paused = sound_->PlaySample(handle, 5, 9, true);
  // The single call is the paused start: the offset of 5 and the volume of 9 are not applied, so a
  // caller who asks for a paused channel sets them itself.
  EXPECT_EQ(fake_->calls.size(), 1u);
  EXPECT_TRUE(fake_->Find(paused)->paused);
  // Handle 0 and a handle past the last entry both give channel -1, which the channel calls accept
  // and ignore.
  EXPECT_EQ(sound_->PlaySample(0), -1);
  EXPECT_EQ(sound_->PlaySample(handle + 1), -1);
  EXPECT_TRUE(sound_->IsChannelPlaying(channel));
  EXPECT_FALSE(sound_->IsChannelPlaying(-1));
}

TEST_F(SoundSystemTest, DopplerDecidesWhatVelocityReachesTheLibrary) {
  Start();
  const int channel = PlayLoaded("engine.wav", kSample3DLoop);
  const std::string ch = std::to_string(channel);
  const Matrix4 camera;
  // The velocity comes first and the position last, in this call and in SetListener. While the
  // Doppler effect is off, as it is at the start, the velocity is withheld and the log shows a
  // dash for it.
  sound_->SetChannel3D(Vector3(3, 4, 5), channel, Vector3(1, 2, 3));
  sound_->SetListener(Vector3(3, 4, 0), Vector3(7, 8, 9), camera);
  EXPECT_THAT(Calls({"Set3DAttributes", "ListenerSetAttributes"}),
              ElementsAre("Set3DAttributes(" + ch + ",(1,2,3),-)", "ListenerSetAttributes((7,8,9),-,(0,0,1),(0,1,0))"));
  sound_->SetDopplerEffects(1);
  sound_->SetChannel3D(Vector3(3, 4, 5), channel, Vector3(1, 2, 3));
  // No channel, no call: the log checked below has one channel entry, not two.
  sound_->SetChannel3D(Vector3(3, 4, 5), -1, Vector3(1, 2, 3));
  // The speed of (3,4,0) is 5 and its horizontal direction is +x, so the library gets (5,0,0),
  // while a channel moving at (3,4,5) is reduced to (3,0,5).
  sound_->SetListener(Vector3(3, 4, 0), Vector3(7, 8, 9), camera);
  // Channels lose their vertical speed; the listener keeps its full speed,
  // turned horizontal.
  EXPECT_THAT(Calls({"Set3DAttributes", "ListenerSetAttributes"}),
              ElementsAre("Set3DAttributes(" + ch + ",(1,2,3),(3,0,5))",
                          "ListenerSetAttributes((7,8,9),(5,0,0),(0,0,1),(0,1,0))"));
}

TEST_F(SoundSystemTest, TheListenerFacesAlongTheCamerasHorizontalAxis) {
  Start();
  sound_->SetDopplerEffects(1);
  struct Case {
    Vector3 velocity, cameraZ, heardVelocity, forward;
  };
  // In the last case the axis (3,5,4) loses its height and leaves (3,0,4), of length 5, so the
  // listener faces (0.6,0,0.8). Looking straight up or down leaves no horizontal part to
  // normalise, so a fixed direction along z takes its place.
  const Case cases[] = {
      {{0, 7, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}},      // straight up: faces +z, a vertical speed is none
      {{0, 0, 0}, {0, -1, 0}, {0, 0, 0}, {0, 0, -1}},    // straight down: faces -z
      {{0, 0, 2}, {3, 5, 4}, {0, 0, 2}, {0.6f, 0, 0.8f}},  // tilted: the horizontal part, normalised
  };
  for (const Case& c : cases) {
    Matrix4 camera;
    // Row 2 of the matrix is the camera's z axis, the only part of it that these cases change.
    camera.SetRow(2, c.cameraZ);
    sound_->SetListener(c.velocity, Vector3(), camera);
    const platform::AudioListener& heard = fake_->listeners[0];
    EXPECT_NEAR((heard.velocity - c.heardVelocity).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR((heard.forward - c.forward).Length(), 0.0f, 1e-5f);
    EXPECT_EQ(heard.up, Vector3(0, 1, 0));
  }
  // Split screen: each view's place, facing +z, without velocity.
  const Vector3 views[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  fake_->calls.clear();
  sound_->SetListeners(views, 3);
  EXPECT_EQ(fake_->listenerCount, 3);
  EXPECT_THAT(Calls({"ListenerSetAttributes"}),
              ElementsAre("ListenerSetAttributes((1,0,0),-,(0,0,1),(0,1,0))",
                          "ListenerSetAttributes((2,0,0),-,(0,0,1),(0,1,0))",
                          "ListenerSetAttributes((3,0,0),-,(0,0,1),(0,1,0))"));
  // The point lies 1 from the third view, inside the range of 2. One view near enough is
  // sufficient, though the first is more than 2 away.
  EXPECT_TRUE(sound_->IsInEarshot(Vector3(3, 0, 1), 2, 1));
  EXPECT_FALSE(sound_->IsInEarshot(Vector3(3, 0, 2), 2, 2));  // on the edge is out
}

TEST_F(SoundSystemTest, AListenerAboveWaterDoesNotHearUnderIt) {
  Start();
  Track track;
  // The global points at a local variable, so it has to be set back to null before the test
  // returns.
  SetCurrentTrack(&track);
  const Vector3 above(0, 2, 0), below(0, -0.5f, 0);
  sound_->SetListeners(&above, 1);
  EXPECT_TRUE(sound_->IsInEarshot(below, 100, 1));  // no water
  track.hasWaterPlane = true;
  // The water surface is at height 0: a listener at 2 no longer hears a sound at -0.5, but still
  // hears one at 0.5.
  EXPECT_FALSE(sound_->IsInEarshot(below, 100, 1));
  EXPECT_TRUE(sound_->IsInEarshot(Vector3(0, 0.5f, 0), 100, 1));
  // A second view under the water hears it.
  const Vector3 both[2] = {above, Vector3(50, -1, 0)};
  sound_->SetListeners(both, 2);
  // The second view is 50 away from the sound. With a last argument of 1 it is not heard there;
  // with 30 it is.
  EXPECT_FALSE(sound_->IsInEarshot(below, 100, 1));
  EXPECT_TRUE(sound_->IsInEarshot(below, 100, 30));
  SetCurrentTrack(nullptr);
}

TEST_F(SoundSystemTest, StopAllChannelsSparesTheVoiceChannel) {
  Start();
  const SoundHandle handle = sound_->RegisterSample("tone.wav", kSample2DLoop);
  sound_->LoadSampleBanks();
  const int music = sound_->PlaySample(handle);
  const int voice = sound_->PlaySample(handle);
  // Both channels are reserved, so a reservation alone cannot be what spares the voice.
  sound_->ReserveChannel(music);
  sound_->ReserveChannel(voice);
  EXPECT_EQ(sound_->VoiceChannel(), -1);
  sound_->SetVoiceChannel(voice);
  fake_->calls.clear();
  sound_->StopAllChannels();
  EXPECT_FALSE(sound_->IsChannelPlaying(music));
  EXPECT_TRUE(sound_->IsChannelPlaying(voice));
  // A channel number carries more than its slot; the mask takes out the slot index used to look
  // into the table.
  const int voiceSlot = voice & platform::AudioChannels::kSlotMask;
  // Stopping the music channel also gives up its reservation; the voice keeps its own.
  EXPECT_FALSE(fake_->Slots()[music & platform::AudioChannels::kSlotMask].reserved);
  EXPECT_TRUE(fake_->Slots()[voiceSlot].reserved);
  // The voice is left alone entirely, not stopped and set up again: no call names its slot.
  for (const std::string& call : fake_->calls) EXPECT_EQ(call.find("(" + std::to_string(voiceSlot) + ","), std::string::npos) << call;
}

TEST_F(SoundSystemTest, TheEffectsOptionReachesTheLibraryOnTheNextFrame) {
  Start();
  sound_->Update();
  // The option is a percentage of 255: the default of 80 gives 204, 40 gives 102 and 60 gives 153.
  EXPECT_THAT(Calls({"SetSFXMasterVolume", "Update"}), ElementsAre("SetSFXMasterVolume(204)", "Update()"));
  sound_->Update();
  // Nothing has changed since the last frame, so the library is not called again.
  EXPECT_THAT(Calls({"SetSFXMasterVolume"}), IsEmpty());
  settings_->sfxVolume = 40;
  sound_->Update();
  EXPECT_THAT(Calls({"SetSFXMasterVolume"}), ElementsAre("SetSFXMasterVolume(102)"));
  // Muted (paused or loading): kept, and pushed only when something pushes it.
  sound_->SetEffectsMuted(true);
  settings_->sfxVolume = 60;
  sound_->Update();
  EXPECT_THAT(Calls({"SetSFXMasterVolume"}), IsEmpty());
  // The new option is taken over while muted, though the library has not been told.
  EXPECT_EQ(sound_->MasterVolume(), 153);
  sound_->Update();
  EXPECT_THAT(Calls({"SetSFXMasterVolume"}), IsEmpty());
  sound_->PushMasterVolume();
  EXPECT_THAT(Calls({"SetSFXMasterVolume"}), ElementsAre("SetSFXMasterVolume(153)"));
}

TEST_F(SoundSystemTest, ScriptsPlayMenuSoundsThroughTheAudioTable) {
  ScriptHost* host = ScriptHost::Acquire();
  ASSERT_TRUE(host->Restart());
  Start();
  sound_->LoadDefinitions();
  sound_->LoadSampleBanks();
  // With the master at 0, a menu sound that went through the normal volume path would be silent.
  fake_->SetSFXMasterVolume(0);
  fake_->calls.clear();
  ScriptState& state = *host->GetState();
  // 2.6 is rounded to 3, the Error sound. Nothing else was registered, so the menu sounds hold
  // handles 1 to 6 and sound 3 is sample 4. The volume is 80 x 92 / 100 = 73.6, cut to 73.
  test::RunScript(state, "AUDIO.PlayMenuSound(2.6) card = AUDIO.MENUSFX_CARD");
  const int channel = sound_->MenuSoundChannel();
  ASSERT_GE(channel, 0);
  const std::string ch = std::to_string(channel);
  // The Error sound (the fourth loaded), at the option x 92 / 100 as an
  // absolute volume: the master of 0 does not scale it.
  EXPECT_THAT(fake_->calls,
              ElementsAre("PlaySoundEx(-1,#4,1," + ch + ")", "SetVolumeAbsolute(" + ch + ",73)", "SetPaused(" + ch + ",0)"));
  EXPECT_TRUE(fake_->Find(channel)->absolute);
  test::ExpectGlobals(state, {{"card", "4"}});
  // Numbers outside the six play nothing; the table is there again on a
  // rebuilt state.
  fake_->calls.clear();
  // 6 is one past the last menu sound and -1 one before the first. ResetSpeakerMode makes no
  // library call here either.
  test::RunScript(state, "AUDIO.PlayMenuSound(6) AUDIO.PlayMenuSound(-1) AUDIO.ResetSpeakerMode()");
  EXPECT_THAT(fake_->calls, IsEmpty());
  ASSERT_TRUE(host->Restart());
  // The restart has replaced the state, so it is fetched from the host again instead of using the
  // older reference. 0.4 is rounded to 0, the first menu sound.
  test::RunScript(*host->GetState(), "AUDIO.PlayMenuSound(0.4) tutorial = AUDIO.MENUSFX_SHOW_TUTORIAL_SCREEN");
  test::ExpectGlobals(*host->GetState(), {{"tutorial", "5"}});
  EXPECT_THAT(Calls({"PlaySoundEx"}), ElementsAre(::testing::StartsWith("PlaySoundEx(-1,#1,1,")));
  // The title music call pushes the master volume and ends the muting.
  sound_->SetEffectsMuted(true);
  test::RunScript(*host->GetState(), "AUDIO.PlayTitleMusic() AUDIO.StopMusic()");
  // Muting would have held the volume back; the title music sends the current 204 at once.
  EXPECT_THAT(Calls({"SetSFXMasterVolume"}), ElementsAre("SetSFXMasterVolume(204)"));
  EXPECT_FALSE(sound_->EffectsMuted());
  // The menus say so when the mix has no device to play on.
  test::RunScript(*host->GetState(), "playing = AUDIO.IsSilent()");
  // IsSilent follows the output the library reports at the time of the call, so changing it here
  // is enough to turn the answer.
  fake_->output = platform::kAudioOutputNoSound;
  test::RunScript(*host->GetState(), "silent = AUDIO.IsSilent()");
  test::ExpectGlobals(*host->GetState(), {{"playing", "false"}, {"silent", "true"}});
  ScriptHost::Release();
}

TEST_F(SoundSystemTest, TheStrongestQueuedContactIsPublished) {
  Start();
  // Taking from an empty queue gives an effect marked as not valid, so callers test that flag
  // before using it.
  EXPECT_FALSE(sound_->TakeStrongestContactEffect().valid);
  for (int i = 0; i < 20; ++i) {
    ContactEffect effect;
    // Contacts 3 and 5 share the top speed of 9; the others stay between 0 and 3.
    effect.impactSpeed = i == 3 || i == 5 ? 9.0f : float(i % 4);
    effect.position = Vector3(float(i), 0, 0);
    sound_->QueueContactEffect(effect);
  }
  // Twenty contacts were offered, but the queue holds no more than its fixed size.
  EXPECT_EQ(sound_->QueuedContactEffects(), SoundSystem::kContactQueueSize);
  const ContactEffect& strongest = sound_->TakeStrongestContactEffect();
  EXPECT_TRUE(strongest.valid);
  EXPECT_EQ(strongest.position.x, 3.0f);  // the first of equals
  // Taking the strongest empties the whole queue, so the weaker contacts are dropped and not kept
  // for the next call.
  EXPECT_EQ(sound_->QueuedContactEffects(), 0);
  EXPECT_FALSE(sound_->TakeStrongestContactEffect().valid);
  // Contacts still queued when the race unloads reach no later race.
  sound_->QueueContactEffect(ContactEffect{true, 5.0f, {}, {}});
  sound_->ClearPendingEvents();
  EXPECT_EQ(sound_->QueuedContactEffects(), 0);
  EXPECT_FALSE(sound_->TakeStrongestContactEffect().valid);
}

}  // namespace
}  // namespace vv
