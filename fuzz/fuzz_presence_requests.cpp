// Any byte stream into one presence connection of the lobby, and the same
// bytes read as a script of well-formed requests whose secrets the target
// seals itself (so the account, log-in and token paths are reached):
// every answer is a whole frame the kit reads, nothing crashes, and an
// over-long frame ends the connection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzLobbyStore.h"
#include "FuzzTarget.h"
#include "PresenceService.h"

namespace {

using namespace vv::lobby;

const PresenceKeyPair& Keys() {
  static PresenceKeyPair keys = [] {
    PresenceKeyPair k;
    randombytes_buf(k.secretKey, sizeof k.secretKey);
    crypto_scalarmult_base(k.publicKey.data(), k.secretKey);
    return k;
  }();
  return keys;
}

// Reads every frame the service wrote; aborts on one the kit cannot read.
void CheckOutput(std::vector<unsigned char>& out, PresenceChallenge* challenge) {
  size_t used = 0;
  FrameView f;
  while (used < out.size()) {
    if (ReadFrame(out.data() + used, out.size() - used, &f) != kFrameReady) std::abort();
    used += f.frameBytes;
    PresenceKey key;
    PresenceAnswer a;
    uint16_t code;
    if (!ReadPresenceHello(f, &key, challenge) && !ReadPresenceChallenge(f, challenge) && !ReadPresenceAnswer(f, &a) &&
        !ReadPresenceNotice(f, &code))
      std::abort();
  }
  out.clear();
}

std::string Take(const uint8_t*& data, size_t& size, size_t most) {
  if (size == 0) return {};
  size_t n = data[0] % (most + 1);
  ++data;
  --size;
  if (n > size) n = size;
  std::string text(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // A script (first byte odd): Ann signs up asking for a token, connects
  // with her password, asks for a token and sets her status; and the same
  // sign-up as raw bytes in pieces of 16.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    using Bytes = std::vector<unsigned char>;
    auto text = [](Bytes& to, const std::string& t) {
      to.push_back(uint8_t(t.size()));
      to.insert(to.end(), t.begin(), t.end());
    };
    Bytes script = {1};
    for (uint8_t control : {0x10, 0x01, 0x0A, 0x08}) {
      script.push_back(control);
      text(script, "Ann");
      text(script, "ann@example.com");
      text(script, control == 0x10 || control == 0x01 ? "pw" : "");
    }
    PresenceRequest q;
    q.type = kPresenceNewUser;
    q.id = 1;
    q.nick = "Ann";
    q.email = "ann@example.com";
    q.sealed.assign(64, 0x5a);
    Bytes raw = {30};
    const Bytes frame = WritePresenceRequest(q);
    raw.insert(raw.end(), frame.begin(), frame.end());
    return std::vector<Bytes>{script, raw};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vv::fuzz::MemoryLobbyStore store;
  PresenceService service(store, Keys(), PresenceHashCost::kMinimum, 0);
  PresenceChallenge challenge{};
  const bool structured = data[0] & 1;
  const size_t piece = size_t(data[0] >> 1) + 1;
  ++data;
  --size;
  auto& first = service.Open();
  auto& second = service.Open();
  CheckOutput(service.Outgoing(first), &challenge);
  CheckOutput(service.Outgoing(second), &challenge);
  if (!structured) {
    for (size_t at = 0; at < size; at += piece) {
      const size_t n = size - at < piece ? size - at : piece;
      if (!service.Feed(first, data + at, n)) return 0;
      CheckOutput(service.Outgoing(first), &challenge);
    }
    return 0;
  }
  // Requests from two connections in turn, their secrets sealed rightly
  // (or, when the input says so, with a stale challenge).
  PresenceChallenge challenges[2];
  CheckOutput(service.Outgoing(first), &challenges[0]);
  uint32_t id = 0;
  while (size >= 2) {
    const uint8_t control = data[0];
    data += 1;
    size -= 1;
    auto& s = control & 0x80 ? second : first;
    PresenceChallenge& c = challenges[control & 0x80 ? 1 : 0];
    PresenceRequest q;
    q.type = uint8_t(kPresenceNewUser + (control & 0x0F) % 13);
    q.id = ++id;
    q.nick = Take(data, size, kMaxPresenceNick);
    q.email = Take(data, size, 20);
    const std::string secret = Take(data, size, 40);
    q.wantToken = control & 0x10;
    if (!secret.empty()) {
      PresenceChallenge use = c;
      if (control & 0x20) use[0] ^= 1;
      q.sealed = SealPresenceSecret(Keys().publicKey, use, control & 0x40 ? kSecretToken : kSecretPassword, secret);
    }
    q.text = q.nick;
    q.location = q.email;
    q.products = {1};
    const auto frame = WritePresenceRequest(q);
    if (!service.Feed(s, frame.data(), frame.size())) return 0;
    CheckOutput(service.Outgoing(s), &c);
  }
  return 0;
}
