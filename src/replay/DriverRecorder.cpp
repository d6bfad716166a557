/*
 * Samples a flying rag-doll into difference-coded keyframes, and reads them back for playback or
 * for the network. Record and Play code through one packed keyframe, while ReadNext and Append use
 * the spare one, so the two coding states stay apart. Play and ReadNext do share the stream's read
 * position. Start has to come before a new pass over the recording, because it clears both coders
 * to the state the first keyframe was coded from.
 */
#include "replay/DriverRecorder.h"

#include <algorithm>

#include "car/Ragdoll.h"
#include "core/ByteReader.h"

namespace vv {

bool DriverRecorder::TakeBuffer() {
  if (HasBuffer()) return true;
  if (!RecorderPools::Program().TakeDriverBuffer(stream, held)) return false;
  count = 0;
  return true;
}

void DriverRecorder::ReleaseBuffer() {
  RecorderPools::Program().GiveDriverBuffer(stream, held);
  count = 0;
}

void DriverRecorder::Start(int32_t newKind) {
  if (newKind == 1) {
    ReleaseBuffer();
    count = 0;
    lastWrittenMs = 0;
  } else if (newKind == 2) {
    stream.SetReadPosition(0);
  }
  packed.Clear();
  spare.Clear();
  lastKeyframeMs = -1;
  wasFlying = false;
  kind = newKind;
}

// Segment 0 is stored in world terms and the others relative to it, so segment 3 lands in relative
// entry 2. If the rag-doll has fewer segments than the keyframe, the remaining entries keep what
// they held.
void DriverRecorder::SnapshotRagdoll(const Ragdoll& ragdoll, DriverKeyframe& k) {
  const int n = std::min(ragdoll.SegmentCount(), DriverKeyframe::kSegments);
  if (n <= 0) return;
  const RigidBody& root = ragdoll.Segment(0);
  k.rootPosition = root.Position();
  k.rootVelocity = root.linearVelocity;
  for (int i = 0; i < n; ++i) {
    const RigidBody& s = ragdoll.Segment(i);
    k.orientations[i] = s.orientation;
    k.angularVelocities[i] = s.angularVelocity;
    if (i > 0) {
      k.relativePositions[i - 1] = s.Position() - k.rootPosition;
      k.relativeVelocities[i - 1] = s.linearVelocity - k.rootVelocity;
    }
  }
}

void DriverRecorder::ApplyKeyframe(Ragdoll& ragdoll, const DriverKeyframe& k) {
  const int n = std::min(ragdoll.SegmentCount(), DriverKeyframe::kSegments);
  for (int i = 0; i < n; ++i) {
    RigidBody& s = ragdoll.Segment(i);
    s.SetOrientation(k.orientations[i]);
    s.angularVelocity = k.angularVelocities[i];
    s.SetPosition(i == 0 ? k.rootPosition : k.rootPosition + k.relativePositions[i - 1]);
    s.linearVelocity = i == 0 ? k.rootVelocity : k.rootVelocity + k.relativeVelocities[i - 1];
    s.flags |= kBodyMoved | kBodyResort;
  }
}

void DriverRecorder::Record(int32_t t, Ragdoll& ragdoll) {
  const bool flying = ragdoll.InWorld();
  const bool newFlight = flying && !wasFlying;
  wasFlying = flying;
  if (!flying) return;
  if (!TakeBuffer()) return;
  // The first test keeps the subtraction from going below zero for a small buffer. The write
  // position counts bits: a 4096-byte buffer takes no new keyframe once 2048 bytes are written.
  if (held.bytes <= kEndMarginBytes || stream.WritePosition() / 8 >= held.bytes - kEndMarginBytes) return;
  SnapshotRagdoll(ragdoll, current);
  current.time = t;
  // The previous snapshot is from the last sampled step, written or not. A root going from 10 to
  // 15 m/s in one step counts as a jump; the same gain at 1 m/s per step does not. With a count of
  // 0 there is nothing valid to compare with, so a keyframe is forced.
  const bool jump = count == 0 || (current.rootVelocity - previous.rootVelocity).Length() > kJumpSpeed;
  if (jump || newFlight || t - lastKeyframeMs >= kKeyframeMs) {
    lastKeyframeMs = lastWrittenMs = t;
    ++count;
    packed.FromKeyframe(current);
    packed.Write(stream);
  }
  previous = current;
}

bool DriverRecorder::ReadKeyframe(DriverKeyframe& into) {
  if (!packed.Read(stream)) return false;
  packed.ToKeyframe(into);
  return true;
}

void DriverRecorder::Play(Ragdoll& ragdoll, int32_t t) {
  if (!DataLeft()) return;
  if (stream.ReadPosition() == 0) {
    if (!ReadKeyframe(previous)) return;
    current = previous;
  }
  if (current.time == previous.time && DataLeft() && !ReadKeyframe(current)) return;
  // Moves on until the current keyframe lies after t or the data ends. With keyframes at 0, 150,
  // 300 and 450, t = 150 leaves 150 in previous and 300 in current, and 150 is applied; t = 160
  // applies nothing.
  while (DataLeft() && t >= current.time) {
    previous = current;
    if (!ReadKeyframe(current)) return;
  }
  if (t == previous.time) ApplyKeyframe(ragdoll, previous);
}

bool DriverRecorder::ReadNext(BitStream& out) {
  // The network's coder follows the recording from its start, apart from
  // the writer's, and copies each keyframe's bits through as they are.
  if (!DataLeft() || !spare.Read(stream)) return false;
  spare.Write(out);
  return true;
}

bool DriverRecorder::Append(BitStream& in) {
  if (!TakeBuffer()) return false;
  if (stream.WritePosition() / 8 + kEndMarginBytes >= held.bytes) return false;
  // The keyframe is read completely before anything is written, so a bad one leaves the recording
  // as it was.
  if (!spare.Read(in)) return false;
  spare.Write(stream);
  lastWrittenMs = spare.time;
  ++count;
  return true;
}

bool DriverRecorder::Install(const RecordingChunk& chunk) {
  if (!TakeBuffer()) return false;
  stream.Clear();
  stream.WriteBits(chunk.bits.Data(), chunk.bits.WritePosition());
  count = chunk.count;
  lastWrittenMs = chunk.endMs;
  // Kind 0 only resets the coders and step state; kind 1 would give back the buffer just filled.
  Start(0);
  return true;
}

bool DriverRecorder::LoadFromStream(ByteReader& in) {
  RecordingChunk chunk;
  if (!ReadDriverChunk(in, RecorderPools::Program().DriverBufferBytes(), chunk)) return false;
  if (!CanInstall()) return in.Fail("no driver recording buffer is free");
  return Install(chunk);
}

}  // namespace vv
