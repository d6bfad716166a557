#pragma once

// What the lobby's presence service (TCP B+3) and the kit's presence
// client say to each other, in the lobby's frames (lobby/PROTOCOL.md,
// "Presence"). The server greets every connection with its X25519 public
// key and a one-time challenge; a password or login token travels only
// sealed to that key together with the challenge, so nothing secret is in
// clear and a captured request cannot be played again. A token coming back
// is sealed in turn to the answer key the request carried (the client's own
// X25519 key of that connection), so a listener on the wire learns no
// secret either way. Every reader checks each length, count and string
// against the bytes it was given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/matchmaking/LobbyWire.h"

namespace vv::lobby {

// Frame types of the presence port.
enum PresenceFrame : uint8_t {
  kPresenceNewUser = 0x20,
  kPresenceConnect = 0x21,
  kPresenceDisconnect = 0x22,
  kPresenceUserNicks = 0x23,
  kPresenceCheckEmail = 0x24,
  kPresenceNewProfile = 0x25,
  kPresenceRegisterUniqueNick = 0x26,
  kPresenceSetPassword = 0x27,
  kPresenceSetStatus = 0x28,
  kPresenceInvitableProducts = 0x29,
  kPresenceIssueToken = 0x2A,
  kPresenceRevokeTokens = 0x2B,
  kPresenceReportResult = 0x2C,  // the ladder: one race result
  kPresenceHello = 0x40,      // server: public key, challenge
  kPresenceChallenge = 0x41,  // server: the next challenge
  kPresenceAnswer = 0x42,     // server: the answer to one request
  kPresenceNotice = 0x43,     // server: an error of its own accord (6)
};

// Result codes as the presence connection reports them.
enum PresenceResult : uint16_t {
  kGpNoError = 0,
  kGpForcedDisconnect = 6,
  kGpConnectionClosed = 7,
  kGpLoginTimeout = 257,
  kGpLoginBadNick = 258,
  kGpLoginBadEmail = 259,
  kGpLoginBadPassword = 260,
  kGpLoginBadProfile = 261,
  kGpLoginConnectionFailed = 263,
  kGpLoginServerAuthFailed = 264,
  kGpNewUserBadNick = 513,
  kGpNewUserBadPassword = 514,
  kGpNewUserNickTaken = 515,
  kGpNewUserEmailTaken = 516,
  kGpNewProfileBadNick = 1025,
  kGpUniqueNickReserved = 4097,
  kGpResultAlreadyReported = 4353,  // the ladder has that race of that profile
  kGpResultNotInSession = 4354,     // the lobby never listed that session with that profile
  // Too many log-in attempts for the account or from the address, or the
  // server's password checks are all busy: try again later.
  kGpLoginTooManyAttempts = 4355,
};

inline constexpr size_t kPresenceKeyBytes = 32;
inline constexpr size_t kPresenceChallengeBytes = 16;
inline constexpr size_t kMaxPresenceEmail = 50;
inline constexpr size_t kMaxPresenceNick = 30;
inline constexpr size_t kMaxPresencePassword = 64;
inline constexpr size_t kMaxPresenceText = 255;
inline constexpr size_t kMaxPresenceNicks = 64;
inline constexpr size_t kMaxPresenceProducts = 8;
inline constexpr uint8_t kMaxRaceResultPosition = 32;
inline constexpr uint16_t kMaxRaceResultPoints = 1000;
// A login token: 22 random bytes, 30 base64url characters.
inline constexpr size_t kPresenceTokenRandomBytes = 22;
inline constexpr size_t kPresenceTokenChars = 30;
// A token sealed to the request's answer key, as an answer carries it.
inline constexpr size_t kPresenceSealedTokenBytes = 48 + kPresenceTokenChars;

// What a sealed secret is.
enum PresenceSecretKind : uint8_t { kSecretPassword = 1, kSecretToken = 2 };

using PresenceKey = std::array<unsigned char, kPresenceKeyBytes>;
using PresenceChallenge = std::array<unsigned char, kPresenceChallengeBytes>;

// The sealed box's plain text: the challenge, the kind, the secret.
std::vector<unsigned char> SealPresenceSecret(const PresenceKey& serverKey, const PresenceChallenge& challenge,
                                              PresenceSecretKind kind, const std::string& secret);
// Opens a sealed secret; false when it does not open with the key pair, is
// not for `challenge`, or its secret is empty or too long.
bool OpenPresenceSecret(const PresenceKey& publicKey, const unsigned char* secretKey,
                        const std::vector<unsigned char>& sealed, const PresenceChallenge& challenge,
                        PresenceSecretKind* kind, std::string* secret);

// The client's key pair of one connection: answers seal tokens to its
// public half.
struct PresenceAnswerKeys {
  PresenceKey publicKey{};
  unsigned char secretKey[kPresenceKeyBytes] = {};
  PresenceAnswerKeys();  // a fresh pair
  ~PresenceAnswerKeys();
  PresenceAnswerKeys(const PresenceAnswerKeys&) = delete;
  PresenceAnswerKeys& operator=(const PresenceAnswerKeys&) = delete;
};
// A token sealed to an answer key (empty when the key takes none); and
// opened again, false when it does not open or is no token.
std::vector<unsigned char> SealPresenceToken(const PresenceKey& answerKey, const std::string& token);
bool OpenPresenceToken(const PresenceAnswerKeys& keys, const std::vector<unsigned char>& sealed, std::string* token);

// Whether a request of this type carries an answer key (its answer may
// hold a token).
bool PresenceRequestHasAnswerKey(uint8_t type);

// One request as it travels (game to server): the type, the request's id
// and the fields the type uses.
struct PresenceRequest {
  uint8_t type = 0;
  uint32_t id = 0;
  std::string nick;
  std::string email;
  std::vector<unsigned char> sealed;
  // A password change: `sealed` is the current password, this the new one.
  std::vector<unsigned char> sealedNew;
  PresenceKey answerKey{};
  bool wantToken = false;
  uint32_t status = 0;
  std::string text;
  std::string location;
  std::vector<uint32_t> products;
  // A race result: the online session, the race's start (seconds), the
  // finishing position (1..kMaxRaceResultPosition) and the points won.
  uint32_t session = 0;
  uint32_t raceStart = 0;
  uint8_t position = 0;
  uint16_t points = 0;
};
std::vector<unsigned char> WritePresenceRequest(const PresenceRequest& request);
bool ReadPresenceRequest(const FrameView& frame, PresenceRequest* out);

struct PresenceNickPair {
  std::string nick;
  std::string uniqueNick;
  bool operator==(const PresenceNickPair&) const = default;
};

// One answer (server to game): the request's type and id, the result, and
// on success the fields of that type. The token travels only as
// `sealedToken`; `token` is its plain text on either side's desk, never
// written.
struct PresenceAnswer {
  uint8_t type = 0;
  uint32_t id = 0;
  uint16_t result = 0;
  int32_t profileId = 0;
  std::string token;
  std::vector<unsigned char> sealedToken;
  // With kGpLoginTooManyAttempts: how long before the next attempt counts.
  uint16_t waitSeconds = 0;
  std::vector<PresenceNickPair> nicks;
  bool found = false;
};
std::vector<unsigned char> WritePresenceAnswer(const PresenceAnswer& answer);
bool ReadPresenceAnswer(const FrameView& frame, PresenceAnswer* out);

// Whether an answer of this type comes back at all (status, products and
// disconnect go unanswered).
bool PresenceRequestAnswered(uint8_t type);

std::vector<unsigned char> WritePresenceHello(const PresenceKey& key, const PresenceChallenge& challenge);
bool ReadPresenceHello(const FrameView& frame, PresenceKey* key, PresenceChallenge* challenge);
std::vector<unsigned char> WritePresenceChallenge(const PresenceChallenge& challenge);
bool ReadPresenceChallenge(const FrameView& frame, PresenceChallenge* challenge);
std::vector<unsigned char> WritePresenceNotice(uint16_t code);
bool ReadPresenceNotice(const FrameView& frame, uint16_t* code);

// A nick the service takes: 1..30 bytes of UTF-8 without control
// characters, not beginning with "@" (kept for the placeholders) and not
// all spaces.
bool IsValidPresenceNick(const std::string& nick);
// The address rule of the scripts' check: an "@" that is not first, and a
// "." after it that neither directly follows it nor ends the text.
bool IsValidPresenceEmail(const std::string& email);
// ASCII lower case (e-mails and nicks compare this way).
std::string PresenceLower(std::string text);
// A fresh login token (30 base64url characters).
std::string NewPresenceToken();

}  // namespace vv::lobby
