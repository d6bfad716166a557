#pragma once

// Records a car's state into keyframes in a pool buffer, or plays them back
// into the car. Recording writes a keyframe every 200 ms, at once when the
// velocity jumps by more than 6 m/s between two steps or the driver is
// thrown, and, while the car touches something, the step before the
// contact (at most every 200 ms). Playback sets the car exactly at a
// keyframe's time and between two keyframes 200 ms apart follows their
// interpolation; between others (or around a reset or a thrown driver)
// only the controls are set and the car's own physics runs. The recording's last keyframe is never applied: the
// step that reaches it rewinds the stream.

#include <cstdint>
#include <string>
#include <vector>

#include "core/BitStream.h"
#include "replay/CarKeyframe.h"
#include "replay/CarKeyframePacked.h"
#include "replay/RecorderPools.h"
#include "replay/RecordingChunk.h"

namespace vv {

class Car;

class CarRecorder {
 public:
  static constexpr int32_t kOff = 0, kRecord = 1, kPlay = 2;
  static constexpr int32_t kKeyframeMs = 200;
  static constexpr int32_t kNoContactKeyframe = -9999;
  static constexpr uint32_t kEndMarginBytes = 512;
  static constexpr float kJumpSpeed = 6.0f;  // m/s between two steps

  CarRecorder() = default;
  ~CarRecorder() { ReleaseBuffer(); }
  CarRecorder(const CarRecorder&) = delete;
  CarRecorder& operator=(const CarRecorder&) = delete;

  // Kind 1 starts a new recording (the buffer goes back to the pool), kind 2
  // plays the recording from its start.
  void Start(int32_t kind);
  void Record(Car& car, int32_t timeMs);
  void Play(Car& car, int32_t timeMs);

  // What a playback step gives the car.
  enum class Step {
    kNothing,       // past the end, or at the end (the stream rewinds)
    kOutOfWorld,    // neither keyframe has the car in the race
    kHold,          // in the race, nothing set
    kApply,         // previous exactly
    kInterpolate,   // the interpolation of previous and current
    kControls,      // only the controls of their interpolation
  };
  // The playback cursor moved to time t: the keyframes around it are read
  // into previous and current.
  Step Seek(int32_t timeMs);
  void ReleaseBuffer();
  // While recording: the next keyframe not yet sent to the peers, copied
  // into `out` as its bits stand; false when none is left.
  bool NextForNetwork(BitStream& out);
  // One packed keyframe a peer sent, appended to the recording. False, and
  // nothing appended, for bytes that do not read as a keyframe or a full
  // buffer.
  bool AppendFromStream(BitStream& in);

  // The car's state of this step; true when the driver was thrown since
  // the recorder's last look (the keyframe then holds the throw).
  static bool SnapshotCar(Car& car, CarKeyframe& out);
  static void ApplyKeyframe(Car& car, const CarKeyframe& keyframe);

  bool HasBuffer() const { return held.bytes != 0; }
  // Whether Install can have a buffer: its own, or a free one of the pools.
  bool CanInstall() const { return HasBuffer() || RecorderPools::Program().FreeCarBuffers() > 0; }

  // The recording as the car chunk of replay files (RecordingChunk.h).
  void SaveToStream(std::vector<uint8_t>& out) const { WriteCarChunk(stream, count, endMs, out); }
  // A chunk read whole and checked becomes the recording, with the
  // recorder off (playback starts it); false, and nothing changed, when
  // no buffer can be had.
  bool Install(const RecordingChunk& chunk);
  // ReadCarChunk against the pools' buffer size, then Install; false with
  // the reason in `in.error`, nothing changed.
  bool LoadFromStream(ByteReader& in);
  // A single-car file: the car chunk alone, written whole or not at all
  // (the folder made when missing). Nothing, and false, for a recording
  // without keyframes.
  bool SaveToFile(const std::string& path) const;
  // False, and the recording untouched, for a file that is missing or does
  // not read whole (said on standard error).
  bool LoadFromFile(const std::string& path);

  int32_t lastKeyframeMs = 0;
  BitStream stream;
  RecorderPools::Held held;
  int32_t contactKeyframeMs = kNoContactKeyframe;
  int32_t count = 0;
  int32_t endMs = 0;
  int32_t stopMs = -1;
  int32_t kind = kOff;
  CarKeyframe previous, current;
  CarKeyframePacked packed;
  CarKeyframePacked spare;  // the network's copy of this car's recording

 private:
  bool TakeBuffer();
  bool ReadNext(CarKeyframe& into);
  bool DataLeft() const { return stream.ReadPosition() < stream.WritePosition(); }
  void Rewind();
  // A keyframe's thrown driver thrown again from the car's ejection record.
  static void ThrowDriver(Car& car, const CarKeyframe& k, bool stunt);
  // Only the controls of the interpolation: the car's physics runs.
  static void ApplyControls(Car& car, const CarKeyframe& a, const CarKeyframe& b, float f);
  // In a tutorial, the recorded engine speed is what the car's speedometer
  // shows while the recorded driver sits in it.
  static void ShowTutorialEngineSpeed(Car& car, float rpm);
};

}  // namespace vv
