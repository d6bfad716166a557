/*
 * Hands the transport the newest car record, and cuts prop frames into small records that the
 * receiving side joins again in order. Start loads a frame and NextRecord is then called while
 * Pending holds; the last-chunk bit tells the receiver where a frame ends.
 */
#include "net/race/RaceStreams.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vv {

void CarStateStream::Publish() {
  if (record_.ConsumeFresh()) SetHasData(true);
}

const unsigned char* CarStateStream::NewestRecord() const {
  copy_ = record_.Lock();
  record_.Unlock();
  return copy_.data();
}

void ObjectFrameChunks::Start(const BitStream& frame) {
  frame_.assign(frame.Data(), frame.Data() + frame.UsedBytes());
  sentBytes_ = 0;
}

void ObjectFrameChunks::NextRecord(uint8_t participantIndex, uint8_t* out) {
  using namespace stunt_chunks;
  // A 600-byte frame goes out as chunks of 252, 252 and 96 bytes, with length bytes 253, 253 and
  // 97 because the flags byte counts too.
  const size_t count = std::min(kChunkBytes, frame_.size() - sentBytes_);
  const bool last = sentBytes_ + count == frame_.size();
  out[0] = kType;
  out[1] = uint8_t(count + 1);
  out[2] = uint8_t((participantIndex & kIndexMask) | (last ? kLastChunk : 0));
  std::memcpy(out + 3, frame_.data() + sentBytes_, count);
  sentBytes_ += count;
}

void ObjectFrameChunks::Clear() {
  frame_.clear();
  sentBytes_ = 0;
}

StuntFrameAssembler::Result StuntFrameAssembler::Add(const uint8_t* bytes, size_t count, bool last) {
  if (dropping_) {
    // The dropped frame's last chunk: the next chunk begins a frame.
    if (last) dropping_ = false;
    return Result::kDropped;
  }
  if (count > kCapacity - size_) {
    size_ = 0;
    // If the chunk that overflows is itself the last, nothing remains to pass over, and dropping
    // on would lose the next frame.
    dropping_ = !last;
    return Result::kDropped;
  }
  std::memcpy(buffer_.data() + size_, bytes, count);
  size_ += count;
  if (!last) return Result::kPartial;
  frame_.Assign(buffer_.data(), size_);
  size_ = 0;
  return Result::kComplete;
}

void StuntFrameAssembler::Clear() {
  size_ = 0;
  dropping_ = false;
  frame_.Clear();
}

}  // namespace vv
