#include "FriendsService.h"

#include <memory>

namespace vv::lobby {

FriendsService::FriendsService(LobbyStore& store, std::string holder, PresenceService& presence, int64_t nowMs,
                               int64_t silenceMs)
    : store_(store), friends_(store), holder_(std::move(holder)), presence_(presence), silenceMs_(silenceMs) {
  presence_.SetObserver(this);
  // Stamped before any of this process's rows is written, so that no
  // sweep takes them for a dead process's.
  bool wasGone = false;
  friends_.Beat(holder_, nowMs, &wasGone);
  lastPollMs_ = nowMs;
  std::vector<Local> local;
  SweepSilent(friends_, holder_, nowMs - silenceMs_, &local);
}

FriendsService::~FriendsService() {
  presence_.SetObserver(nullptr);
  // The profiles this process held are logged out with it.
  friends_.ClearHolder(holder_);
}

namespace {

std::vector<unsigned char> StatusPush(int32_t profile, const FriendsStore::Presence* where) {
  FriendPushFrame push;
  push.type = kFriendPushStatus;
  push.profile = profile;
  if (where) {
    push.status = where->status;
    push.text = where->text;
    push.location = where->location;
  }
  return WriteFriendPush(push);
}

}  // namespace

std::vector<unsigned char> FriendsService::StatusOf(FriendsStore& store, int32_t profile) {
  FriendsStore::Presence where;
  return StatusPush(profile, store.FindPresence(profile, &where) == 1 ? &where : nullptr);
}

void FriendsService::Deliver(FriendsStore& store, const std::string& holder, int32_t to,
                             const std::vector<unsigned char>& frame, std::vector<Local>* local) {
  FriendsStore::Presence where;
  if (store.FindPresence(to, &where) != 1) return;
  if (where.holder == holder)
    local->push_back({where.connection, to, frame});
  else
    store.Post(where.holder, where.connection, frame);
}

void FriendsService::Deliver(int32_t to, const std::vector<unsigned char>& frame) {
  // A profile this process holds may have its row still on the way to
  // the store.
  if (auto it = held_.find(to); it != held_.end()) {
    presence_.SendTo(it->second.connection, to, frame);
    return;
  }
  auto local = std::make_shared<std::vector<Local>>();
  presence_.Worker().Submit(
      uint64_t(uint32_t(to)),
      [local, holder = holder_, to, frame](LobbyStore& store) {
        FriendsStore rows(store);
        Deliver(rows, holder, to, frame, local.get());
      },
      [this, local] { SendLocal(*local); });
}

void FriendsService::Announce(FriendsStore& store, const std::string& holder, int32_t profile,
                              std::vector<Local>* local) {
  std::vector<int32_t> all;
  if (!store.Friends(profile, &all)) return;
  const std::vector<unsigned char> status = StatusOf(store, profile);
  for (int32_t f : all) Deliver(store, holder, f, status, local);
}

void FriendsService::SendLocal(const std::vector<Local>& local) {
  for (const Local& l : local) presence_.SendTo(l.connection, l.profile, l.frame);
}

void FriendsService::OnLogIn(uint64_t connection, int32_t profile) {
  FriendsStore::Presence here;
  here.holder = holder_;
  here.connection = connection;
  held_[profile] = here;
  // The rows are read and written on the store worker, in order for the
  // profile, several log-ins to one transaction; what the log-in brings
  // is paced out from the loop once they are back.
  auto frames = std::make_shared<Frames>();
  presence_.Worker().Submit(
      uint64_t(uint32_t(profile)),
      [frames, here, profile, hook = logInHook_](LobbyStore& store) {
        // A batch the database cut short runs again: from nothing.
        frames->clear();
        FriendsStore rows(store);
        std::vector<std::pair<int32_t, std::string>> requests;
        // The row and the requests under the friends lock: an add keeps
        // its request and looks for this row under it too, so either this
        // read finds the request or the add finds the row, never both.
        rows.Locked([&]() -> int {
          FriendsStore::Presence before;
          // The profile's connection on another process goes (this
          // process's own went already).
          if (rows.FindPresence(profile, &before) == 1 && before.holder != here.holder)
            rows.Post(before.holder, before.connection, {});
          if (!rows.SetPresence(profile, here)) return -1;
          if (hook) hook();
          return rows.RequestsTo(profile, &requests) ? 0 : (requests.clear(), -1);
        });
        Brought(rows, profile, requests, frames.get());
      },
      [this, frames, connection, profile] {
        // Logged out meanwhile: SendTo refuses, and Pace drops the rest.
        if (!frames->empty()) paced_[connection] = {profile, std::move(*frames)};
      },
      true);
}

void FriendsService::Brought(FriendsStore& store, int32_t profile,
                             const std::vector<std::pair<int32_t, std::string>>& requests, Frames* frames) {
  std::vector<int32_t> all;
  if (store.Friends(profile, &all))
    for (int32_t f : all) frames->push_back(StatusOf(store, f));
  for (const auto& [from, reason] : requests)
    frames->push_back(WriteFriendPush({kFriendPushRequest, from, 0, 0, reason, ""}));
}

void FriendsService::Pace() {
  for (auto it = paced_.begin(); it != paced_.end();) {
    Paced& p = it->second;
    bool open = true;
    for (size_t n = 0; open && n < kPacedFrames && !p.frames.empty() &&
                       presence_.OutputBytes(it->first) < kPacedOutputBytes;
         ++n) {
      open = presence_.SendTo(it->first, p.profile, p.frames.front());
      p.frames.pop_front();
    }
    // Logged out or gone meanwhile: the rest is not for anyone.
    it = !open || p.frames.empty() ? paced_.erase(it) : std::next(it);
  }
}

void FriendsService::OnLogOut(uint64_t connection, int32_t profile) {
  paced_.erase(connection);
  if (auto it = held_.find(profile); it != held_.end() && it->second.connection == connection) held_.erase(it);
  Forget(connection, profile);
}

void FriendsService::Forget(uint64_t connection, int32_t profile) {
  auto local = std::make_shared<std::vector<Local>>();
  presence_.Worker().Submit(
      uint64_t(uint32_t(profile)),
      [local, holder = holder_, profile, connection](LobbyStore& store) {
        FriendsStore rows(store);
        if (rows.ClearPresence(profile, holder, connection) == 1) Announce(rows, holder, profile, local.get());
      },
      [this, local] { SendLocal(*local); });
}

void FriendsService::OnStatus(uint64_t connection, int32_t profile, uint32_t status, const std::string& text,
                              const std::string& location) {
  FriendsStore::Presence here;
  here.holder = holder_;
  here.connection = connection;
  here.status = status;
  here.text = text;
  here.location = location;
  held_[profile] = here;
  auto local = std::make_shared<std::vector<Local>>();
  presence_.Worker().Submit(
      uint64_t(uint32_t(profile)),
      [local, here, profile](LobbyStore& store) {
        local->clear();
        FriendsStore rows(store);
        // In the friends lock as a log-in's row is written: a batch takes
        // the lock before its first presence write, so that no process
        // waits for the lock while holding a row another waits for.
        if (rows.Locked([&] { return rows.SetPresence(profile, here) ? 0 : -1; }) == 0)
          Announce(rows, here.holder, profile, local.get());
      },
      [this, local] { SendLocal(*local); }, true);
}

void FriendsService::OnFrame(uint64_t connection, int32_t profile, const FrameView& frame) {
  FriendRequestFrame q;
  // Malformed frames and unknown types are dropped, as on the rest of
  // the port.
  if (!ReadFriendRequest(frame, &q)) return;
  if (profile == 0) {
    // Not logged in: the connection has no profile to answer to, so the
    // answer goes to the bare connection.
    FriendAnswerFrame a;
    a.type = q.type;
    a.id = q.id;
    a.result = kGpLoginBadProfile;
    presence_.SendTo(connection, 0, WriteFriendAnswer(a));
    return;
  }
  Handle(connection, profile, q);
}

void FriendsService::Answer(uint64_t connection, int32_t profile, const FriendAnswerFrame& answer) {
  presence_.SendTo(connection, profile, WriteFriendAnswer(answer));
}

void FriendsService::Handle(uint64_t connection, int32_t profile, const FriendRequestFrame& q) {
  switch (q.type) {
    case kFriendAdd:
    case kFriendAuthorise:
    case kFriendDeny:
    case kFriendRemove:
    case kFriendMessage:
    case kFriendInvite:
    case kFriendSearch:
    case kFriendInfo:
      break;
    default:
      return;
  }
  // Read and written on the profile's lane, in the order its requests
  // came; answered, and pushed to the other profile, from the loop.
  struct Done {
    FriendAnswerFrame a;
    int32_t to = 0;                    // the profile a push goes to (0: none)
    std::vector<unsigned char> push;   // to `to`
    bool friendsNow = false;           // each sees the other's status
    std::vector<unsigned char> theirs; // `to`'s status as the store has it
    std::vector<Local> local;          // pushes found for this process's connections
  };
  auto d = std::make_shared<Done>();
  d->a.type = q.type;
  d->a.id = q.id;
  presence_.Worker().Submit(
      uint64_t(uint32_t(profile)),
      [d, q, profile, holder = holder_](LobbyStore& store) {
        FriendsStore rows(store);
        FriendAnswerFrame& a = d->a;
        auto code = [](int stored) { return stored < 0 ? uint16_t(kGpLoginConnectionFailed) : uint16_t(stored); };
        std::string nick, uniqueNick;
        switch (q.type) {
          case kFriendAdd: {
            const int found = q.profile == profile ? 0 : rows.FindProfile(q.profile, &nick, &uniqueNick);
            if (found <= 0) {
              a.result = found < 0 ? uint16_t(kGpLoginConnectionFailed) : uint16_t(kGpAddBuddyBadNew);
              break;
            }
            // Pushed from here, in the request's transaction: a log-in of
            // the target reads the waiting requests in the same lock.
            const std::vector<unsigned char> push = WriteFriendPush({kFriendPushRequest, profile, 0, 0, q.text, ""});
            a.result = code(
                rows.AddRequest(profile, q.profile, q.text, [&] { Deliver(rows, holder, q.profile, push, &d->local); }));
            if (a.result != 0) d->local.clear();
            break;
          }
          case kFriendAuthorise:
            a.result = code(rows.Authorise(profile, q.profile));
            if (a.result == 0) {
              d->friendsNow = true;
              d->to = q.profile;
              d->theirs = StatusOf(rows, q.profile);
            }
            break;
          case kFriendDeny:
            a.result = rows.Deny(profile, q.profile) ? 0 : kGpLoginConnectionFailed;
            break;
          case kFriendRemove: {
            const bool were = rows.AreFriends(profile, q.profile) == 1;
            a.result = rows.Remove(profile, q.profile) ? 0 : kGpLoginConnectionFailed;
            // The other side keeps its record but sees this profile no more.
            if (a.result == 0 && were) {
              FriendPushFrame gone;
              gone.type = kFriendPushStatus;
              gone.profile = profile;
              d->to = q.profile;
              d->push = WriteFriendPush(gone);
            }
            break;
          }
          case kFriendMessage:
          case kFriendInvite: {
            const int friends = rows.AreFriends(profile, q.profile);
            if (friends != 1) {
              a.result = friends < 0 ? uint16_t(kGpLoginConnectionFailed) : uint16_t(kGpAddBuddyBadFrom);
              break;
            }
            FriendPushFrame push;
            push.type = q.type == kFriendMessage ? kFriendPushMessage : kFriendPushInvitation;
            push.profile = profile;
            push.product = q.product;
            if (q.type == kFriendMessage)
              push.text = q.text;
            else
              push.location = q.text;
            d->to = q.profile;
            d->push = WriteFriendPush(push);
            break;
          }
          case kFriendSearch:
            if (!rows.SearchUniqueNick(q.text, &a.matches)) a.result = kGpLoginConnectionFailed;
            break;
          case kFriendInfo: {
            const int found = rows.FindProfile(q.profile, &a.nick, &a.uniqueNick);
            a.result = found < 0 ? uint16_t(kGpLoginConnectionFailed) : found == 0 ? uint16_t(kGpAddBuddyBadNew) : 0;
            a.profile = q.profile;
            break;
          }
          default:
            break;
        }
      },
      [this, d, connection, profile] {
        if (d->friendsNow) {
          // Each now sees the other; statuses of profiles held here as
          // they are now.
          auto theirs = held_.find(d->to);
          presence_.SendTo(connection, profile,
                           theirs != held_.end() ? StatusPush(d->to, &theirs->second) : d->theirs);
          auto mine = held_.find(profile);
          d->push = StatusPush(profile, mine != held_.end() ? &mine->second : nullptr);
        }
        if (d->to != 0 && !d->push.empty()) Deliver(d->to, d->push);
        SendLocal(d->local);
        Answer(connection, profile, d->a);
      });
}

void FriendsService::Poll(int64_t nowMs) {
  woken_ = store_.TakeFriendsWake() || woken_;
  if (polling_ || (!woken_ && nowMs - lastPollMs_ < kPollMs && nowMs >= lastPollMs_)) return;
  const bool timed = nowMs - lastPollMs_ >= kPollMs || nowMs < lastPollMs_;
  lastPollMs_ = nowMs;
  woken_ = false;
  polling_ = true;
  auto polled = std::make_shared<Polled>();
  // What Beat may write back: the rows this process holds now.
  std::map<int32_t, FriendsStore::Presence> held;
  if (timed) held = held_;
  presence_.Worker().Submit(
      0,
      [polled, held = std::move(held), holder = holder_, timed, rewrite = rewrite_, nowMs,
       staleBefore = nowMs - silenceMs_](LobbyStore& store) {
        FriendsStore rows(store);
        polled->rewrite = rewrite;
        if (timed) {
          Beat(rows, holder, nowMs, rewrite, held, polled.get());
          SweepSilent(rows, holder, staleBefore, &polled->local);
        }
        if (!rows.Take(holder, &polled->deliveries)) polled->deliveries.clear();
      },
      [this, polled] {
        polling_ = false;
        TakePolled(*polled);
      });
}

void FriendsService::TakePolled(Polled& polled) {
  rewrite_ = polled.rewrite;
  for (const auto& [profile, connection] : polled.lost) {
    if (auto it = held_.find(profile); it != held_.end() && it->second.connection == connection) held_.erase(it);
    presence_.ForceOut(connection, -1);
  }
  SendLocal(polled.local);
  for (Arrived& a : polled.arrived) {
    auto it = held_.find(a.profile);
    // Logged out while its row was written back: the row goes again.
    if (it == held_.end() || it->second.connection != a.connection) {
      Forget(a.connection, a.profile);
      continue;
    }
    Paced& paced = paced_[a.connection];
    paced.profile = a.profile;
    for (auto& frame : a.frames) paced.frames.push_back(std::move(frame));
  }
  for (const auto& d : polled.deliveries) {
    FrameView frame;
    if (d.frame.empty()) {
      // Logged in elsewhere: whichever profile this connection holds goes.
      presence_.ForceOut(d.connection, -1);
      continue;
    }
    FriendPushFrame push;
    if (ReadFrame(d.frame.data(), d.frame.size(), &frame) != kFrameReady || !ReadFriendPush(frame, &push)) continue;
    presence_.SendTo(d.connection, -1, d.frame);
  }
}

void FriendsService::Beat(FriendsStore& store, const std::string& holder, int64_t nowMs, bool rewrite,
                          const std::map<int32_t, FriendsStore::Presence>& held, Polled* polled) {
  bool wasGone = false;
  if (!store.Beat(holder, nowMs, &wasGone) || (!wasGone && !rewrite)) return;
  // Taken for dead while alive (stalled past the silence limit): what
  // this process holds is written back, unless a newer log-in elsewhere
  // took the profile meanwhile (its delivery to this process was swept
  // too, so the older connection goes here). What reached a profile while
  // its row was gone was swept with this process's deliveries or kept for
  // its next log-in (a request): it gets what a log-in brings, read under
  // the friends lock with its row, as a log-in reads it, so that a request
  // kept meanwhile is pushed now and one added later finds the row.
  polled->rewrite = false;
  for (const auto& [profile, here] : held) {
    int found = 0;
    FriendsStore::Presence now;
    std::vector<std::pair<int32_t, std::string>> requests;
    const int result = store.Locked([&]() -> int {
      requests.clear();
      found = store.FindPresence(profile, &now);
      if (found < 0) return -1;
      // Another connection holds it now: a newer log-in brought its own.
      if (found == 1 && (now.holder != holder || now.connection != here.connection)) return 0;
      if (found == 0 && !store.SetPresence(profile, here)) return -1;
      return store.RequestsTo(profile, &requests) ? 0 : -1;
    });
    if (result != 0) {
      polled->rewrite = true;
      continue;
    }
    if (found == 1 && now.holder != holder) {
      polled->lost.push_back({profile, here.connection});
      continue;
    }
    if (found == 1 && now.connection != here.connection) continue;
    if (found == 0) Announce(store, holder, profile, &polled->local);
    Arrived arrived{here.connection, profile, {}};
    Brought(store, profile, requests, &arrived.frames);
    polled->arrived.push_back(std::move(arrived));
  }
}

void FriendsService::SweepSilent(FriendsStore& store, const std::string& holder, int64_t staleBeforeMs,
                                 std::vector<Local>* local) {
  std::vector<int32_t> loggedOut;
  if (!store.SweepSilent(staleBeforeMs, &loggedOut)) return;
  for (int32_t profile : loggedOut) Announce(store, holder, profile, local);
}

}  // namespace vv::lobby
