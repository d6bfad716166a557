// The object chunk of replay files (RecordingChunk.h): frames of a time
// and, per slot, the moving and held bytes and, for a moving slot, its
// orientation, position, velocity and angular velocity as floats. Files of
// the older form hold the recorder's bits of frames without the two flags.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ByteReader.h"
#include "core/LittleEndian.h"
#include "replay/ObjectKeyframe.h"
#include "replay/ObjectKeyframePacked.h"
#include "replay/RecordingChunk.h"

namespace vv {

namespace {

void AppendVector(std::vector<uint8_t>& out, const Vector3& v) {
  AppendLEF32(out, v.x);
  AppendLEF32(out, v.y);
  AppendLEF32(out, v.z);
}

// Fails both when the input ends and when the value is infinite or not a number, so no such value
// reaches the coders. Only the second case sets a message here, naming the frame and slot.
bool ReadFloat(ByteReader& in, float& f, int32_t frame, int slot) {
  if (!in.F32(f)) return false;
  if (std::isfinite(f)) return true;
  return in.Fail("object frame " + std::to_string(frame) + " slot " + std::to_string(slot) + " holds " +
                 std::to_string(f));
}

bool ReadVector(ByteReader& in, Vector3& v, int32_t frame, int slot) {
  return ReadFloat(in, v.x, frame, slot) && ReadFloat(in, v.y, frame, slot) && ReadFloat(in, v.z, frame, slot);
}

// Compares in bits and in 64 bits, so the multiplication cannot overflow. The callers check after
// each frame, which stops an oversized chunk within one frame of the limit.
bool FitsBuffer(ByteReader& in, const ObjectChunk& chunk) {
  if (uint64_t(chunk.bits.WritePosition()) <= uint64_t(chunk.bufferBytes) * 8) return true;
  return in.Fail("object frames are larger than their buffer of " + std::to_string(chunk.bufferBytes) + " bytes");
}

bool ReadUnpackedFrames(ByteReader& in, int kept, std::vector<ObjectKeyframePacked>& packed, ObjectChunk& out) {
  const int n = int(packed.size());
  // A frame takes at least its time and two flag bytes per slot, so 100 frames of 8 slots need
  // 2000 bytes. Checking this first rejects an absurd count before any frame is decoded.
  if (uint64_t(out.frames) * (4 + 2 * uint64_t(n)) > in.Left())
    return in.Fail("object frame count " + std::to_string(out.frames) + " runs past the end of the file");
  ObjectKeyframe k;
  for (int32_t f = 0; f < out.frames; ++f) {
    uint32_t time = 0;
    if (!in.U32(time)) return false;
    out.bits.WriteInt(time, 32);
    for (int i = 0; i < n; ++i) {
      if (!in.U8(k.moving) || !in.U8(k.held)) return false;
      // Any nonzero byte counts as set and is stored as 1.
      k.moving = k.moving != 0;
      k.held = k.held != 0;
      if (k.moving) {
        Quaternion& q = k.orientation;
        if (!ReadFloat(in, q.x, f, i) || !ReadFloat(in, q.y, f, i) || !ReadFloat(in, q.z, f, i) ||
            !ReadFloat(in, q.w, f, i) || !ReadVector(in, k.position, f, i) || !ReadVector(in, k.velocity, f, i) ||
            !ReadVector(in, k.angularVelocity, f, i))
          return false;
      }
      packed[size_t(i)].FromKeyframe(k);
      // Slots past the kept ones are still parsed, because their bytes lie between those of the
      // frames, but they add no bits to the result.
      if (i < kept) packed[size_t(i)].Write(out.bits);
    }
    if (!FitsBuffer(in, out)) return false;
  }
  return true;
}

// The older frames are read through the slots' coders and written again at
// once: what reading leaves in a coder is what its writer had, so the bits
// come out the same with the two flags before them.
bool ReadOlderFrames(ByteReader& in, int kept, std::vector<ObjectKeyframePacked>& packed, ObjectChunk& out) {
  uint32_t bits = 0;
  if (!in.U32(bits)) return false;
  if (uint64_t(bits) > uint64_t(out.bufferBytes) * 8)
    return in.Fail("object bit length " + std::to_string(bits) + " is larger than its buffer of " +
                   std::to_string(out.bufferBytes) + " bytes");
  // Each frame has at least its 32-bit time, so 3200 bits allow no more than 100 frames. With a
  // bit length of 0 only a frame count of 0 passes, and the empty source is then never read.
  if (uint64_t(out.frames) * 32 > bits)
    return in.Fail("object frame count " + std::to_string(out.frames) + " runs past the recorded bits");
  std::vector<uint8_t> bytes;
  // The file holds one byte more than needed when the length is a multiple of 8: 16 bits are
  // stored in 3 bytes, 12 bits in 2. The extra byte must be consumed so that the input stands at
  // the end of the chunk.
  if (bits > 0 && !in.Bytes(bytes, uint64_t(bits) / 8 + 1)) return false;
  BitStream source(bytes.data(), (size_t(bits) + 7) / 8);
  for (int32_t f = 0; f < out.frames; ++f) {
    const uint32_t time = source.ReadUnsigned(32);
    out.bits.WriteInt(time, 32);
    for (size_t i = 0; i < packed.size(); ++i) {
      ObjectKeyframePacked& p = packed[i];
      // The channels are read one by one, because these frames have no flags in front of them.
      const bool ok = p.orientation.Read(source) && p.position.Read(source) && p.velocity.Read(source) &&
                      p.angularVelocity.Read(source);
      // The source is rounded up to whole bytes, so a read can run into the padding without the
      // stream failing; comparing with the exact bit length catches that.
      if (!ok || source.Failed() || source.ReadPosition() > bits)
        return in.Fail("object frame " + std::to_string(f) + " does not read from the recorded bits");
      p.moving = 1;
      p.held = 0;
      if (int(i) < kept) p.Write(out.bits);
    }
    if (!FitsBuffer(in, out)) return false;
  }
  return true;
}

}  // namespace

// Decodes the recorder's bits with fresh coders and writes the frames out as floats. With no slots
// the chunk ends after the slot count, which is where ReadObjectChunk stops too.
void WriteObjectChunk(const BitStream& stream, int slots, int32_t bufferBytes, int32_t frames, int32_t lastFrameMs,
                      std::vector<uint8_t>& out) {
  AppendLE32(out, ChunkTag::kObjectFrames);
  AppendLE32(out, uint32_t(slots));
  if (slots <= 0) return;
  AppendLE32(out, uint32_t(bufferBytes));
  // The place is kept as an offset, since the vector may move its storage as it grows. The count
  // is filled in at the end, when the number of whole frames is known.
  const size_t frameCountAt = out.size();
  AppendLE32(out, 0);
  AppendLE32(out, uint32_t(lastFrameMs));
  // A reader of its own leaves the recorder's read position alone.
  BitStream reader(stream.Data(), (size_t(stream.WritePosition()) + 7) / 8);
  std::vector<ObjectKeyframePacked> packed(static_cast<size_t>(slots));
  for (ObjectKeyframePacked& p : packed) p.Clear();
  ObjectKeyframe k;
  int32_t written = 0;
  while (written < frames && uint64_t(reader.ReadPosition()) + 32 <= stream.WritePosition()) {
    const size_t frameAt = out.size();
    AppendLE32(out, reader.ReadUnsigned(32));
    bool ok = true;
    for (ObjectKeyframePacked& p : packed) {
      if (!(ok = p.Read(reader))) break;
      p.ToKeyframe(k);
      out.push_back(k.moving);
      out.push_back(k.held);
      // A slot that is not moving takes 2 bytes, a moving one 54: the flags and 13 floats.
      if (!k.moving) continue;
      AppendLEF32(out, k.orientation.x);
      AppendLEF32(out, k.orientation.y);
      AppendLEF32(out, k.orientation.z);
      AppendLEF32(out, k.orientation.w);
      AppendVector(out, k.position);
      AppendVector(out, k.velocity);
      AppendVector(out, k.angularVelocity);
    }
    if (!ok || reader.ReadPosition() > stream.WritePosition()) {
      // Drops the part of the frame already written, so the chunk holds whole frames only and the
      // count matches them.
      out.resize(frameAt);
      break;
    }
    ++written;
  }
  StoreLE32(out.data() + frameCountAt, uint32_t(written));
}

bool ReadObjectChunk(ByteReader& in, int objectsHere, ObjectChunk& out) {
  uint32_t tag = 0;
  int32_t n = 0;
  if (!in.U32(tag) || !in.I32(n)) return false;
  if (tag != ChunkTag::kObjectBits && tag != ChunkTag::kObjectFrames)
    return in.Fail("unknown object chunk tag " + ChunkTagText(tag));
  // The count is bounded before it sizes the coders below. Up to here a failure leaves the
  // caller's chunk untouched.
  if (n < 0 || n > kMaxObjectSlots) return in.Fail("object slot count " + std::to_string(n));
  out = ObjectChunk();
  out.slots = n;
  if (n == 0) return true;
  if (!in.I32(out.bufferBytes) || !in.I32(out.frames) || !in.I32(out.lastFrameMs)) return false;
  if (out.bufferBytes <= 0 || out.bufferBytes > kMaxObjectBufferBytes)
    return in.Fail("object buffer size " + std::to_string(out.bufferBytes));
  // A negative count would turn into a huge number in the unsigned size checks of both frame
  // readers.
  if (out.frames < 0) return in.Fail("object frame count " + std::to_string(out.frames));
  std::vector<ObjectKeyframePacked> packed(static_cast<size_t>(n));
  for (ObjectKeyframePacked& p : packed) p.Clear();
  // With 8 slots in the file, 5 objects here keep the first 5 slots, and 12 objects keep all 8.
  const int kept = std::clamp(objectsHere, 0, n);
  return tag == ChunkTag::kObjectFrames ? ReadUnpackedFrames(in, kept, packed, out)
                                        : ReadOlderFrames(in, kept, packed, out);
}

}  // namespace vv
