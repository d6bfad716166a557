#pragma once

// The 26-byte header in front of the records of every datagram, read and
// written field by field in little-endian order:
//   H (16-bit: bytes from the sender id to the end of the records),
//   sender id, receiver id, magic "VN15", send time (32-bit each),
//   relay peer (16-bit), sequence byte, flags byte, seal counter (32-bit).
// Behind the records (at 2 + H) the voice system's trailing block runs to
// the end of the datagram; a datagram between machines that know each
// other's key ends with the 16-byte seal tag behind it (DatagramSeal.h),
// and its seal counter is never 0.

#include <cstddef>
#include <cstdint>

namespace vv::net {

inline constexpr size_t kDatagramHeaderSize = 26;
// H counts the header bytes behind itself as well as the records.
inline constexpr size_t kHeaderBytesInH = 24;
inline constexpr unsigned char kProtocolMagic[4] = {'V', 'N', '1', '5'};
// The magic as text: the game version an online listing reports, so that
// players find only games that speak their protocol.
inline constexpr char kProtocolVersionText[5] = {char(kProtocolMagic[0]), char(kProtocolMagic[1]),
                                                 char(kProtocolMagic[2]), char(kProtocolMagic[3]), '\0'};

// Buffer sizes of the datagrams the transport builds and receives.
inline constexpr size_t kDataDatagramSize = 1024;
inline constexpr size_t kVoiceRoom = 256;
// Every datagram a transport builds keeps room for its seal tag.
inline constexpr size_t kSealRoom = 16;
inline constexpr size_t kDataRecordRoom = kDataDatagramSize - kDatagramHeaderSize - kVoiceRoom - kSealRoom;  // 726
inline constexpr size_t kHandshakeDatagramSize = 256;
// A reliable packet: the header's room, its block record, room for the
// longest record (254 bytes of payload) and the end mark.
inline constexpr size_t kReliablePacketSize = 286;
inline constexpr size_t kReceiveBufferSize = 2048;

// Byte offsets of the header fields.
namespace header {
inline constexpr size_t kH = 0;
inline constexpr size_t kSender = 2;
inline constexpr size_t kReceiver = 6;
inline constexpr size_t kMagic = 10;
inline constexpr size_t kSendTime = 14;
inline constexpr size_t kRelayPeer = 18;
inline constexpr size_t kSequence = 20;
inline constexpr size_t kFlags = 21;
inline constexpr size_t kSealCounter = 22;
}  // namespace header

enum DatagramFlag : uint8_t {
  kFlagRelayRequest = 0x01,  // to a relay; the relay peer is the final receiver
  kFlagRelayed = 0x02,       // forwarded by a relay; the relay peer is the first sender
  kFlagClockPrompt = 0x04,   // the sender's shared clock is settling: its host answers with a time echo at once
  kFlagHandshake = 0x08,     // carries a hello; receivers do not look at it
};

struct DatagramHeader {
  uint16_t h = 0;
  uint32_t sender = 0;
  uint32_t receiver = 0;
  unsigned char magic[4] = {};
  uint32_t sendTime = 0;
  uint16_t relayPeer = 0;
  uint8_t sequence = 0;
  uint8_t flags = 0;
  uint32_t sealCounter = 0;

  bool HasProtocolMagic() const;
};

void WriteDatagramHeader(const DatagramHeader& header, unsigned char* out);
DatagramHeader ReadDatagramHeader(const unsigned char* in);

}  // namespace vv::net
