/*
 * Turns rag-doll keyframes into coded channels and moves those channels through a bit stream.
 * FromKeyframe encodes before a Write, and ToKeyframe decodes after a Read. The channels are
 * difference-coded and carry state from one keyframe to the next, so writer and reader must start
 * from equally cleared channels and take the same keyframes in the same order.
 */
#include "replay/DriverKeyframePacked.h"

#include "core/BitStream.h"
#include "replay/DriverKeyframeFields.h"
#include "replay/LegacyDriverRecord.h"
#include "replay/StateCoder.h"

namespace vv {

namespace F = DriverKeyframeFields;

DriverKeyframePacked::DriverKeyframePacked() {
  for (RotationChannel& c : orientations) StateCoder::InitRotation(F::kRotation, c);
  StateCoder::InitVector3(F::kRootPosition, rootPosition);
  for (VectorChannel& c : relativePositions) StateCoder::InitVector3(F::kRelativePosition, c);
  StateCoder::InitVector3(F::kRootVelocity, rootVelocity);
  for (VectorChannel& c : relativeVelocities) StateCoder::InitVector3(F::kRelativeVelocity, c);
  for (VectorChannel& c : angularVelocities) StateCoder::InitVector3(F::kAngularVelocity, c);
}

// Sets the channel order of the stream in one place. Write and Read both go through it and so
// agree; a changed order would make existing recordings unreadable.
template <class Fn>
void DriverKeyframePacked::ForEachChannel(Fn f) {
  for (RotationChannel& c : orientations) f(c);
  f(rootPosition);
  for (VectorChannel& c : relativePositions) f(c);
  f(rootVelocity);
  for (VectorChannel& c : relativeVelocities) f(c);
  for (VectorChannel& c : angularVelocities) f(c);
}

void DriverKeyframePacked::Clear() {
  ForEachChannel([](auto& c) { c.Clear(); });
}

void DriverKeyframePacked::Write(BitStream& stream) {
  stream.WriteInt(uint32_t(time), 32);
  ForEachChannel([&](auto& c) { c.Write(stream); });
}

bool DriverKeyframePacked::Read(BitStream& stream) {
  if (stream.Failed()) return false;
  // Reading changes the channels' coding state as well as their values, so the whole object is
  // kept and put back when a channel fails.
  const DriverKeyframePacked before = *this;
  time = int32_t(stream.ReadUnsigned(32));
  bool ok = true;
  // After the first failure the short circuit skips the remaining reads, though the loops still
  // run out.
  ForEachChannel([&](auto& c) { ok = ok && c.Read(stream); });
  if (ok && !stream.Failed()) return true;
  *this = before;
  stream.MarkFailed();
  return false;
}

void DriverKeyframePacked::FromKeyframe(const DriverKeyframe& k) {
  time = k.time;
  for (int i = 0; i < kSegments; ++i) orientations[i].Encode(k.orientations[i]);
  rootPosition.Encode(k.rootPosition);
  // Entry i belongs to segment i + 1, because segment 0 is the root and has channels of its own.
  for (int i = 0; i < kSegments - 1; ++i) relativePositions[i].Encode(k.relativePositions[i]);
  rootVelocity.Encode(k.rootVelocity);
  for (int i = 0; i < kSegments - 1; ++i) relativeVelocities[i].Encode(k.relativeVelocities[i]);
  for (int i = 0; i < kSegments; ++i) angularVelocities[i].Encode(k.angularVelocities[i]);
}

void DriverKeyframePacked::ToKeyframe(DriverKeyframe& k) const {
  k.time = time;
  for (int i = 0; i < kSegments; ++i) k.orientations[i] = orientations[i].Decode();
  k.rootPosition = rootPosition.Decode();
  for (int i = 0; i < kSegments - 1; ++i) k.relativePositions[i] = relativePositions[i].Decode();
  k.rootVelocity = rootVelocity.Decode();
  for (int i = 0; i < kSegments - 1; ++i) k.relativeVelocities[i] = relativeVelocities[i].Decode();
  for (int i = 0; i < kSegments; ++i) k.angularVelocities[i] = angularVelocities[i].Decode();
}

void DriverKeyframePacked::FromLegacy(const LegacyDriverRecord& record) {
  DriverKeyframe k;
  record.Decode(k);
  FromKeyframe(k);
}

}  // namespace vv
