/*
 * Turns friend requests, answers and pushes into frames and back. Each writer appends its fields
 * to a WireWriter and wraps them with WriteFrame; the matching reader takes the same fields in the
 * same order from a FrameView, so a change to a condition or an order on one side must be made on
 * the other. The frame type decides which fields are present, and in an answer the result does
 * too. Readers fill a local frame and move it out only after the last check, so a refused frame
 * leaves the caller's output untouched.
 */
#include "platform/matchmaking/FriendsWire.h"

#include "platform/matchmaking/PresenceWire.h"

namespace vv::lobby {

namespace {

bool Profile(WireReader& r, int32_t* out) {
  uint32_t v;
  // The wire value is unsigned but is kept as an int32_t: 0 and anything from 0x80000000 up are
  // refused, so an accepted profile is at least 1.
  if (!r.U32(&v) || v == 0 || v > 0x7FFFFFFFu) return false;
  *out = int32_t(v);
  return true;
}

}  // namespace

// Relies on the request types being consecutive, 0x30 to 0x37. The answer's own type, 0x48, falls
// outside, so it can't pass as a request.
bool IsFriendRequestType(uint8_t type) { return type >= kFriendAdd && type <= kFriendInfo; }

std::vector<unsigned char> WriteFriendRequest(const FriendRequestFrame& q) {
  WireWriter w;
  w.U32(q.id);
  if (q.type != kFriendSearch) w.U32(uint32_t(q.profile));
  if (q.type == kFriendInvite) w.U32(q.product);
  if (q.type == kFriendAdd || q.type == kFriendMessage || q.type == kFriendInvite || q.type == kFriendSearch)
    w.String(q.text);
  return WriteFrame(q.type, w.Bytes());
}

bool ReadFriendRequest(const FrameView& frame, FriendRequestFrame* out) {
  if (!IsFriendRequestType(frame.type)) return false;
  WireReader r(frame.fields, frame.fieldBytes);
  FriendRequestFrame q;
  q.type = frame.type;
  if (!r.U32(&q.id)) return false;
  if (q.type != kFriendSearch && !Profile(r, &q.profile)) return false;
  if (q.type == kFriendInvite && !r.U32(&q.product)) return false;
  // A search carries a nick, so it gets the nick's limit; the other texts get the longer-text
  // limit.
  const size_t limit = q.type == kFriendSearch ? kMaxPresenceNick : kMaxPresenceText;
  if ((q.type == kFriendAdd || q.type == kFriendMessage || q.type == kFriendInvite || q.type == kFriendSearch) &&
      !r.String(&q.text, limit))
    return false;
  if (r.Left() != 0) return false;
  *out = std::move(q);
  return true;
}

std::vector<unsigned char> WriteFriendAnswer(const FriendAnswerFrame& a) {
  WireWriter w;
  w.U8(a.type);
  w.U32(a.id);
  w.U16(a.result);
  // Only a result of 0 is followed by more fields. Any other result ends the answer after its
  // type, id and result, 7 bytes in all.
  if (a.result == 0 && a.type == kFriendSearch) {
    // The reader refuses a count above the limit, so extra matches are dropped here: 20 matches go
    // out as a count of 16 and the first 16 profiles.
    const size_t n = a.matches.size() < kMaxFriendSearchMatches ? a.matches.size() : kMaxFriendSearchMatches;
    w.U8(uint8_t(n));
    for (size_t i = 0; i < n; ++i) w.U32(uint32_t(a.matches[i]));
  } else if (a.result == 0 && a.type == kFriendInfo) {
    w.U32(uint32_t(a.profile));
    w.String(a.nick);
    w.String(a.uniqueNick);
  }
  return WriteFrame(kFriendAnswer, w.Bytes());
}

bool ReadFriendAnswer(const FrameView& frame, FriendAnswerFrame* out) {
  if (frame.type != kFriendAnswer) return false;
  WireReader r(frame.fields, frame.fieldBytes);
  FriendAnswerFrame a;
  if (!r.U8(&a.type) || !IsFriendRequestType(a.type) || !r.U32(&a.id) || !r.U16(&a.result)) return false;
  if (a.result == 0 && a.type == kFriendSearch) {
    uint8_t n;
    if (!r.U8(&n) || n > kMaxFriendSearchMatches) return false;
    for (uint8_t i = 0; i < n; ++i) {
      int32_t p;
      if (!Profile(r, &p)) return false;
      a.matches.push_back(p);
    }
  } else if (a.result == 0 && a.type == kFriendInfo) {
    if (!Profile(r, &a.profile) || !r.String(&a.nick, kMaxPresenceNick) || !r.String(&a.uniqueNick, kMaxPresenceNick))
      return false;
  }
  if (r.Left() != 0) return false;
  *out = std::move(a);
  return true;
}

std::vector<unsigned char> WriteFriendPush(const FriendPushFrame& p) {
  WireWriter w;
  w.U32(uint32_t(p.profile));
  if (p.type == kFriendPushStatus) w.U32(p.status);
  if (p.type == kFriendPushInvitation) w.U32(p.product);
  if (p.type != kFriendPushInvitation) w.String(p.text);
  if (p.type == kFriendPushStatus || p.type == kFriendPushInvitation) w.String(p.location);
  return WriteFrame(p.type, w.Bytes());
}

bool ReadFriendPush(const FrameView& frame, FriendPushFrame* out) {
  if (frame.type < kFriendPushRequest || frame.type > kFriendPushInvitation) return false;
  WireReader r(frame.fields, frame.fieldBytes);
  FriendPushFrame p;
  p.type = frame.type;
  if (!Profile(r, &p.profile)) return false;
  if (p.type == kFriendPushStatus && !r.U32(&p.status)) return false;
  if (p.type == kFriendPushInvitation && !r.U32(&p.product)) return false;
  if (p.type != kFriendPushInvitation && !r.String(&p.text, kMaxPresenceText)) return false;
  // The order on the wire is profile, status or product, text, location; an invitation has no
  // text, so its location follows the product directly.
  if ((p.type == kFriendPushStatus || p.type == kFriendPushInvitation) && !r.String(&p.location, kMaxPresenceText))
    return false;
  if (r.Left() != 0) return false;
  *out = std::move(p);
  return true;
}

}  // namespace vv::lobby
