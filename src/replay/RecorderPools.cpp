/*
 * Lends preallocated bit streams to recorders from two free stacks, one for cars and one for
 * drivers. Create and Free each start a new generation; Take stamps the borrower's Held with that
 * generation and the buffer size, and Give compares the stamp to choose between restacking the
 * buffer and freeing it.
 */
#include "replay/RecorderPools.h"

#include <algorithm>
#include <utility>

namespace vv {

RecorderPools& RecorderPools::Program() {
  static RecorderPools pools;
  return pools;
}

void RecorderPools::Fill(std::vector<BitStream>& stack, uint32_t bytes, int32_t count) {
  std::vector<BitStream>().swap(stack);
  // A size of 0 leaves the stack empty so that Take fails, which keeps Held.bytes of 0 meaning "no
  // buffer" in Give.
  if (bytes == 0) return;
  stack.resize(size_t(std::max(count, 0)));
  for (BitStream& s : stack) s.Reserve(bytes);
}

void RecorderPools::Create(int32_t carSeconds, int32_t driverSeconds, int32_t carBuffers, int32_t driverBuffers) {
  // Buffers of the previous pools still in recorders are not taken back.
  ++generation_;
  held_ = 0;
  carBytes_ = uint32_t(std::clamp(carSeconds, 0, 3600)) * kCarBytesPerSecond;
  driverBytes_ = uint32_t(std::clamp(driverSeconds, 0, 3600)) * kDriverBytesPerSecond;
  Fill(cars_, carBytes_, carBuffers);
  Fill(drivers_, driverBytes_, driverBuffers);
}

void RecorderPools::Free() {
  ++generation_;
  held_ = 0;
  carBytes_ = driverBytes_ = 0;
  std::vector<BitStream>().swap(cars_);
  std::vector<BitStream>().swap(drivers_);
}

bool RecorderPools::Take(std::vector<BitStream>& stack, uint32_t bytes, BitStream& stream, Held& held) {
  if (stack.empty()) return false;
  std::swap(stream, stack.back());
  stack.pop_back();
  stream.Clear();
  held = {bytes, generation_};
  ++held_;
  return true;
}

void RecorderPools::Give(std::vector<BitStream>& stack, uint32_t bytes, BitStream& stream, Held& held) {
  if (held.bytes == 0) return;
  stream.Clear();
  if (held.generation == generation_ && held.bytes == bytes) {
    // The stack was made with room for every buffer.
    stack.push_back(std::move(stream));
    // Create and Free zero this count, so a buffer from an earlier generation must not lower it.
    --held_;
  }
  stream = BitStream();
  held = {};
}

}  // namespace vv
