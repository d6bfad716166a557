#pragma once

// What keeps a stranger from speaking in a member's name. The machine id
// in a header is no secret and a datagram's source address can be forged,
// so every datagram between two machines that know each other's public key
// carries a 16-byte tag behind its last byte: a ChaCha20-Poly1305 tag (no
// encryption) over the whole datagram, header, records and voice, under
// the key of its direction. The two directions' keys come from an X25519
// exchange of the machines' key pairs (a fresh pair for each transport);
// the nonce is the header's seal counter, which the sending transport
// counts up for every sealed datagram it sends to anyone, so that no key
// sees a nonce twice, even over a second connection to the same peer.
// A receiver takes each counter once, inside a window behind the newest.

#include <cstddef>
#include <cstdint>

namespace vv::net {

inline constexpr size_t kSealKeySize = 32;
inline constexpr size_t kSealTagSize = 16;

// This machine's key pair; the secret half never leaves the transport.
struct SealKeyPair {
  unsigned char publicKey[kSealKeySize] = {};
  unsigned char secretKey[kSealKeySize] = {};

  // A fresh pair from the system's randomness.
  static SealKeyPair Generate();
  // The pair a 32-byte seed makes (tests and fuzz targets play known
  // machines).
  static SealKeyPair FromSeed(const unsigned char* seed);
  ~SealKeyPair();
};

// The keys of one link: one for what this machine sends, one for what it
// receives. Both machines derive the same two, crossed.
struct LinkKeys {
  unsigned char send[kSealKeySize] = {};
  unsigned char receive[kSealKeySize] = {};

  // False when the peer's key cannot be one (the zero key, a small-order
  // point, this machine's own key): such a link has no keys.
  static bool Derive(const SealKeyPair& own, const unsigned char* peerPublicKey, LinkKeys* out);
  void Wipe();
};

// Whether the 32 bytes are all zero (no key given).
bool IsNoKey(const unsigned char* key);

// Writes the tag over `bytes[0, length)` to `bytes + length` with `counter`
// as the nonce.
void WriteSealTag(const unsigned char* bytes, size_t length, uint32_t counter, const unsigned char* key,
                  unsigned char* tag);
// Whether the last 16 of `length` bytes are the tag of the ones before
// them under `key` and `counter`.
bool SealTagMatches(const unsigned char* bytes, size_t length, uint32_t counter, const unsigned char* key);

// The seal counters a link took, in a window behind the newest: a counter
// taken once, or older than the window, is a replay. Reordering on the way
// is allowed within the window; a sender's counter also runs over its
// datagrams to its other peers, so the window is wide.
class SealWindow {
 public:
  static constexpr uint32_t kWidth = 1024;

  bool Fresh(uint32_t counter) const;
  // Marks a counter taken (after its tag matched).
  void Take(uint32_t counter);
  uint32_t Newest() const { return newest_; }

 private:
  static constexpr int kWords = int(kWidth / 64);
  bool Bit(uint32_t counter) const;

  uint64_t bits_[kWords] = {};
  uint32_t newest_ = 0;
  bool any_ = false;
};

}  // namespace vv::net
