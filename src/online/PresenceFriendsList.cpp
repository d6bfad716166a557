/*
 * Turns the presence service's friend events into records and the game's friend actions into
 * service calls. Tick comes first: it puts the callback on the current connection, and
 * OnFriendEvent then hands each event to OnStatus, to AddAsked or to a flag change on a record
 * already held. Public operations that call the service hold the connection's lock for that call,
 * then adjust the matching record. Results of friend requests leave as messages through Post.
 * Answers that arrive later test a weak pointer to alive_ before they touch the list.
 */
#include "online/PresenceFriendsList.h"

#include <mutex>

#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "net/NetContext.h"
#include "net/NetworkScript.h"
#include "net/peer/Session.h"
#include "online/FriendLocation.h"
#include "online/PresenceConnection.h"

namespace vv {

namespace {

using Ops = platform::PresenceOperations;

// A location shorter than the name never matches: "velvane2" offers 8 characters against 11. An
// empty one is no error either, since compare accepts position 0 of an empty string.
bool StartsWithGame(const std::string& location) {
  return location.compare(0, std::char_traits<char>::length(PresenceFriendsList::kGameName),
                          PresenceFriendsList::kGameName) == 0;
}

// Keeps the low 32 bits, the width the service uses: 4294967297 becomes 1, and a small negative id
// such as -5 stays -5.
int32_t ProfileOf(int64_t userId) { return int32_t(uint32_t(uint64_t(userId))); }

// Status 0 is offline, 2 is playing, and another nonzero value is online without playing. Only
// these four fields are written, so a status update leaves the name and the pending request and
// invitation flags alone.
void FillStatus(FriendRecord& r, const Ops::FriendStatus& s) {
  r.online = s.status != 0;
  r.playing = s.status == 2;
  r.joinable = r.playing && StartsWithGame(s.location);
  r.location = s.location;
}

}  // namespace

// Empty functions are filled in here, so the other methods call sources_ without testing them.
PresenceFriendsList::PresenceFriendsList(Sources sources) : sources_(std::move(sources)) {
  if (!sources_.presence) sources_.presence = [] { return PresenceConnection::Instance(); };
  if (!sources_.session)
    sources_.session = [](bool make) -> net::Session* {
      // Makes a session only when none is current and a maker is registered. Current is read again
      // afterwards and may still be null, so callers test the result.
      if (make && !net::Session::Current() && ScriptMakers().onlineSession)
        ScriptMakers().onlineSession(NetContext::Program());
      return net::Session::Current();
    };
  if (!sources_.join)
    sources_.join = [](net::Session& s, const net::NetAddressBlock& b, uint32_t id, int32_t ms) { s.Join(b, id, ms); };
}

PresenceFriendsList::~PresenceFriendsList() {
  // Expires the weak pointers held by pending answers, which then return before using this object.
  alive_.reset();
  // attached_ is dereferenced only while it is still the connection in use; a connection that has
  // gone is just compared by address.
  if (attached_ && attached_ == Presence()) {
    std::lock_guard<std::recursive_mutex> hold(attached_->Lock());
    attached_->Service().SetFriendCallback(nullptr);
  }
}

PresenceConnection* PresenceFriendsList::Presence() { return sources_.presence(); }

void PresenceFriendsList::Tick() {
  PresenceConnection* presence = Presence();
  // Another connection, or none, voids all that the last one reported. Setting wasLoggedIn_ to
  // false makes a new connection that is already logged in count as a change further down, so the
  // list becomes ready in the same tick.
  if (presence != attached_) {
    attached_ = presence;
    records_.clear();
    resultsReady = false;
    resultsUpdated = true;
    wasLoggedIn_ = false;
    if (!presence) return;
    std::lock_guard<std::recursive_mutex> hold(presence->Lock());
    messages_ = presence->Messages();
    // The callback holds a plain pointer to this list, without the alive_ test, which is why the
    // destructor takes it off again.
    presence->Service().SetFriendCallback([this, presence](const Ops::FriendEvent& e) {
      OnFriendEvent(*presence, e.kind, e.profile, e.index, e.kind == Ops::kFriendInvitationEvent ? e.location : e.text);
    });
  }
  if (!presence) return;
  const bool loggedIn = presence->LoggedIn();
  if (loggedIn != wasLoggedIn_) {
    // The service sends the friends before it answers the log-in: the
    // list is whole once the connection is logged in.
    if (!loggedIn) records_.clear();
    resultsReady = loggedIn;
    resultsUpdated = true;
    wasLoggedIn_ = loggedIn;
  }
}

// Prefers the queue of the attached connection and falls back to the program's. Without either,
// the result is dropped.
void PresenceFriendsList::Post(int32_t result) {
  MessageQueue* queue = messages_ ? messages_ : MessageQueue::Instance();
  if (!queue) return;
  Message m;
  m.id = EVENT_FRIEND_REQUEST_COMPLETE;
  m.SetCategory();
  m.player = Message::kCurrentPlayer;
  m.data = MessageData::Int(result);
  queue->Post(m);
}

// The pointer leads into records_, so it holds only until the next Append or Remove; look the
// record up again after either.
FriendRecord* PresenceFriendsList::Find(int64_t userId) {
  for (FriendRecord& r : records_)
    if (r.userId == userId) return &r;
  return nullptr;
}

// With 99 records one more fits; at 100 it is refused and null comes back. Duplicates are not
// checked here, so callers try Find first.
FriendRecord* PresenceFriendsList::Append(const FriendRecord& record) {
  if (records_.size() >= kMaxRecords) {
    Post(FRR_LIST_FULL);
    return nullptr;
  }
  records_.push_back(record);
  resultsUpdated = true;
  return &records_.back();
}

void PresenceFriendsList::Remove(int64_t userId) {
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].userId == userId) {
      // Later records move down one place and keep their order: after index 2 goes, the old index
      // 3 answers to 2. Indexes kept from before a removal are stale.
      records_.erase(records_.begin() + long(i));
      resultsUpdated = true;
      return;
    }
}

// Hands out a copy, which does not follow later changes. On false the caller's record stays as it
// was.
bool PresenceFriendsList::GetFriend(int32_t index, FriendRecord* out) {
  if (index < 0 || size_t(index) >= records_.size()) return false;
  *out = records_[size_t(index)];
  return true;
}

bool PresenceFriendsList::FindFriend(int64_t userId, FriendRecord* out) {
  FriendRecord* r = Find(userId);
  if (!r) return false;
  *out = *r;
  return true;
}

void PresenceFriendsList::SendFriendRequest(PresenceConnection& presence, int64_t userId) {
  // The mutex is recursive, so a caller on this thread that already holds it can come in here
  // without blocking itself.
  std::lock_guard<std::recursive_mutex> hold(presence.Lock());
  if (ProfileOf(userId) == presence.ProfileId()) {
    Post(FRR_SELF);
    return;
  }
  // The outcome has two ways back: the value returned at once and the callback. Both are tested
  // for 1539, while 1540 is looked for only in the callback.
  const int sent = presence.Service().SendFriendRequest(ProfileOf(userId), kRequestReason,
                                                       [this, alive = std::weak_ptr<bool>(alive_)](int result) {
    if (alive.expired()) return;
    if (result == 1539) Post(FRR_ALREADY_FRIEND);
    if (result == 1540) Post(FRR_LIST_FULL);
  });
  if (sent == 1539) Post(FRR_ALREADY_FRIEND);
}

void PresenceFriendsList::SendInvite(const FriendRecord& f, bool) {
  PresenceConnection* presence = Presence();
  if (!presence) return;
  {
    // The inner block ends the lock before the session is touched.
    std::lock_guard<std::recursive_mutex> hold(presence->Lock());
    presence->Service().InvitePlayer(ProfileOf(f.userId), kProduct, presence->Location());
  }
  // Passing false means an invitation never creates a session. The session gets the full 64-bit
  // id, where the service got the low 32 bits.
  if (net::Session* session = sources_.session(false)) session->AddInvitedUser(uint64_t(f.userId));
  if (FriendRecord* r = Find(f.userId)) {
    r->sentInvite = true;
    resultsUpdated = true;
  }
}

void PresenceFriendsList::SendRequestToUser(int64_t userId, bool) {
  if (PresenceConnection* presence = Presence()) SendFriendRequest(*presence, userId);
  if (FriendRecord* r = Find(userId)) {
    // Set without waiting for the service's answer, which arrives as a message.
    r->sentRequest = true;
    resultsUpdated = true;
  }
}

void PresenceFriendsList::SendRequestToName(const std::string& name, bool) {
  PresenceConnection* presence = Presence();
  if (!presence) return;
  std::lock_guard<std::recursive_mutex> hold(presence->Lock());
  presence->Service().SearchProfile(name, [this, presence, alive = std::weak_ptr<bool>(alive_)](
                                              int result, const std::vector<int32_t>& matches) {
    // A failed search posts nothing; a search that worked but matched nobody posts
    // FRR_USER_NOT_FOUND. With several matches the first is taken.
    if (alive.expired() || result != 0) return;
    if (matches.empty()) return Post(FRR_USER_NOT_FOUND);
    SendFriendRequest(*presence, matches.front());
    Post(FRR_SUCCESS);
  });
}

void PresenceFriendsList::AnswerRequest(const FriendRecord& f, int32_t answer) {
  PresenceConnection* presence = Presence();
  if (answer == kAnswerBlock) return;
  if (presence) {
    std::lock_guard<std::recursive_mutex> hold(presence->Lock());
    if (answer == kAnswerYes)
      presence->Service().AuthoriseFriend(ProfileOf(f.userId));
    else
      presence->Service().DenyFriend(ProfileOf(f.userId));
  }
  // A refusal drops the whole record. Other answers that get this far keep it and only clear the
  // pending request.
  if (answer == kAnswerNo) return Remove(f.userId);
  if (FriendRecord* r = Find(f.userId)) {
    r->receivedRequest = false;
    resultsUpdated = true;
  }
}

void PresenceFriendsList::AnswerInvite(const FriendRecord& f, int32_t answer) {
  PresenceConnection* presence = Presence();
  // REMOVE only forgets the invitation: the inviter learns nothing.
  if (presence && answer != kInviteRemove) {
    std::lock_guard<std::recursive_mutex> hold(presence->Lock());
    // The reply is an ordinary friend message with a fixed text, which OnFriendEvent compares at
    // the receiving end. An answer other than yes or remove goes out as a decline.
    presence->Service().SendFriendMessage(ProfileOf(f.userId), answer == kInviteYes ? kAcceptText : kDeclineText);
  }
  if (FriendRecord* r = Find(f.userId)) {
    r->receivedInvite = false;
    resultsUpdated = true;
  }
}

void PresenceFriendsList::RemoveFriend(const FriendRecord& f) {
  if (PresenceConnection* presence = Presence()) {
    std::lock_guard<std::recursive_mutex> hold(presence->Lock());
    presence->Service().RemoveFriend(ProfileOf(f.userId));
  }
  // The record goes at once, without waiting for the service.
  Remove(f.userId);
}

void PresenceFriendsList::CancelInvite(const FriendRecord& f) {
  if (PresenceConnection* presence = Presence()) {
    std::lock_guard<std::recursive_mutex> hold(presence->Lock());
    presence->Service().SendFriendMessage(ProfileOf(f.userId), kCancelText);
  }
  if (FriendRecord* r = Find(f.userId)) {
    r->sentInvite = false;
    resultsUpdated = true;
  }
}

bool PresenceFriendsList::SameTitle(const FriendRecord& f) { return StartsWithGame(f.location); }

std::u16string PresenceFriendsList::GetGameTitle(const FriendRecord& f) {
  return SameTitle(f) ? u"VELVANE 2" : u"";
}

void PresenceFriendsList::JoinGame(const FriendRecord& f) {
  net::NetAddressBlock block;
  uint32_t sessionId = 0;
  // Parsing comes before the session is asked for, so an unreadable location does not leave a new
  // session behind.
  if (!ParseFriendLocation(f.location, &block, &sessionId)) return;
  // Without a session of its own the game makes an online one to join
  // with.
  if (net::Session* session = sources_.session(true)) sources_.join(*session, block, sessionId, kJoinTimeoutMs);
}

void PresenceFriendsList::OnFriendEvent(PresenceConnection& presence, int kind, int32_t profile, int index,
                                        const std::string& text) {
  switch (kind) {
    case Ops::kFriendStatusEvent:
      return OnStatus(presence, profile, index);
    case Ops::kFriendRequestEvent:
    case Ops::kFriendInvitationEvent:
      if (FriendRecord* r = Find(profile)) {
        (kind == Ops::kFriendRequestEvent ? r->receivedRequest : r->receivedInvite) = true;
        resultsUpdated = true;
        return;
      }
      return AddAsked(presence, profile, kind == Ops::kFriendRequestEvent);
    // Cancel comes from someone who invited this player, so it clears receivedInvite; accept and
    // decline come from someone this player invited, so they clear sentInvite. Other texts, and
    // senders without a record, change nothing.
    case Ops::kFriendMessageEvent: {
      FriendRecord* r = Find(profile);
      if (!r) return;
      // Whole texts only: a trailing blank makes another text.
      if (text == kCancelText) {
        r->receivedInvite = false;
        resultsUpdated = true;
      } else if (text == kDeclineText || text == kAcceptText) {
        r->sentInvite = false;
        resultsUpdated = true;
      }
      return;
    }
    default:
      return;
  }
}

void PresenceFriendsList::OnStatus(PresenceConnection& presence, int32_t profile, int index) {
  Ops::FriendStatus status;
  if (presence.Service().GetFriendStatus(index, &status) != 0) return;
  // The id comes from the status read at the index, not from the event's profile argument.
  if (FriendRecord* r = Find(status.profile)) {
    FillStatus(*r, status);
    resultsUpdated = true;
    return;
  }
  FriendRecord made;
  made.userId = status.profile;
  FillStatus(made, status);
  // The record goes in before its name is known. A full list ends here, without a profile lookup.
  if (!Append(made)) return;
  (void)profile;
  presence.Service().GetProfileInfo(
      status.profile, [this, alive = std::weak_ptr<bool>(alive_)](int result, int32_t id, const std::string& nick,
                                                                  const std::string& uniqueNick) {
        if (alive.expired() || result != 0) return;
        // Searched by id again because the record may have moved or been removed while the lookup
        // ran.
        if (FriendRecord* r = Find(id)) {
          r->name = uniqueNick.empty() ? nick : uniqueNick;
          resultsUpdated = true;
        }
      });
}

// Adds nothing until the profile lookup answers, so a failed lookup leaves no record of the
// request or invitation.
void PresenceFriendsList::AddAsked(PresenceConnection& presence, int32_t profile, bool request) {
  presence.Service().GetProfileInfo(
      profile, [this, request, alive = std::weak_ptr<bool>(alive_)](int result, int32_t id, const std::string& nick,
                                                                    const std::string& uniqueNick) {
        if (alive.expired() || result != 0) return;
        // Asked twice before the names came: one record.
        if (FriendRecord* r = Find(id)) {
          (request ? r->receivedRequest : r->receivedInvite) = true;
          resultsUpdated = true;
          return;
        }
        FriendRecord made;
        made.userId = id;
        made.name = uniqueNick.empty() ? nick : uniqueNick;
        (request ? made.receivedRequest : made.receivedInvite) = true;
        Append(made);
      });
}

}  // namespace vv
