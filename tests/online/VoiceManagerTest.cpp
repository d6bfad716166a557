/*
 * Drives a voice manager from C++ and from Lua and checks which player it finds, which flags it
 * takes from voice records, and when voice counts as off. Players are handed over by pointer, so a
 * test changes a player directly and sees the change in the manager's next answer. The script
 * tests publish the same kind of manager as the Lua global voice, run chunks against it and read
 * the results back from Lua globals. The mail calls are overridden to keep just their port, so no
 * recording or playback starts here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "HostTestUtil.h"
#include "VoiceTestSupport.h"
#include "game/replication/ReplicatedIds.h"
#include "online/voice/VoiceManager.h"
#include "online/voice/VoiceManagerScript.h"
#include "online/voice/VoicePlayer.h"

namespace vv {
namespace {

// Remembers the ports the scripts pass.
class PortManager : public VoiceManager {
 public:
  void RecordVoiceMail(int32_t port) override { recordPort = port; }
  void PlayVoiceMail(int32_t port) override { playPort = port; }
  // Starts at -9, a port that no test passes, so a call that never arrives cannot be taken for
  // port 0 or 3.
  int32_t recordPort = -9, playPort = -9;
};

struct Players {
  // IsPeerTalking looks players up by these peer ids, so they must differ from each other.
  Players() {
    remote.peerId = 2;
    both.peerId = 3;
  }
  VoicePlayer local{0x1111, 0, true};
  VoicePlayer second{0x2222, 1, true};
  VoicePlayer remote{0x3333, -1, false};
  VoicePlayer both{0x1111, -1, false};  // the same user as the local one
};

TEST(VoiceManager, GetPlayerPrefersLocalPlayersAndGetPlayerByPortAnswersTheFirstLocal) {
  PortManager m;
  Players p;
  EXPECT_EQ(m.GetPlayerByPort(0), nullptr);
  m.AddRemotePlayer(&p.both);
  m.AddRemotePlayer(&p.remote);
  // Two remote players are known by now, but a port is answered by local players alone.
  EXPECT_EQ(m.GetPlayerByPort(0), nullptr);
  m.AddLocalPlayer(&p.local);
  m.AddLocalPlayer(&p.second);
  // The port does not select anything: even 1, which the second player was built with, answers the
  // local player added first.
  for (int32_t port : {-1, 0, 1, 3, 1000}) EXPECT_EQ(m.GetPlayerByPort(port), &p.local) << port;
  EXPECT_EQ(m.GetPlayer(0x1111), &p.local);
  EXPECT_EQ(m.GetPlayer(0x3333), &p.remote);
  EXPECT_EQ(m.GetPlayer(0x9999), nullptr);
  m.RemoveLocalPlayer(&p.local);
  // The remote player with the same user id was added first, yet it is found only once the local
  // one is gone.
  EXPECT_EQ(m.GetPlayer(0x1111), &p.both);
  EXPECT_EQ(m.GetPlayerByPort(0), &p.second);
}

// Builds a record of 15 bytes: two leading bytes, the user id in the machine's byte order at 2 to
// 9, and the flags at 10. The second byte, 13, counts the bytes that follow the first two.
std::array<uint8_t, 15> VoiceRecord(uint64_t userId, uint8_t flags) {
  std::array<uint8_t, 15> r{22, 13};
  std::memcpy(&r[2], &userId, 8);
  r[10] = flags;
  r[11] = 5;
  return r;
}

TEST(VoiceManager, VoiceStateRecordsSetTheFlagsOfRemotePlayersOnly) {
  PortManager m;
  Players p;
  m.AddLocalPlayer(&p.local);
  m.AddRemotePlayer(&p.remote);
  struct Case {
    uint8_t flags;
    bool headset, speakers;
  };
  // Bit 0 is the headset and bit 1 the speakers. 0x0C comes last and has neither, so it must also
  // clear what 0x0F set and ignore the higher bits.
  for (const Case& c : {Case{0x01, true, false}, Case{0x02, false, true}, Case{0x0F, true, true}, Case{0x0C, false, false}}) {
    const auto record = VoiceRecord(0x3333, c.flags);
    m.OnVoiceRecord(record.data(), 2);
    EXPECT_EQ(p.remote.HeadsetConnected(), c.headset) << int(c.flags);
    EXPECT_EQ(p.remote.GetVoiceThroughSpeakers(), c.speakers) << int(c.flags);
  }
  // The local user, an unknown one, and records of another length or type.
  m.OnVoiceRecord(VoiceRecord(0x1111, 3).data(), 2);
  EXPECT_FALSE(p.local.HeadsetConnected());
  EXPECT_FALSE(p.local.GetVoiceThroughSpeakers());
  m.OnVoiceRecord(VoiceRecord(0x7777, 3).data(), 2);
  auto shorter = VoiceRecord(0x3333, 3);
  // 12 bytes after the first two make 14, so this record agrees with the size passed and is
  // refused for its length alone.
  shorter[1] = 12;
  m.OnVoiceStateMessage(shorter.data(), 14);
  auto longer = VoiceRecord(0x3333, 3);
  longer[1] = 14;
  m.OnVoiceStateMessage(longer.data(), longer.size());
  // The length byte is the right 13 here, but just 14 of the 15 bytes are handed over.
  m.OnVoiceStateMessage(VoiceRecord(0x3333, 3).data(), 14);
  // The 0x0C case left the flag clear, so a true here would mean that one of the refused records
  // was applied.
  EXPECT_FALSE(p.remote.HeadsetConnected());
}

TEST(VoiceManager, VoiceIsOffWithoutALocalPlayerInVoiceChatAndPeersTalkByTheirPlayers) {
  PortManager m;
  Players p;
  EXPECT_TRUE(m.VoiceOff());
  m.AddLocalPlayer(&p.local);
  // A local player is not enough by itself: voice stays off until its mode is voice chat.
  EXPECT_TRUE(m.VoiceOff());
  p.local.SetMode(VoicePlayer::MODE_VOICE_CHAT);
  EXPECT_FALSE(m.VoiceOff());
  m.AddRemotePlayer(&p.remote);
  EXPECT_FALSE(m.IsPeerTalking(2));
  p.remote.talking = true;
  EXPECT_TRUE(m.IsPeerTalking(2));
  // Nobody with peer id 3 was added to this manager, so that peer cannot be talking.
  EXPECT_FALSE(m.IsPeerTalking(3));
}

class VoiceScript : public test::HostTest {
 protected:
  void SetUp() override {
    test::HostTest::SetUp();
    RegisterVoiceScriptClasses(L);
    // This __eq answers true for whatever pair it gets, so GetPlayer has to tell the ids apart by
    // their bytes and not by Lua's equality.
    Run("USERIDMETA = { __eq = function(a, b) return true end }");
    manager.AddLocalPlayer(&players.local);
    manager.AddRemotePlayer(&players.remote);
    PushVoiceManager(L, &manager);
    lua_setglobal(L, "voice");
    PushUserId("localId", 0x1111);
    PushUserId("remoteId", 0x3333);
    PushUserId("nobodyId", 0x4444);
  }
  void PushUserId(const char* global, uint64_t userId) {
    PushIdBlock(L, reinterpret_cast<const uint8_t*>(&userId), 8, kUserIdMetatable);
    lua_setglobal(L, global);
  }
  // Runs the chunk inside pcall so that its error ends up in the global err instead of failing
  // Run. The chunk shares a line with the closing end, so it must not finish with a Lua comment.
  std::string ErrorOf(const std::string& chunk) {
    Run("ok, err = pcall(function() " + chunk + " end)");
    EXPECT_EQ(Global("ok"), "false") << chunk;
    return Global("err");
  }
  PortManager manager;
  Players players;
};

TEST_F(VoiceScript, TheManagersMethodsFindPlayersAndPassPortsLessOne) {
  Run("me = voice:GetPlayerByPort(3)\n"
      "same = voice:GetPlayer(localId) == me\n"
      "other = voice:GetPlayer(remoteId) ~= me and voice:GetPlayer(remoteId) ~= nil\n"
      "nobody = voice:GetPlayer(nobodyId)\n"
      "voice:RecordVoiceMail(1) voice:PlayVoiceMail(4) voice:StopVoiceMail(2)\n"
      "length, stopped = voice:GetVoiceMailLength(), voice:IsVoiceMailStopped()\n"
      "input, output = voice:GetVoiceInputVolume(), voice:GetVoiceOutputVolume()");
  Expect({{"same", "true"}, {"other", "true"}, {"nobody", "nil"}, {"length", "0"}, {"stopped", "true"},
          {"input", "0"}, {"output", "0"}});
  // Scripts count ports from one: 1 arrives as 0 and 4 as 3.
  EXPECT_EQ(manager.recordPort, 0);
  EXPECT_EQ(manager.playPort, 3);
  manager.RemoveLocalPlayer(&players.local);
  Run("none = voice:GetPlayerByPort(1)");
  Expect({{"none", "nil"}});
}

TEST_F(VoiceScript, ThePlayersMethodsSetModeSpeakersAndAnswerMutingAndTalking) {
  players.local.talking = true;
  Run("me = voice:GetPlayerByPort(1)\n"
      "talking = me:IsTalking()\n"
      "me:SetMode(5)\n"
      "me:SetVoiceThroughSpeakers(1) speakers = me:GetVoiceThroughSpeakers()\n"
      "headset, banned = me:GetHeadsetConnected(), me:IsVoiceBanned()\n"
      "me:SetPlayerMuted(remoteId, true) muted = me:PlayerIsMuted(remoteId)\n"
      "others = me:PlayerIsMuted(localId)\n"
      "me:SetPlayerMuted(remoteId, false) unmuted = me:PlayerIsMuted(remoteId)");
  // The mute holds outside an online session too (the lobby's players
  // page mutes on the LAN), and only for the player named.
  Expect({{"talking", "true"}, {"speakers", "true"}, {"headset", "false"}, {"banned", "false"}, {"muted", "true"},
          {"others", "false"}, {"unmuted", "false"}});
  // Mode 5 from the script arrives as voice chat and leaves the talking flag alone; mode 0 further
  // down also clears that flag.
  EXPECT_EQ(players.local.Mode(), VoicePlayer::MODE_VOICE_CHAT);
  EXPECT_TRUE(players.local.talking);
  players.local.SetHeadsetConnected(true);
  // The global me survives from the first chunk, so this goes on with the same player. A nil
  // argument counts as false.
  Run("me:SetVoiceThroughSpeakers(nil) me:SetMode(0)\n"
      "speakers, talking, headset = me:GetVoiceThroughSpeakers(), me:IsTalking(), me:GetHeadsetConnected()");
  Expect({{"speakers", "false"}, {"talking", "false"}, {"headset", "true"}});
  EXPECT_EQ(players.local.Mode(), VoicePlayer::MODE_INACTIVE);
}

TEST_F(VoiceScript, MethodsCheckTheirSelf) {
  // The dot calls let the test choose self: a plain table, then the manager for a player's method,
  // then a player for the manager's.
  EXPECT_NE(ErrorOf("voice.GetPlayerByPort({}, 1)").find("VoiceManager expected"), std::string::npos);
  EXPECT_NE(ErrorOf("local me = voice:GetPlayerByPort(1) me.IsTalking(voice)").find("VoiceManagerPlayer expected"),
            std::string::npos);
  EXPECT_NE(ErrorOf("voice.GetPlayer(voice:GetPlayerByPort(1), localId)").find("VoiceManager expected"),
            std::string::npos);
}

}  // namespace
}  // namespace vv
