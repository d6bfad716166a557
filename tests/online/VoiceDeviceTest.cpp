#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OnlineTestContext.h"
#include "VoiceTestSignal.h"
#include "VoiceTestSupport.h"
#include "app/SettingsStore.h"
#include "net/peer/PeerGroup.h"
#include "net/transport/NetAddressBlock.h"
#include "net/transport/NetConnection.h"
#include "net/transport/NetTransport.h"
#include "audio/SoundSystem.h"
#include "online/voice/SpeexVoicePlayer.h"
#include "online/voice/VoiceDevice.h"
#include "platform/FakeAudioLibrary.h"
#include "platform/OpenAlAudio.h"
#include "platform/SampleImage.h"
#include "platform/VoiceCapture.h"

namespace vv {
namespace {

using platform::FileVoiceCapture;

std::unique_ptr<FileVoiceCapture> SteppedCapture(const std::vector<int16_t>& samples) {
  return std::make_unique<FileVoiceCapture>(samples, FileVoiceCapture::Pace::Stepped, false);
}

// A device with one local and one remote voice player, the settings'
// voice switch as the test sets it.
struct DeviceFixture : test::VoiceHeap {
  explicit DeviceFixture(platform::AudioLibrary* audio, std::unique_ptr<platform::VoiceCapture> capture = nullptr,
                         bool mute = false)
      : settings(SettingsStore::Acquire()),
        device(std::make_unique<VoiceDevice>(heap, audio, std::move(capture))),
        local(1, 0, true),
        remote(2, -1, false) {
    settings->mutePlayerVoice = mute ? 1 : 0;
    remote.peerId = 2;
    device->AddLocalPlayer(&local);
    device->AddRemotePlayer(&remote);
    device->SetChannelPublisher([this](int channel) { published.push_back(channel); });
    local.SetMode(VoicePlayer::MODE_VOICE_CHAT);
  }
  ~DeviceFixture() {
    if (device) {
      device->RemoveRemotePlayer(&remote);
      device->RemoveLocalPlayer(&local);
      device.reset();
    }
    SettingsStore::Release();
  }
  FileVoiceCapture* Capture() { return static_cast<FileVoiceCapture*>(device->Capture()); }

  SettingsStore* settings;
  std::unique_ptr<VoiceDevice> device;
  SpeexVoicePlayer local;
  SpeexVoicePlayer remote;
  std::vector<int> published;
};

// Speech encoded elsewhere, into the device's remote player, 8 frames a
// block, and the device's ticks meanwhile, each followed by the stream
// taking 20 ms of output.
void TalkInto(DeviceFixture& f, int blocks) {
  voicetest::Encoder encoder;
  for (int b = 0; b < blocks; ++b) {
    auto block = voicetest::Block(1000 + 8 * b, 0xFF, 8, encoder.Frames(voicetest::Tone(8, 8000.0f, 1280 * b)));
    f.device->ReadVoiceBlock(block.data(), block.size(), 2);
    for (int tick = 0; tick < 8; ++tick) {
      f.device->Update(20);
      uint8_t played[320];
      if (tick < 7 || b + 1 < blocks) f.device->OnStreamRequest(played, sizeof played);
    }
  }
}

// Session players' voice players come from the device: each must be one
// that decodes, in an item of the network's voice-player pool.
TEST(VoiceDevice, ItsVoicePlayersAreSpeexPlayersInAPoolItem) {
  struct Exposed : VoiceDevice {
    using VoiceDevice::ConstructVoicePlayer;
    using VoiceDevice::VoiceDevice;
  };
  test::VoiceHeap heap;
  Exposed device(heap.heap, nullptr, nullptr);
  alignas(std::max_align_t) unsigned char item[NetworkPools::kVoicePlayerSize];
  VoicePlayer* player = device.ConstructVoicePlayer(item, 9, -1, false);
  EXPECT_NE(dynamic_cast<SpeexVoicePlayer*>(player), nullptr);
  EXPECT_TRUE(player->HasVoiceInfo());
  player->~VoicePlayer();
}

TEST(VoiceDevice, WithThePlayersVoiceMutedNothingIsCapturedAndNoHeadsetShows) {
  std::vector<int16_t> voice = test::LoadDemoVoice();
  ASSERT_FALSE(voice.empty());
  DeviceFixture f(nullptr, SteppedCapture(voice), true);
  for (int tick = 0; tick < 20; ++tick) {
    f.Capture()->Advance(160);
    f.device->Update(20);
  }
  EXPECT_EQ(f.device->SendNewest(), -1);
  EXPECT_FALSE(f.local.HeadsetConnected());

  f.settings->mutePlayerVoice = 0;  // the recording since is read at the next tick
  f.Capture()->Advance(160);
  f.device->Update(20);
  EXPECT_EQ(f.device->SendNewest(), 20);
  EXPECT_TRUE(f.local.HeadsetConnected());

  // No capture device: nothing to capture, no headset.
  std::vector<uint8_t> junk(10, 7);
  DeviceFixture none(nullptr, FileVoiceCapture::FromWavImage(junk.data(), junk.size(),
                                                             FileVoiceCapture::Pace::Stepped, false));
  none.device->Update(20);
  EXPECT_FALSE(none.local.HeadsetConnected());
  EXPECT_EQ(none.device->SendNewest(), -1);
}

TEST(VoiceDevice, TheStreamLivesWhileTheLocalModeIsActiveAndStoppingItSilencesEveryRemote) {
  platform::FakeAudioLibrary audio;
  DeviceFixture f(&audio);
  f.device->Update(20);
  const int channel = f.device->Channel();
  ASSERT_NE(channel, -1);
  EXPECT_EQ(f.published, std::vector<int>{channel});
  ASSERT_NE(audio.Find(channel), nullptr);
  EXPECT_TRUE(audio.Find(channel)->playing);
  EXPECT_TRUE(audio.Slots()[channel & platform::AudioChannels::kSlotMask].reserved);
  f.device->Update(20);  // the same stream, its volume set again
  EXPECT_EQ(f.device->Channel(), channel);
  EXPECT_EQ(std::count(audio.calls.begin(), audio.calls.end(), "SetVolume(" + std::to_string(channel) + ",255)"), 2);

  f.remote.talking = true;
  f.local.SetMode(VoicePlayer::MODE_INACTIVE);
  f.device->Update(20);
  EXPECT_EQ(f.device->Channel(), -1);
  EXPECT_EQ(f.published, (std::vector<int>{channel, -1}));
  EXPECT_FALSE(f.remote.talking);
  EXPECT_EQ(audio.StreamNumber(audio.LastStream()), 0);  // closed
  EXPECT_FALSE(audio.Slots()[channel & platform::AudioChannels::kSlotMask].reserved);
}

TEST(VoiceDevice, AStreamThatGetsNoChannelIsClosedAndTheNextTickTriesAgain) {
  platform::FakeAudioLibrary audio;
  for (int slot = 0; slot < platform::kAudioChannelCount; ++slot) audio.SetReserved(slot, true);
  DeviceFixture f(&audio);
  f.device->Update(20);
  EXPECT_EQ(f.device->Channel(), -1);
  EXPECT_EQ(f.published, std::vector<int>{-1});
  EXPECT_EQ(audio.StreamNumber(audio.LastStream()), 0);

  audio.SetReserved(5, false);
  f.device->Update(20);
  EXPECT_NE(f.device->Channel(), -1);
}

TEST(VoiceDevice, AWrappedRecordingIsReadInTwoPartsInOrder) {
  std::vector<int16_t> voice = test::LoadDemoVoice();
  // Start where the last eight frames read fall in speech, so that they are
  // sent.
  std::vector<bool> spoken = test::SpeechFrames(voice);
  size_t start = 0;
  while (start + 62 < spoken.size() &&
         !std::all_of(spoken.begin() + long(start) + 50, spoken.begin() + long(start) + 62, [](bool b) { return b; }))
    ++start;
  ASSERT_LT(start + 62, spoken.size());
  voice.erase(voice.begin(), voice.begin() + long(start * 160));
  DeviceFixture f(nullptr, SteppedCapture(voice));
  f.Capture()->Advance(7900);
  f.device->Update(20);
  f.Capture()->Advance(2020);  // the recording wraps: 7900 .. 7999, then 0 .. 1919
  f.device->Update(20);
  EXPECT_EQ(f.device->SendNewest(), 61);

  // The same samples in one piece give the same frames to send.
  test::CodecFixture reference;
  SpeexVoicePlayer peer(2, -1, false);
  peer.peerId = 2;
  reference.codec->AddRemotePlayer(&peer);
  reference.codec->FeedSamples(voice.data(), 9920);
  uint8_t got[256], want[256];
  size_t gotLength = f.device->WriteVoiceBlock(got, sizeof got, 2);
  size_t wantLength = reference.codec->WriteVoiceBlock(want, sizeof want, 2);
  reference.codec->RemoveRemotePlayer(&peer);
  ASSERT_EQ(gotLength, wantLength);
  EXPECT_GT(gotLength, 6u);
  EXPECT_EQ(std::memcmp(got, want, gotLength), 0);
}

// A tick that comes late (a slow frame) fills what the stream took
// meanwhile, so the stream is not left short in the middle of speech; a
// long stall catches up a quarter of a second at most.
TEST(VoiceDevice, ALateTickFillsWhatTheStreamTookMeanwhile) {
  struct Case {
    int32_t elapsedMs;
    int fill;
  };
  for (const Case c : {Case{20, 800}, Case{50, 800}, Case{100, 1600}, Case{1000, 4000}}) {
    platform::FakeAudioLibrary audio;
    DeviceFixture f(&audio);
    TalkInto(f, 1);
    std::vector<uint8_t> drained(size_t(f.device->OutputFill()));
    f.device->OnStreamRequest(drained.data(), int(drained.size()));
    f.device->Update(c.elapsedMs);
    EXPECT_EQ(f.device->OutputFill(), c.fill) << c.elapsedMs << " ms";
    f.device->Update(20);
    EXPECT_EQ(f.device->OutputFill(), c.fill) << "a tick on time after " << c.elapsedMs << " ms adds nothing";
  }
}

// Frames slower than the stream's requests (a loaded machine's menus):
// the stream takes 800 bytes every 50 ms, and ticks come at the gaps of
// each pattern, over and over. Once the ticks have come for a second, every
// request finds a whole block waiting: no silence is played in the middle
// of the voice, which would put all of it after that later.
TEST(VoiceDevice, TicksSlowerThanTheStreamsRequestsNeverLeaveItShort) {
  for (const std::vector<int32_t>& gaps :
       std::vector<std::vector<int32_t>>{{20}, {50}, {60}, {40, 70}, {90, 30, 60}, {120}, {250}}) {
    platform::FakeAudioLibrary audio;
    DeviceFixture f(&audio);
    std::string story;
    int shortRequests = 0;
    int nextTick = 0;
    for (int ms = 0, tick = 0; ms < 5000; ++ms) {
      if (ms == nextTick) {
        const int32_t gap = gaps[size_t(tick++) % gaps.size()];
        f.device->Update(gap);
        nextTick += gap;
      }
      if (ms % 50 != 25) continue;
      const int fill = f.device->OutputFill();
      uint8_t played[800];
      f.device->OnStreamRequest(played, sizeof played);
      if (ms >= 1000 && fill < int(sizeof played)) {
        ++shortRequests;
        story += " " + std::to_string(fill) + " bytes at " + std::to_string(ms) + " ms";
      }
    }
    std::string pattern;
    for (int32_t gap : gaps) pattern += " " + std::to_string(gap);
    EXPECT_EQ(shortRequests, 0) << "ticks" << pattern << " ms apart:" << story;
  }
}

TEST(VoiceDevice, ARequestBeyondTheBufferPlaysWhatIsThereThenSilence) {
  platform::FakeAudioLibrary audio;
  DeviceFixture f(&audio);
  TalkInto(f, 3);
  ASSERT_EQ(f.device->OutputFill(), 800);
  std::vector<uint8_t> buffered = f.device->BufferedOutput();
  ASSERT_TRUE(std::any_of(buffered.begin() + 480, buffered.end(), [](uint8_t b) { return b != 0; }));

  std::vector<uint8_t> out(800, 0xAA);
  EXPECT_TRUE(f.device->OnStreamRequest(out.data(), 480));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 480, buffered.begin()));
  ASSERT_EQ(f.device->OutputFill(), 320);
  EXPECT_TRUE(f.device->OnStreamRequest(out.data(), 800));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 320, buffered.begin() + 480));
  EXPECT_TRUE(std::all_of(out.begin() + 320, out.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(f.device->OutputFill(), 0);
  // The level follows the buffer: speech is louder (a lower number) than silence.
  EXPECT_LT(f.device->GetVoiceOutputVolume(), 90.0f - 6.0f * std::log2(100.0f));
}

TEST(VoiceDevice, TheVoiceChannelSurvivesStopAllAndIsHeardInTheMix) {
  constexpr int kMixRate = 44100;
  auto library = std::make_unique<platform::OpenAlAudio>();
  platform::OpenAlAudio* audio = library.get();
  SoundSystem sound(std::move(library));
  sound.InitDevice(platform::kAudioOutputOffline, 0, 4, kMixRate, false);
  ASSERT_TRUE(sound.IsOpen());
  DeviceFixture f(audio);
  f.device->SetChannelPublisher([&](int channel) { sound.SetVoiceChannel(channel); });
  f.device->Update(20);
  const int channel = f.device->Channel();
  ASSERT_NE(channel, -1);
  EXPECT_EQ(sound.VoiceChannel(), channel);
  sound.StopAllChannels();
  EXPECT_TRUE(audio->IsPlaying(channel));

  // Speech ticks in, 20 ms of mix rendered after each tick.
  voicetest::Encoder encoder;
  std::vector<float> mix;
  for (int b = 0; b < 6; ++b) {
    auto block = voicetest::Block(1000 + 8 * b, 0xFF, 8, encoder.Frames(voicetest::Tone(8, 8000.0f, 1280 * b)));
    f.device->ReadVoiceBlock(block.data(), block.size(), 2);
    for (int tick = 0; tick < 8; ++tick) {
      f.device->Update(20);
      std::vector<float> part(size_t(kMixRate / 50) * 2);
      ASSERT_TRUE(audio->Render(part.data(), kMixRate / 50));
      mix.insert(mix.end(), part.begin(), part.end());
    }
  }
  double sum = 0;
  size_t from = mix.size() / 2;
  for (size_t i = from; i < mix.size(); ++i) sum += double(mix[i]) * mix[i];
  EXPECT_GT(std::sqrt(sum / double(mix.size() - from)), 0.01);
  f.device->RemoveRemotePlayer(&f.remote);
  f.device->RemoveLocalPlayer(&f.local);
  f.device.reset();  // its stream closes before the library does
}

// Codec A's blocks, tick by tick, into device B; every third datagram lost
// when asked. Answers B's output and the lag (in frames) at which it
// follows A's speech best.
struct Conversation {
  std::vector<int16_t> heard;
  std::vector<bool> spoken;
};

Conversation Converse(bool dropEveryThird) {
  std::vector<int16_t> voice = test::LoadDemoVoice();
  Conversation c;
  c.spoken = test::SpeechFrames(voice);
  DeviceFixture a(nullptr, SteppedCapture(voice));
  DeviceFixture b(nullptr);
  b.remote.peerId = 1;  // b's remote player is A, of peer 1
  a.remote.peerId = 2;
  a.device->RemoveRemotePlayer(&a.remote);
  a.device->AddRemotePlayer(&a.remote);
  b.device->RemoveRemotePlayer(&b.remote);
  b.device->AddRemotePlayer(&b.remote);
  const int ticks = int(c.spoken.size()) + 40;
  for (int tick = 0; tick < ticks; ++tick) {
    a.Capture()->Advance(160);
    a.device->Update(20);
    uint8_t datagram[256];
    size_t length = a.device->WriteVoiceBlock(datagram, sizeof datagram, 2);
    if (!(dropEveryThird && tick % 3 == 2)) b.device->ReadVoiceBlock(datagram, length, 1);
    b.device->Update(20);
    int16_t frame[160];
    EXPECT_EQ(b.device->ReadOutput(reinterpret_cast<uint8_t*>(frame), sizeof frame), sizeof frame);
    c.heard.insert(c.heard.end(), frame, frame + 160);
  }
  return c;
}

// Mean output level over A's speech frames and over its pauses (frames
// far from any speech), at the lag that fits best.
struct Levels {
  double speech = 0, pause = 0;
  int lag = 0;
};

Levels Measure(const Conversation& c) {
  const int frames = int(c.spoken.size());
  auto nearSpeech = [&](int f) {
    for (int d = -15; d <= 15; ++d)
      if (f + d >= 0 && f + d < frames && c.spoken[size_t(f + d)]) return true;
    return false;
  };
  Levels best;
  double bestRatio = 0;
  for (int lag = 0; lag < 30; ++lag) {
    double speech = 0, pause = 0;
    int ns = 0, np = 0;
    for (int f = 0; f < frames; ++f) {
      double rms = test::FrameRms(&c.heard[size_t(f + lag) * 160]);
      if (c.spoken[size_t(f)]) speech += rms, ++ns;
      else if (!nearSpeech(f)) pause += rms, ++np;
    }
    Levels l{ns ? speech / ns : 0, np ? pause / np : 0, lag};
    double ratio = l.speech / (l.pause + 1.0);
    if (ratio > bestRatio) bestRatio = ratio, best = l;
  }
  return best;
}

TEST(VoiceDevice, OneCodecsBlocksGiveSpeechInTheOthersOutputWhereTheVoiceSpeaksAndSilenceInItsPauses) {
  Levels clean = Measure(Converse(false));
  EXPECT_GT(clean.speech, 1000.0);
  EXPECT_LT(clean.pause, 50.0);
  EXPECT_LE(clean.lag, 15);  // 300 ms: the playout delay of a steady link

  Levels lossy = Measure(Converse(true));
  EXPECT_GT(lossy.speech, 500.0);
  EXPECT_LT(lossy.pause, 50.0);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// Frames captured in a tick leave in it: once the device has new talking
// frames it marks every connection for a send and wakes the transport,
// instead of leaving them for the next tick's datagrams; silence marks
// nothing. The test holds the transport's lock, so that its thread cannot
// send (and clear the marks) in between.
TEST(VoiceDevice, TalkingFramesMarkEveryConnectionForASendInTheTickTheyAreCaptured) {
  test::OnlineTestContext net;
  net.context.gamePort = 0;
  net.context.broadcastPort = 0;
  net::PeerGroup* group = net::PeerGroup::Acquire(net.context);
  ASSERT_TRUE(group->Bound());
  net::NetTransport& transport = group->Transport();
  std::vector<int16_t> voice = test::LoadDemoVoice();
  const std::vector<bool> spoken = test::SpeechFrames(voice);
  const auto speech = std::search_n(spoken.begin(), spoken.end(), 12, true);
  ASSERT_NE(speech, spoken.end());
  // Ten silent frames, then speech.
  std::vector<int16_t> samples(10 * test::kVoiceFrame, 0);
  samples.insert(samples.end(), voice.begin() + (speech - spoken.begin()) * long(test::kVoiceFrame), voice.end());
  {
    DeviceFixture f(nullptr, SteppedCapture(samples));
    f.device->Install(net.context);
    std::lock_guard<std::recursive_mutex> hold(transport.Lock());
    net::NetAddressBlock block;
    const net::NetEndpoint nowhere{{127, 0, 0, 1}, 9};
    block.Set(7, &nowhere, 1);
    const int32_t peer = transport.AddConnection(5000, block, 3, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    net::NetConnection* connection = transport.Find(peer);
    ASSERT_NE(connection, nullptr);
    connection->SetSendDue(false);
    f.Capture()->Advance(10 * test::kVoiceFrame);
    f.device->Update(20);
    EXPECT_FALSE(connection->SendDue());
    EXPECT_FALSE(f.device->Talking());
    f.Capture()->Advance(10 * test::kVoiceFrame);
    f.device->Update(20);
    EXPECT_TRUE(f.device->Talking());
    EXPECT_TRUE(connection->SendDue());
  }
  group->Release();
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// The network tick follows the game's frames; between ticks the device's
// pacer reads the capture on its own, so frames are made at the pace they
// are recorded. Once no tick came for the set time (no session any more)
// it stops reading. The pacer thread may wait long for a core on a loaded
// machine: the time is a minute while the test waits for its reads, so
// only a hang fails them.
TEST(VoiceDevice, ThePacerCapturesBetweenTicksWhileTicksCome) {
  using namespace std::chrono_literals;
  std::vector<int16_t> voice = test::LoadDemoVoice();
  ASSERT_FALSE(voice.empty());
  DeviceFixture f(nullptr, std::make_unique<FileVoiceCapture>(voice, FileVoiceCapture::Pace::RealTime, true));
  f.device->SetTicksGoneAfter(60s);
  f.device->Update(20);
  const int32_t atTick = f.device->SendNewest();
  f.device->StartCapturePacer(5);
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (f.device->SendNewest() < atTick + 5 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(f.device->SendNewest(), atTick + 5);
  // Ticks gone (the last came longer ago than this): whenever the pacer
  // runs now, it reads nothing more, though the capture records on.
  f.device->SetTicksGoneAfter(50ms);
  const int32_t stopped = f.device->SendNewest();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(f.device->SendNewest(), stopped);
}

// The pacer thread wakes every period: it runs only while a microphone is
// open, so a game with voice off (the default) has none.
TEST(VoiceDevice, ThePacerRunsOnlyWhileTheMicrophoneIsOpen) {
  using namespace std::chrono_literals;
  std::vector<int16_t> voice = test::LoadDemoVoice();
  ASSERT_FALSE(voice.empty());
  DeviceFixture f(nullptr, nullptr, true);
  // A minute without ticks, until the test stops them: a pacer that waits
  // long for a core does not end between two of the test's ticks.
  f.device->SetTicksGoneAfter(60s);
  int opened = 0;
  f.device->SetCaptureOpener([&] {
    ++opened;
    return SteppedCapture(voice);
  });
  f.device->StartCapturePacer(5);
  f.device->Update(20);
  EXPECT_FALSE(f.device->CapturePacerRunning()) << "voice off";
  EXPECT_EQ(opened, 0);

  f.settings->mutePlayerVoice = 0;
  f.device->Update(20);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(f.device->CapturePacerRunning()) << "microphone opened";
  f.device->Update(20);
  EXPECT_TRUE(f.device->CapturePacerRunning());

  f.settings->mutePlayerVoice = 1;
  f.device->Update(20);
  EXPECT_FALSE(f.device->CapturePacerRunning()) << "voice off again";

  // Ticks stop (the session went): the thread ends, and the next tick
  // starts it again.
  f.settings->mutePlayerVoice = 0;
  f.device->Update(20);
  ASSERT_TRUE(f.device->CapturePacerRunning());
  f.device->SetTicksGoneAfter(500ms);  // the game's
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (f.device->CapturePacerRunning() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(f.device->CapturePacerRunning()) << "ticks gone";
  f.device->SetTicksGoneAfter(60s);
  f.device->Update(20);
  EXPECT_TRUE(f.device->CapturePacerRunning()) << "a tick again";

  // A capture whose device is missing is no open microphone.
  std::vector<uint8_t> junk(10, 7);
  DeviceFixture none(nullptr, FileVoiceCapture::FromWavImage(junk.data(), junk.size(),
                                                             FileVoiceCapture::Pace::Stepped, false));
  none.device->StartCapturePacer(5);
  none.device->Update(20);
  EXPECT_FALSE(none.device->CapturePacerRunning());
}

}  // namespace
}  // namespace vv
