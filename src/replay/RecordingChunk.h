#pragma once

// The chunks in which replay files and single-car files carry the
// recorders' recordings. A car or driver chunk is a 12-byte header (tag,
// keyframe count, time of the last keyframe) and a body in one of three
// forms: the older fixed records, the recorder's raw bits, or the keyframes
// in their file form (what this game writes). Chunks carry no length, so a
// chunk of a tag not listed here leaves the rest of the file unreadable.
//
// Reading is done in two steps: a chunk is read whole and checked into a
// RecordingChunk without touching any recorder, and only a file that read
// whole is installed.

#include <cstdint>
#include <string>
#include <vector>

#include "core/BitStream.h"

namespace vv {

class ByteReader;

namespace ChunkTag {
inline constexpr uint32_t kLegacy = 0x51510009;     // car and driver: fixed records
inline constexpr uint32_t kRawBits = 0x5151000a;    // car and driver: the stream's bits
inline constexpr uint32_t kKeyframes = 0x5151000b;  // car and driver: file-form keyframes
inline constexpr uint32_t kObjectBits = 0x5151000b;    // objects: frames of the older bits
inline constexpr uint32_t kObjectFrames = 0x5151000c;  // objects: unpacked frames
}  // namespace ChunkTag

// A car or driver recording read from a chunk and packed again, waiting to
// be installed into its recorder.
struct RecordingChunk {
  int32_t count = 0;
  int32_t endMs = 0;
  BitStream bits;
};

// A props' recording read from a chunk, packed for the slots the running
// race's recorder will have.
struct ObjectChunk {
  int32_t slots = 0;  // in the file; 0: the chunk held no recording
  int32_t bufferBytes = 0;
  int32_t frames = 0;
  int32_t lastFrameMs = 0;
  BitStream bits;
};

// "0x5151000b": a tag as the reasons name it.
std::string ChunkTagText(uint32_t tag);

// The limits a chunk must keep to be loaded.
inline constexpr int32_t kMaxObjectSlots = 100;
inline constexpr int32_t kMaxObjectBufferBytes = 1000000;

// Appends a recording's chunk in the keyframe form: its `count` keyframes
// decoded from the stream's start with a cleared coder. The count written
// is the number of keyframes that read.
void WriteCarChunk(const BitStream& stream, int32_t count, int32_t endMs, std::vector<uint8_t>& out);
void WriteDriverChunk(const BitStream& stream, int32_t count, int32_t endMs, std::vector<uint8_t>& out);

// Reads a chunk whole; false, with the reason in `in.error`, for a chunk
// that is cut short, holds a value that is no number, or does not fit a
// buffer of `bufferBytes`.
bool ReadCarChunk(ByteReader& in, uint32_t bufferBytes, RecordingChunk& out);
bool ReadDriverChunk(ByteReader& in, uint32_t bufferBytes, RecordingChunk& out);

// The props' recording as an object chunk of unpacked frames: slot count,
// buffer size, frame count, last frame time and the frames decoded from the
// stream's start; a recorder without slots writes its tag and 0 alone.
void WriteObjectChunk(const BitStream& stream, int slots, int32_t bufferBytes, int32_t frames, int32_t lastFrameMs,
                      std::vector<uint8_t>& out);
// Reads an object chunk whole, keeping in `out.bits` the first
// min(slots, objectsHere) slots of each frame: the running race's recorder
// has a slot for each of its `objectsHere` props and no more.
bool ReadObjectChunk(ByteReader& in, int objectsHere, ObjectChunk& out);

}  // namespace vv
