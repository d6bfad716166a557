#pragma once

// The two most recent menu background pictures, so that going back and
// forth between two menus needs no new read. A picture is read whole into
// the read buffer on the file layer's worker, so the menus go on drawing
// meanwhile; the first Pump after the read ends makes it ready, and it is
// decoded into the least recently used slot when taken. Names compare
// without regard to case. A missing picture is fatal (at that Pump), as for
// every file the game cannot go on without.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/BackgroundFileRead.h"
#include "render/TiledImage.h"

namespace vv {

class RenderDevice;

class MenuBackgroundCache {
 public:
  // The read buffer's size; a larger picture grows it.
  static constexpr size_t kReadBufferBytes = 3932160;

  enum State : int { kIdle = 0, kReading = 1, kReady = 2 };

  void Load(const std::string& name);
  void Pump();
  void Cancel();
  // Waits until the read under way has ended (the next Pump finishes it).
  void Wait() const { reader_.Wait(); }
  // The ready picture (decoded now after a fresh read), or null while none
  // is ready.
  TiledImage* Take(RenderDevice& device);
  void AllocateBuffers();
  void FreeBuffers();

  int GetState() const { return state_; }
  int Step() const { return step_; }
  const std::string& SlotName(int slot) const { return slots_[size_t(slot)].name; }
  // Most recently used first.
  const std::array<int, 2>& UseOrder() const { return order_; }
  // Files read so far (each a whole read).
  int Reads() const { return reads_; }

 private:
  struct Slot {
    std::string name;
    TiledImage picture;
  };
  void MoveToFront(int slot);

  int state_ = kIdle;
  int step_ = 0;
  std::string requested_;
  std::array<Slot, 2> slots_;
  int ready_ = 0;
  std::array<int, 2> order_{0, 1};
  std::vector<uint8_t> buffer_;
  BackgroundFileRead reader_;
  int reads_ = 0;
};

}  // namespace vv
