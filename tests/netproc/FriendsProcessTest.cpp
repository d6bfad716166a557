// Friends between two real game processes and a started lobby, as two
// players would go: each makes an account and logs in through the ONLINE
// pages; A asks B by unique nick, B authorises on the FRIENDS page, A hosts
// an online game, invites B from the FRIENDS page reached from its lobby,
// and B accepts the invitation there and lands in A's lobby.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../lobby/LobbyOnBasePort.h"
#include "GamePair.h"

namespace vv::test {
namespace {

// Both games: the account of NICK made and logged in through the pages,
// a friend found by name, and the traces of the network's results and of
// a session of two players.
constexpr const char* kCommonScript = R"(
if not FriendProc then
  FriendProc = { step = "start" }
  function FriendProc.Find(name)
    for i = 1, Friends and Friends.GetNumFriends() or 0 do
      local f = Friends.GetFriend(i)
      if f and ConvertFromWString(f.GamerTag) == name then return f, i end
    end
  end
  function FriendProc.Shows(page)
    return FriendProc.menu == page and not GUI:IsMenuAnimating()
  end
  function FriendProc.Choose(name)
    local f, i = FriendProc.Find(name)
    if f then FriendsMenu.chosen = i end
    return f
  end
  Event:AddListener(function(event)
    if event.id ~= Event.EVENT_MENU_MENUENTERED then return end
    FriendProc.menu = event.data
    if event.data == "MainMenu" and not FriendProc.entered then
      FriendProc.entered = true
      GUI:EnterMenu("MultiplayerPage")
      OnlineMenu.Enter()
    elseif event.data == "OnlineAccountsPage" and not FriendProc.created then
      FriendProc.created = true
      OnlineMenu.newAccount = { email = NICK .. "@example.com", nick = NICK, password = "pw-" .. NICK }
      OnlineMenu.CreateAccount()
    end
    TraceStep("menu " .. event.data)
  end, Event.EVENTTYPE_MENU)
  Event:AddListener(function(event)
    if event.id == Event.EVENT_GAMESPY_CONNECTED then
      TraceStep("logged in")
      FriendProc.step = "logged in"
    elseif event.id == Event.EVENT_GAMESPY_ERROR then
      TraceStep("presence error " .. tostring(event.data))
    elseif event.id == Event.EVENT_FRIEND_REQUEST_COMPLETE then
      FriendProc.requestResult = event.data
      TraceStep("friend request " .. tostring(event.data))
    elseif event.id == Event.EVENT_NETWORK_CREATE_SESSION_RESULT then
      TraceStep("online session created " .. event.data)
    elseif event.id == Event.EVENT_NETWORK_JOIN_RESULT then
      TraceStep("online join result " .. event.data)
    end
  end, Event.EVENTTYPE_NETWORK)
  FriendProc.twoTimer = Event:AddTimer(function()
    if Session and Session:GetNumPlayers() == 2 then
      Event:RemoveTimer(FriendProc.twoTimer)
      TraceStep("session sees 2 players")
    end
  end, 50, nil, false, true)
end
)";

// A: asks Bob (again while no such profile exists yet), hosts from the
// HOST GAME page once Bob is an online friend, and invites him from the
// FRIENDS page of its lobby. Like a player, it acts on a page once the
// page stands.
constexpr const char* kAnnScript = R"(
NICK = "Ann"
FriendProc.timer = FriendProc.timer or Event:AddTimer(function()
  local step = FriendProc.step
  if step == "logged in" then
    FriendProc.step = "asking"
    FriendProc.requestResult = nil
    Friends.SendRequest("Bob", 1)
  elseif step == "asking" then
    local result = FriendProc.requestResult
    if result == 0 then
      FriendProc.step = "asked"
    elseif result then
      FriendProc.step = "logged in"
    end
  elseif step == "asked" then
    local f = FriendProc.Find("Bob")
    if f and f.Online and FriendProc.Shows("OnlinePage") then
      TraceStep("friend Bob online")
      FriendProc.step = "host page"
      GUI:EnterMenu("OnlineHostPage")
    end
  elseif step == "host page" and FriendProc.Shows("OnlineHostPage") then
    FriendProc.step = "hosting"
    OnlineGames.Host()
  elseif step == "hosting" and FriendProc.Shows("LobbyPage") and Session:GetProgress() == "SUCCESS" then
    FriendProc.step = "inviting"
    Lobby.Friends()
  elseif step == "inviting" and FriendProc.Shows("FriendsPage") and FriendProc.Choose("Bob") then
    FriendsMenu.Invite()
    TraceStep("invited Bob")
    FriendProc.step = "invited"
    FriendsPage.back()
  end
end, 100, nil, false, true)
)";

// B: on the FRIENDS page, authorises Ann's request, then accepts her
// invitation.
constexpr const char* kBobScript = R"(
NICK = "Bob"
FriendProc.timer = FriendProc.timer or Event:AddTimer(function()
  local step = FriendProc.step
  if step == "logged in" and FriendProc.Shows("OnlinePage") then
    FriendProc.step = "friends"
    OnlineMenu.Open("FriendsPage")
  elseif step == "friends" and FriendProc.Shows("FriendsPage") then
    local f = FriendProc.Choose("Ann")
    if f and f.ReceivedRequest then
      FriendsMenu.Accept()
      TraceStep("authorised Ann")
      FriendProc.step = "friend"
    end
  elseif step == "friend" then
    local f = FriendProc.Choose("Ann")
    if f and f.ReceivedInvite then
      TraceStep("invited by Ann, " .. (f.Joinable and "joinable" or "not joinable"))
      FriendsMenu.Accept()
      FriendProc.step = "accepted"
    end
  end
end, 100, nil, false, true)
)";

constexpr HangLimits kStepLimits{std::chrono::seconds(90)};

TEST(FriendsProcess, AFriendInvitedFromTheHostsLobbyAcceptsAndJoinsIt) {
  Lobby lobby({"--hash-cost", "min"});
  ASSERT_TRUE(lobby.Ok());
  GamePair games(GamePair::kApart, "ann", "bob");
  GameProcess &ann = games.host, &bob = games.joiner;
  const std::string at = "-lobby=127.0.0.1:" + std::to_string(lobby.base);
  ASSERT_TRUE(games.StartHost(std::string(kCommonScript) + kAnnScript, {at}) &&
              games.StartJoiner(std::string(kCommonScript) + kBobScript, {at}));

  ASSERT_TRUE(games.Traced(ann, "logged in", kGameStartLimits));
  ASSERT_TRUE(games.Traced(bob, "logged in", kGameStartLimits));
  ASSERT_TRUE(games.Traced(bob, "authorised Ann", kStepLimits));
  ASSERT_TRUE(games.Traced(ann, "friend Bob online", kStepLimits));
  ASSERT_TRUE(games.TracedAs(ann, "online session created", "online session created 1", kStepLimits));
  ASSERT_TRUE(games.Traced(ann, "invited Bob", kStepLimits));
  ASSERT_TRUE(games.TracedAs(bob, "invited by Ann", "invited by Ann, joinable", kStepLimits));
  ASSERT_TRUE(games.TracedAs(bob, "online join result", "online join result 1", kStepLimits));
  EXPECT_TRUE(games.Traced(bob, "menu LobbyPage", kStepLimits));
  EXPECT_TRUE(games.Traced(bob, "session sees 2 players", kStepLimits));
  EXPECT_TRUE(games.Traced(ann, "session sees 2 players", kStepLimits));
}

}  // namespace
}  // namespace vv::test
