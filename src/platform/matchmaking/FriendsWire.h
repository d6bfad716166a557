#pragma once

// Friends on the presence port (lobby/PROTOCOL.md, "Friends"): what a
// logged-in game asks of the lobby about other profiles (friend requests
// and their answers, friend messages, game invitations, the profile
// search and a profile's names), the lobby's answers, and what the lobby
// pushes of its own accord (a friend's request, status, message or
// invitation). Readers check every length and string against the bytes
// given; a frame with anything past its fields is refused.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/matchmaking/LobbyWire.h"

namespace vv::lobby {

enum FriendsFrame : uint8_t {
  kFriendAdd = 0x30,        // u32 profile, string reason
  kFriendAuthorise = 0x31,  // u32 profile
  kFriendDeny = 0x32,       // u32 profile
  kFriendRemove = 0x33,     // u32 profile
  kFriendMessage = 0x34,    // u32 profile, string text
  kFriendInvite = 0x35,     // u32 profile, u32 product, string location
  kFriendSearch = 0x36,     // string unique nick
  kFriendInfo = 0x37,       // u32 profile
  kFriendAnswer = 0x48,     // server: u8 type, u32 id, u16 result, fields
  kFriendPushRequest = 0x49,     // server: u32 from, string reason
  kFriendPushStatus = 0x4A,      // server: u32 friend, u32 status, string text, string location
  kFriendPushMessage = 0x4B,     // server: u32 from, string text
  kFriendPushInvitation = 0x4C,  // server: u32 from, u32 product, string location
};

// Result codes of the friend requests.
enum FriendsResult : uint16_t {
  kGpAddBuddyBadFrom = 1537,      // not logged in, or not a friend (messages, invitations)
  kGpAddBuddyBadNew = 1538,       // no such profile, or the profile itself
  kGpAddBuddyAlreadyBuddy = 1539,
  kGpAddBuddyListFull = 1540,     // either side has kMaxFriends friends
  kGpAuthAddBadFrom = 1793,       // no request of that profile is waiting
};

inline constexpr size_t kMaxFriends = 100;
inline constexpr size_t kMaxFriendSearchMatches = 16;

struct FriendRequestFrame {
  uint8_t type = 0;
  uint32_t id = 0;
  int32_t profile = 0;
  uint32_t product = 0;
  std::string text;  // reason, message text, location or unique nick
};
std::vector<unsigned char> WriteFriendRequest(const FriendRequestFrame& request);
bool ReadFriendRequest(const FrameView& frame, FriendRequestFrame* out);
bool IsFriendRequestType(uint8_t type);

// An answer: the search's matches, or the information of one profile.
struct FriendAnswerFrame {
  uint8_t type = 0;
  uint32_t id = 0;
  uint16_t result = 0;
  std::vector<int32_t> matches;  // search
  int32_t profile = 0;           // information
  std::string nick;
  std::string uniqueNick;
};
std::vector<unsigned char> WriteFriendAnswer(const FriendAnswerFrame& answer);
bool ReadFriendAnswer(const FrameView& frame, FriendAnswerFrame* out);

struct FriendPushFrame {
  uint8_t type = 0;
  int32_t profile = 0;
  uint32_t status = 0;
  uint32_t product = 0;
  std::string text;      // reason, status text or message
  std::string location;  // status and invitation
};
std::vector<unsigned char> WriteFriendPush(const FriendPushFrame& push);
bool ReadFriendPush(const FrameView& frame, FriendPushFrame* out);

}  // namespace vv::lobby
