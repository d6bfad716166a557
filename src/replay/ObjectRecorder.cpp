#include "replay/ObjectRecorder.h"

#include <algorithm>

#include "car/GameRaceState.h"
#include "car/TrackServices.h"
#include "core/ByteReader.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"

namespace vv {

namespace {

bool Awake(const RigidBody& body) { return (body.flags & kBodyEnabled) != 0; }

PhysicsWorld* World() {
  const TrackServices* track = currentTrackServices;
  return track ? track->GetPhysicsWorld() : nullptr;
}

// The body put where the recording says, for the broad phase and the drawn
// object to follow.
void Pose(PhysicsWorld* world, RigidBody& body, const Quaternion& orientation, const Vector3& position,
          const Vector3& velocity, const Vector3& angularVelocity) {
  body.SetOrientation(orientation);
  body.SetPosition(position);
  body.linearVelocity = velocity;
  body.angularVelocity = angularVelocity;
  body.flags |= kBodyMoved;
  if (world && (body.flags & kBodyInWorld)) world->UpdateBody(body);
}

}  // namespace

bool ObjectRecorder::Held(const RigidBody& body) { return (body.flags & kBodyReportWake) != 0; }

void ObjectRecorder::Clear() {
  objectCount_ = 0;
  listClosed_ = false;
  hasObjects_ = false;
}

void ObjectRecorder::AddObject(RigidBody& body) {
  if (listClosed_ || objectCount_ >= kMaxObjects) return;
  objects_[objectCount_++] = &body;
}

void ObjectRecorder::Start(int count, int32_t bytes) {
  Free();
  listClosed_ = true;
  hasObjects_ = objectCount_ > 0;
  // A slot records the body of its place in the list: never more slots
  // than bodies.
  const int n = std::clamp(count, 0, objectCount_);
  slots_.resize(size_t(n));
  savedSpares_.resize(size_t(n));
  bufferSize_ = std::max(bytes, 0);
  // All the room up front: recording stops short of the end, so a frame is
  // written without the stream growing.
  stream_.Reserve(size_t(bufferSize_));
  scratch_.Reserve(size_t(kEndMargin));
}

void ObjectRecorder::RestartSlots(bool spares) {
  for (Slot& slot : slots_) {
    slot.previous.moving = slot.previous.held = 1;
    slot.current.moving = slot.current.held = 1;
    slot.packed.Clear();
    if (spares) slot.spare.Clear();
  }
}

void ObjectRecorder::ResetSlots(int32_t kind) {
  RestartSlots(true);
  kind_ = kind;
  listClosed_ = true;
  if (kind == kRecord) {
    frameCount_ = 0;
    lastFrameTime_ = 0;
    stream_.Clear();
    recordedHere_ = false;
  } else if (kind == kPlay) {
    currentFrameTime_ = kBeforePlayback;
    stream_.SetReadPosition(0);
  }
}

void ObjectRecorder::EmptyStream() {
  // The coders start again with the stream: a frame written next is read
  // from its start.
  RestartSlots(true);
  stream_.Clear();
  recordedHere_ = false;
  frameCount_ = 0;
  lastFrameTime_ = 0;
  currentFrameTime_ = kBeforePlayback;
}

void ObjectRecorder::Free() {
  kind_ = kOff;
  frameCount_ = lastFrameTime_ = currentFrameTime_ = 0;
  bufferSize_ = 0;
  recordedHere_ = false;
  stream_ = BitStream();
  scratch_ = BitStream();
  std::vector<Slot>().swap(slots_);
  std::vector<ObjectKeyframePacked>().swap(savedSpares_);
}

void ObjectRecorder::Destroy() {
  Free();
  Clear();
}

void ObjectRecorder::Step(int32_t ms) {
  if (!listClosed_ || !hasObjects_ || kind_ == kOff || ms < 0 || slots_.empty()) return;
  if (kind_ == kRecord) RecordStep(ms);
  else if (kind_ == kPlay) PlayStep(ms);
}

bool ObjectRecorder::Full() const { return int64_t(stream_.WritePosition() / 8) >= int64_t(bufferSize_) - kEndMargin; }

void ObjectRecorder::Mark() {
  // What a body did between two frames is not lost: one that woke, or
  // was let go, is carried whole in the next frame.
  for (size_t i = 0; i < slots_.size(); ++i) {
    const RigidBody& body = *objects_[i];
    if (Awake(body)) slots_[i].previous.moving = 1;
    if (!Held(body)) slots_[i].previous.held = 0;
  }
}

void ObjectRecorder::RecordStep(int32_t ms) {
  if (Full()) return;
  Mark();
  if (frameCount_ > 0 && int64_t(ms) - lastFrameTime_ < kFrameMs) return;
  currentFrameTime_ = ms;
  recordedHere_ = true;
  WriteFrame(ms);
  ++frameCount_;
  lastFrameTime_ = ms;
}

void ObjectRecorder::WriteFrame(int32_t ms) {
  stream_.WriteInt(uint32_t(ms), 32);
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    const RigidBody& body = *objects_[i];
    const bool awake = Awake(body);
    ObjectKeyframe& k = slot.current;
    k.time = ms;
    k.held = slot.previous.held;
    // A body is carried while it moves and once more after it came to
    // rest, so that playback puts it where it stopped.
    k.moving = frameCount_ == 0 || awake || slot.previous.moving || slot.previous.held;
    k.orientation = body.orientation;
    k.position = body.Position();
    k.velocity = body.linearVelocity;
    k.angularVelocity = body.angularVelocity;
    slot.packed.FromKeyframe(k);
    slot.previous.moving = awake;
    slot.previous.held = Held(body);
    slot.packed.Write(stream_);
  }
}

bool ObjectRecorder::ReadFrame() {
  // Nothing is read past the end of what was written.
  if (int64_t(stream_.ReadPosition()) + 32 > int64_t(stream_.WritePosition())) return false;
  const int32_t time = int32_t(stream_.ReadUnsigned(32));
  for (Slot& slot : slots_) {
    if (!slot.packed.Read(stream_)) return false;
    slot.previous = slot.current;
    slot.packed.time = time;
    slot.packed.ToKeyframe(slot.current);
  }
  if (stream_.Failed() || stream_.ReadPosition() > stream_.WritePosition()) return false;
  currentFrameTime_ = time;
  return true;
}

void ObjectRecorder::PlayStep(int32_t ms) {
  if (frameCount_ == 0 || lastFrameTime_ < ms) return;
  while (currentFrameTime_ < ms) {
    if (!ReadFrame()) {
      // Only a damaged recording fails: it is not played on.
      kind_ = kOff;
      return;
    }
  }
  PhysicsWorld* world = World();
  const bool atFrame = ms == currentFrameTime_;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    RigidBody& body = *objects_[i];
    const ObjectKeyframe& a = slot.previous;
    const ObjectKeyframe& b = slot.current;
    const bool kinematic = !b.moving || b.held;
    if (!atFrame && !kinematic) continue;  // the physics moves it between frames
    if (world && (body.flags & kBodyInWorld)) {
      if (kinematic) world->DisableBody(body);
      else world->EnableBody(body);
    }
    if (atFrame) {
      Pose(world, body, b.orientation, b.position, b.velocity, b.angularVelocity);
      continue;
    }
    // A peer's frame times may be anything: the fraction is taken without
    // overflow and never leaves the two frames' poses.
    const int64_t span = int64_t(b.time) - a.time;
    const float f = span == 0 ? 0.0f : std::clamp(float(double(int64_t(ms) - a.time) / double(span)), 0.0f, 1.0f);
    Quaternion q;
    Quaternion::Slerp(q, a.orientation, b.orientation, f);
    Pose(world, body, q, a.position + (b.position - a.position) * f, a.velocity + (b.velocity - a.velocity) * f,
         a.angularVelocity + (b.angularVelocity - a.angularVelocity) * f);
  }
}

bool ObjectRecorder::SendNextFrame(BitStream& out) {
  if (kind_ != kRecord || slots_.empty()) return false;
  if (int64_t(stream_.ReadPosition()) + 32 > int64_t(stream_.WritePosition())) return false;
  out.WriteInt(stream_.ReadUnsigned(32), 32);
  for (Slot& slot : slots_) {
    if (!slot.spare.Read(stream_)) return false;
    slot.spare.Write(out);
  }
  return true;
}

bool ObjectRecorder::AppendFrame(BitStream& in) {
  if (kind_ != kPlay || slots_.empty() || in.Failed()) return false;
  // Frames this machine recorded give way to the peer's once one of its
  // frames reads whole: the full buffer is judged on what stays.
  if (!recordedHere_ && Full()) return false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    savedSpares_[i] = slots_[i].spare;
    if (recordedHere_) slots_[i].spare.Clear();
  }
  // The frame goes through the spare coders into a scratch stream first:
  // one that does not read whole leaves the recording and the coders as
  // they were, in step with the peer's.
  scratch_.Clear();
  const uint32_t time = in.ReadUnsigned(32);
  bool ok = !in.Failed();
  scratch_.WriteInt(time, 32);
  for (size_t i = 0; ok && i < slots_.size(); ++i) {
    ok = slots_[i].spare.Read(in);
    if (ok) slots_[i].spare.Write(scratch_);
  }
  if (!ok) {
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i].spare = savedSpares_[i];
    return false;
  }
  if (recordedHere_) {
    stream_.Clear();
    RestartSlots(false);
    frameCount_ = 0;
    currentFrameTime_ = kBeforePlayback;
    recordedHere_ = false;
  }
  stream_.WriteBits(scratch_.Data(), scratch_.WritePosition());
  ++frameCount_;
  lastFrameTime_ = int32_t(time);
  return true;
}

void ObjectRecorder::Install(const ObjectChunk& chunk) {
  if (chunk.slots <= 0) {
    EmptyStream();
  } else {
    Start(chunk.slots, chunk.bufferBytes);
    stream_.WriteBits(chunk.bits.Data(), chunk.bits.WritePosition());
    frameCount_ = chunk.frames;
    lastFrameTime_ = chunk.lastFrameMs;
  }
  ResetSlots(kPlay);
}

bool ObjectRecorder::LoadFromStream(ByteReader& in) {
  ObjectChunk chunk;
  if (!ReadObjectChunk(in, objectCount_, chunk)) return false;
  Install(chunk);
  return true;
}

void FollowCarRecorderMode(int32_t mode) {
  const GameRaceState* game = GameRaceState::Instance();
  if (!game || game->RulesKind() != GameRaceState::kRulesStunt) return;
  if (GameObjectRecorder* recorder = GameObjectRecorder::Instance()) recorder->ResetSlots(mode);
}

void DropObjectRecording() {
  const GameRaceState* game = GameRaceState::Instance();
  if (!game || game->RulesKind() != GameRaceState::kRulesStunt) return;
  if (GameObjectRecorder* recorder = GameObjectRecorder::Instance()) recorder->EmptyStream();
}

}  // namespace vv
