#pragma once

// The buffers the cars' and drivers' recorders write into: one free stack
// of car buffers and one of driver buffers, made at each race load. A
// recorder takes a buffer into its stream and gives it back when it starts
// again or goes. Each buffer is its own fixed allocation that moves whole
// into the recorder's stream and back, so a recorder that outlives its pools
// keeps a sound buffer: one given back to newer pools (another race's) is
// freed instead of joining them.

#include <cstdint>
#include <vector>

#include "core/BitStream.h"

namespace vv {

class RecorderPools {
 public:
  static constexpr int32_t kCarBytesPerSecond = 230;
  static constexpr int32_t kDriverBytesPerSecond = 895;

  // A buffer as a recorder holds it: its size (0: none) and the pools it
  // came from.
  struct Held {
    uint32_t bytes = 0;
    uint32_t generation = 0;
  };

  // The program's pools.
  static RecorderPools& Program();

  // Car buffers of carSeconds x 230 bytes and driver buffers of
  // driverSeconds x 895 bytes; the previous pools' buffers are freed.
  // Counts and seconds below 0 count as 0.
  void Create(int32_t carSeconds, int32_t driverSeconds, int32_t carBuffers, int32_t driverBuffers);
  // Every free buffer is freed; those still held are freed when they come
  // back.
  void Free();

  // A free buffer into the stream (emptied, positions 0); false, and the
  // stream untouched, when none is free.
  bool TakeCarBuffer(BitStream& stream, Held& held) { return Take(cars_, carBytes_, stream, held); }
  bool TakeDriverBuffer(BitStream& stream, Held& held) { return Take(drivers_, driverBytes_, stream, held); }
  // The stream's buffer back (the stream is left empty, with no buffer).
  void GiveCarBuffer(BitStream& stream, Held& held) { Give(cars_, carBytes_, stream, held); }
  void GiveDriverBuffer(BitStream& stream, Held& held) { Give(drivers_, driverBytes_, stream, held); }

  uint32_t CarBufferBytes() const { return carBytes_; }
  uint32_t DriverBufferBytes() const { return driverBytes_; }
  size_t FreeCarBuffers() const { return cars_.size(); }
  size_t FreeDriverBuffers() const { return drivers_.size(); }
  // Buffers taken from these pools and not given back.
  int32_t HeldBuffers() const { return held_; }

 private:
  bool Take(std::vector<BitStream>& stack, uint32_t bytes, BitStream& stream, Held& held);
  void Give(std::vector<BitStream>& stack, uint32_t bytes, BitStream& stream, Held& held);
  void Fill(std::vector<BitStream>& stack, uint32_t bytes, int32_t count);

  uint32_t carBytes_ = 0, driverBytes_ = 0;
  std::vector<BitStream> cars_, drivers_;
  uint32_t generation_ = 1;
  int32_t held_ = 0;
};

}  // namespace vv
