#pragma once

// What the lobby server and the game's matchmaking kit both speak (the
// layouts are in lobby/PROTOCOL.md). Datagrams begin with 0xFE 0xFD
// (availability, query-and-reporting) or with the six-byte NAT magic; TCP
// carries frames [u32 length][u8 type][fields], little-endian, strings as
// a u16 byte count and UTF-8. Every reader here checks each length, count
// and string against the bytes it was given and answers false on anything
// that does not fit; nothing is read past the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vv::lobby {

// The name under which the service knows the game, and the key every copy
// ships with. The key is no secret: it only tells this game's reports from
// other games' (a keyed hash over the server's challenges).
inline constexpr const char* kGameName = "velvane2pc";
inline constexpr const char* kGameKey = "QbWnRk";

// Ports, as offsets from the base port.
inline constexpr uint16_t kDefaultBasePort = 27900;
enum PortOffset : uint16_t {
  kUdpAvailability = 0,  // also query-and-reporting
  kUdpNat1 = 1,
  kUdpNat2 = 2,
  kTcpBrowsing = 0,
  kTcpPresence = 3,
  kTcpWeb = 4,
};

inline constexpr unsigned char kServiceMagic[2] = {0xFE, 0xFD};
inline constexpr unsigned char kNatMagic[6] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};

// Datagram kinds (the byte after 0xFE 0xFD).
enum DatagramKind : uint8_t {
  kAvailabilityRequest = 0x09,
  kAvailabilityAnswer = 0x0A,
};

// Availability answers.
enum Availability : uint8_t { kAvailable = 1, kUnavailable = 2, kTemporarilyUnavailable = 3 };

inline constexpr size_t kMaxGameName = 63;
inline constexpr size_t kMaxDatagram = 1400;
// A whole frame, its four length bytes included.
inline constexpr size_t kMaxFrame = 64 * 1024;
inline constexpr size_t kFrameHeader = 4;

// Frame types.
enum FrameType : uint8_t {
  kFrameAvailabilityQuery = 0x01,
  kFrameAvailabilityAnswer = 0x81,
};

// Bounded little-endian reading.
class WireReader {
 public:
  WireReader(const unsigned char* bytes, size_t length) : p_(bytes), end_(bytes + length) {}
  bool U8(uint8_t* out);
  bool U16(uint16_t* out);
  bool U32(uint32_t* out);
  bool Bytes(size_t count, const unsigned char** out);
  // A u16 count and that many bytes of valid UTF-8, at most `limit` bytes.
  bool String(std::string* out, size_t limit);
  size_t Left() const { return size_t(end_ - p_); }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
};

class WireWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Raw(const void* bytes, size_t length);
  // Strings longer than a u16 count can hold are cut at 65535 bytes.
  void String(std::string_view text);
  const std::vector<unsigned char>& Bytes() const { return bytes_; }
  std::vector<unsigned char>& Bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

bool IsValidUtf8(const unsigned char* bytes, size_t length);

// FE FD 09 | u32 nonce | u8 count | game name (1..63 bytes, UTF-8).
struct AvailabilityRequest {
  uint32_t nonce = 0;
  std::string game;
};
std::vector<unsigned char> WriteAvailabilityRequest(const AvailabilityRequest& request);
bool ReadAvailabilityRequest(const unsigned char* bytes, size_t length, AvailabilityRequest* out);

// FE FD 0A | u32 nonce | u8 answer (1, 2 or 3).
struct AvailabilityAnswer {
  uint32_t nonce = 0;
  uint8_t answer = 0;
};
std::vector<unsigned char> WriteAvailabilityAnswer(const AvailabilityAnswer& answer);
bool ReadAvailabilityAnswer(const unsigned char* bytes, size_t length, AvailabilityAnswer* out);

// The frame at the front of `bytes`: kFrameIncomplete until its whole
// length has arrived, kFrameTooLong when its length says more than
// kMaxFrame or less than its type byte (the connection is to be closed),
// else kFrameReady with its type and fields and its whole size.
enum FrameStatus { kFrameIncomplete, kFrameTooLong, kFrameReady };
struct FrameView {
  uint8_t type = 0;
  const unsigned char* fields = nullptr;
  size_t fieldBytes = 0;
  size_t frameBytes = 0;
};
FrameStatus ReadFrame(const unsigned char* bytes, size_t length, FrameView* out);
// A frame of `type` around the fields.
std::vector<unsigned char> WriteFrame(uint8_t type, const std::vector<unsigned char>& fields);

// The answer frame's fields: u8 answer (1, 2 or 3).
bool ReadAvailabilityAnswerFrame(const FrameView& frame, uint8_t* answer);
// The query frame's fields: the game name as a string (1..63 bytes).
bool ReadAvailabilityQueryFrame(const FrameView& frame, std::string* game);

}  // namespace vv::lobby
