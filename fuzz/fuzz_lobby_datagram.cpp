// Any datagram against the lobby's availability port: an answer only to a
// well-formed request, and that answer reads back with the request's nonce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzLobbyStore.h"
#include "FuzzTarget.h"
#include "LobbyServer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The game's own availability request.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::vector<unsigned char>>{vv::lobby::WriteAvailabilityRequest({0x12345678, vv::lobby::kGameName})};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vv::fuzz::MemoryLobbyStore store;
  std::vector<unsigned char> reply;
  if (!vv::lobby::AnswerDatagram(store, data, size, &reply)) return 0;
  vv::lobby::AvailabilityRequest request;
  vv::lobby::AvailabilityAnswer answer;
  if (!vv::lobby::ReadAvailabilityRequest(data, size, &request) ||
      !vv::lobby::ReadAvailabilityAnswer(reply.data(), reply.size(), &answer) || answer.nonce != request.nonce)
    std::abort();
  return 0;
}
