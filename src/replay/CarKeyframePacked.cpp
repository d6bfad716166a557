/*
 * Turns car keyframes into a compact bit stream and back. To send, FromKeyframe or FromLegacy
 * loads the channels and Write puts them out; to receive, Read fills the channels and ToKeyframe
 * decodes them. The channels carry running values from one keyframe to the next, so both sides
 * must handle the keyframes in the same order, and Clear starts a new sequence. A failed Read
 * restores those values.
 */
#include "replay/CarKeyframePacked.h"

#include "core/BitStream.h"
#include "replay/CarKeyframe.h"
#include "replay/CarKeyframeFields.h"
#include "replay/LegacyCarRecord.h"
#include "replay/StateCoder.h"

namespace vv {

namespace F = CarKeyframeFields;

// Ties each channel to its descriptor; the arrays share one descriptor for all four wheels.
CarKeyframePacked::CarKeyframePacked() {
  StateCoder::InitFloat(F::kPedal, throttle);
  StateCoder::InitFloat(F::kPedal, brake);
  StateCoder::InitFloat(F::kPedal, handbrake);
  StateCoder::InitFloat(F::kSteering, steering);
  StateCoder::InitFloat(F::kRpm, rpm);
  StateCoder::InitRotation(F::kRotation, orientation);
  StateCoder::InitVector3(F::kPosition, position);
  StateCoder::InitVector3(F::kVelocity, velocity);
  StateCoder::InitVector3(F::kSpin, spin);
  for (ScalarChannel& c : suspension) StateCoder::InitFloat(F::kSuspension, c);
  for (ScalarChannel& c : wheelSpin) StateCoder::InitFloat(F::kWheelSpin, c);
  StateCoder::InitFloat(F::kDriveSpeed, driveSpeed);
  for (ScalarChannel& c : wheelRate) StateCoder::InitFloat(F::kWheelRate, c);
  StateCoder::InitFloat(F::kNitro, nitro);
}

// This order is the stream format: Write and Read both go through here, so a channel moved or
// added changes the two together, but also changes the meaning of streams already written.
template <class Fn>
void CarKeyframePacked::ForEachChannel(Fn f) {
  f(throttle);
  f(brake);
  f(handbrake);
  f(steering);
  f(rpm);
  f(orientation);
  f(position);
  f(velocity);
  f(spin);
  for (ScalarChannel& c : suspension) f(c);
  for (ScalarChannel& c : wheelSpin) f(c);
  f(driveSpeed);
  for (ScalarChannel& c : wheelRate) f(c);
  f(nitro);
}

void CarKeyframePacked::Clear() {
  ForEachChannel([](auto& c) { c.Clear(); });
}

void CarKeyframePacked::Write(BitStream& stream) {
  stream.WriteInt(uint32_t(time), 32);
  ForEachChannel([&](auto& c) { c.Write(stream); });
  // Three bits hold 0 to 7 and one bit a flag; CopyFlags has already cut the values to fit.
  stream.WriteInt(gearCode, 3);
  for (uint8_t flag : {active, reversing, ejected, alternateLook, resetting}) stream.WriteInt(flag, 1);
}

bool CarKeyframePacked::Read(BitStream& stream) {
  if (stream.Failed()) return false;
  // A read that fails part-way puts everything back: the channels' running
  // values must stay those of the last whole keyframe.
  const CarKeyframePacked before = *this;
  time = int32_t(stream.ReadUnsigned(32));
  bool ok = true;
  // After the first failure the short circuit skips the remaining channels.
  ForEachChannel([&](auto& c) { ok = ok && c.Read(stream); });
  gearCode = uint8_t(stream.ReadUnsigned(3));
  // Must list the flags in the order Write sends them.
  uint8_t* flags[5] = {&active, &reversing, &ejected, &alternateLook, &resetting};
  for (uint8_t* flag : flags) *flag = uint8_t(stream.ReadUnsigned(1));
  if (ok && !stream.Failed()) return true;
  *this = before;
  // A channel can reject its bits while the stream itself has not failed; marking it makes the
  // next Read return at once instead of starting in the middle of a keyframe.
  stream.MarkFailed();
  return false;
}

// Encodes the first wheelSpins wheel spins and repeats the rest, which keep their last values
// instead of taking numbers the source doesn't have.
void CarKeyframePacked::EncodeFields(const CarKeyframe& k, int wheelSpins) {
  throttle.Encode(k.throttle);
  brake.Encode(k.brake);
  handbrake.Encode(k.handbrake);
  steering.Encode(k.steering);
  rpm.Encode(k.rpm);
  orientation.Encode(k.orientation);
  position.Encode(k.position);
  velocity.Encode(k.velocity);
  spin.Encode(k.spin);
  for (int i = 0; i < 4; ++i) suspension[i].Encode(k.suspension[i]);
  for (int i = 0; i < 4; ++i) {
    if (i < wheelSpins) {
      wheelSpin[i].Encode(k.wheelSpin[i]);
    } else {
      wheelSpin[i].Repeat();
    }
  }
  driveSpeed.Encode(k.driveSpeed);
  for (int i = 0; i < 4; ++i) wheelRate[i].Encode(k.wheelRate[i]);
  nitro.Encode(k.nitro);
}

// The masks match the widths Write uses: a gear code of 9 becomes 1, and only the lowest bit of a
// flag counts.
void CarKeyframePacked::CopyFlags(const CarKeyframe& k) {
  time = k.time;
  gearCode = k.gearCode & 7;
  active = k.active & 1;
  reversing = k.reversing & 1;
  ejected = k.ejected & 1;
  alternateLook = k.alternateLook & 1;
  resetting = k.resetting & 1;
}

void CarKeyframePacked::FromKeyframe(const CarKeyframe& k) {
  // Comes first because the test below reads the active flag it sets.
  CopyFlags(k);
  if (active) {
    EncodeFields(k, 4);
  } else {
    // The channels keep their values; each must also forget the difference
    // it last chose, or writing it again would move the reader on by it.
    ForEachChannel([](auto& c) { c.Repeat(); });
  }
}

void CarKeyframePacked::ToKeyframe(CarKeyframe& k) const {
  k.time = time;
  k.gearCode = gearCode;
  k.active = active;
  k.reversing = reversing;
  k.ejected = ejected;
  k.alternateLook = alternateLook;
  k.resetting = resetting;
  // The caller's float fields stay as they were for an inactive keyframe. The contact time is not
  // set in either case.
  if (!active) return;
  k.throttle = throttle.Decode();
  k.brake = brake.Decode();
  k.handbrake = handbrake.Decode();
  k.steering = steering.Decode();
  k.rpm = rpm.Decode();
  k.orientation = orientation.Decode();
  k.position = position.Decode();
  k.velocity = velocity.Decode();
  k.spin = spin.Decode();
  for (int i = 0; i < 4; ++i) k.suspension[i] = suspension[i].Decode();
  for (int i = 0; i < 4; ++i) k.wheelSpin[i] = wheelSpin[i].Decode();
  k.driveSpeed = driveSpeed.Decode();
  for (int i = 0; i < 4; ++i) k.wheelRate[i] = wheelRate[i].Decode();
  k.nitro = nitro.Decode();
}

void CarKeyframePacked::FromLegacy(const LegacyCarRecord& record) {
  // Goes through a plain keyframe, so a legacy record is coded by the same channels as a new one.
  CarKeyframe k;
  record.Decode(k);
  CopyFlags(k);
  if (active) {
    // The legacy record has no spin for wheels 3 and 4.
    EncodeFields(k, 2);
  } else {
    // As in FromKeyframe, an inactive record must not send an old difference again.
    ForEachChannel([](auto& c) { c.Repeat(); });
  }
}

}  // namespace vv
