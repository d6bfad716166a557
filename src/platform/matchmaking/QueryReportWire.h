#pragma once

// Query and reporting on the wire (lobby/PROTOCOL.md, "Query and
// reporting"): a hosting game's heartbeats with its key values, the
// server's challenge, the game's keyed answer, and the server's listed,
// add-error and NAT-cookie datagrams. Every datagram begins with 0xFE 0xFD
// and its kind, like the availability check's.
//
// Why a challenge: a heartbeat's source address can be forged, so the
// server lists or changes a game only once the game has answered a fresh
// random challenge sent to that address. The answer is a keyed hash
// (BLAKE2b) over the challenge and a digest of the heartbeat it answers,
// keyed with the game's key: a wrong key shows as a wrong answer (the
// add-error), and values from a forged heartbeat never match the digest
// of what the real host sent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/matchmaking/LobbyWire.h"

namespace vv::lobby {

enum QueryReportKind : uint8_t {
  kQrChallenge = 0x01,  // server to game
  kQrListed = 0x02,     // server to game
  kQrHeartbeat = 0x03,  // game to server
  kQrAnswer = 0x04,     // game to server
  kQrAddError = 0x05,   // server to game
  kQrNatCookie = 0x06,  // server to game
  kQrStop = 0x07,       // game to server
};

inline constexpr size_t kMaxReportedKeys = 64;
inline constexpr size_t kMaxKeyValue = 255;
inline constexpr size_t kMaxPrivateAddresses = 4;
inline constexpr size_t kChallengeBytes = 8;
inline constexpr size_t kMacBytes = 16;
using Challenge = std::array<unsigned char, kChallengeBytes>;
using Mac = std::array<unsigned char, kMacBytes>;

// Key ids a game may report: the standard 1..29 and the registered
// 101..kLastReportedKey; a hosted online game's session id and the
// profiles of its players ("125", "126": ids in decimal, split by commas).
inline constexpr int kKeySessionId = 125;
inline constexpr int kKeyProfiles = 126;
inline constexpr int kLastReportedKey = kKeyProfiles;
bool IsReportableKey(int id);
// Whether a listing's values name `session` and `profile` among its players.
struct ReportedValues;
bool ListsSessionPlayer(const ReportedValues& values, uint32_t session, int32_t profile);
// The name under which filters and browsers read a key ("" for a standard
// key without one), and the id of a name (0 when unknown).
const char* ReportedKeyName(int id);
int ReportedKeyId(const char* name);

struct KeyValue {
  uint8_t id = 0;
  std::string value;  // bytes, at most kMaxKeyValue
};

// An address and port in network byte order.
struct HostAddress {
  uint32_t address = 0;
  uint16_t port = 0;
  bool operator==(const HostAddress&) const = default;
};

// Six bytes: the address and the port as they are (network order).
void WriteHostAddress(WireWriter& w, const HostAddress& a);
bool ReadHostAddress(WireReader& r, HostAddress* out);

// What a heartbeat reports, also what a listing keeps: the private
// addresses and the keys. Encoded as u8 count + {u32 addr, u16 port} each,
// then u8 count + {u8 id, u8 length, bytes} each.
struct ReportedValues {
  std::vector<HostAddress> privates;
  std::vector<KeyValue> keys;
  const std::string* Find(int id) const;
};
void WriteReportedValues(WireWriter& w, const ReportedValues& values);
// The keys part alone: at most 64, each reportable, none twice.
void WriteKeyValues(WireWriter& w, const std::vector<KeyValue>& keys);
bool ReadKeyValues(WireReader& r, std::vector<KeyValue>* out);
// False on any count, id or length out of bounds, or a key twice.
bool ReadReportedValues(WireReader& r, ReportedValues* out);

// FE FD 03 | u32 instance | u32 seq | u8 n + game name | values.
struct Heartbeat {
  uint32_t instance = 0;
  uint32_t seq = 0;
  std::string game;
  ReportedValues values;
};
std::vector<unsigned char> WriteHeartbeat(const Heartbeat& h);
bool ReadHeartbeat(const unsigned char* bytes, size_t length, Heartbeat* out);

// FE FD 01 | u32 instance | u32 seq | 8 challenge | u32 address | u16 port
// (the heartbeat's source as the server saw it, network order).
struct ChallengeDatagram {
  uint32_t instance = 0;
  uint32_t seq = 0;
  Challenge challenge{};
  HostAddress seenAs;
};
std::vector<unsigned char> WriteChallenge(const ChallengeDatagram& c);
bool ReadChallenge(const unsigned char* bytes, size_t length, ChallengeDatagram* out);

// FE FD 04 | u32 instance | u32 seq | 16 digest of the heartbeat | 16 mac.
struct AnswerDatagram {
  uint32_t instance = 0;
  uint32_t seq = 0;
  Mac digest{};
  Mac mac{};
};
std::vector<unsigned char> WriteAnswer(const AnswerDatagram& a);
bool ReadAnswer(const unsigned char* bytes, size_t length, AnswerDatagram* out);

// FE FD 02 | u32 instance | u32 seq: the answer to that heartbeat's
// challenge was taken.
struct ListedDatagram {
  uint32_t instance = 0;
  uint32_t seq = 0;
};
std::vector<unsigned char> WriteListed(const ListedDatagram& l);
bool ReadListed(const unsigned char* bytes, size_t length, ListedDatagram* out);

// FE FD 05 | u32 instance | u8 code | u8 n + message.
enum AddErrorCode : uint8_t { kAddErrorWrongKey = 1, kAddErrorUnknownGame = 2 };
struct AddErrorDatagram {
  uint32_t instance = 0;
  uint8_t code = 0;
  std::string message;
};
std::vector<unsigned char> WriteAddError(const AddErrorDatagram& e);
bool ReadAddError(const unsigned char* bytes, size_t length, AddErrorDatagram* out);

// FE FD 06 | u32 instance | u32 cookie.
struct NatCookieDatagram {
  uint32_t instance = 0;
  uint32_t cookie = 0;
};
std::vector<unsigned char> WriteNatCookie(const NatCookieDatagram& c);
bool ReadNatCookie(const unsigned char* bytes, size_t length, NatCookieDatagram* out);

// FE FD 07 | u32 instance | 16 mac over the last challenge the server took
// an answer to.
struct StopDatagram {
  uint32_t instance = 0;
  Mac mac{};
};
std::vector<unsigned char> WriteStop(const StopDatagram& s);
bool ReadStop(const unsigned char* bytes, size_t length, StopDatagram* out);

// The kind byte of a service datagram, 0 when it is none.
uint8_t ServiceKind(const unsigned char* bytes, size_t length);

// The keyed hashes.
Mac HeartbeatDigest(const unsigned char* bytes, size_t length);
Mac AnswerMac(const std::string& gameKey, const Challenge& challenge, uint32_t instance, uint32_t seq,
              const Mac& digest);
Mac StopMac(const std::string& gameKey, const Challenge& proof, uint32_t instance);
// Equal in time that does not depend on where they differ.
bool SameMac(const Mac& a, const Mac& b);

}  // namespace vv::lobby
