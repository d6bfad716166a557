#pragma once

// Records are what machines say to each other: [type][length L][L payload
// bytes]. Inside a datagram the type 0 is the one-byte end mark of a
// reliable block and has no length byte.

#include <cstddef>
#include <cstdint>

namespace vv::net {

inline constexpr size_t kRecordHeaderSize = 2;
inline constexpr size_t kMaxRecordPayload = 255;
inline constexpr size_t kMaxRecordSize = kMaxRecordPayload + kRecordHeaderSize;
// A reliable packet keeps 256 bytes for records behind its block record, so
// a record that travels reliably carries at most this much.
inline constexpr size_t kMaxReliablePayload = 254;

// One record seen in place: in a datagram being walked or in a queue.
struct RecordView {
  uint8_t type = 0;
  uint8_t length = 0;
  // The record's first byte (its type); the payload follows two bytes on,
  // except for the end mark, which is the single byte 0.
  const unsigned char* bytes = nullptr;

  const unsigned char* Payload() const { return bytes + kRecordHeaderSize; }
  size_t Size() const { return type == 0 ? 1 : size_t(length) + kRecordHeaderSize; }
};

}  // namespace vv::net
