/*
 * Derives two direction keys from a pair of machines' public keys, tags datagrams with them and
 * remembers which counters were taken. LinkKeys::Derive turns a SealKeyPair and the peer's key
 * into the send key for WriteSealTag and the receive key for SealTagMatches. SealWindow knows
 * nothing of keys: Fresh only looks and Take marks, so a counter is to be taken only after its tag
 * matched, or a bad datagram would use it up.
 */
#include "net/transport/DatagramSeal.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "core/LittleEndian.h"

namespace vv::net {

namespace {

// The library takes these arrays without a length, so one size has to fit every role.
static_assert(kSealKeySize == crypto_kx_PUBLICKEYBYTES && kSealKeySize == crypto_kx_SECRETKEYBYTES &&
              kSealKeySize == crypto_kx_SESSIONKEYBYTES && kSealKeySize == crypto_aead_chacha20poly1305_ietf_KEYBYTES);
static_assert(kSealTagSize == crypto_aead_chacha20poly1305_ietf_ABYTES);

void Ready() {
  // Without the library's randomness no key could be secret: nothing
  // would be safe to send.
  if (sodium_init() < 0) std::abort();
}

// The counter fills the first four bytes and the rest stay zero, so under one key two nonces
// differ exactly when their counters do.
void Nonce(uint32_t counter, unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES]) {
  std::memset(nonce, 0, crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
  StoreLE32(nonce, counter);
}

}  // namespace

SealKeyPair SealKeyPair::Generate() {
  Ready();
  SealKeyPair pair;
  crypto_kx_keypair(pair.publicKey, pair.secretKey);
  return pair;
}

SealKeyPair SealKeyPair::FromSeed(const unsigned char* seed) {
  Ready();
  SealKeyPair pair;
  crypto_kx_seed_keypair(pair.publicKey, pair.secretKey, seed);
  return pair;
}

// A plain memset on a dying object may be optimised away; sodium_memzero is not.
SealKeyPair::~SealKeyPair() { sodium_memzero(secretKey, sizeof secretKey); }

bool IsNoKey(const unsigned char* key) { return sodium_is_zero(key, kSealKeySize) == 1; }

bool LinkKeys::Derive(const SealKeyPair& own, const unsigned char* peer, LinkKeys* out) {
  Ready();
  if (!peer || IsNoKey(peer)) return false;
  // The side with the smaller public key takes the client's part: both
  // sides agree on it without a word.
  const int order = std::memcmp(own.publicKey, peer, kSealKeySize);
  // Equal keys leave neither side to be the client.
  if (order == 0) return false;
  // The client's receive key is the server's send key and the other way round, which crosses the
  // pair between the two machines.
  const int rc = order < 0 ? crypto_kx_client_session_keys(out->receive, out->send, own.publicKey, own.secretKey, peer)
                           : crypto_kx_server_session_keys(out->receive, out->send, own.publicKey, own.secretKey, peer);
  if (rc != 0) out->Wipe();
  return rc == 0;
}

void LinkKeys::Wipe() {
  sodium_memzero(send, sizeof send);
  sodium_memzero(receive, sizeof receive);
}

void WriteSealTag(const unsigned char* bytes, size_t length, uint32_t counter, const unsigned char* key,
                  unsigned char* tag) {
  unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
  Nonce(counter, nonce);
  unsigned long long tagLength = 0;
  unsigned char nothing = 0;
  // The message is empty and the datagram goes in as additional data, so the tag covers every byte
  // but nothing is encrypted.
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(&nothing, tag, &tagLength, &nothing, 0, bytes, length, nullptr,
                                                     nonce, key);
}

bool SealTagMatches(const unsigned char* bytes, size_t length, uint32_t counter, const unsigned char* key) {
  // Without this check the subtraction below would wrap to a huge length.
  if (length < kSealTagSize) return false;
  unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
  Nonce(counter, nonce);
  unsigned char nothing = 0;
  const size_t covered = length - kSealTagSize;
  return crypto_aead_chacha20poly1305_ietf_decrypt_detached(&nothing, nullptr, &nothing, 0, bytes + covered, bytes,
                                                            covered, nonce, key) == 0;
}

bool SealWindow::Bit(uint32_t counter) const {
  const uint32_t slot = counter % kWidth;
  return (bits_[slot / 64] >> (slot % 64)) & 1u;
}

// With 2000 as the newest, 976 lies 1024 behind and is refused, while 977 lies 1023 behind and is
// decided by its bit.
bool SealWindow::Fresh(uint32_t counter) const {
  // Counter 0 is never sent: a sender counts from 1.
  if (counter == 0) return false;
  if (!any_ || counter > newest_) return true;
  if (newest_ - counter >= kWidth) return false;
  return !Bit(counter);
}

// Relies on Fresh having passed: a counter older than the window would mark the slot of a newer
// one.
void SealWindow::Take(uint32_t counter) {
  if (!any_ || counter > newest_) {
    // The slots the window slides over are forgotten.
    const uint32_t step = any_ ? counter - newest_ : kWidth;
    if (step >= kWidth) {
      std::memset(bits_, 0, sizeof bits_);
    } else {
      // Going from 2000 to 2003 clears the slots of 2001 and 2002, which still held 977 and 978;
      // otherwise these two would look taken when they arrive late.
      for (uint32_t c = newest_ + 1; c != counter; ++c) {
        const uint32_t slot = c % kWidth;
        bits_[slot / 64] &= ~(uint64_t(1) << (slot % 64));
      }
    }
    newest_ = counter;
    any_ = true;
  }
  const uint32_t slot = counter % kWidth;
  bits_[slot / 64] |= uint64_t(1) << (slot % 64);
}

}  // namespace vv::net
