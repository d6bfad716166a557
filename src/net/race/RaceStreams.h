#pragma once

// The pieces of the race data that travel between machines as streams:
// a local car's newest state as a transport state stream, the props'
// frames cut into chunk records for sending, and the chunks put together
// again on the watching machines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/BitStream.h"
#include "game/race/PlayerNetworkRecord.h"
#include "net/transport/NetStateStream.h"

namespace vv {

// A local participant's car-state record as the transport sends it: the
// newest one in every datagram to the machines it is registered with.
class CarStateStream : public net::NetStateStream {
 public:
  explicit CarStateStream(PlayerNetworkRecord& record) : record_(record) {}

  // After the game filled the record: from now on the stream carries it.
  void Publish();
  // A copy taken under the record's lock, so the game may fill the record
  // again while a datagram is composed.
  const unsigned char* NewestRecord() const override;
  PlayerNetworkRecord& Record() { return record_; }

 private:
  PlayerNetworkRecord& record_;
  mutable PlayerNetworkRecord::Payload copy_{};
};

// Records of the props' frames, type 112: [112][chunk bytes + 1][flags]
// [chunk], the flags' low seven bits the performer's participant number - 1
// and bit 7 set on the last chunk of a frame.
namespace stunt_chunks {
inline constexpr uint8_t kType = 112;
inline constexpr size_t kChunkBytes = 252;
inline constexpr uint8_t kLastChunk = 0x80;
inline constexpr uint8_t kIndexMask = 0x7f;
inline constexpr size_t kMostRecordBytes = 2 + 1 + kChunkBytes;
}  // namespace stunt_chunks

// One frame on its way out, a chunk record at a time: what a low network
// heap leaves unsent waits for a later frame.
class ObjectFrameChunks {
 public:
  void Start(const BitStream& frame);
  bool Pending() const { return sentBytes_ < frame_.size(); }
  // The next chunk's record into `out` (room for kMostRecordBytes).
  void NextRecord(uint8_t participantIndex, uint8_t* out);
  void Clear();

 private:
  std::vector<uint8_t> frame_;
  size_t sentBytes_ = 0;
};

// The watchers' receive buffer of the chunked frames. A frame that would
// not fit is dropped whole: the buffer is emptied and the frame's further
// chunks are passed over until the next frame begins.
class StuntFrameAssembler {
 public:
  static constexpr size_t kCapacity = 16384;
  enum class Result { kPartial, kComplete, kDropped };

  // One chunk's bytes; on kComplete Frame() holds the whole frame until
  // the next chunk.
  Result Add(const uint8_t* bytes, size_t count, bool last);
  BitStream& Frame() { return frame_; }
  size_t Size() const { return size_; }
  const uint8_t* Bytes() const { return buffer_.data(); }
  bool Dropping() const { return dropping_; }
  void Clear();

 private:
  std::array<uint8_t, kCapacity> buffer_{};
  size_t size_ = 0;
  bool dropping_ = false;
  BitStream frame_;
};

}  // namespace vv
