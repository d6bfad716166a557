// The friends list over a presence connection whose service the test
// drives by hand: the kit's friend events go in, the requests it sends
// come out as text, and the 7015 messages are read from the queue.

#include "online/PresenceFriendsList.h"

#include <gtest/gtest.h>

#include "../lobby/LobbyProcess.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/flow/AccountStore.h"
#include "net/NetworkIdMetatables.h"
#include "net/transport/NetAddressBlock.h"
#include "online/PresenceConnection.h"
#include "script/Lua.h"

namespace vv {
namespace {

namespace l = lobby;
using Ops = platform::PresenceOperations;

// Checks how the friends list turns service events into records, outgoing requests and result
// messages, with no server behind it. A hand-driven service sits under a real PresenceConnection:
// the tests push events through its stored callback, read what the list asked for in `sent`, and
// answer by calling the kept callbacks themselves. Nothing is answered by itself, so a search, a
// name look-up or a log-in stays open until the test calls back, and a callback can be called only
// after the request that stores it. The fixture logs in first and records joins and result codes,
// which the tests then compare, the last of them through the Lua table.
class FakeFriendsService : public Ops {
 public:
  // One line per request in the order made, the profile id last for those that go through Log.
  // Refused friend requests leave no line.
  std::vector<std::string> sent;
  std::vector<FriendStatus> friends;
  FriendEventCallback event;
  ProfileCallback connect, newUser;
  // Kept in lists, not single slots, because several can be open at once; the tests answer the
  // newest with back().
  std::vector<SearchCallback> searches;
  std::vector<InfoCallback> infos;
  std::vector<DoneCallback> requests;

  void SetErrorCallback(ErrorCallback) override {}
  void Process() override {}
  int NewUser(const std::string&, const std::string&, const std::string&, bool, ProfileCallback d) override {
    newUser = std::move(d);
    return 0;
  }
  int Connect(const std::string&, const std::string&, l::PresenceSecretKind, const std::string&, bool,
              ProfileCallback d) override {
    connect = std::move(d);
    return 0;
  }
  void Disconnect() override {}
  int UserNicks(const std::string&, l::PresenceSecretKind, const std::string&, bool, NicksCallback) override {
    return 0;
  }
  int CheckEmail(const std::string&, FoundCallback) override { return 0; }
  int NewProfile(const std::string&, ProfileCallback) override { return 0; }
  int RegisterUniqueNick(const std::string&, ResultCallback) override { return 0; }
  int SetPassword(const std::string&, const std::string&, bool, ResultCallback) override { return 0; }
  void SetStatus(uint32_t, const std::string&, const std::string&) override {}
  void SetInvitableProducts(const std::vector<uint32_t>&) override {}
  int IssueToken(ResultCallback) override { return 0; }
  void RevokeTokens(const std::string&) override {}

  void SetFriendCallback(FriendEventCallback c) override { event = std::move(c); }
  int GetNumFriends() const override { return int(friends.size()); }
  // The negative test must come before the cast to size_t. On -1 `out` is left untouched.
  int GetFriendStatus(int index, FriendStatus* out) const override {
    if (index < 0 || size_t(index) >= friends.size()) return -1;
    *out = friends[size_t(index)];
    return 0;
  }
  // A profile already in `friends` is refused at once with 1539, and its callback is dropped.
  // Otherwise 0 only means the request was taken: the final answer comes when the test calls the
  // kept callback, which lets it refuse later as well.
  int SendFriendRequest(int32_t p, const std::string& reason, DoneCallback d) override {
    for (const auto& f : friends)
      if (f.profile == p) return 1539;
    sent.push_back("request " + std::to_string(p) + " " + reason);
    requests.push_back(std::move(d));
    return 0;
  }
  int AuthoriseFriend(int32_t p) override { return Log("authorise", p); }
  int DenyFriend(int32_t p) override { return Log("deny", p); }
  int RemoveFriend(int32_t p) override { return Log("remove", p); }
  int SendFriendMessage(int32_t p, const std::string& text) override { return Log("message " + text, p); }
  int InvitePlayer(int32_t p, uint32_t product, const std::string& location) override {
    return Log("invite " + std::to_string(product) + " " + location, p);
  }
  int SearchProfile(const std::string& name, SearchCallback d) override {
    sent.push_back("search " + name);
    searches.push_back(std::move(d));
    return 0;
  }
  // The names arrive only when the test calls the kept callback, so a test can look at the list
  // between the request and its answer.
  int GetProfileInfo(int32_t p, InfoCallback d) override {
    sent.push_back("info " + std::to_string(p));
    infos.push_back(std::move(d));
    return 0;
  }

  // A friend's status as the service pushes it.
  void Status(int32_t profile, uint32_t status, const std::string& location) {
    // If the profile is unknown, i stops at friends.size(), and the push_back below makes that
    // index valid. Entries are not taken out again, even at status 0, so an index stays good for
    // the whole test.
    size_t i = 0;
    while (i < friends.size() && friends[i].profile != profile) ++i;
    if (i == friends.size()) friends.push_back({profile, 0, {}, {}});
    // Stored before the event goes out, since the event carries only the profile and index; a
    // receiver must fetch status and location through GetFriendStatus and would otherwise read the
    // old ones.
    friends[i].status = status;
    friends[i].location = location;
    FriendEvent e;
    e.kind = kFriendStatusEvent;
    e.profile = profile;
    e.index = int(i);
    event(e);
  }
  // Sends an event without touching `friends`, so a profile known only this way can still be sent
  // a friend request. An invitation's text goes into the location field, that of other kinds into
  // the text field.
  void Event(int kind, int32_t profile, const std::string& text = {}) {
    FriendEvent e;
    e.kind = kind;
    e.profile = profile;
    (kind == kFriendInvitationEvent ? e.location : e.text) = text;
    event(e);
  }

 private:
  // Puts the id after the text, so accepting an invitation from 300 reads "message ACCEPT GAME
  // INVITE 300".
  int Log(const std::string& what, int32_t p) {
    sent.push_back(what + " " + std::to_string(p));
    return 0;
  }
};

// One recorded call of the list's join source, holding its own copy of the address block.
struct Join {
  net::NetAddressBlock block;
  uint32_t session = 0;
  int32_t timeoutMs = 0;
};

class PresenceFriendsListTest : public testing::Test {
 protected:
  PresenceFriendsListTest() {
    auto fake = std::make_unique<FakeFriendsService>();
    // Taken before the move below, which hands the service to the connection; the pointer is good
    // only while the connection lives.
    service = fake.get();
    queue.AddListener(&Take, 0xFFFFFFFFu, this);
    connection = std::make_unique<PresenceConnection>(std::move(fake), &store, &queue,
                                                      folder.path + "/accounts.dat");
    PresenceFriendsList::Sources sources;
    sources.presence = [this] { return connection.get(); };
    // A session only to join with: the join is recorded, nothing else
    // touches it.
    sources.session = [](bool make) { return make ? reinterpret_cast<net::Session*>(&fakeSession) : nullptr; };
    sources.join = [this](net::Session&, const net::NetAddressBlock& b, uint32_t id, int32_t ms) {
      joins.push_back({b, id, ms});
    };
    list = std::make_unique<PresenceFriendsList>(sources);
    // Logged in as 100001.
    connection->CreateAccount("ann@example.com", "Ann", "pw", false);
    // CreateAccount only left its callback with the service; this answer completes it with result
    // 0. The log-in below goes the same way: Login first, then the answer through `connect`.
    service->newUser(0, 100001, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    list->Tick();
    connection->Login();
    service->connect(0, 100001, "");
    list->Tick();
    // Delivers what the log-in queued, so that a test's first comparison does not see it.
    Messages();
  }
  static void Take(const Message& m, void* user) {
    auto* self = static_cast<PresenceFriendsListTest*>(user);
    // The listener gets other messages too; only friend request results are kept, so the tests can
    // compare whole lists of FRR_ codes.
    if (m.id == EVENT_FRIEND_REQUEST_COMPLETE) self->results.push_back(m.data.AsInt());
  }
  // Clears before delivering, so the answer holds only results posted since the last call. An
  // exact comparison therefore also shows that nothing else was posted.
  std::vector<int32_t> Messages() {
    results.clear();
    queue.Process(0);
    return results;
  }
  // A missing id fails the test but does not stop it; the caller then gets a default record.
  FriendRecord Record(int64_t id) {
    FriendRecord r;
    EXPECT_TRUE(list->FindFriend(id, &r)) << id;
    return r;
  }
  // A friend of the list, its name given.
  void AddFriend(int32_t id, uint32_t status = 1, const std::string& location = "velvane2ps2") {
    // For a new id this makes the list ask for the names, and the next line answers that newest
    // request.
    service->Status(id, status, location);
    service->infos.back()(0, id, "nick" + std::to_string(id), "Unique" + std::to_string(id));
  }

  static inline int fakeSession = 0;
  test::TempFolder folder;
  MessageQueue queue;
  std::vector<int32_t> results;
  AccountStore store;
  FakeFriendsService* service = nullptr;
  // Declared after the store, queue and folder it uses and before the list, so on teardown the
  // list goes first and the connection before what it points to.
  std::unique_ptr<PresenceConnection> connection;
  std::unique_ptr<PresenceFriendsList> list;
  std::vector<Join> joins;
};

TEST_F(PresenceFriendsListTest, ReadyOnceLoggedInAndEmptiedAtLogOut) {
  EXPECT_TRUE(list->resultsReady);
  AddFriend(200);
  EXPECT_TRUE(list->IsFriend(200));
  connection->Logout();
  // The service still holds 200 at this point, so the empty list below comes from the log-out, not
  // from the service losing its friend.
  list->Tick();
  EXPECT_FALSE(list->resultsReady);
  EXPECT_EQ(list->GetNumFriends(), 0);
  EXPECT_FALSE(list->IsFriend(200));
}

TEST_F(PresenceFriendsListTest, StatusesMakeRecordsNamedByTheirUniqueNick) {
  service->Status(200, 2, "velvane2ps2://10.0.0.5:23756/7/9");
  // A status makes the record at once, before the names are answered; a request from a stranger
  // waits for them.
  ASSERT_EQ(list->GetNumFriends(), 1);
  EXPECT_EQ(service->sent.back(), "info 200");
  service->infos.back()(0, 200, "bob", "");
  FriendRecord bob = Record(200);
  EXPECT_EQ(bob.name, "bob");  // no unique nick: the nick
  EXPECT_TRUE(bob.online && bob.playing && bob.joinable);
  list->JoinGame(bob);
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].block.entries[0].address, (std::array<uint8_t, 4>{10, 0, 0, 5}));
  EXPECT_EQ(joins[0].block.entries[0].port, 23756);
  EXPECT_EQ(joins[0].block.id, 7u);
  EXPECT_EQ(joins[0].session, 9u);
  EXPECT_EQ(joins[0].timeoutMs, 10000);

  // Status 1: online, neither playing nor joinable.
  service->Status(200, 1, "velvane2ps2://10.0.0.5:23756/7/9");
  // The location is the same as before, so the status alone took away playing and joinable.
  bob = Record(200);
  EXPECT_TRUE(bob.online);
  EXPECT_FALSE(bob.playing);
  EXPECT_FALSE(bob.joinable);
  EXPECT_TRUE(list->SameTitle(bob));
  EXPECT_EQ(list->GetGameTitle(bob), u"VELVANE 2");
  // Going offline keeps the record: the look-ups below still find 200.
  service->Status(200, 0, "");
  EXPECT_FALSE(Record(200).online);
  EXPECT_FALSE(list->SameTitle(Record(200)));
  list->JoinGame(Record(200));
  EXPECT_EQ(joins.size(), 1u);  // no location, no join
  // Outside the list.
  FriendRecord none;
  // Indexes start at 0 here, so with one record 1 is already past the end. The script's GetFriend
  // starts at 1.
  EXPECT_FALSE(list->GetFriend(1, &none));
  EXPECT_FALSE(list->GetFriend(-1, &none));
}

TEST_F(PresenceFriendsListTest, FriendRequestResults) {
  AddFriend(200);
  Messages();
  // Its own id: FRR_SELF and nothing sent.
  const size_t before = service->sent.size();
  list->SendRequestToUser(100001, false);
  EXPECT_EQ(Messages(), (std::vector<int32_t>{FriendsList::FRR_SELF}));
  EXPECT_EQ(service->sent.size(), before);
  // A friend again: answered at once.
  list->SendRequestToUser(200, false);
  // AddFriend put 200 into the service's own list, so it refuses with 1539 during the call. The
  // sentRequest flag is set all the same.
  EXPECT_EQ(Messages(), (std::vector<int32_t>{FriendsList::FRR_ALREADY_FRIEND}));
  EXPECT_TRUE(Record(200).sentRequest);
  // By name: the search, then the request and FRR_SUCCESS.
  list->SendRequestToName("Carl", false);
  EXPECT_EQ(service->sent.back(), "search Carl");
  service->searches.back()(0, {300});
  EXPECT_EQ(service->sent.back(), "request 300 Hello.");
  // Posted as soon as the service takes the request, before its callback is answered; that is why
  // a second, different result can still follow.
  EXPECT_EQ(Messages(), (std::vector<int32_t>{FriendsList::FRR_SUCCESS}));
  // The service answers 1539 later: FRR_ALREADY_FRIEND then.
  service->requests.back()(1539);
  EXPECT_EQ(Messages(), (std::vector<int32_t>{FriendsList::FRR_ALREADY_FRIEND}));
  // Nobody of that name.
  list->SendRequestToName("Nobody", false);
  // Result 0 with no ids is a search that worked and found nobody, unlike the error code further
  // down.
  service->searches.back()(0, {});
  EXPECT_EQ(Messages(), (std::vector<int32_t>{FriendsList::FRR_USER_NOT_FOUND}));
  // A failed search posts nothing.
  list->SendRequestToName("Carl", false);
  service->searches.back()(263, {});
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PresenceFriendsListTest, RequestsAndInvitationsFollowTheFlagTable) {
  service->Event(Ops::kFriendRequestEvent, 300, "Hello.");
  ASSERT_EQ(list->GetNumFriends(), 0);  // the names come first
  service->infos.back()(0, 300, "carl", "Carl");
  FriendRecord carl = Record(300);
  EXPECT_EQ(carl.name, "Carl");
  EXPECT_TRUE(carl.receivedRequest);
  EXPECT_TRUE(list->resultsUpdated);
  // Lowered by hand so that the check after BLOCK can show that this answer does not raise it
  // again.
  list->resultsUpdated = false;

  // BLOCK: nothing sent, the record kept with its flag.
  const size_t before = service->sent.size();
  list->AnswerRequest(carl, FriendsList::kAnswerBlock);
  EXPECT_EQ(service->sent.size(), before);
  EXPECT_TRUE(Record(300).receivedRequest);
  EXPECT_FALSE(list->resultsUpdated);
  list->AnswerRequest(carl, FriendsList::kAnswerYes);
  EXPECT_EQ(service->sent.back(), "authorise 300");
  EXPECT_FALSE(Record(300).receivedRequest);

  // An invitation to a known record; answered with the exact texts.
  service->Event(Ops::kFriendInvitationEvent, 300, "velvane2ps2://10.0.0.5:23756/7/9");
  EXPECT_TRUE(Record(300).receivedInvite);
  service->Event(Ops::kFriendMessageEvent, 300, "CANCEL GAME INVITE ");  // a trailing blank: another text
  EXPECT_TRUE(Record(300).receivedInvite);
  service->Event(Ops::kFriendMessageEvent, 300, "CANCEL GAME INVITE");
  EXPECT_FALSE(Record(300).receivedInvite);
  // The flag does not depend on a readable location: "x" marks the invitation too.
  service->Event(Ops::kFriendInvitationEvent, 300, "x");
  list->AnswerInvite(Record(300), FriendsList::kInviteRemove);
  EXPECT_EQ(service->sent.back(), "authorise 300");  // REMOVE sends nothing
  EXPECT_FALSE(Record(300).receivedInvite);
  service->Event(Ops::kFriendInvitationEvent, 300, "x");
  list->AnswerInvite(Record(300), FriendsList::kInviteYes);
  EXPECT_EQ(service->sent.back(), "message ACCEPT GAME INVITE 300");

  // This player's invitation, cleared by the friend's acceptance.
  list->SendInvite(Record(300), false);
  EXPECT_EQ(service->sent.back(), "invite 1 " + connection->Location() + " 300");
  EXPECT_TRUE(Record(300).sentInvite);
  service->Event(Ops::kFriendMessageEvent, 300, "ACCEPT GAME INVITE");
  EXPECT_FALSE(Record(300).sentInvite);
  // Invites anew, because the acceptance above cleared the flag that the cancelling has to clear
  // here.
  list->SendInvite(Record(300), false);
  list->CancelInvite(Record(300));
  EXPECT_EQ(service->sent.back(), "message CANCEL GAME INVITE 300");
  EXPECT_FALSE(Record(300).sentInvite);

  // NO removes the record; so does RemoveFriend.
  service->Event(Ops::kFriendRequestEvent, 400);
  service->infos.back()(0, 400, "dan", "Dan");
  list->AnswerRequest(Record(400), FriendsList::kAnswerNo);
  EXPECT_EQ(service->sent.back(), "deny 400");
  FriendRecord gone;
  EXPECT_FALSE(list->FindFriend(400, &gone));
  list->RemoveFriend(Record(300));
  EXPECT_EQ(service->sent.back(), "remove 300");
  EXPECT_EQ(list->GetNumFriends(), 0);
}

TEST_F(PresenceFriendsListTest, AHundredAndFirstFriendIsNotKept) {
  // Ids 1000 to 1099 fill the list. Their names are never answered, and the records count all the
  // same.
  for (int32_t i = 0; i < 100; ++i) service->Status(1000 + i, 1, "velvane2ps2");
  EXPECT_EQ(list->GetNumFriends(), 100);
  Messages();
  service->Status(2000, 1, "velvane2ps2");
  EXPECT_EQ(list->GetNumFriends(), 100);
  // Exactly one result for the refused friend. The service itself now holds 101, so the limit is
  // the list's own.
  EXPECT_EQ(Messages(), (std::vector<int32_t>{FriendsList::FRR_LIST_FULL}));
  FriendRecord none;
  EXPECT_FALSE(list->FindFriend(2000, &none));
}

// The script table: functions without self, the FRR_ constants, answers in
// capitals only, the results flag once.
TEST_F(PresenceFriendsListTest, TheScriptTable) {
  AddFriend(200, 2, "velvane2ps2://10.0.0.5:23756/7/9");
  // 200 already has a record, so the request marks it at once without waiting for names.
  service->Event(Ops::kFriendRequestEvent, 200);
  lua_State* L = luaL_newstate();
  // The script needs only tostring and the table functions, so no other library is opened.
  for (lua_CFunction open : {luaopen_base, luaopen_table}) {
    lua_pushcfunction(L, open);
    lua_call(L, 0, 0);
  }
  RegisterIdMetatables(L);
  FriendsList::RegisterScript(L);
  const char* script = R"(
    local out = {}
    table.insert(out, Friends.FRR_LIST_FULL)
    table.insert(out, tostring(Friends.IsResultsUpdated()))
    table.insert(out, tostring(Friends.IsResultsUpdated()))
    table.insert(out, tostring(Friends.IsResultsReady()))
    table.insert(out, Friends.GetNumFriends())
    table.insert(out, tostring(Friends.GetFriend(2)))
    local f = Friends.GetFriend(1)
    table.insert(out, tostring(f.Joinable) .. tostring(f.Playing) .. tostring(f.ReceivedRequest))
    Friends.AnswerRequest(f, "yes")
    table.insert(out, tostring(Friends.GetFriend(1).ReceivedRequest))
    Friends.AnswerRequest(f, "YES")
    table.insert(out, tostring(Friends.GetFriend(1).ReceivedRequest))
    table.insert(out, tostring(Friends.SameTitle({UserId = 12345})))
    Friends.SetFriendToJoin(f)
    table.insert(out, tostring(Friends.ShouldJoinFriend()))
    local j = Friends.GetFriendToJoin()
    table.insert(out, tostring(Friends.ShouldJoinFriend()) .. tostring(j.UserId == f.UserId))
    Friends.JoinGame(f)
    return table.concat(out, ",")
  )";
  ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
  // In order: FRR_LIST_FULL is 3; the updated flag reads true once, then false; ready; one friend;
  // no second one; joinable, playing and request flags; "yes" leaves the request standing, "YES"
  // clears it; a table with just a UserId counts as the same title; a friend to join is set, and
  // after it is fetched the question gives false while the ids match.
  EXPECT_STREQ(lua_tostring(L, -1), "3,true,false,true,1,nil,truetruetrue,true,false,true,true,falsetrue");
  lua_close(L);
  // Comes from the script's JoinGame alone; choosing a friend with SetFriendToJoin joins nothing
  // by itself.
  EXPECT_EQ(joins.size(), 1u);
}

}  // namespace
}  // namespace vv
