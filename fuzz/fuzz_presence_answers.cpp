// Any byte stream as what the lobby's presence port says to the kit's
// client, cut into receives where the input says, while requests of every
// kind wait: the client reads only whole, well-formed frames, takes answers
// only for the request in flight, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzPresenceSocket.h"
#include "FuzzTarget.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/PresenceClient.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Whole receives, the server's key pinned; the greeting, then answers to
  // the first requests and a notice.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    namespace l = vv::lobby;
    std::vector<unsigned char> seed = {255, 1};
    auto add = [&seed](const std::vector<unsigned char>& frame) { seed.insert(seed.end(), frame.begin(), frame.end()); };
    add(l::WritePresenceHello(l::PresenceKey{}, l::PresenceChallenge{}));
    l::PresenceAnswer answer;
    answer.type = l::kPresenceNewUser;
    answer.id = 1;
    answer.profileId = 100001;
    add(l::WritePresenceAnswer(answer));
    answer.type = l::kPresenceConnect;
    answer.id = 2;
    answer.token = std::string(l::kPresenceTokenChars, 'A');
    add(l::WritePresenceAnswer(answer));
    add(l::WritePresenceChallenge(l::PresenceChallenge{}));
    answer = {};
    answer.type = l::kPresenceUserNicks;
    answer.id = 3;
    answer.nicks = {{"Ann", "Ann"}};
    add(l::WritePresenceAnswer(answer));
    add(l::WritePresenceNotice(l::kGpForcedDisconnect));
    return std::vector<std::vector<unsigned char>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vv::platform;
  if (size < 2) return 0;
  const size_t piece = size_t(data[0]) + 1;
  const bool pinned = data[1] & 1;
  data += 2;
  size -= 2;
  size_t at = 0;
  PresenceSocketCalls calls = vv::fuzz::PresenceInputSocket(data, size, piece, at);
  int64_t now = 0;
  PresenceClient client(std::move(calls), "", [&now] { return now; });
  client.SetPinCheck([pinned](const std::string&, const vv::lobby::PresenceKey&) { return pinned ? 1 : -1; });
  client.SetServer("127.0.0.1", HostToNet32(0x7f000001u), 27903);
  int callbacks = 0;
  client.SetErrorCallback([&](int) { ++callbacks; });
  auto profile = [&](int, int32_t, const std::string&) { ++callbacks; };
  auto result = [&](int, const std::string&) { ++callbacks; };
  client.NewUser("Ann", "ann@example.com", "pw", true, profile);
  client.Connect("Ann", "ann@example.com", vv::lobby::kSecretPassword, "pw", true, profile);
  client.UserNicks("ann@example.com", vv::lobby::kSecretToken, std::string(30, 'A'), false,
                   [&](int, const std::vector<vv::lobby::PresenceNickPair>&, const std::string&) { ++callbacks; });
  client.CheckEmail("ann@example.com", [&](int, bool) { ++callbacks; });
  client.NewProfile("Two", profile);
  client.RegisterUniqueNick("Two", result);
  client.SetPassword("pw", "pw2", true, result);
  client.IssueToken(result);
  client.SetStatus(1, "Online", "velvane2ps2");
  for (int round = 0; round < 64 && at < size; ++round) {
    client.Process();
    now += 100;
  }
  return callbacks >= 0 ? 0 : 1;
}
