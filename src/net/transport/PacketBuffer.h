#pragma once

// One datagram in memory, from the records written into it to the bytes a
// socket sends; or a received datagram whose records are walked. Buffers are
// reference counted and go back to their PacketPool at the last Release.
//
// The records start behind the 26-byte header; the write position and the
// record bytes count from there. A reliable packet opens with its block
// record [4][1][sequence byte] and is closed by the end mark 0, for which it
// keeps one byte of its capacity. Every other buffer keeps 16 bytes behind
// its trailing block for a seal tag.

#include <cstddef>
#include <cstdint>

#include "net/transport/DatagramHeader.h"
#include "net/transport/NetRecord.h"

namespace vv::net {

class PacketPool;

// What PacketBuffer::Alloc is to attach.
struct PacketRequest {
  // Widened packet or reliable sequence number; a reliable buffer writes
  // its low byte into the block record.
  uint32_t sequence = 0;
  bool reliable = false;
  // Take a 2,048-byte block of the data pool; otherwise `size` bytes of the
  // caller's `external` storage or, without it, of the network heap.
  bool pooled = true;
  uint16_t size = 0;
  unsigned char* external = nullptr;
  // Keep 256 bytes behind the records for the voice system's block.
  bool keepVoiceRoom = false;
  // Records already in the block (a stored reliable packet sent again):
  // nothing is written, the write position starts behind them.
  uint16_t presetRecordBytes = 0;
};

class PacketBuffer {
 public:
  // Null when no data block can be had, or when the block cannot hold the
  // header, the reserved room and the preset records.
  static PacketBuffer* Alloc(PacketPool& pool, const PacketRequest& request);

  void AddRef();
  // Drops one reference; the last gives the data block and the object back.
  void Release();

  // Copies a record ([type][L][L bytes]) behind the others. Returns where it
  // went, or null when it does not fit the free capacity (or the trailing
  // block has been started).
  unsigned char* AppendRecord(const unsigned char* record);
  // Copies raw record bytes (whole reliable blocks) behind the others; false
  // when they do not fit.
  bool AppendBytes(const unsigned char* bytes, size_t n);
  // Copies bytes into the trailing block behind the records (and the end
  // mark of a reliable packet); false when the block has no room for them.
  bool AppendTrailing(const unsigned char* bytes, size_t n);

  // Writes H, this machine's id and the magic, and for a reliable packet the
  // end mark, which H counts; the length becomes the whole datagram.
  void FinishHeader(uint32_t ownMachineId);
  // Writes the seal counter and appends the tag over the whole datagram as
  // it stands (header complete); false when the block has no room for it.
  bool AddSeal(uint32_t counter, const unsigned char* sendKey);
  // Whether a received datagram ends with a tag made under `receiveKey` over
  // the rest. Reads only.
  bool SealMatches(const unsigned char* receiveKey) const;
  // Takes the matched tag off the end: the trailing block ends before it.
  void DropSeal();
  // The other header fields, for the connection that sends the datagram.
  void SetReceiverId(uint32_t id);
  void SetSendTime(uint32_t ms);
  void SetRelayPeer(uint16_t peer);
  void SetSequenceByte(uint8_t sequence);
  void SetFlags(uint8_t flags);

  // After a receive of n bytes into the block: derives the record and
  // trailing bytes from H. A datagram whose H is below 20 or above n - 2 (or
  // that is longer than its block) is refused: counted by the pool and
  // released, so the caller must not touch the buffer after false.
  [[nodiscard]] bool SetReceivedLength(size_t n);
  // For a datagram of another protocol (the online kit's), kept whole and
  // never parsed: copies `bytes` in when given and sets the length. False
  // when n exceeds the block.
  bool SetRaw(const unsigned char* bytes, size_t n);

  // The next record of a received datagram, from the parse position on; an
  // end mark is a one-byte record of type 0. False at the end of the record
  // area, and at a record whose length runs past it: the walk stops there,
  // counted, and the rest is ignored.
  bool NextRecord(RecordView& record);
  // As NextRecord, but a record the catalogue does not accept from a peer
  // (unknown type, one that never leaves its machine, wrong length) is
  // skipped and counted by the pool. End marks are handed out.
  bool NextPeerRecord(RecordView& record);
  void RewindRecords() { parsePosition_ = 0; }

  DatagramHeader Header() const { return ReadDatagramHeader(data_); }
  unsigned char* Data() { return data_; }
  const unsigned char* Data() const { return data_; }
  size_t Length() const { return length_; }
  const unsigned char* Records() const { return data_ + kDatagramHeaderSize; }
  size_t RecordBytes() const { return recordBytes_; }
  const unsigned char* Trailing() const;
  size_t TrailingBytes() const { return trailingBytes_; }
  size_t WritePosition() const { return writePosition_; }
  size_t Capacity() const { return capacity_; }
  size_t FreeCapacity() const { return capacity_ - writePosition_; }
  uint32_t Sequence() const { return sequence_; }
  bool Reliable() const { return reliable_; }
  bool Pooled() const { return pooled_; }
  int32_t References() const { return references_; }

 private:
  friend class PacketPool;
  PacketBuffer() = default;
  ~PacketBuffer() = default;

  PacketPool* pool_ = nullptr;
  unsigned char* data_ = nullptr;
  uint32_t length_ = 0;
  uint32_t sequence_ = 0;
  int32_t references_ = 0;
  uint16_t writePosition_ = 0;
  uint16_t parsePosition_ = 0;
  uint16_t recordBytes_ = 0;
  uint16_t trailingBytes_ = 0;
  uint16_t ownedSize_ = 0;  // a heap block's size; 0 for pooled or external
  uint16_t blockSize_ = 0;
  uint16_t capacity_ = 0;
  bool reliable_ = false;
  bool pooled_ = false;
};

}  // namespace vv::net
