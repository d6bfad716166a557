#pragma once

// Records the thrown driver's rag-doll into keyframes in a pool buffer, or
// plays them back. While the rag-doll flies a keyframe is written every 150
// ms, when the root's velocity jumps by more than 4 m/s, and at the
// first step of each flight. Playback sets every segment at a keyframe's
// time; between keyframes the rag-doll is simulated, so it replays exactly
// only when playback steps hit the recorded times.

#include <cstdint>
#include <vector>

#include "core/BitStream.h"
#include "replay/DriverKeyframe.h"
#include "replay/DriverKeyframePacked.h"
#include "replay/RecorderPools.h"
#include "replay/RecordingChunk.h"

namespace vv {

class Ragdoll;

class DriverRecorder {
 public:
  static constexpr int32_t kKeyframeMs = 150;
  static constexpr uint32_t kEndMarginBytes = 2048;
  static constexpr float kJumpSpeed = 4.0f;  // m/s of the root between two steps

  DriverRecorder() = default;
  ~DriverRecorder() { ReleaseBuffer(); }
  DriverRecorder(const DriverRecorder&) = delete;
  DriverRecorder& operator=(const DriverRecorder&) = delete;

  // Kind 1 starts a new recording (the buffer goes back to the pool), kind 2
  // plays the recording from its start.
  void Start(int32_t kind);
  void Record(int32_t timeMs, Ragdoll& ragdoll);
  void Play(Ragdoll& ragdoll, int32_t timeMs);
  void ReleaseBuffer();
  // The recording's next keyframe, packed again into the network stream;
  // false at the end (or at bytes that do not read).
  bool ReadNext(BitStream& out);
  // One packed keyframe a peer sent, appended; false, and nothing appended,
  // for bytes that do not read as one or a full buffer.
  bool Append(BitStream& in);

  static void SnapshotRagdoll(const Ragdoll& ragdoll, DriverKeyframe& out);
  static void ApplyKeyframe(Ragdoll& ragdoll, const DriverKeyframe& keyframe);

  bool HasBuffer() const { return held.bytes != 0; }
  bool CanInstall() const { return HasBuffer() || RecorderPools::Program().FreeDriverBuffers() > 0; }

  // The driver chunk of replay files; see CarRecorder.
  void SaveToStream(std::vector<uint8_t>& out) const { WriteDriverChunk(stream, count, lastWrittenMs, out); }
  bool Install(const RecordingChunk& chunk);
  bool LoadFromStream(ByteReader& in);

  int32_t lastKeyframeMs = -1;
  BitStream stream;
  RecorderPools::Held held;
  int32_t count = 0;
  int32_t lastWrittenMs = 0;
  int32_t kind = 0;
  DriverKeyframe previous, current;
  DriverKeyframePacked packed;
  DriverKeyframePacked spare;  // the network's copy of this recording
  // Whether the rag-doll flew at the last recorded step: a new flight
  // starts with a keyframe.
  bool wasFlying = false;

 private:
  bool TakeBuffer();
  bool ReadKeyframe(DriverKeyframe& into);
  bool DataLeft() const { return stream.ReadPosition() < stream.WritePosition(); }
};

}  // namespace vv
