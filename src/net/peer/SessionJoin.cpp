// The joiner's side of a session: the join request, the command line's
// join, the host's answer and the user ids a machine joins with.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/LittleEndian.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::net {

int32_t Session::ReadNumber(const char* text) {
  // A number as the C library reads it, clamped to 32 bits; anything else
  // reads as 0.
  const long long value = std::strtoll(text, nullptr, 10);
  return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

std::array<uint8_t, NetAddressBlock::kSize> Session::AddressBytes(const NetAddressBlock& block) {
  std::array<uint8_t, NetAddressBlock::kSize> bytes{};
  block.Write(bytes.data());
  return bytes;
}

// A missing, zero, negative or unreadable value gives the default. Seconds are capped at 2147483
// before the multiplication, so the largest result, 2147483000 ms, still fits in 32 bits; 30 gives
// 30000.
int32_t Session::CommandLineSecondsMs(const char* option, int32_t defaultMs) const {
  const char* value = context_.Option(option);
  const int32_t seconds = value ? ReadNumber(value) : 0;
  if (seconds <= 0) return defaultMs;
  return std::min(seconds, INT32_MAX / 1000) * 1000;
}

int32_t Session::CommandLineJoinTimeoutMs() const {
  return CommandLineSecondsMs("-join_timeout", kDefaultJoinTimeoutMs);
}

int32_t Session::KickVoteWaitMs() const { return CommandLineSecondsMs("-kick_vote_wait", kKickVoteWaitMs); }

bool Session::JoinFromCommandLine() {
  progress_ = JOINING;
  SetFlag(kFlagHost, false);
  // The command line supplies an address and a timeout but no session id, so 0 is passed.
  return Join(GetJoinAddressBlock(context_), 0, CommandLineJoinTimeoutMs());
}

// True means that the request was handed to the group, not that the host admitted anyone. The
// progress stays at JOINING, which OnSessionAnswer requires before it takes an answer.
bool Session::Join(const NetAddressBlock& target, uint32_t sessionId, int32_t timeoutMs) {
  ReplicationScope::Use use(context_.replication);
  progress_ = JOINING;
  SessionIdRef::Set(sessionIdRef_, sessionId);
  SetFlag(kFlagHost, false);
  unsigned char request[PeerGroup::kJoinRequestSize];
  BuildJoinRequest(request);
  group_->Join(target, sessionId, timeoutMs, request);
  return true;
}

void Session::BuildJoinRequest(unsigned char* request) const {
  // Clearing the record first gives defined values to the places of users that are not sent; one
  // player is announced, so one user id is filled in.
  std::memset(request, 0, PeerGroup::kJoinRequestSize);
  request[0] = 7;
  request[1] = uint8_t(PeerGroup::kJoinRequestSize - 2);
  GetLocalAddressBlock(context_).Write(request + 2);
  request[kRequestPlayers] = 1;
  StoreUserId(JoiningUserId(), request + kRequestUsers);
  // Whether the command line names no join target: a dedicated host that
  // is still waiting admits only such machines.
  const bool joinGiven = context_.Option("-join") != nullptr;
  const NetAddressBlock target = GetJoinAddressBlock(context_);
  const auto& address = target.entries[0].address;
  const bool noAddress = std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; });
  // A "-join" option whose first address is all zero bytes counts as no target, just like a
  // missing option.
  request[kRequestNoTarget] = (!joinGiven || noAddress) ? 1 : 0;
  const uint8_t* masked = context_.sockets.MaskedDigest();
  for (int i = 0; i < SocketLayer::kDigestSize; ++i)
    request[kRequestDigest + size_t(i)] = uint8_t(masked[i] ^ SocketLayer::kDigestMask);
}

void Session::OnSessionAnswer(const unsigned char* record, int32_t sourcePeer) {
  // Only the host answers, only this machine's own join, and only once.
  if (record[1] < kSessionAnswerSize - 2 || sourcePeer < 0 || sourcePeer != group_->HostId() || IsHosting() ||
      progress_ != JOINING || (flags_ & kFlagSessionKnown))
    return;
  ReplicationRegistry& registry = group_->Replication().Registry(0);
  // The host sends its deltas first, so the session should be found here. If it is not, the handle
  // ends up empty and kFlagSessionKnown stays clear, so a later answer can still be taken.
  ReplicatedObject* object = registry.FindById(LoadLE16(record + 11));
  auto* state = dynamic_cast<ReplicatedSession*>(object);
  replicatedSession_.Assign(ReplicatedHandle(state));
  if (!state) return;
  const int32_t count = std::min<int32_t>(record[2], kMaxJoiners);
  for (int32_t i = 0; i < count; ++i) {
    auto* player = dynamic_cast<ReplicatedPlayer*>(state->Players.Get(int32_t(LoadLE16(record + 3 + 2 * i))));
    // An index without a player, or one that is already local, is skipped and the rest are still
    // taken.
    if (!player || IsLocalPlayer(*player)) continue;
    HookPlayer(*player);
    localPlayers_.push_back(player);
    // The player is appended first, so the first one taken into an empty list gets index 0 and
    // becomes primary.
    MakeLocal(*player, int32_t(localPlayers_.size()) - 1);
  }
  // Set last, this closes the door to further answers.
  flags_ |= kFlagSessionKnown;
}

// The adapter address fills the low 48 bits and the low 16 bits of the machine id go on top.
// Machine id 0x12345678 with address 0xAABBCCDDEEFF gives 0x5678AABBCCDDEEFF. The widening to 64
// bits must come before the shift by 48.
uint64_t Session::LanUserId(const NetContext& context) {
  const uint64_t spare = uint64_t(context.sockets.MachineId() & 0xFFFFu) << 48;
  return (GetAdapterAddress(context) & 0x0000FFFFFFFFFFFFull) | spare;
}

// The host names its own player by this same rule, which lets FindPlayerByUserId compare ids from
// both sides.
uint64_t Session::JoiningUserId() const {
  if (services_.presence && services_.presence->LoggedIn()) return uint64_t(int64_t(services_.presence->ProfileId()));
  return LanUserId(context_);
}

// Reads the low half first whatever the machine's byte order, the exact reverse of StoreUserId.
// The two must change together.
uint64_t Session::UserIdOf(const uint8_t bytes[8]) {
  return uint64_t(LoadLE32(bytes)) | uint64_t(LoadLE32(bytes + 4)) << 32;
}

void Session::StoreUserId(uint64_t userId, uint8_t bytes[8]) {
  StoreLE32(bytes, uint32_t(userId));
  StoreLE32(bytes + 4, uint32_t(userId >> 32));
}

}  // namespace vv::net
