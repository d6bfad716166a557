// Any bytes as friends frames from logged-in connections of the lobby's
// presence port, into the friends service over a real SQLite store:
// requests, answers, messages, invitations, searches and statuses in any
// order and with any fields; nothing crashes and every frame written back
// is one the kit reads.
#include <sodium.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FriendsService.h"
#include "FuzzTarget.h"
#include "LobbyStore.h"
#include "PresenceService.h"

namespace {

using namespace vv::lobby;

struct World {
  World() {
    char folder[] = "/tmp/fuzz-friends.XXXXXX";
    path = mkdtemp(folder) ? folder : "/tmp";
    std::string error;
    store = OpenSqliteStore(path, &error);
    if (!store || !store->Migrate(LobbyMigrations())) std::abort();
    randombytes_buf(keys.secretKey, sizeof keys.secretKey);
    crypto_scalarmult_base(keys.publicKey.data(), keys.secretKey);
    // Three profiles the frames can name: 100001 .. 100003.
    for (const char* nick : {"Ann", "Bob", "Carl"}) {
      int64_t account;
      int32_t profile;
      store->CreatePresenceAccount(std::string(nick) + "@example.com", "hash", nick, &account, &profile);
    }
  }
  ~World() {
    store.reset();
    for (const char* f : {"/lobby.db", "/lobby.db-wal", "/lobby.db-shm"}) unlink((path + f).c_str());
    rmdir(path.c_str());
  }
  std::string path;
  std::unique_ptr<LobbyStore> store;
  PresenceKeyPair keys;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Steps as this target reads them (connection, length, the type's offset
  // from the first friends frame, the fields): Ann asks Bob, Bob agrees,
  // they talk, Ann invites Bob, Carl searches and looks Ann up, then Bob
  // removes Ann.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    std::vector<unsigned char> seed;
    auto add = [&seed](uint8_t who, const FriendRequestFrame& request) {
      const std::vector<unsigned char> frame = WriteFriendRequest(request);
      FrameView view;
      if (ReadFrame(frame.data(), frame.size(), &view) != kFrameReady) std::abort();
      seed.insert(seed.end(), {who, uint8_t(view.fieldBytes + 1), uint8_t(request.type - kFriendAdd)});
      seed.insert(seed.end(), view.fields, view.fields + view.fieldBytes);
    };
    add(0, {kFriendAdd, 1, 100002, 0, "Hello."});
    add(1, {kFriendAuthorise, 2, 100001, 0, ""});
    add(0, {kFriendMessage, 3, 100002, 0, "Hi"});
    add(0, {kFriendInvite, 4, 100002, 1, "velvane2ps2://10.0.0.5:23756/7/9"});
    add(2, {kFriendSearch, 5, 0, 0, "Ann"});
    add(2, {kFriendInfo, 6, 100001, 0, ""});
    add(1, {kFriendRemove, 7, 100001, 0, ""});
    return std::vector<std::vector<unsigned char>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  PresenceService presence(*world.store, world.keys, PresenceHashCost::kMinimum, 0);
  FriendsService friends(*world.store, "fuzz", presence, 0);
  PresenceService::Session* sessions[3] = {&presence.Open(), &presence.Open(), &presence.Open()};
  for (uint64_t i = 0; i < 3; ++i) friends.OnLogIn(i + 1, int32_t(100001 + i));
  while (size >= 2) {
    const uint8_t who = data[0] % 3;
    const size_t n = data[1] < size - 2 ? data[1] : size - 2;
    data += 2;
    size -= 2;
    // A status now and then, so that announcements run too.
    if (n > 0 && data[0] == 0xFF)
      friends.OnStatus(who + 1, int32_t(100001 + who), data[0], std::string(reinterpret_cast<const char*>(data), n),
                       "velvane2ps2");
    std::vector<unsigned char> frame = WriteFrame(uint8_t(kFriendAdd + (n ? data[0] % 8 : 0)),
                                                  std::vector<unsigned char>(data + (n ? 1 : 0), data + n));
    FrameView view;
    if (ReadFrame(frame.data(), frame.size(), &view) == kFrameReady)
      friends.OnFrame(who + 1, int32_t(100001 + who), view);
    data += n;
    size -= n;
  }
  friends.Pace();
  for (auto* s : sessions) {
    auto& out = presence.Outgoing(*s);
    size_t used = 0;
    FrameView f;
    while (used < out.size()) {
      if (ReadFrame(out.data() + used, out.size() - used, &f) != kFrameReady) std::abort();
      used += f.frameBytes;
    }
  }
  for (uint64_t i = 0; i < 3; ++i) friends.OnLogOut(i + 1, int32_t(100001 + i));
  return 0;
}
