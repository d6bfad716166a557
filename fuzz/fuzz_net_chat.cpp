// Chat records from any peer into the lobby's text chat. The input is a
// run of entries: a peer byte, a length byte and that many bytes, put
// behind a type byte of 102 in a buffer of exactly the record's size.
// Peers 1 and 2 have a player each (the user ids 1 and 2 in their first
// byte); every other sender speaks for nobody. After each entry the lines
// are read back and checked against the ring's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzTarget.h"
#include "net/peer/TextChat.h"
#include "net/transport/NetRecordCatalogue.h"

namespace {

namespace n = vv::net;

struct TwoPlayers : n::TextChatSenders {
  bool IsPlayerOfPeer(const uint8_t* id, int32_t peer) const override {
    static const uint8_t zeros[7] = {};
    return (peer == 1 || peer == 2) && id[0] == uint8_t(peer) && std::memcmp(id + 1, zeros, 7) == 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Entries as this target reads them (peer plus one, length, the record's
  // bytes: the speaker's user id, then the text): both players speak, and
  // a stranger.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::vector<uint8_t>>{
        {2, 6, 1, 'h', 'e', 'l', 'l', 'o', 3, 4, 2, 'h', 'i', '!', 9, 3, 1, 'y', 'o'}};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TwoPlayers players;
  n::TextChat chat(nullptr, players);
  size_t at = 0;
  while (at + 2 <= size) {
    const int32_t peer = int32_t(data[at]) - 1;
    const size_t length = data[at + 1];
    at += 2;
    if (at + length > size) break;
    std::vector<unsigned char> record(2 + length);
    record[0] = n::kRecordTextChat;
    record[1] = uint8_t(length);
    if (length) std::memcpy(record.data() + 2, data + at, length);
    at += length;
    n::TextChat::OnMessage(record.data(), peer, n::NetAddressBlock{}, &chat);
    if (chat.LineCount() > n::TextChat::kMaxLines) std::abort();
    for (uint32_t i = 0; i <= chat.LineCount(); ++i) {
      const n::TextChat::Line line = chat.LineAt(i);
      if (line.text[n::TextChat::kKeptChars] != 0) std::abort();
    }
  }
  chat.TakeTextUpdated();
  return 0;
}
