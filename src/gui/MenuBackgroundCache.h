#pragma once

// The two most recent menu background pictures, so that going back and
// forth between two menus needs no new read. A picture is read whole into
// the read buffer on the file layer's worker, which also decodes it, scales
// it to the screen and cuts it into strips, so the menus go on drawing
// meanwhile. The Pumps after that make and fill the least recently used
// slot's textures a strip at a time (no frame pays for a whole picture;
// textures of the same sizes are filled again rather than made anew); once
// filled it is ready, and taken without more work. Names compare
// without regard to case. A missing picture is fatal (at that Pump), as for
// every file the game cannot go on without; one that does not decode is
// ready but empty, and not kept under its name.
//
// Without a device (a headless front end) the read bytes wait, undecoded,
// for Take.

#include <array>
#include <cstdint>
#include <memory>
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
  // A picture prepared on the worker is cut into strips of this many rows,
  // each its own texture, made and filled by one Pump: 256 KiB of a
  // 1024-pixel-wide picture.
  static constexpr int kStripRows = 64;
  // The pictures' textures: one level, never reduced, 32-bit.
  static constexpr uint32_t kTextureFlags = 14;

  enum State : int { kIdle = 0, kReading = 1, kReady = 2 };

  // With a device the picture is prepared on the worker and filled by the
  // Pumps; without, the bytes are decoded at Take.
  void Load(const std::string& name, RenderDevice* device = nullptr);
  void Pump();
  void Cancel();
  // Waits until the read under way has ended (the next Pump finishes it).
  void Wait() const { reader_.Wait(); }
  // The ready picture (decoded now after a fresh read without a device), or
  // null while none is ready.
  TiledImage* Take(RenderDevice& device);
  void AllocateBuffers();
  void FreeBuffers();

  int GetState() const { return state_; }
  // 1 the read runs, 2 the picture waits to be taken, 3 its textures fill.
  int Step() const { return step_; }
  const std::string& SlotName(int slot) const { return slots_[size_t(slot)].name; }
  // Most recently used first.
  const std::array<int, 2>& UseOrder() const { return order_; }
  // Files read so far (each a whole read).
  int Reads() const { return reads_; }

  // The whole picture decoded and filled on the frame's thread at once, as
  // the menus did before (a comparison baseline for the benchmarks): the
  // process-wide choice, off by default.
  static void SetWholeOnCaller(bool whole);

 private:
  struct Slot {
    std::string name;
    TiledImage picture;
  };
  // The worker's result, shared with it so that a forgotten read can end
  // without its owner.
  struct Decoded {
    bool ok = false;
    TiledImagePixels pixels;
  };
  void MoveToFront(int slot);
  Slot& Back() { return slots_[size_t(order_[1])]; }

  int state_ = kIdle;
  int step_ = 0;
  std::string requested_;
  std::array<Slot, 2> slots_;
  int ready_ = 0;
  std::array<int, 2> order_{0, 1};
  std::vector<uint8_t> buffer_;
  BackgroundFileRead reader_;
  RenderDevice* device_ = nullptr;
  std::shared_ptr<Decoded> decoded_;
  // The back slot already holds the fresh picture (filled by the Pumps).
  bool filled_ = false;
  int reads_ = 0;
};

}  // namespace vv
