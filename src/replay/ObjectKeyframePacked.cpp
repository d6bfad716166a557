/*
 * Converts an object keyframe to channel codes and back, and moves those codes through a bit
 * stream. Recording calls FromKeyframe then Write; playback calls Read then ToKeyframe. The
 * channels carry over from frame to frame, so writer and reader must Clear at the same point of
 * the stream.
 */
#include "replay/ObjectKeyframePacked.h"

#include "core/BitStream.h"
#include "replay/ObjectKeyframe.h"
#include "replay/ObjectKeyframeFields.h"
#include "replay/StateCoder.h"

namespace vv {

namespace F = ObjectKeyframeFields;

ObjectKeyframePacked::ObjectKeyframePacked() {
  StateCoder::InitRotation(F::kRotation, orientation);
  StateCoder::InitVector3(F::kPosition, position);
  StateCoder::InitVector3(F::kVelocity, velocity);
  StateCoder::InitVector3(F::kAngularVelocity, angularVelocity);
}

void ObjectKeyframePacked::Clear() {
  orientation.Clear();
  position.Clear();
  velocity.Clear();
  angularVelocity.Clear();
}

void ObjectKeyframePacked::Write(BitStream& stream) {
  stream.WriteInt(moving, 1);
  stream.WriteInt(held, 1);
  // A resting object costs two bits, and its channels stay untouched here as they do in Read.
  if (!moving) return;
  orientation.Write(stream);
  position.Write(stream);
  velocity.Write(stream);
  angularVelocity.Write(stream);
}

bool ObjectKeyframePacked::Read(BitStream& stream) {
  if (stream.Failed()) return false;
  const ObjectKeyframePacked before = *this;
  moving = uint8_t(stream.ReadUnsigned(1));
  held = uint8_t(stream.ReadUnsigned(1));
  bool ok = !moving || (orientation.Read(stream) && position.Read(stream) && velocity.Read(stream) &&
                        angularVelocity.Read(stream));
  if (ok && !stream.Failed()) return true;
  *this = before;
  // A channel can refuse its data before the stream itself has failed; marking it makes every
  // later Read stop at once.
  stream.MarkFailed();
  return false;
}

void ObjectKeyframePacked::FromKeyframe(const ObjectKeyframe& k) {
  time = k.time;
  // The stream field is one bit wide: 3 becomes 1, 2 becomes 0.
  moving = k.moving & 1;
  held = k.held & 1;
  if (!moving) return;
  orientation.Encode(k.orientation);
  position.Encode(k.position);
  velocity.Encode(k.velocity);
  angularVelocity.Encode(k.angularVelocity);
}

void ObjectKeyframePacked::ToKeyframe(ObjectKeyframe& k) const {
  k.time = time;
  k.moving = moving;
  k.held = held;
  // The keyframe keeps its earlier pose, so a resting body stays where it was last carried.
  if (!moving) return;
  k.orientation = orientation.Decode();
  k.position = position.Decode();
  k.velocity = velocity.Decode();
  k.angularVelocity = angularVelocity.Decode();
}

}  // namespace vv
