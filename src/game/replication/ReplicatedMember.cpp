/*
 * Ties a member to its owner and gives the member kinds their shared script and bit helpers. The
 * owner is taken from the scope once, at construction; MarkChanged then raises the member's flag
 * and the owner's together.
 */
#include "game/replication/ReplicatedMember.h"

#include <cmath>

#include "core/BitStream.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicationScope.h"
#include "script/ScriptValue.h"

namespace vv {

ReplicatedMember::ReplicatedMember() : owner_(ReplicationScope::Current().currentOwner) {
  if (owner_) owner_->AddMember(this);
}

void ReplicatedMember::MarkChanged() {
  changed_ = true;
  if (owner_) owner_->MarkChanged();
}

ReplicatedObjectHold::ReplicatedObjectHold(ReplicatedObject* object) : object_(object) {
  if (object_) ++object_->references;
}

ReplicatedObjectHold::~ReplicatedObjectHold() {
  if (object_) --object_->references;
}

uint32_t ScriptLowBits(lua_State* L, int index) {
  const double number = double(lua_tonumber(L, index));
  // Infinity and NaN stop here: fmod would give NaN, whose conversion to an integer is undefined.
  if (!std::isfinite(number)) return 0;
  // The default rounding mode sends halves to the even neighbour.
  double rounded = std::fmod(std::nearbyint(number), 4294967296.0);
  // fmod keeps the sign of its dividend, so -1 stays -1 and becomes 4294967295 here.
  if (rounded < 0) rounded += 4294967296.0;
  return uint32_t(rounded);
}

bool ScriptTruth(lua_State* L, int index) { return ScriptValue(L, index).ToBool(); }

bool SkipBits(BitStream& stream, uint32_t n) {
  // Tested before the cursor moves, so a refusal leaves the position alone.
  if (stream.BitsLeft() < n) return false;
  return stream.SetReadPosition(stream.ReadPosition() + n);
}

}  // namespace vv
