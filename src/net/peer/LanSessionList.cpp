/*
 * Collects the answers to a LAN search into a list of sessions the player can choose from. Refresh
 * empties the list and starts a search; the peer group then calls the two static listeners, which
 * pass answers and the end of the search on to the object given as their user pointer. Entries are
 * cleared, read and replaced inside the context's replication scope. The getters for the network
 * and session id read the entry that Selected() points at.
 */
#include "net/peer/LanSessionList.h"

#include <algorithm>

#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/SessionSummary.h"

namespace vv::net {

namespace {

// A LAN answer: [25][length][search header, 12] and then the description.
constexpr size_t kAnswerHeader = 14;

LanSessionList::SessionMaker& Maker() {
  static LanSessionList::SessionMaker maker;
  return maker;
}

uint32_t SessionIdOf(ReplicatedSession& session) { return LoadLE32(session.SessionId.Get().data()); }

}  // namespace

LanSessionList::LanSessionList(NetContext& context, bool createSessionOnJoin, MessageQueue* messages)
    : ReplicatedSessionList(context, createSessionOnJoin), group_(PeerGroup::Acquire(context)), messages_(messages) {
  entries_.reserve(kMaxEntries);
  group_->SearchDoneListeners().push_back({&LanSessionList::SearchDone, this});
  group_->SearchResultListeners().push_back({&LanSessionList::SearchResult, this});
}

LanSessionList::~LanSessionList() {
  // The listener entries carry this object as their user pointer, so they are taken out before the
  // group is released; otherwise a group that others still hold would call into a destroyed list.
  auto drop = [this](auto& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& d) { return d.user == this; }), list.end());
  };
  drop(group_->SearchDoneListeners());
  drop(group_->SearchResultListeners());
  {
    ReplicationScope::Use use(Context().replication);
    entries_.clear();
  }
  group_->Release();
}

void LanSessionList::SetSessionMaker(SessionMaker maker) { Maker() = std::move(maker); }

void LanSessionList::CreateSession() {
  if (Maker()) Maker()(Context());
}

void LanSessionList::Refresh() {
  {
    ReplicationScope::Use use(Context().replication);
    entries_.clear();
  }
  group_->SearchTick();
  refreshCompleted_ = false;
}

void LanSessionList::SearchResult(size_t recordLength, const unsigned char* description, const platform::Ipv4Endpoint&,
                                  void* user) {
  // Keeps the subtraction below from wrapping: 13 - 14 in size_t would be a huge size. A record of
  // 60 bytes leaves 46 for the description.
  if (recordLength < kAnswerHeader) return;
  static_cast<LanSessionList*>(user)->OnSearchAnswer(description, recordLength - kAnswerHeader);
}

void LanSessionList::SearchDone(int32_t, void* user) { static_cast<LanSessionList*>(user)->OnSearchDone(); }

void LanSessionList::OnSearchAnswer(const unsigned char* description, size_t size) {
  ReplicationScope::Use use(Context().replication);
  auto* session = new ReplicatedSession;
  ReplicatedHandle found(session);
  // A summary cut short or otherwise unreadable lists nothing.
  if (!ReadSessionSummary(description, size, *session)) return;
  const uint32_t id = SessionIdOf(*session);
  // The match is by session id. Assigning in place keeps the entry's position, so a selected index
  // still means the same session, and known sessions are updated even when all 50 places are
  // taken.
  for (ReplicatedHandle& entry : entries_) {
    auto* known = dynamic_cast<ReplicatedSession*>(entry.Get());
    if (known && SessionIdOf(*known) == id) {
      entry.Assign(found);
      return;
    }
  }
  if (entries_.size() < kMaxEntries) entries_.push_back(found);
}

void LanSessionList::OnSearchDone() {
  ReplicationScope::Use use(Context().replication);
  refreshCompleted_ = true;
  for (ReplicatedHandle& entry : entries_) entry.Get();
  if (MessageQueue* messages = messages_ ? messages_ : MessageQueue::Instance()) {
    Message message;
    message.id = EVENT_FIND_SESSIONS_COMPLETED;
    message.SetCategory();
    message.player = 0xFFFF;
    messages->Post(message);
  }
}

// Needs a valid selection: an index of -1 becomes a huge size_t, for which at() throws.
// GetSessionInfo checks the range itself and returns null instead.
ReplicatedSession& LanSessionList::Entry() {
  return *dynamic_cast<ReplicatedSession*>(entries_.at(size_t(Selected())).Get());
}

NetAddressBlock LanSessionList::GetNetId() { return NetAddressBlock::Read(Entry().NetworkId.Get().data()); }
uint32_t LanSessionList::GetSessionId() { return SessionIdOf(Entry()); }
ReplicatedObject* LanSessionList::GetSessionInfo() {
  return Selected() >= 0 && size_t(Selected()) < entries_.size() ? entries_[size_t(Selected())].Get() : nullptr;
}

}  // namespace vv::net
