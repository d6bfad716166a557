/*
 * Carries out changes to the group's membership one at a time, from the head of a queue, so that
 * the machines apply them in step. Dispatch checks a record's sender, length and, for a joiner,
 * state; the handlers then queue a change or mark the one at the head. BeforeTraffic moves open
 * joins and that head forward, by one path for the host and another for the other members. A
 * change is announced, acknowledged by the members and ended by a commit from its coordinator;
 * members that are lost are counted out, so that they do not block it.
 */
#include "net/peer/Membership.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/SocketLayer.h"
#include "net/peer/GroupReplication.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {

namespace {

// Each member's public key travels with its address block, so that every
// two members seal the link between them (NetConnection::Sealed).
constexpr size_t kMemberEntrySize = 67;
// An entry holds the two-byte record head, the peer id at 2, the address block at 6, the
// do-not-connect flag at 34 and the key from 35 to its end. Admit writes these places and
// OnMemberEntry reads them.
constexpr size_t kMemberEntryKeyAt = 35;
constexpr size_t kAddPeerSize = 114;
// Id and address block lie as in a member entry; from 34 follow the stream positions, 4 bytes
// each. The key at 82 leaves room for (82 - 34) / 4 = 12 of them, so kMaxIds cannot exceed 12
// without moving it.
constexpr size_t kAddPeerKeyAt = 82;
constexpr size_t kDigestAt = 67;
constexpr int32_t kNoPlayer = 0xFFFF;

// The opening record of a connection between members: only the host reads
// what a join request carries.
const unsigned char* PeerOpening() {
  static const unsigned char opening[MembershipOp::kRequestSize] = {kRecordJoinRequest, MembershipOp::kRequestSize - 2};
  return opening;
}

}  // namespace

Membership::Membership(PeerGroup& group) : group_(group) {}

MessageQueue* Membership::Messages() { return messages_ ? messages_ : MessageQueue::Instance(); }

bool Membership::Connected(const Member& member) { return group_.IsPeerConnected(member.peerId); }

bool Membership::Settled(const Member& member) { return group_.Channel().IsStreamSettled(member); }

bool Membership::JoinerConnected(int32_t peerId) { return group_.IsPeerConnected(peerId); }

// Names the peer whose commit ends the change. For a change of host that is the candidate, since
// the old host is gone. For the rest it is the host member, or the group's host id while the list
// has no host yet, as on a joiner whose member entries are still to come.
int32_t Membership::Coordinator(const MembershipOp& op) {
  if (op.kind == MembershipOp::kHostLost || op.kind == MembershipOp::kNewHost) return op.Subject();
  Member* host = group_.Members().Host();
  return host ? host->peerId : group_.HostId();
}

void Membership::SendOnChannel(const unsigned char* record) { group_.Channel().Send(record); }

void Membership::SendBare(uint8_t type) {
  const unsigned char record[2] = {type, 0};
  SendOnChannel(record);
}

// Returns null when the queue is full, so a caller that goes on to fill in the change must test
// the result. A refused join can simply be dropped because the other members have not been told of
// it.
MembershipOp* Membership::Queue(int32_t kind, int32_t subject) {
  MembershipOp* op = queue_.Push(kind, subject);
  if (op) return op;
  ++refused_;
  // A change every member applies cannot be skipped here alone: past the
  // queue's room this machine leaves rather than fall out of step.
  if (kind != MembershipOp::kJoinAsked) {
    std::fprintf(stderr, "Velvane 2: leaving the network session: more than 16 membership changes wait\n");
    group_.DropAllConnections();
  }
  return nullptr;
}

// Members are linked each to each, so a link that cannot be opened ends this machine's part in the
// session instead of leaving it with a gap towards one peer.
void Membership::Connect(int32_t peerId, const NetAddressBlock& block, const unsigned char* key) {
  NetTransport& transport = group_.Transport();
  std::lock_guard<std::recursive_mutex> hold(transport.Lock());
  if (transport.AddConnection(kConnectTimeoutMs, block, peerId, nullptr, PeerOpening(), key) < 0) {
    std::fprintf(stderr, "Velvane 2: leaving the network session: no connection to peer %d\n", int(peerId));
    group_.DropAllConnections();
  }
}

// --- the change in progress -------------------------------------------------

void Membership::BeforeTraffic(int32_t stepMs) {
  // Joins come first, so a joiner found to have answered can be queued and looked at as the head
  // in the same call.
  if (group_.IsHost()) {
    AdvanceJoins(stepMs);
  } else {
    joins_.Clear();
  }
  ProcessHead();
}

void Membership::AdvanceJoins(int32_t stepMs) {
  if (joins_.Count() == 0) return;
  NetTransport& transport = group_.Transport();
  std::lock_guard<std::recursive_mutex> hold(transport.Lock());
  // The index moves on only when the entry stays: after RemoveAt the same place may hold another
  // join that has yet to be looked at.
  for (int i = 0; i < joins_.Count();) {
    joins_.At(i).waitedMs += std::max(stepMs, 0);
    // A copy, not a reference, because the request and the peer id are still needed after RemoveAt
    // has given up the slot.
    const JoinGate::Open join = joins_.At(i);
    const NetConnection* connection = transport.Find(join.peerId);
    const bool open = connection && !connection->Closed();
    // The answer is looked at before the wait, so one that came in during the tick that uses up
    // the time still counts. With steps of 500 ms an unanswered join is closed at the fourth, when
    // 4 * 500 reaches 2000.
    if (open && connection->Answered()) {
      joins_.RemoveAt(i);
      if (group_.Members().Find(join.peerId) || queue_.Has(MembershipOp::kJoinAsked, join.peerId)) continue;
      if (MembershipOp* op = Queue(MembershipOp::kJoinAsked, join.peerId)) {
        std::memcpy(op->request, join.request, MembershipOp::kRequestSize);
      } else {
        group_.DropPeer(join.peerId);
      }
      continue;
    }
    if (!open || join.waitedMs >= int32_t(JoinGate::kAnswerMs)) {
      // Never heard where it was answered: a forged source, or a joiner
      // that gave up. It asks again if it is still there.
      group_.DropPeer(join.peerId);
      joins_.RemoveAt(i);
      ++refused_;
      continue;
    }
    ++i;
  }
}

void Membership::ProcessHead() {
  MembershipOp* op = queue_.Head();
  if (!op) return;
  Excuse(*op);
  // An empty member list counts as all excused. A joiner is in that state between its own id and
  // the first member entry, so with no members the change is given up only once the host's
  // connection is gone as well.
  MemberList& members = group_.Members();
  // Nobody is left to wait for: the change is given up.
  while ((op = queue_.Head()) && AllExcused(*op) && (members.Count() > 0 || !group_.IsHostConnected())) {
    // A joiner whose admission is given up would wait for a commit that does not come, so its
    // connection is closed with the change.
    if (op->kind == MembershipOp::kJoinAsked || op->kind == MembershipOp::kAddPeer) group_.DropPeer(op->Subject());
    queue_.PopHead();
    group_.Channel().ReleaseHeldSends();
  }
  op = queue_.Head();
  if (!op) return;
  if (group_.IsHost()) {
    ProcessOnHost(*op);
  } else {
    ProcessOnClient(*op);
  }
}

// Marks the members this change need not wait for. Say member 0 coordinates and is lost, 1 is this
// machine and 2 is connected: 0 and 1 are excused here at once, and 2 when its own excuse record
// has arrived. Then AllExcused holds and ProcessHead drops the change.
void Membership::Excuse(MembershipOp& op) {
  MemberList& members = group_.Members();
  Member* coordinator = members.Find(Coordinator(op));
  if (coordinator && coordinator->index < MembershipOp::kMaxIds && !Connected(*coordinator) && Settled(*coordinator) &&
      !op.excused[coordinator->index]) {
    // This flag also makes the block run once for a change, so the excuse record below is sent a
    // single time and not at each tick.
    op.excused[coordinator->index] = true;
    if (op.kind == MembershipOp::kJoinAsked || op.kind == MembershipOp::kAddPeer)
      if (Member* subject = members.Find(op.Subject()); subject && subject->index < MembershipOp::kMaxIds)
        op.excused[subject->index] = true;
    if (Member* self = members.Self(); self && self->index < MembershipOp::kMaxIds) op.excused[self->index] = true;
    const unsigned char gone[2] = {kRecordExcuse, 0};
    group_.SendToAllExcept(gone, true, nullptr, 0);
  }
  // Read after the block above, so that a loss found in this call already lets earlier reports
  // from other members count.
  const bool coordinatorGone = coordinator && coordinator->index < MembershipOp::kMaxIds && op.excused[coordinator->index];
  for (int i = 0; i < members.Count() && i < MembershipOp::kMaxIds; ++i) {
    Member& member = *members.At(i);
    if (!Connected(member) && Settled(member)) op.excused[i] = true;
    // Every member that saw the coordinator gone excuses itself: without
    // that, a change whose coordinator died would wait for ever for the
    // members still connected.
    if (coordinatorGone && op.reportedGone[i]) op.excused[i] = true;
  }
}

// True for an empty list, which ProcessHead has to allow for. A member whose index is beyond the
// flags can't be excused and keeps the change waiting.
bool Membership::AllExcused(const MembershipOp& op) {
  MemberList& members = group_.Members();
  for (int i = 0; i < members.Count(); ++i)
    if (i >= MembershipOp::kMaxIds || !op.excused[i]) return false;
  return true;
}

bool Membership::AllAcknowledged(MembershipOp& op) {
  MemberList& members = group_.Members();
  for (int i = 0; i < members.Count(); ++i) {
    if (i >= MembershipOp::kMaxIds) return false;
    Member& member = *members.At(i);
    // A lost member with nothing left in flight counts as having acknowledged, since its answer
    // can no longer come. The mark stays in the change, so this call alters it and is more than a
    // test.
    if (!Connected(member) && Settled(member)) op.acked[i] = true;
    if (!op.acked[i]) return false;
  }
  return true;
}

// Every connected member is within 64 blocks of member 0 in every stream,
// and every lost one has nothing left in flight.
bool Membership::Quiet() {
  MemberList& members = group_.Members();
  MessageChannel& channel = group_.Channel();
  Member* first = members.At(0);
  if (!first) return true;
  for (int i = 1; i < members.Count(); ++i) {
    Member& member = *members.At(i);
    if (!Connected(member)) {
      if (!Settled(member)) return false;
      continue;
    }
    for (int j = 0; j < members.Count(); ++j) {
      // If member 0 has acknowledged block 200, a member at 140 passes (60) and one at 130 does
      // not (70). Two members may thus lie further apart from each other, one at 140 and one at
      // 260, as only the distance to member 0 counts.
      const int32_t gap = channel.Acked(*first, j) - channel.Acked(member, j);
      if (gap > kQuietBlocks || gap < -kQuietBlocks) return false;
    }
  }
  return true;
}

// Takes the head one step further if its condition holds and otherwise returns, to be tried again
// at the next call. A join runs from kJoinAsked through Admit to kAddPeer, a loss from kPeerLost
// to kRemovePeer; both keep their place in the queue while the kind changes.
void Membership::ProcessOnHost(MembershipOp& op) {
  MemberList& members = group_.Members();
  Member* self = members.Self();
  const int own = self ? self->index : -1;
  switch (op.kind) {
    case MembershipOp::kJoinAsked: {
      if (!Quiet()) return;
      // Starts as a refusal: with no judge installed nobody is let in. All judges share the one
      // flag, so a later judge can overturn an earlier one.
      bool accept = false;
      for (auto& judge : group_.JoinJudges()) judge.callback(op.request, &accept, judge.user);
      if (!accept) {
        group_.DropPeer(op.Subject());
        queue_.PopHead();
        return;
      }
      // The joiner went away while it waited. The members have heard nothing of it yet, so the
      // change can go without a record to them.
      if (!JoinerConnected(op.Subject())) {
        queue_.PopHead();
        return;
      }
      Admit(op);
      return;
    }
    case MembershipOp::kAddPeer:
      // Beyond the acknowledgements, the joiner must have reported its links to the others
      // complete. If it is lost meanwhile, the addition is still committed, because the members
      // have it queued; its removal is a change of its own.
      if (!AllAcknowledged(op) || !(op.meshed || !JoinerConnected(op.Subject()))) return;
      {
        // The id is copied first because op refers to the queue's head, which PopHead takes away.
        const int32_t id = op.Subject();
        queue_.PopHead();
        group_.Channel().ReleaseHeldSends();
        SendBare(kRecordCommit);
        Tell(group_.PeerAddedListeners(), id);
      }
      return;
    case MembershipOp::kPeerLost: {
      Member* lost = members.Find(op.Subject());
      if (!lost) {
        queue_.PopHead();
        return;
      }
      // The removal is announced only when nothing of the lost member is in flight, so its last
      // traffic is dealt with before the others are asked to let it go. The own acknowledgement,
      // set below, marks the announcement as made.
      if (own < 0 || own >= MembershipOp::kMaxIds || op.acked[own] || !Settled(*lost)) return;
      unsigned char remove[6] = {kRecordRemovePeer, 4};
      StoreLE32(remove + 2, uint32_t(op.Subject()));
      SendOnChannel(remove);
      op.kind = MembershipOp::kRemovePeer;
      op.acked[own] = true;
      return;
    }
    case MembershipOp::kRemovePeer: {
      if (!AllAcknowledged(op)) return;
      const int32_t id = op.Subject();
      std::fprintf(stderr, "Velvane 2: peer %d is removed from the session\n", int(id));
      group_.DropPeer(id);
      // The member leaves the list before the listeners are told, so they see the group as it is
      // without the peer.
      members.Remove(id);
      queue_.PopHead();
      SendBare(kRecordCommit);
      Tell(group_.PeerRemovedListeners(), id);
      return;
    }
    default:
      // A host has no other change of its own to drive; one left from
      // before it took over ends with its commit.
      ProcessOnClient(op);
      return;
  }
}

// Lets an accepted joiner in. It is sent the member entries, the admitted record and the
// replicated objects; the members are sent the add record with the joiner's address, key and
// stream positions. Only then is the joiner added here, at the end of the list. It reads the
// entries in the same order and adds itself last, which gives both sides the same indices.
void Membership::Admit(MembershipOp& op) {
  MemberList& members = group_.Members();
  MessageChannel& channel = group_.Channel();
  NetTransport& transport = group_.Transport();
  const int32_t id = op.Subject();
  NetAddressBlock joinerBlock;
  unsigned char joinerKey[kSealKeySize] = {};
  {
    std::lock_guard<std::recursive_mutex> hold(transport.Lock());
    for (int i = 0; i < members.Count(); ++i) {
      const Member& member = *members.At(i);
      unsigned char entry[kMemberEntrySize] = {kRecordMemberEntry, kMemberEntrySize - 2};
      StoreLE32(entry + 2, uint32_t(member.peerId));
      NetAddressBlock block;
      // Stays 1 for a member without a connection here. The entry is still sent, with an empty
      // key, because leaving it out would shift the indices of the members after it on the joiner.
      uint8_t doNotConnect = 1;
      if (member.isSelf) {
        block = GetLocalAddressBlock(group_.Context());
        doNotConnect = 0;
        std::memcpy(entry + kMemberEntryKeyAt, transport.PublicKey(), kSealKeySize);
      } else if (const NetConnection* connection = transport.Find(member.peerId)) {
        block = connection->Block();
        doNotConnect = connection->Closed() ? 1 : 0;
        std::memcpy(entry + kMemberEntryKeyAt, connection->PeerKey(), kSealKeySize);
      }
      block.Write(entry + 6);
      entry[34] = doNotConnect;
      transport.Send(id, entry, true);
    }
    const unsigned char admitted[2] = {kRecordAdmitted, 0};
    transport.Send(id, admitted, true);
    // Block and key are copied out under the lock, since the add record that needs them is built
    // after it is released.
    if (const NetConnection* connection = transport.Find(id)) {
      joinerBlock = connection->Block();
      std::memcpy(joinerKey, connection->PeerKey(), kSealKeySize);
    }
  }
  {
    ReplicationScope::Use use(group_.Context().replication);
    group_.Replication().Registry(0).SendAllTo(uint32_t(id));
  }
  unsigned char add[kAddPeerSize] = {kRecordAddPeer, kAddPeerSize - 2};
  StoreLE32(add + 2, uint32_t(id));
  joinerBlock.Write(add + 6);
  std::memcpy(add + kAddPeerKeyAt, joinerKey, kSealKeySize);
  // Each slot holds the block before the member's current base, 40 for a base of 41, and slots
  // without a member hold -1. Members take these values as what the joiner has acknowledged. The
  // loop runs before the joiner is added, so its own slot is -1 as well.
  for (int j = 0; j < MembershipOp::kMaxIds; ++j) {
    const Member* member = members.At(j);
    StoreLE32(add + 34 + 4 * j, uint32_t(member ? channel.Base(*member) - 1 : -1));
  }
  SendOnChannel(add);
  channel.SendOpenBlockNow();
  // A catch-up still running for an earlier joiner is ended before the one for this joiner starts.
  if (channel.CatchingUp()) channel.EndCatchUp();
  op.kind = MembershipOp::kAddPeer;
  if (Member* self = members.Self(); self && self->index < MembershipOp::kMaxIds) op.acked[self->index] = true;
  Member* joiner = members.Add(false, false, id);
  // The joiner is the subject of the change and is not asked to acknowledge it; it reports
  // kRecordFullyMeshed instead, which the kAddPeer case waits for.
  if (joiner->index < MembershipOp::kMaxIds) op.acked[joiner->index] = true;
  channel.StartCatchUp(joiner->index);
}

// The part of a member that does not host: acknowledge the head once, then wait for the
// coordinator's commit. An added peer has no case here because OnAddPeer acknowledges it on
// arrival.
void Membership::ProcessOnClient(MembershipOp& op) {
  MemberList& members = group_.Members();
  Member* self = members.Self();
  if (!self || self->index >= MembershipOp::kMaxIds) return;
  bool& acked = op.acked[self->index];
  switch (op.kind) {
    case MembershipOp::kRemovePeer: {
      Member* removed = members.Find(op.Subject());
      // A peer that is no longer listed is acknowledged at once. For one still listed, the answer
      // waits until its traffic has settled, so that the commit does not cut off blocks still on
      // their way.
      if (acked || (removed && !Settled(*removed))) return;
      SendBare(kRecordAcknowledge);
      acked = true;
      // The hold follows the acknowledgement and lasts until the commit is applied or the change
      // is given up; both call ReleaseHeldSends.
      group_.Channel().Hold();
      return;
    }
    case MembershipOp::kHostLost: {
      Member* host = members.Host();
      if (host && !Settled(*host)) return;
      // The candidate announces itself only once the old host's traffic has settled. Its change
      // turns into kNewHost in place, and on the next call it takes the branch that collects the
      // acknowledgements.
      SendBare(kRecordHostCandidate);
      acked = true;
      op.kind = MembershipOp::kNewHost;
      return;
    }
    case MembershipOp::kNewHost:
      if (op.Subject() != group_.OwnId()) {
        if (acked) return;
        SendBare(kRecordAcknowledge);
        group_.Channel().Hold();
        acked = true;
        return;
      }
      if (!AllAcknowledged(op)) return;
      queue_.PopHead();
      // The commit must go out before BecomeHost queues changes: the members set their host id
      // when they apply it, and until then Dispatch refuses a removal from this machine as not
      // coming from the host.
      SendBare(kRecordCommit);
      BecomeHost();
      return;
    default:
      return;
  }
}

void Membership::BecomeHost() {
  MemberList& members = group_.Members();
  const int32_t own = group_.OwnId();
  std::fprintf(stderr, "Velvane 2: this machine (peer %d) hosts the session now\n", int(own));
  group_.SetHostId(own);
  group_.SetHost(true);
  group_.SetOwnId(own);
  members.SetHost(own);
  {
    // Objects only the old host still referred to go with it.
    ReplicationScope::Use use(group_.Context().replication);
    group_.Context().replication.DeleteUnreferenced();
  }
  MessageQueue* messages = Messages();
  if (messages) {
    Message joined;
    joined.id = EVENT_NETWORK_BECAME_HOST;
    joined.SetCategory();
    joined.argument = own;
    messages->Send(joined);
  }
  // While another machine hosted, OnPeerGone queued no removal here for a lost peer. The new host
  // makes up for that, and the old host, still listed, is removed in this way too.
  for (int i = 0; i < members.Count(); ++i) {
    const Member& member = *members.At(i);
    if (!Connected(member) && !queue_.Has(MembershipOp::kPeerLost, member.peerId))
      Queue(MembershipOp::kPeerLost, member.peerId);
  }
  PostNewHost(own);
}

void Membership::PostNewHost(int32_t hostId) {
  MessageQueue* messages = Messages();
  if (!messages) return;
  Message end;
  end.id = EVENT_NETWORK_HOST_MIGRATION_END;
  end.SetCategory();
  end.argument = hostId;
  end.player = kNoPlayer;
  messages->Post(end);
}

void Membership::Tell(std::vector<PeerGroup::Delegate<PeerGroup::PeerListener>>& listeners, int32_t peerId) {
  // A listener may add or remove listeners: walk by index.
  for (size_t i = 0; i < listeners.size(); ++i) {
    // The delegate is copied because a listener that adds another may make the vector reallocate
    // during the call.
    const auto listener = listeners[i];
    listener.callback(peerId, listener.user);
  }
}

// --- records ----------------------------------------------------------------

void Membership::Dispatch(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender) {
  // Checks who may send a record and when, so that the handlers can rely on it. A negative sender
  // id means the record came on no known connection. Length is that of the body without the
  // two-byte head.
  const uint8_t length = record[1];
  const bool host = group_.IsHost();
  const bool fromHost = senderId >= 0 && senderId == group_.HostId();
  const int32_t state = group_.State();
  switch (record[0]) {
    case kRecordJoinRequest:
      // Links between members open with a record of this same type (PeerOpening), so one from a
      // known peer is passed over without being counted as refused.
      if (host && senderId < 0 && length == MembershipOp::kRequestSize - 2) OnJoinRequest(record, sender);
      return;
    case kRecordOwnId:
      // A joiner's records are tied to its state: the own id moves it from kRequestSent to
      // kOwnIdAssigned, entries are taken there, and the admitted record ends that state. A copy
      // that comes late is refused.
      if (!host && fromHost && state == PeerGroup::kRequestSent && length == NetConnection::kOwnIdLength)
        OnOwnId(record);
      else ++refused_;
      return;
    case kRecordMemberEntry:
      if (!host && fromHost && state == PeerGroup::kOwnIdAssigned && length == kMemberEntrySize - 2)
        OnMemberEntry(record);
      else ++refused_;
      return;
    case kRecordAdmitted:
      if (!host && fromHost && state == PeerGroup::kOwnIdAssigned && length == 0) OnAdmitted();
      else ++refused_;
      return;
    case kRecordAddPeer:
      if (!host && fromHost && length == kAddPeerSize - 2) OnAddPeer(record);
      else ++refused_;
      return;
    case kRecordRemovePeer:
      if (!host && fromHost && length == 4) OnRemovePeer(record);
      else ++refused_;
      return;
    case kRecordHostCandidate:
      if (!host && length == 0) OnHostCandidate(senderId);
      return;
    case kRecordAcknowledge:
      if (length == 0) OnAcknowledge(senderId);
      return;
    case kRecordCommit: {
      MembershipOp* op = queue_.Head();
      // Only the coordinator of the change at the head may end it. ApplyCommit uses the head
      // without a test of its own and relies on this one.
      if (length == 0 && op && senderId >= 0 && senderId == Coordinator(*op)) {
        ApplyCommit();
      } else {
        ++refused_;
      }
      return;
    }
    case kRecordFullyMeshed:
      if (length == 0) OnFullyMeshed(senderId);
      return;
    case kRecordExcuse:
      if (length == 0 && senderId >= 0)
        if (MembershipOp* op = queue_.Head())
          if (Member* member = group_.Members().Find(senderId); member && member->index < MembershipOp::kMaxIds)
            op->reportedGone[member->index] = true;
      return;
    case kRecordConnectionLost:
      if (length == 4 && senderId >= 0) OnPeerGone(record, senderId);
      return;
    default:
      return;
  }
}

// A joiner's request on the host: a matching digest, one connection per
// machine, the new id and a change of kind 0.
void Membership::OnJoinRequest(const unsigned char* record, const NetAddressBlock& sender) {
  // The digest is kept masked in the context and unmasked byte by byte with the same XOR, just for
  // the comparison.
  const uint8_t* masked = group_.Context().sockets.MaskedDigest();
  for (int i = 0; i < SocketLayer::kDigestSize; ++i)
    if (uint8_t(masked[i] ^ SocketLayer::kDigestMask) != record[kDigestAt + size_t(i)]) {
      ++refused_;
      return;
    }
  const NetAddressBlock joiner = NetAddressBlock::Read(record + 2);
  // Without a key the joiner could not seal: such a request is no game's.
  const unsigned char* joinerKey = record + NetConnection::kJoinKeyAt;
  if (IsNoKey(joinerKey)) {
    ++refused_;
    return;
  }
  NetTransport& transport = group_.Transport();
  std::lock_guard<std::recursive_mutex> hold(transport.Lock());
  // A joiner repeats its request until it is answered. Once it has a connection, further copies
  // end here and open no second one. The lock is held from this test until the join is recorded,
  // so both see the same connections.
  if (transport.FindPeerId(joiner) >= 0) return;
  // The joiner's own pairs first, then those it was seen sending from.
  NetEndpoint pairs[NetAddressBlock::kEntries];
  int n = 0;
  // Skips empty pairs and pairs already taken. A joiner that lists A and B and is seen at B and C
  // gets A, B, C; if its own pairs fill the block, those it was seen at find no room.
  auto add = [&](const NetEndpoint& e) {
    if (n == NetAddressBlock::kEntries || (e.port == 0 && e.address == std::array<uint8_t, 4>{})) return;
    for (int i = 0; i < n; ++i)
      if (pairs[i].port == e.port && pairs[i].address == e.address) return;
    pairs[n++] = e;
  };
  for (const NetEndpoint& e : joiner.entries) add(e);
  for (const NetEndpoint& e : sender.entries) add(e);
  NetAddressBlock block;
  block.Set(joiner.id, pairs, n);
  const NetEndpoint& seen = sender.entries[0];
  const platform::Ipv4Endpoint source = {
      uint32_t(seen.address[0]) | uint32_t(seen.address[1]) << 8 | uint32_t(seen.address[2]) << 16 |
          uint32_t(seen.address[3]) << 24,
      platform::HostToNet16(seen.port)};
  // Room for the join is checked first: a join refused for want of it, or
  // for its source's pace, gets no answer at all, as any refused join; the
  // joiner repeats its request until it is answered.
  const uint32_t now = transport.Now();
  if (queue_.Count() >= MembershipQueue::kRoom ||
      !joins_.MayOpen(source, now, queue_.CountOf(MembershipOp::kJoinAsked))) {
    ++refused_;
    return;
  }
  // The key is worked with only now, behind the gate's pace: a flood of
  // requests costs no key exchange each.
  const int32_t id = transport.AddConnection(kConnectTimeoutMs, block, -1, &source, PeerOpening(), joinerKey);
  if (id < 0) return;
  if (transport.Find(id)->Sealed()) {
    // The answer carries this host's key: the joiner takes the datagram
    // that brings it only when its seal matches under it.
    unsigned char ownId[2 + NetConnection::kOwnIdLength] = {kRecordOwnId, NetConnection::kOwnIdLength};
    StoreLE32(ownId + 2, uint32_t(id));
    StoreLE32(ownId + 6, uint32_t(group_.OwnId()));
    std::memcpy(ownId + NetConnection::kOwnIdKeyAt, transport.PublicKey(), kSealKeySize);
    transport.Send(id, ownId, true);
  } else {
    // A key no pair can be made with gets no answer; the join stays open
    // (closed) only so that its source keeps the pace, and goes at the
    // next tick.
    transport.MarkLost(id);
  }
  if (group_.Members().Find(id) || queue_.Has(MembershipOp::kJoinAsked, id)) return;
  // The request is kept with the join because the judges read it only later, after the joiner has
  // answered and its change has reached the head.
  joins_.Opened(id, source, now, record);
}

void Membership::OnOwnId(const unsigned char* record) {
  const int32_t own = int32_t(LoadLE32(record + 2));
  const int32_t host = int32_t(LoadLE32(record + 6));
  // Ids that cannot belong to a joiner are refused before anything is altered: one below the first
  // peer id, a negative host id, or the same id for both.
  if (own < NetTransport::kFirstPeerId || host < 0 || own == host) {
    ++refused_;
    return;
  }
  NetTransport& transport = group_.Transport();
  {
    std::lock_guard<std::recursive_mutex> hold(transport.Lock());
    // A connection here that already bears the id this machine now receives is closed first. The
    // host's link is then renamed from its provisional id, which is why SetHostId comes only after
    // this block. Numbering goes on from own + 1: after 5, the next id is 6.
    if (transport.IndexOf(own) >= 0) transport.CloseConnection(own);
    transport.ChangePeerId(group_.HostId(), host);
    transport.SetNextPeerId(own + 1);
  }
  group_.SetOwnId(own);
  group_.SetHostId(host);
  group_.SetState(PeerGroup::kOwnIdAssigned);
  // This change stays at the head while the member entries come in, and the host's commit on it
  // completes the join.
  Queue(MembershipOp::kOwnIdAssigned, own);
}

void Membership::OnMemberEntry(const unsigned char* record) {
  const int32_t id = int32_t(LoadLE32(record + 2));
  const NetAddressBlock block = NetAddressBlock::Read(record + 6);
  MemberList& members = group_.Members();
  MembershipOp* op = queue_.Head();
  if (id < 0 || id == group_.OwnId() || members.Find(id) || members.Count() >= MembershipOp::kMaxIds || !op ||
      op->kind != MembershipOp::kOwnIdAssigned) {
    ++refused_;
    return;
  }
  op->ids.push_back(id);
  op->blocks.push_back(block);
  // The host is already connected, and a flagged member cannot be reached. Both are listed all the
  // same, to keep the indices equal on all machines.
  if (!record[34] && id != group_.HostId()) Connect(id, block, record + kMemberEntryKeyAt);
  members.Add(false, id == group_.HostId(), id);
  group_.Channel().Hold();
}

void Membership::OnAdmitted() {
  // The entries must have named the host before this machine adds itself, since a list without a
  // host would make this machine's own entry the host index.
  if (!group_.Members().Host()) {
    ++refused_;
    return;
  }
  group_.SetState(PeerGroup::kMemberListReceived);
  group_.Members().Add(true, false, group_.OwnId());
}

void Membership::OnAddPeer(const unsigned char* record) {
  const int32_t id = int32_t(LoadLE32(record + 2));
  MemberList& members = group_.Members();
  if (id < 0 || id == group_.OwnId() || members.Find(id) || members.Count() >= MembershipOp::kMaxIds) {
    ++refused_;
    return;
  }
  const NetAddressBlock block = NetAddressBlock::Read(record + 6);
  MembershipOp* op = Queue(MembershipOp::kAddPeer, id);
  if (!op) return;
  op->blocks.push_back(block);
  // Acknowledged on arrival, without waiting for the change to reach the head. The hold follows,
  // as with the other acknowledgements.
  SendBare(kRecordAcknowledge);
  MessageChannel& channel = group_.Channel();
  channel.Hold();
  Connect(id, block, record + kAddPeerKeyAt);
  Member* added = members.Add(false, false, id);
  // Tells the channel from which block on the new member needs each stream, as the host wrote it
  // in Admit. The new member's own stream has no such start.
  for (int j = 0; j < members.Count() && j < MembershipOp::kMaxIds; ++j)
    if (j != added->index) channel.SetAcked(*added, j, int32_t(LoadLE32(record + 34 + 4 * j)));
}

void Membership::OnRemovePeer(const unsigned char* record) {
  const int32_t id = int32_t(LoadLE32(record + 2));
  if (id == group_.OwnId()) {
    // Told no before it was joined: the joiner asks again while its join's
    // wait lasts.
    if (group_.Joining()) {
      group_.DropPeer(group_.HostId());
    } else {
      group_.DropAllConnections();
    }
    return;
  }
  // Only the link goes now. The member keeps its place in the list until the commit, so that the
  // machines renumber their lists at the same point of the change.
  group_.DropPeer(id);
  Queue(MembershipOp::kRemovePeer, id);
}

// Only the first member still connected after the lost host may stand.
void Membership::OnHostCandidate(int32_t senderId) {
  MemberList& members = group_.Members();
  for (int i = 0; i < members.Count(); ++i) {
    Member& member = *members.At(i);
    if (member.isHost || !Connected(member)) continue;
    if (member.peerId != senderId) {
      ++refused_;
      return;
    }
    break;
  }
  // The loop can also end without meeting a connected member, so the sender still has to be found
  // in the list.
  if (senderId < 0 || !members.Find(senderId)) {
    ++refused_;
    return;
  }
  if (!queue_.Has(MembershipOp::kNewHost, -1)) Queue(MembershipOp::kNewHost, senderId);
}

void Membership::OnAcknowledge(int32_t senderId) {
  Member* member = group_.Members().Find(senderId);
  MembershipOp* op = queue_.Head();
  if (!member || member->isSelf || member->index >= MembershipOp::kMaxIds || !op) {
    ++refused_;
    return;
  }
  // The record does not say which change it means; it counts for the head. That holds only as long
  // as the machines queue their changes in the same order.
  op->acked[member->index] = true;
}

void Membership::OnFullyMeshed(int32_t senderId) {
  MembershipOp* op = queue_.Head();
  if (!op || senderId < 0 || op->Subject() != senderId ||
      (op->kind != MembershipOp::kJoinAsked && op->kind != MembershipOp::kAddPeer)) {
    ++refused_;
    return;
  }
  // May come while the change is still kJoinAsked. Admit alters the kind in place and leaves this
  // mark, so the report is not lost.
  op->meshed = true;
}

void Membership::ApplyCommit() {
  MembershipOp* op = queue_.Head();
  // Kind and subject are read before PopHead, since op points at the head it takes away.
  const int32_t kind = op->kind;
  const int32_t id = op->Subject();
  queue_.PopHead();
  MessageChannel& channel = group_.Channel();
  switch (kind) {
    case MembershipOp::kAddPeer:
      channel.ReleaseHeldSends();
      Tell(group_.PeerAddedListeners(), id);
      return;
    case MembershipOp::kRemovePeer:
      group_.DropPeer(id);
      group_.Members().Remove(id);
      channel.ReleaseHeldSends();
      Tell(group_.PeerRemovedListeners(), id);
      return;
    case MembershipOp::kOwnIdAssigned:
      channel.ReleaseHeldSends();
      // Only now does a joiner count as joined. Until then, OnPeerGone does not let it stand for
      // host.
      group_.SetState(PeerGroup::kJoined);
      return;
    case MembershipOp::kNewHost: {
      channel.ReleaseHeldSends();
      std::fprintf(stderr, "Velvane 2: peer %d hosts the session now\n", int(id));
      group_.SetHostId(id);
      group_.SetHost(false);
      group_.SetOwnId(group_.OwnId());
      group_.Members().SetHost(id);
      // Every member learns who hosts now, not only the new host.
      PostNewHost(id);
      return;
    }
    default:
      return;
  }
}

// A connection lost: the first to hear of it closes it, tells everybody,
// and then the host removes the peer, or the first connected member stands
// for host when the host is the one lost.
void Membership::OnPeerGone(const unsigned char* record, int32_t senderId) {
  const int32_t id = int32_t(LoadLE32(record + 2));
  NetTransport& transport = group_.Transport();
  {
    std::lock_guard<std::recursive_mutex> hold(transport.Lock());
    const bool open = transport.IndexOf(id) >= 0 && !transport.IsClosed(id);
    // This ends the passing on of a loss. The first report from another member finds the link
    // open, closes it and is relayed below; a second finds it closed and stops here. A report
    // under the lost peer's own id goes on even when the link is already closed.
    if (!open && senderId != id) return;
    // Every member gives up a peer any of them lost: a test's failure
    // names who lost it first.
    if (open && senderId != id)
      std::fprintf(stderr, "Velvane 2: peer %d lost peer %d: this machine closes its link to it too\n",
                   int(senderId), int(id));
    transport.CloseConnection(id);
    transport.MarkLost(id);
  }
  group_.SendToAllExcept(record, true, nullptr, 0);
  MemberList& members = group_.Members();
  if (group_.IsHost()) {
    if (members.Find(id) && !queue_.Has(MembershipOp::kPeerLost, id)) Queue(MembershipOp::kPeerLost, id);
    return;
  }
  // Walks the list up to this machine's own entry. With 0 and 1 lost, machine 2 reaches itself and
  // stands for host; with 1 still connected it returns and leaves the matter to 1.
  for (int i = 0; i < members.Count(); ++i) {
    Member& member = *members.At(i);
    if (!member.isSelf) {
      if (Connected(member)) return;
      continue;
    }
    if (group_.State() != PeerGroup::kJoined) {
      // A joiner that lost its host asks again (PeerGroup::Join).
      if (!group_.Joining()) group_.DropAllConnections();
      return;
    }
    const int32_t own = group_.OwnId();
    // Several losses may be reported while this machine already stands, so a second candidacy is
    // not queued.
    if (!queue_.Has(MembershipOp::kHostLost, own) && !queue_.Has(MembershipOp::kNewHost, own)) {
      std::fprintf(stderr, "Velvane 2: no member before this one is connected: it stands for host\n");
      Queue(MembershipOp::kHostLost, own);
    }
    return;
  }
}

}  // namespace vv::net
