// Any byte stream as what the lobby's presence port says to the kit's
// client while friends requests of every kind wait: friend pushes and
// answers are read only whole and well formed, the friend list stays
// bounded, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzPresenceSocket.h"
#include "FuzzTarget.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/FriendsWire.h"
#include "platform/matchmaking/PresenceClient.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Whole receives: the greeting, one push of each kind, and the answers to
  // the search and the profile information.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    namespace l = vv::lobby;
    std::vector<unsigned char> seed = {255};
    auto add = [&seed](const std::vector<unsigned char>& frame) { seed.insert(seed.end(), frame.begin(), frame.end()); };
    add(l::WritePresenceHello(l::PresenceKey{}, l::PresenceChallenge{}));
    add(l::WriteFriendPush({l::kFriendPushRequest, 100002, 0, 0, "Hello.", ""}));
    add(l::WriteFriendPush({l::kFriendPushStatus, 100002, 1, 0, "Online", "velvane2ps2://10.0.0.5:23756/7/9"}));
    add(l::WriteFriendPush({l::kFriendPushMessage, 100002, 0, 0, "ACCEPT GAME INVITE", ""}));
    add(l::WriteFriendPush({l::kFriendPushInvitation, 100002, 0, 1, "", "velvane2ps2://10.0.0.5:23756/7/9"}));
    l::FriendAnswerFrame search;
    search.type = l::kFriendSearch;
    search.id = 2;
    search.matches = {100002};
    add(l::WriteFriendAnswer(search));
    l::FriendAnswerFrame info;
    info.type = l::kFriendInfo;
    info.id = 3;
    info.profile = 100002;
    info.nick = info.uniqueNick = "Bob";
    add(l::WriteFriendAnswer(info));
    return std::vector<std::vector<unsigned char>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vv::platform;
  if (size < 1) return 0;
  const size_t piece = size_t(data[0]) + 1;
  data += 1;
  size -= 1;
  size_t at = 0;
  PresenceSocketCalls calls = vv::fuzz::PresenceInputSocket(data, size, piece, at);
  int64_t now = 0;
  PresenceClient client(std::move(calls), "", [&now] { return now; });
  client.SetPinCheck([](const std::string&, const vv::lobby::PresenceKey&) { return 1; });
  client.SetServer("127.0.0.1", HostToNet32(0x7f000001u), 27903);
  client.SetErrorCallback([](int) {});
  int events = 0;
  client.SetFriendCallback([&](const PresenceOperations::FriendEvent& e) {
    PresenceOperations::FriendStatus status;
    if (e.kind == PresenceOperations::kFriendStatusEvent && client.GetFriendStatus(e.index, &status) != 0)
      std::abort();
    ++events;
  });
  client.SendFriendRequest(100002, "Hello.", [&](int) { ++events; });
  client.SearchProfile("Bob", [&](int, const std::vector<int32_t>&) { ++events; });
  client.GetProfileInfo(100002, [&](int, int32_t, const std::string&, const std::string&) { ++events; });
  client.AuthoriseFriend(100002);
  client.SendFriendMessage(100002, "ACCEPT GAME INVITE");
  client.InvitePlayer(100002, 1, "velvane2ps2");
  client.RemoveFriend(100002);
  for (int round = 0; round < 64 && at < size; ++round) {
    client.Process();
    now += 100;
  }
  if (size_t(client.GetNumFriends()) > PresenceClient::kMaxFriendsKept) std::abort();
  return events >= 0 ? 0 : 1;
}
