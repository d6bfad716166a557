// Voice players attached to session players: from the network's pool of
// eight, on the player's voice info, in the manager's lists; and what
// happens when a voice info cannot be made.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FatalTrap.h"
#include "OnlineTestContext.h"
#include "VoiceTestSupport.h"
#include "core/MessageQueue.h"
#include "net/NetContext.h"
#include "net/Network.h"
#include "net/NetworkParts.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayer.h"
#include "net/peer/SessionPlayerSite.h"
#include "net/replication/ReplicatedVoiceInfo.h"
#include "net/transport/NetTransport.h"
#include "net/NetworkScript.h"
#include "online/OnlineNetworkScript.h"
#include "online/voice/ProgramVoice.h"
#include "script/ScriptHost.h"
#include "ScriptTestUtil.h"

namespace vv {
namespace {

// Counts the voice info's applied changes.
class CountingPlayer : public VoicePlayer {
 public:
  using VoicePlayer::VoicePlayer;
  void OnVoiceInfoChanged() override { ++changes; }
  int changes = 0;
};

class CountingCodec : public VoiceCodec {
 public:
  using VoiceCodec::VoiceCodec;

 protected:
  // The codec hands over the memory, so the player is constructed in place and its storage stays
  // the codec's; it must not be freed with delete.
  VoicePlayer* ConstructVoicePlayer(void* memory, uint64_t userId, int32_t port, bool local) override {
    return new (memory) CountingPlayer(userId, port, local);
  }
};

// The session's side: the player's voice goes to the codec.
struct Site : NetSessionPart, SessionPlayerSite {
  void Update(int32_t) override {}
  void Reset() override {}
  bool Idle() const override { return true; }
  bool IsHost() const override { return true; }
  bool IsGameSpy() const override { return false; }
  ReplicatedSession* Replicated() override { return nullptr; }
  MessageQueue* Messages() override { return &queue; }
  VoicePlayer* AttachVoicePlayer(SessionPlayer& p) override { return codec->AttachPlayer(p); }
  void DetachVoicePlayer(SessionPlayer& p, VoicePlayer* v) override { codec->DetachPlayer(p, v); }
  VoiceCodec* codec = nullptr;
  MessageQueue queue;
};

class VoiceAttach : public ::testing::Test, public test::VoiceHeap {
 protected:
  // The context's session pointer is the link players attach through: player to site, site to
  // codec. The codec is set in the body because it is built after site.
  VoiceAttach() {
    context.session = &site;
    site.codec = &codec;
  }
  // The body runs before the members go, so players are deleted while the site and the codec can
  // still detach their voices. The session pointer is cleared because context outlives site.
  ~VoiceAttach() override {
    for (SessionPlayer* p : players) delete p;
    context.session = nullptr;
  }
  // A player with a voice info of its own, local or of peer 2.
  SessionPlayer* Player(uint8_t user, bool local) {
    ReplicationScope::Use use(context.replication);
    SessionPlayer* p = SessionPlayer::Create(context);
    // The first byte is the lowest of the user id, so user 5 is later read back as the number 5.
    p->UId.Set({user, 0, 0, 0, 0, 0, 0, 0});
    p->PeerId.Set(local ? 1 : 2);
    p->controller = local ? 0 : -1;
    if (local) p->flags |= SessionPlayer::kLocal;
    p->VoiceInfo.Set(new ReplicatedVoiceInfo);
    // The fixture deletes what is in this list, so a test that deletes a player itself must take
    // it out.
    players.push_back(p);
    return p;
  }
  static ReplicatedVoiceInfo* InfoOf(SessionPlayer* p) { return static_cast<ReplicatedVoiceInfo*>(p->VoiceInfo.Get()); }

  NetContext context;
  Site site;
  CountingCodec codec{heap};
  std::vector<SessionPlayer*> players;
};

TEST_F(VoiceAttach, ALocalPlayersVoiceTakesThePlayersVoiceInfoAndItsOwnSettings) {
  SessionPlayer* p = Player(5, true);
  InfoOf(p)->Mode.Set(VoicePlayer::MODE_VOICE_MAIL);
  // Clears the marks left by setting the player up, so that changed, checked below, comes from the
  // attach.
  p->ClearChanges();
  p->AttachVoicePlayer();
  auto* voice = static_cast<CountingPlayer*>(p->GetVoicePlayer());
  ASSERT_NE(voice, nullptr);
  EXPECT_NE(p->flags & SessionPlayer::kVoiceAttached, 0);
  EXPECT_TRUE(p->changed);
  EXPECT_TRUE(voice->local);
  EXPECT_EQ(voice->userId, 5u);
  EXPECT_EQ(voice->peerId, 1u);
  EXPECT_EQ(voice->VoiceInfo(), InfoOf(p));
  // The voice player's own settings (inactive) went into the player's.
  EXPECT_EQ(InfoOf(p)->Mode.Get(), uint32_t(VoicePlayer::MODE_INACTIVE));
  EXPECT_EQ(codec.GetPlayerByPort(0), voice);
  EXPECT_EQ(codec.RemotePlayers().size(), 0u);

  // The player's voice info now reaches the voice player.
  voice->SetMode(5);
  EXPECT_EQ(InfoOf(p)->Mode.Get(), uint32_t(VoicePlayer::MODE_VOICE_CHAT));
  const int before = voice->changes;
  // ClearChanges applies the pending change and calls the voice player for it, so the count goes
  // up by exactly one.
  InfoOf(p)->ClearChanges();
  EXPECT_EQ(voice->changes, before + 1);

  p->DetachVoicePlayer();
  EXPECT_EQ(p->GetVoicePlayer(), nullptr);
  EXPECT_EQ(p->flags & SessionPlayer::kVoiceAttached, 0);
  EXPECT_EQ(codec.GetPlayerByPort(0), nullptr);
  // A callback left behind would reach a voice player that has already been detached.
  EXPECT_EQ(InfoOf(p)->changeCallback, nullptr);
}

TEST_F(VoiceAttach, ARemotePlayersVoiceKeepsTheReplicatedSettingsAndGetsASendEntry) {
  SessionPlayer* p = Player(6, false);
  // Set before attaching to show the direction: a remote player's replicated settings win, where a
  // local player's were overwritten with INACTIVE.
  InfoOf(p)->Mode.Set(VoicePlayer::MODE_VOICE_CHAT);
  InfoOf(p)->HeadsetConnected.Set(true);
  p->AttachVoicePlayer();
  VoicePlayer* voice = p->GetVoicePlayer();
  ASSERT_NE(voice, nullptr);
  EXPECT_FALSE(voice->local);
  EXPECT_EQ(voice->Mode(), uint32_t(VoicePlayer::MODE_VOICE_CHAT));
  EXPECT_TRUE(voice->HeadsetConnected());
  EXPECT_EQ(codec.GetPlayer(6), voice);
  // Here -1 is an entry to which nothing has been sent and -2 is no entry at all, so the two
  // checks show the send entry being made and removed with the voice.
  EXPECT_EQ(codec.LastSentTo(2), -1);
  delete p;  // the player's end detaches its voice
  // Without this the fixture's destructor would delete the same player again.
  players.clear();
  EXPECT_EQ(codec.GetPlayer(6), nullptr);
  EXPECT_EQ(codec.LastSentTo(2), -2);
}

TEST_F(VoiceAttach, VoicePlayersComeFromAPoolOfEightAndANinthIsFatal) {
  // Eight at once, twice over: every detached one went back.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<SessionPlayer>> made;
    std::vector<VoicePlayer*> voices;
    for (uint8_t i = 0; i < 8; ++i) {
      ReplicationScope::Use use(context.replication);
      SessionPlayer* p = SessionPlayer::Create(context);
      p->UId.Set({uint8_t(10 + i), 0, 0, 0, 0, 0, 0, 0});
      p->VoiceInfo.Set(new ReplicatedVoiceInfo);
      made.emplace_back(p);
      // The codec is called directly, so each voice is kept beside its player and given back by
      // hand before the players are destroyed.
      voices.push_back(codec.AttachPlayer(*p));
      ASSERT_NE(voices.back(), nullptr);
    }
    // Tried in the second round, with eight taken again. Had the first round failed to return one,
    // this round would have run dry before its eighth.
    if (round == 1) {
      EXPECT_FATAL(codec.AttachPlayer(*made.front()), "Out of poolmememory!");
    }
    for (size_t i = 0; i < made.size(); ++i) codec.DetachPlayer(*made[i], voices[i]);
  }
}

TEST_F(VoiceAttach, AVoicePlayerWithoutAVoiceInfoOfItsOwnIsNotAttached) {
  SessionPlayer* p = Player(7, false);
  const VoicePlayer::VoiceInfoFactory previous = VoicePlayer::voiceInfoFactory;
  // The factory is static and shared by the whole program, so it is put back right after the
  // attach, before the checks.
  VoicePlayer::voiceInfoFactory = [] { return static_cast<ReplicatedVoiceInfo*>(nullptr); };
  p->AttachVoicePlayer();
  VoicePlayer::voiceInfoFactory = previous;
  EXPECT_EQ(p->GetVoicePlayer(), nullptr);
  EXPECT_EQ(p->flags & SessionPlayer::kVoiceAttached, 0);
  EXPECT_EQ(codec.GetPlayer(7), nullptr);
  EXPECT_EQ(codec.SendEntryCount(), 0u);
  // Its pool item went back: eight can still be had.
  std::vector<VoicePlayer*> voices;
  // Eight voices on one player are enough to empty the pool; an item lost in the failed attach
  // would make the eighth of these fatal.
  for (int i = 0; i < 8; ++i) voices.push_back(codec.AttachPlayer(*p));
  for (VoicePlayer* v : voices) codec.DetachPlayer(*p, v);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

TEST(VoiceInstall, TheTickRunsTheManagerAndTheTransportHandsItVoiceBlocksUntilItGoes) {
  test::OnlineTestContext net;
  net.context.gamePort = 0;
  net.context.broadcastPort = 0;
  net::PeerGroup* group = net::PeerGroup::Acquire(net.context);
  ASSERT_TRUE(group->Bound());
  test::VoiceHeap heap;
  {
    VoiceCodec codec(heap.heap);
    codec.Install(net.context);
    EXPECT_EQ(net.context.voiceManager, &codec);
    EXPECT_EQ(net::Session::DefaultServices().voice, &codec);
    // Install names the codec in the context and the default services, but the transport gets it
    // at the first Update. The codec's end takes it out of all three places.
    EXPECT_EQ(group->Transport().VoiceHooks(), nullptr);
    codec.Update(20);
    EXPECT_EQ(group->Transport().VoiceHooks(), &codec);
  }
  EXPECT_EQ(net.context.voiceManager, nullptr);
  EXPECT_EQ(net::Session::DefaultServices().voice, nullptr);
  EXPECT_EQ(group->Transport().VoiceHooks(), nullptr);
  group->Release();
}

}  // namespace
}  // namespace vv


namespace vv {
namespace {

TEST(ProgramVoice, TheNetworkMakesTheVoiceManagerOnItsHeapForItsSessionsAndDropsItFirst) {
  test::OnlineTestContext net;
  InstallProgramVoice();
  {
    Network network(net.context);
    auto* voice = dynamic_cast<VoiceCodec*>(network.VoiceManager());
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(net.context.voiceManager, voice);
    EXPECT_EQ(net::Session::DefaultServices().voice, voice);
    // More bytes than the voice mail alone takes, so the manager's other memory comes from this
    // heap too.
    EXPECT_GT(net.context.pools.VoiceHeap().InUseBytes(), voice->VoiceMailSize());
  }
  EXPECT_EQ(net.context.voiceManager, nullptr);
  EXPECT_EQ(net::Session::DefaultServices().voice, nullptr);
  // The maker is program-wide; left in place it would give later networks a voice manager as well.
  Network::SetVoiceMaker(nullptr);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// The network's maker captures nothing and finds its context here, so this must be set before
// Network::Acquire runs it.
NetContext* g_scriptNetworkContext = nullptr;

// Scripts reach the program's voice manager through Network:GetVoiceManager
// once the online layer's classes are installed: the one object, with its
// methods, and the method checks its self.
TEST(ProgramVoice, ScriptsReachTheVoiceManagerThroughTheNetwork) {
  test::OnlineTestContext net;
  InstallProgramVoice();
  // A copy, since the next call changes the shared set that ScriptClasses() refers to; the copy is
  // written back at the end.
  NetworkScriptClasses saved = ScriptClasses();
  InstallOnlineScriptClasses();
  g_scriptNetworkContext = &net.context;
  Network::Install([]() -> Network* { return new Network(*g_scriptNetworkContext); });
  ScriptHost* host = ScriptHost::Acquire();
  ASSERT_TRUE(host->Restart());
  ASSERT_NE(Network::Acquire(), nullptr);
  RegisterNetworkScriptClasses(host->State());
  // rawequal compares identity without metamethods, so it shows one object and not two that count
  // as equal. The last call passes no self, and pcall returns false because the method raises an
  // error.
  test::RunScript(*host->GetState(),
                  "v = Network:GetVoiceManager()\n"
                  "same = rawequal(v, Network:GetVoiceManager())\n"
                  "volume = type(v:GetVoiceOutputVolume())\n"
                  "unchecked = pcall(Network.GetVoiceManager)\n");
  test::ExpectGlobals(*host->GetState(), {{"same", "true"}, {"volume", "number"}, {"unchecked", "false"}});
  // The network is released while its context still exists, and the maker is cleared below so that
  // no later Acquire builds on a context that is gone.
  ReleaseNetwork();
  ScriptHost::Release();
  Network::Install(nullptr);
  ScriptClasses() = saved;
  Network::SetVoiceMaker(nullptr);
}

}  // namespace
}  // namespace vv
