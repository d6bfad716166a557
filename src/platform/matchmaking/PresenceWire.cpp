/*
 * Turns presence requests, answers and notices into frames and back, and seals the passwords and
 * tokens some of them carry. Sealing stands apart from framing: a caller first seals a secret to
 * the key and challenge the hello brought, puts the resulting bytes in the request, and then
 * writes the frame; the receiver reads the frame first and opens the box afterwards. The functions
 * keep no state between calls, so each writer and its reader must list the same fields in the same
 * order. The request and answer readers fill a local copy and hand it over once the whole frame
 * has proved good, with no bytes left over.
 */
#include "platform/matchmaking/PresenceWire.h"

#include <sodium.h>

#include <cstring>

namespace vv::lobby {

namespace {

// A sealed secret: the box's own bytes around the challenge, the kind and
// at most a password's length.
constexpr size_t kMaxSealed = crypto_box_SEALBYTES + kPresenceChallengeBytes + 1 + kMaxPresencePassword;

// Reads a box behind its 16-bit length. A box of exactly crypto_box_SEALBYTES +
// kPresenceChallengeBytes + 1 bytes would hold an empty secret, so the lower bound refuses it; the
// upper bound is tested before any bytes are copied. On failure `out` stays as it was.
bool ReadSealed(WireReader& r, std::vector<unsigned char>* out) {
  uint16_t n;
  const unsigned char* bytes;
  if (!r.U16(&n) || n <= crypto_box_SEALBYTES + kPresenceChallengeBytes + 1 || n > kMaxSealed || !r.Bytes(n, &bytes))
    return false;
  out->assign(bytes, bytes + n);
  return true;
}

// For fields whose size both sides know, so no length goes before them. `out` must have room for n
// bytes and is written only when the frame still held that many.
bool Fixed(WireReader& r, unsigned char* out, size_t n) {
  const unsigned char* bytes;
  if (!r.Bytes(n, &bytes)) return false;
  std::memcpy(out, bytes, n);
  return true;
}

// The alphabet is that of URL-safe base64 without padding, as NewPresenceToken makes it. Explicit
// ranges keep the test independent of the locale.
bool IsTokenText(const std::string& t) {
  if (t.size() != kPresenceTokenChars) return false;
  for (char c : t)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

// The plain text is the challenge, one byte of kind, then the secret, which needs no length since
// it runs to the end. An 8-byte password thus makes kPresenceChallengeBytes + 9 plain bytes, and
// crypto_box_SEALBYTES more once sealed. Having the challenge inside the box ties it to that one
// challenge. An empty result means failure: an empty or overlong secret, or a box that could not
// be made.
std::vector<unsigned char> SealPresenceSecret(const PresenceKey& serverKey, const PresenceChallenge& challenge,
                                              PresenceSecretKind kind, const std::string& secret) {
  if (sodium_init() < 0 || secret.empty() || secret.size() > kMaxPresencePassword) return {};
  std::vector<unsigned char> plain(kPresenceChallengeBytes + 1 + secret.size());
  std::memcpy(plain.data(), challenge.data(), kPresenceChallengeBytes);
  plain[kPresenceChallengeBytes] = kind;
  std::memcpy(plain.data() + kPresenceChallengeBytes + 1, secret.data(), secret.size());
  std::vector<unsigned char> sealed(plain.size() + crypto_box_SEALBYTES);
  const bool ok = crypto_box_seal(sealed.data(), plain.data(), plain.size(), serverKey.data()) == 0;
  // Wiped before the result is looked at, so the secret's copy goes on the failing path too.
  sodium_memzero(plain.data(), plain.size());
  return ok ? sealed : std::vector<unsigned char>{};
}

// Succeeds when the box opens with this key pair, holds the expected challenge and a known kind,
// and the secret suits that kind. `kind` and `secret` may have been written even when the answer
// is false, so the caller must go by the return value.
bool OpenPresenceSecret(const PresenceKey& publicKey, const unsigned char* secretKey,
                        const std::vector<unsigned char>& sealed, const PresenceChallenge& challenge,
                        PresenceSecretKind* kind, std::string* secret) {
  // The lower bound leaves at least one secret byte after the kind, so the reads of `plain` below
  // stay within it even when the box did not open.
  if (sodium_init() < 0 || sealed.size() <= crypto_box_SEALBYTES + kPresenceChallengeBytes + 1 ||
      sealed.size() > kMaxSealed)
    return false;
  std::vector<unsigned char> plain(sealed.size() - crypto_box_SEALBYTES);
  // The order matters: the challenge is compared only after the box has opened. sodium_memcmp
  // takes the same time wherever the first difference lies.
  bool ok = crypto_box_seal_open(plain.data(), sealed.data(), sealed.size(), publicKey.data(), secretKey) == 0 &&
            sodium_memcmp(plain.data(), challenge.data(), kPresenceChallengeBytes) == 0;
  const uint8_t k = plain[kPresenceChallengeBytes];
  ok = ok && (k == kSecretPassword || k == kSecretToken);
  if (ok) {
    *kind = PresenceSecretKind(k);
    secret->assign(reinterpret_cast<const char*>(plain.data()) + kPresenceChallengeBytes + 1,
                   plain.size() - kPresenceChallengeBytes - 1);
    // A token is plain text of a fixed shape; a password is any bytes
    // but a zero.
    ok = k == kSecretToken ? IsTokenText(*secret) : secret->find('\0') == std::string::npos;
    // The bytes are zeroed in place, so a refused secret keeps its length but not its content.
    if (!ok) sodium_memzero(secret->data(), secret->size());
  }
  sodium_memzero(plain.data(), plain.size());
  return ok;
}

PresenceAnswerKeys::PresenceAnswerKeys() {
  // sodium_init gives 1 when the library was already set up, so anything from 0 up is success.
  if (sodium_init() >= 0) crypto_box_keypair(publicKey.data(), secretKey);
}

PresenceAnswerKeys::~PresenceAnswerKeys() { sodium_memzero(secretKey, sizeof secretKey); }

// Seals the bare token, without challenge or kind: the key belongs to the receiver, who knows what
// to expect in the box. An empty result means the text lacks a token's shape or the key was
// refused.
std::vector<unsigned char> SealPresenceToken(const PresenceKey& answerKey, const std::string& token) {
  if (sodium_init() < 0 || !IsTokenText(token)) return {};
  std::vector<unsigned char> sealed(kPresenceSealedTokenBytes);
  // Holds the wire size in the header to what crypto_box_seal writes, since the buffer above is
  // sized by the one and filled by the other.
  static_assert(kPresenceSealedTokenBytes == crypto_box_SEALBYTES + kPresenceTokenChars);
  // A key of low order takes no box: nothing is sent rather than a token
  // anyone could open.
  if (crypto_box_seal(sealed.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                      answerKey.data()) != 0)
    return {};
  return sealed;
}

// The exact size check makes the opened text fill `plain` to the last byte. There is no
// terminator, hence the assign with a length. As with OpenPresenceSecret, a false answer can leave
// a zeroed string in `token`.
bool OpenPresenceToken(const PresenceAnswerKeys& keys, const std::vector<unsigned char>& sealed, std::string* token) {
  if (sodium_init() < 0 || sealed.size() != kPresenceSealedTokenBytes) return false;
  char plain[kPresenceTokenChars];
  bool ok = crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain), sealed.data(), sealed.size(),
                                 keys.publicKey.data(), keys.secretKey) == 0;
  if (ok) {
    token->assign(plain, sizeof plain);
    ok = IsTokenText(*token);
    if (!ok) sodium_memzero(token->data(), token->size());
  }
  sodium_memzero(plain, sizeof plain);
  return ok;
}

// The request writer and reader both ask this, so a type added here gains the trailing key on both
// sides at once. A new profile's answer has a token field too, but its request carries no key.
bool PresenceRequestHasAnswerKey(uint8_t type) {
  return type == kPresenceNewUser || type == kPresenceConnect || type == kPresenceUserNicks ||
         type == kPresenceSetPassword || type == kPresenceIssueToken;
}

// The three types named here are sent without an answer to wait for, and ReadPresenceAnswer
// refuses an answer claiming to be for one. Other values, unknown ones included, count as
// answered.
bool PresenceRequestAnswered(uint8_t type) {
  return type != kPresenceDisconnect && type != kPresenceSetStatus && type != kPresenceInvitableProducts;
}

// The id comes first, then the type's own fields, then the answer key where the type has one.
// Limits are not checked here: the caller keeps lengths and counts within what ReadPresenceRequest
// accepts, or the other side drops the frame.
std::vector<unsigned char> WritePresenceRequest(const PresenceRequest& q) {
  WireWriter w;
  w.U32(q.id);
  auto sealed = [&] {
    w.U16(uint16_t(q.sealed.size()));
    w.Raw(q.sealed.data(), q.sealed.size());
  };
  switch (q.type) {
    case kPresenceNewUser:
    case kPresenceConnect:
      w.String(q.nick);
      w.String(q.email);
      sealed();
      w.U8(q.wantToken);
      break;
    case kPresenceUserNicks:
      w.String(q.email);
      sealed();
      w.U8(q.wantToken);
      break;
    case kPresenceCheckEmail:
      w.String(q.email);
      break;
    case kPresenceNewProfile:
    case kPresenceRegisterUniqueNick:
      w.String(q.nick);
      break;
    case kPresenceSetPassword:
      sealed();
      w.U16(uint16_t(q.sealedNew.size()));
      w.Raw(q.sealedNew.data(), q.sealedNew.size());
      w.U8(q.wantToken);
      break;
    case kPresenceSetStatus:
      w.U32(q.status);
      w.String(q.text);
      w.String(q.location);
      break;
    case kPresenceInvitableProducts:
      // The count takes one byte and the reader accepts 1 to kMaxPresenceProducts, so an empty
      // list must not be sent.
      w.U8(uint8_t(q.products.size()));
      for (uint32_t p : q.products) w.U32(p);
      break;
    case kPresenceRevokeTokens:
      sealed();
      break;
    case kPresenceReportResult:
      w.U32(q.session);
      w.U32(q.raceStart);
      w.U8(q.position);
      w.U16(q.points);
      break;
    // Types without fields of their own end up here; a token issue still gets its answer key
    // below.
    default:
      break;
  }
  if (PresenceRequestHasAnswerKey(q.type)) w.Raw(q.answerKey.data(), q.answerKey.size());
  return WriteFrame(q.type, w.Bytes());
}

// Returns false for an unknown type, a short frame, a field beyond its limit or bytes left over,
// and then `out` is untouched. Nicks and emails are held to their length here, not to the rules of
// IsValidPresenceNick and IsValidPresenceEmail, and sealed secrets stay closed.
bool ReadPresenceRequest(const FrameView& frame, PresenceRequest* out) {
  PresenceRequest q;
  q.type = frame.type;
  WireReader r(frame.fields, frame.fieldBytes);
  if (!r.U32(&q.id)) return false;
  uint8_t flag = 0;
  auto wantToken = [&] {
    // Other values than 0 and 1 are refused, so a request has one encoding for each choice.
    if (!r.U8(&flag) || flag > 1) return false;
    q.wantToken = flag;
    return true;
  };
  bool ok;
  switch (q.type) {
    case kPresenceNewUser:
    case kPresenceConnect:
      ok = r.String(&q.nick, kMaxPresenceNick) && r.String(&q.email, kMaxPresenceEmail) && ReadSealed(r, &q.sealed) &&
           wantToken();
      break;
    case kPresenceUserNicks:
      ok = r.String(&q.email, kMaxPresenceEmail) && ReadSealed(r, &q.sealed) && wantToken();
      break;
    case kPresenceCheckEmail:
      ok = r.String(&q.email, kMaxPresenceEmail);
      break;
    case kPresenceNewProfile:
    case kPresenceRegisterUniqueNick:
      ok = r.String(&q.nick, kMaxPresenceNick);
      break;
    case kPresenceSetPassword:
      ok = ReadSealed(r, &q.sealed) && ReadSealed(r, &q.sealedNew) && wantToken();
      break;
    case kPresenceSetStatus:
      ok = r.U32(&q.status) && r.String(&q.text, kMaxPresenceText) && r.String(&q.location, kMaxPresenceText);
      break;
    case kPresenceInvitableProducts: {
      uint8_t n;
      ok = r.U8(&n) && n >= 1 && n <= kMaxPresenceProducts;
      // `ok` is part of the loop's condition, so the first product that cannot be read ends the
      // loop.
      for (uint8_t i = 0; ok && i < n; ++i) {
        uint32_t product;
        ok = r.U32(&product);
        q.products.push_back(product);
      }
      break;
    }
    case kPresenceRevokeTokens:
      ok = ReadSealed(r, &q.sealed);
      break;
    case kPresenceReportResult:
      // Positions count from 1, so 0 is refused as well as anything over the cap; points may be 0.
      ok = r.U32(&q.session) && r.U32(&q.raceStart) && r.U8(&q.position) && q.position >= 1 &&
           q.position <= kMaxRaceResultPosition && r.U16(&q.points) && q.points <= kMaxRaceResultPoints;
      break;
    case kPresenceDisconnect:
    case kPresenceIssueToken:
      ok = true;
      break;
    default:
      return false;
  }
  if (ok && PresenceRequestHasAnswerKey(q.type)) ok = Fixed(r, q.answerKey.data(), q.answerKey.size());
  // Nothing may follow the fields.
  if (!ok || r.Left() != 0) return false;
  *out = std::move(q);
  return true;
}

// The frame's type says just that this is an answer, so the request's type is repeated as the
// first field, before the id and the result. Result fields follow on success alone, except for the
// wait after too many attempts. Another failure is therefore 7 bytes of fields: 1 for the type, 4
// for the id and 2 for the result.
std::vector<unsigned char> WritePresenceAnswer(const PresenceAnswer& a) {
  WireWriter w;
  // The token only ever goes sealed; the plain text is never written.
  auto token = [&] {
    // With no sealed token this writes a length of 0, which the reader takes as no token.
    w.U16(uint16_t(a.sealedToken.size()));
    w.Raw(a.sealedToken.data(), a.sealedToken.size());
  };
  w.U8(a.type);
  w.U32(a.id);
  w.U16(a.result);
  if (a.result == kGpNoError) {
    switch (a.type) {
      case kPresenceNewUser:
      case kPresenceConnect:
      case kPresenceNewProfile:
        w.U32(uint32_t(a.profileId));
        token();
        break;
      case kPresenceUserNicks:
        w.U8(uint8_t(a.nicks.size()));
        for (const PresenceNickPair& n : a.nicks) {
          w.String(n.nick);
          w.String(n.uniqueNick);
        }
        token();
        break;
      case kPresenceCheckEmail:
        w.U8(a.found);
        break;
      case kPresenceSetPassword:
      case kPresenceIssueToken:
        token();
        break;
      // The remaining answered types say all they have to say with the result.
      default:
        break;
    }
  } else if (a.result == kGpLoginTooManyAttempts) {
    w.U16(a.waitSeconds);
  }
  return WriteFrame(kPresenceAnswer, w.Bytes());
}

// Which fields are expected depends on the type and result read first, as in WritePresenceAnswer.
// The sealed token is handed on unopened; opening it takes OpenPresenceToken and the keys whose
// public half went out with the request.
bool ReadPresenceAnswer(const FrameView& frame, PresenceAnswer* out) {
  if (frame.type != kPresenceAnswer) return false;
  PresenceAnswer a;
  WireReader r(frame.fields, frame.fieldBytes);
  if (!r.U8(&a.type) || !r.U32(&a.id) || !r.U16(&a.result) || !PresenceRequestAnswered(a.type)) return false;
  // No token, or a sealed one of the token's size.
  auto token = [&] {
    uint16_t n;
    const unsigned char* bytes;
    if (!r.U16(&n) || (n != 0 && n != kPresenceSealedTokenBytes) || !r.Bytes(n, &bytes)) return false;
    a.sealedToken.assign(bytes, bytes + n);
    return true;
  };
  bool ok = true;
  if (a.result == kGpNoError) {
    switch (a.type) {
      case kPresenceNewUser:
      case kPresenceConnect:
      case kPresenceNewProfile: {
        uint32_t id;
        ok = r.U32(&id) && token();
        a.profileId = int32_t(id);
        break;
      }
      case kPresenceUserNicks: {
        uint8_t n;
        // The count is checked before the loop, so the list cannot grow past kMaxPresenceNicks.
        ok = r.U8(&n) && n <= kMaxPresenceNicks;
        for (uint8_t i = 0; ok && i < n; ++i) {
          PresenceNickPair pair;
          ok = r.String(&pair.nick, kMaxPresenceNick) && r.String(&pair.uniqueNick, kMaxPresenceNick);
          a.nicks.push_back(std::move(pair));
        }
        ok = ok && token();
        break;
      }
      case kPresenceCheckEmail: {
        uint8_t found;
        ok = r.U8(&found) && found <= 1;
        a.found = found;
        break;
      }
      case kPresenceSetPassword:
      case kPresenceIssueToken:
        ok = token();
        break;
      case kPresenceRegisterUniqueNick:
      case kPresenceRevokeTokens:
      case kPresenceReportResult:
        break;
      // A success for an unknown type is refused, since its fields could not be told apart from
      // stray bytes.
      default:
        return false;
    }
  } else if (a.result == kGpLoginTooManyAttempts) {
    ok = r.U16(&a.waitSeconds);
  }
  if (!ok || r.Left() != 0) return false;
  *out = std::move(a);
  return true;
}

// Key and challenge have fixed sizes, so they go out back to back without lengths.
std::vector<unsigned char> WritePresenceHello(const PresenceKey& key, const PresenceChallenge& challenge) {
  WireWriter w;
  w.Raw(key.data(), key.size());
  w.Raw(challenge.data(), challenge.size());
  return WriteFrame(kPresenceHello, w.Bytes());
}

// The fields are written as they are read: a frame that ends after the key gives false with `key`
// already replaced. The caller should read into temporaries or use neither value on false.
bool ReadPresenceHello(const FrameView& frame, PresenceKey* key, PresenceChallenge* challenge) {
  WireReader r(frame.fields, frame.fieldBytes);
  return frame.type == kPresenceHello && Fixed(r, key->data(), key->size()) &&
         Fixed(r, challenge->data(), challenge->size()) && r.Left() == 0;
}

std::vector<unsigned char> WritePresenceChallenge(const PresenceChallenge& challenge) {
  return WriteFrame(kPresenceChallenge, std::vector<unsigned char>(challenge.begin(), challenge.end()));
}

// Like ReadPresenceHello, this can have written `challenge` before surplus bytes make it answer
// false.
bool ReadPresenceChallenge(const FrameView& frame, PresenceChallenge* challenge) {
  WireReader r(frame.fields, frame.fieldBytes);
  return frame.type == kPresenceChallenge && Fixed(r, challenge->data(), challenge->size()) && r.Left() == 0;
}

std::vector<unsigned char> WritePresenceNotice(uint16_t code) {
  WireWriter w;
  w.U16(code);
  return WriteFrame(kPresenceNotice, w.Bytes());
}

// `code` has a meaning only when the answer is true; a frame with bytes after the code sets it and
// still fails.
bool ReadPresenceNotice(const FrameView& frame, uint16_t* code) {
  WireReader r(frame.fields, frame.fieldBytes);
  return frame.type == kPresenceNotice && r.U16(code) && r.Left() == 0;
}

// The length limit counts bytes, not characters. Spaces are allowed anywhere but cannot be the
// whole nick: " a" passes, " " does not.
bool IsValidPresenceNick(const std::string& nick) {
  if (nick.empty() || nick.size() > kMaxPresenceNick || nick[0] == '@' ||
      !IsValidUtf8(reinterpret_cast<const unsigned char*>(nick.data()), nick.size()))
    return false;
  bool visible = false;
  // Unsigned matters here: the bytes of a multi-byte UTF-8 character are 0x80 and up, and as a
  // negative char they would look like control characters.
  for (unsigned char c : nick) {
    if (c < 0x20 || c == 0x7F) return false;
    if (c != ' ') visible = true;
  }
  return visible;
}

bool IsValidPresenceEmail(const std::string& email) {
  const size_t at = email.find('@');
  if (at == std::string::npos || at == 0) return false;
  const size_t dot = email.find('.', at + 1);
  return dot != std::string::npos && dot != at + 1 && dot + 1 != email.size();
}

// Changes ASCII letters alone, whatever the locale, so the bytes of other UTF-8 characters pass
// through unharmed.
std::string PresenceLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// Gives an empty string when the library cannot start. The local copies are wiped, but the
// returned string is the caller's to wipe.
std::string NewPresenceToken() {
  if (sodium_init() < 0) return {};
  unsigned char random[kPresenceTokenRandomBytes];
  randombytes_buf(random, sizeof random);
  // sodium_bin2base64 ends its text with a zero and aborts the program when the buffer is too
  // small, so the array must be longer than the token itself.
  char text[kPresenceTokenChars + 2];
  // This variant must match the alphabet in IsTokenText, or new tokens would be refused when
  // sealed.
  sodium_bin2base64(text, sizeof text, random, sizeof random, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(random, sizeof random);
  std::string token(text);
  sodium_memzero(text, sizeof text);
  return token;
}

}  // namespace vv::lobby
