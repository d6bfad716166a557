/*
 * Converts recordings between the recorders' packed bit streams and the chunks stored in files.
 * One template writes and one reads; CarKind or DriverKind supplies the keyframe, packed and
 * legacy types and the name used in error texts. Reading turns any of three body forms into packed
 * bits in a RecordingChunk, while writing produces the keyframe form alone. One packed coder,
 * cleared once, runs through a whole chunk, so keyframes have to be handled in order from the
 * first.
 */
#include "replay/RecordingChunk.h"

#include <string>

#include "core/ByteReader.h"
#include "core/LittleEndian.h"
#include "replay/CarKeyframe.h"
#include "replay/CarKeyframePacked.h"
#include "replay/DriverKeyframe.h"
#include "replay/DriverKeyframePacked.h"
#include "replay/LegacyCarRecord.h"
#include "replay/LegacyDriverRecord.h"

namespace vv {

namespace {

struct CarKind {
  using Keyframe = CarKeyframe;
  using Packed = CarKeyframePacked;
  using Legacy = LegacyCarRecord;
  static constexpr const char* kName = "car";
};

struct DriverKind {
  using Keyframe = DriverKeyframe;
  using Packed = DriverKeyframePacked;
  using Legacy = LegacyDriverRecord;
  static constexpr const char* kName = "driver";
};

template <class K>
void WriteChunk(const BitStream& stream, int32_t count, int32_t endMs, std::vector<uint8_t>& out) {
  // Other chunks may already be in the buffer, so the header is remembered by offset; a pointer
  // would dangle once the vector grows.
  const size_t header = out.size();
  AppendLE32(out, ChunkTag::kKeyframes);
  AppendLE32(out, 0);
  AppendLE32(out, uint32_t(endMs));
  // A copy to read from: the recorder's own read position stays.
  BitStream reader(stream.Data(), (size_t(stream.WritePosition()) + 7) / 8);
  typename K::Packed packed;
  packed.Clear();
  typename K::Keyframe keyframe;
  uint8_t bytes[K::Keyframe::kFileBytes];
  int32_t written = 0;
  // Stops at the first keyframe that does not read, even if the recorder counted more. The
  // position test keeps the loop from starting a keyframe in the padding bits of the last byte.
  while (written < count && reader.ReadPosition() < stream.WritePosition() && packed.Read(reader)) {
    packed.ToKeyframe(keyframe);
    keyframe.ToFileBytes(bytes);
    out.insert(out.end(), bytes, bytes + sizeof bytes);
    ++written;
  }
  // Replaces the 0 placeholder, 4 bytes into the header, with the number of keyframes really
  // written, so a reader never expects more records than follow.
  StoreLE32(out.data() + header + 4, uint32_t(written));
}

// The packed keyframes written so far still fit the recorder's buffer.
bool Fits(ByteReader& in, const RecordingChunk& chunk, uint32_t bufferBytes, const char* name) {
  if (uint64_t(chunk.bits.WritePosition()) <= uint64_t(bufferBytes) * 8) return true;
  return in.Fail(std::string(name) + " recording of " + std::to_string(chunk.count) +
                 " keyframes is larger than its buffer of " + std::to_string(bufferBytes) + " bytes");
}

// Whole records of `size` bytes: a count the bytes left cannot hold is
// refused before anything is read.
bool CountFits(ByteReader& in, int32_t count, size_t size, const char* name) {
  // The product is taken in 64 bits so that a large count cannot wrap to a small size. ReadChunk
  // has already refused negative counts, which the cast would turn into huge ones.
  if (uint64_t(count) * size <= in.Left()) return true;
  return in.Fail(std::string(name) + " keyframe count " + std::to_string(count) + " runs past the end of the file");
}

// Checks the header first, then takes one branch per tag. On failure `out` may be partly filled,
// so the caller must not use it after a false return.
template <class K>
bool ReadChunk(ByteReader& in, uint32_t bufferBytes, RecordingChunk& out) {
  uint32_t tag = 0;
  int32_t count = 0, endMs = 0;
  if (!in.U32(tag) || !in.I32(count) || !in.I32(endMs)) return false;
  if (tag != ChunkTag::kLegacy && tag != ChunkTag::kRawBits && tag != ChunkTag::kKeyframes)
    return in.Fail(std::string("unknown ") + K::kName + " chunk tag " + ChunkTagText(tag));
  if (count < 0) return in.Fail(std::string(K::kName) + " keyframe count " + std::to_string(count));
  out.bits.Clear();
  out.count = count;
  out.endMs = endMs;
  typename K::Packed packed;
  packed.Clear();
  if (tag == ChunkTag::kLegacy) {
    if (!CountFits(in, count, K::Legacy::kBytes, K::kName)) return false;
    typename K::Legacy record;
    for (int32_t i = 0; i < count; ++i) {
      // The result needs no test because CountFits has already made sure that all records are
      // present.
      in.Read(record.bytes, sizeof record.bytes);
      packed.FromLegacy(record);
      packed.Write(out.bits);
      // Tested after each write, so an oversized recording is refused at the first keyframe that
      // crosses the limit instead of growing to its full count.
      if (!Fits(in, out, bufferBytes, K::kName)) return false;
    }
    return true;
  }
  if (tag == ChunkTag::kKeyframes) {
    if (!CountFits(in, count, K::Keyframe::kFileBytes, K::kName)) return false;
    typename K::Keyframe keyframe;
    uint8_t bytes[K::Keyframe::kFileBytes];
    std::string error;
    for (int32_t i = 0; i < count; ++i) {
      in.Read(bytes, sizeof bytes);
      if (!keyframe.FromFileBytes(bytes, error))
        return in.Fail(std::string(K::kName) + " keyframe " + std::to_string(i) + ": " + error);
      packed.FromKeyframe(keyframe);
      packed.Write(out.bits);
      if (!Fits(in, out, bufferBytes, K::kName)) return false;
    }
    return true;
  }
  // The stream's own bits: every keyframe the header counts must read
  // within them.
  uint32_t bits = 0;
  if (!in.U32(bits)) return false;
  if (uint64_t(bits) > uint64_t(bufferBytes) * 8)
    return in.Fail(std::string(K::kName) + " bit length " + std::to_string(bits) + " is larger than its buffer of " +
                   std::to_string(bufferBytes) + " bytes");
  if (bits > 0) {
    std::vector<uint8_t> bytes;
    // This form takes bits / 8 + 1 bytes, one more than needed when the length is a multiple of 8:
    // 16 bits take 3 bytes, and 17 bits also take 3. Rounding up instead would leave the reader
    // one byte short of the next chunk.
    if (!in.Bytes(bytes, uint64_t(bits) / 8 + 1)) return false;
    out.bits.WriteBits(bytes.data(), bits);
  }
  BitStream check(out.bits.Data(), (size_t(bits) + 7) / 8);
  for (int32_t i = 0; i < count; ++i)
    if (!packed.Read(check) || check.ReadPosition() > bits)
      return in.Fail(std::string(K::kName) + " keyframe " + std::to_string(i) + " of " + std::to_string(count) +
                     " does not read from the recorded bits");
  return true;
}

}  // namespace

std::string ChunkTagText(uint32_t tag) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  // Takes four bits at a time from the top, so leading zeros are kept and the text always has
  // eight digits: 0x5151000b starts with 5 at shift 28 and ends with b at shift 0.
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[(tag >> shift) & 15];
  return s;
}

void WriteCarChunk(const BitStream& stream, int32_t count, int32_t endMs, std::vector<uint8_t>& out) {
  WriteChunk<CarKind>(stream, count, endMs, out);
}

void WriteDriverChunk(const BitStream& stream, int32_t count, int32_t endMs, std::vector<uint8_t>& out) {
  WriteChunk<DriverKind>(stream, count, endMs, out);
}

bool ReadCarChunk(ByteReader& in, uint32_t bufferBytes, RecordingChunk& out) {
  return ReadChunk<CarKind>(in, bufferBytes, out);
}

bool ReadDriverChunk(ByteReader& in, uint32_t bufferBytes, RecordingChunk& out) {
  return ReadChunk<DriverKind>(in, bufferBytes, out);
}

}  // namespace vv
