#pragma once

// The recorder of a stunt's props (pins, blocks, balls, targets): every 200
// ms of the car clock it writes one frame of all listed bodies into one
// bit stream (32 bits of time, then per body its moving and held flags and,
// for a moving body, its pose and velocities), and plays the frames back by
// snapping the bodies at frame times and moving the resting or held ones
// between frames. Bodies the physics moves between frames are left to it.
//
// A body is held while nothing has touched it yet (its wake is still to be
// reported): it stays where it was placed or goes where the rules' own
// animation takes it, never where the physics would.

#include <cstdint>
#include <vector>

#include "core/BitStream.h"
#include "game/GameObjectRecorder.h"
#include "replay/ObjectKeyframe.h"
#include "replay/ObjectKeyframePacked.h"
#include "replay/RecordingChunk.h"

namespace vv {

class ObjectRecorder : public GameObjectRecorder {
 public:
  enum Kind : int32_t { kOff = 0, kRecord = 1, kPlay = 2 };
  static constexpr int32_t kFrameMs = 200;
  // Recording stops this close to the buffer's end: a whole frame of 100
  // bodies always fits in it.
  static constexpr int32_t kEndMargin = 4096;
  static constexpr int32_t kBeforePlayback = -5000;

  struct Slot {
    // Recording: flags only, the marks of what the body did since the last
    // frame. Playback: the frame before the current one.
    ObjectKeyframe previous;
    ObjectKeyframe current;
    ObjectKeyframePacked packed;  // the recording's coder
    ObjectKeyframePacked spare;   // copies frames to and from the network
  };

  ObjectRecorder() = default;
  ~ObjectRecorder() override { Destroy(); }
  ObjectRecorder(const ObjectRecorder&) = delete;
  ObjectRecorder& operator=(const ObjectRecorder&) = delete;

  void Clear() override;
  void AddObject(RigidBody& body) override;
  // One slot per listed body (at most `count`) and a buffer of `bytes`;
  // off, empty, the list closed.
  void Start(int count, int32_t bytes) override;
  void ResetSlots(int32_t kind) override;
  void EmptyStream() override;
  void Step(int32_t ms) override;
  void Free() override;
  // Free, and the list emptied: at program exit.
  void Destroy();

  void RecordStep(int32_t ms);
  void PlayStep(int32_t ms);
  // While recording: the next frame not yet sent, copied into `out`; false
  // when there is none.
  bool SendNextFrame(BitStream& out);
  // While playing: one frame from a peer appended to the recording. A
  // frame that does not read whole, or a full buffer, appends nothing. The
  // peer's frames replace frames this machine recorded: the two were coded
  // from different starts.
  bool AppendFrame(BitStream& in);

  // The recording as the object chunk of replay files.
  void SaveToStream(std::vector<uint8_t>& out) const {
    WriteObjectChunk(stream_, SlotCount(), bufferSize_, frameCount_, lastFrameTime_, out);
  }
  // A chunk read whole (against ObjectCount()) becomes the recording, to
  // be played from its start; a chunk without slots leaves no recording.
  void Install(const ObjectChunk& chunk);
  // ReadObjectChunk, then Install; false with the reason in `in.error`,
  // nothing changed.
  bool LoadFromStream(ByteReader& in);

  int32_t GetKind() const { return kind_; }
  int32_t BufferBytes() const { return bufferSize_; }
  int32_t FrameCount() const { return frameCount_; }
  int32_t LastFrameTime() const { return lastFrameTime_; }
  int32_t CurrentFrameTime() const { return currentFrameTime_; }
  int SlotCount() const { return int(slots_.size()); }
  const Slot& SlotAt(int i) const { return slots_[size_t(i)]; }
  const BitStream& Stream() const { return stream_; }
  int ObjectCount() const { return objectCount_; }
  RigidBody& Object(int i) const { return *objects_[i]; }
  bool ListClosed() const { return listClosed_; }

  static bool Held(const RigidBody& body);

 private:
  void Mark();
  void WriteFrame(int32_t ms);
  bool ReadFrame();
  bool Full() const;
  // The slots' flags set and their coders cleared (the network's too with
  // `spares`), as at a stream's start.
  void RestartSlots(bool spares);

  std::vector<Slot> slots_;
  std::vector<ObjectKeyframePacked> savedSpares_;  // an append's undo
  BitStream stream_;
  BitStream scratch_;  // a peer's frame until it has read whole
  int32_t kind_ = kOff;
  int32_t bufferSize_ = 0;
  int32_t frameCount_ = 0;
  int32_t lastFrameTime_ = 0;
  int32_t currentFrameTime_ = 0;
  RigidBody* objects_[kMaxObjects] = {};
  int objectCount_ = 0;
  bool listClosed_ = false;
  bool hasObjects_ = false;
  bool recordedHere_ = false;  // the stream holds frames of this machine
};

// What the cars' recorders do to the props' recorder in stunt rules: a new
// mode (0 off, 1 record, 2 play) restarts the slots (a recording from an
// empty stream, playback from the recording's start), and stopping the
// cars' recorders drops the recording. Outside stunt rules nothing.
void FollowCarRecorderMode(int32_t mode);
void DropObjectRecording();

}  // namespace vv
