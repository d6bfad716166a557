/*
 * Checks the online accounts and log-in from the connection object down to the client's socket
 * traffic and up to the script table. In the connection tests a request leaves its callback in a
 * fake service, the test fires that callback with a chosen answer, and the events it posts are
 * read once the message queue is processed. A callback can therefore be fired only after the
 * request that filled its slot. The account file and the pinned keys are tested on real files in a
 * temporary folder, and the client runs over byte buffers and a clock that the test moves by hand.
 */
#include "online/PresenceConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sodium.h>
#include <sys/stat.h>

#include "../lobby/LobbyProcess.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/flow/AccountStore.h"
#include "online/OnlinePresence.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/PresenceClient.h"

namespace vv {
namespace {

namespace l = lobby;
using Nicks = std::vector<l::PresenceNickPair>;
using Seen = std::vector<std::pair<int32_t, int32_t>>;

// A service whose answers the test gives by hand.
class FakePresence : public platform::PresenceOperations {
 public:
  // One entry for each logged call in order, the name followed by its main argument if it has one,
  // so tests can compare the last entry or the count.
  std::vector<std::string> calls;
  ErrorCallback error;
  // Each slot holds the callback of the latest request of its kind. A second request replaces it,
  // so a test must answer the first one before that if it wants it answered.
  ProfileCallback newUser, connect, newProfile;
  NicksCallback nicks;
  FoundCallback found;
  ResultCallback unique, password, issued;
  std::vector<std::string> secrets;  // what each request was given
  uint32_t status = 0;
  std::string statusText, location;
  std::vector<uint32_t> products;

  void SetErrorCallback(ErrorCallback c) override { error = std::move(c); }
  void Process() override {}
  int NewUser(const std::string& nick, const std::string&, const std::string& pw, bool, ProfileCallback d) override {
    return Take("NewUser " + nick, pw, newUser, std::move(d));
  }
  int Connect(const std::string& nick, const std::string&, l::PresenceSecretKind, const std::string& s, bool,
              ProfileCallback d) override {
    return Take("Connect " + nick, s, connect, std::move(d));
  }
  void Disconnect() override {
    calls.push_back("Disconnect");
    // The connection owns the fake and destroys it, so a count kept inside could not be read after
    // the log-out in the destructor. The counter lives in the test instead.
    if (disconnects) ++*disconnects;
  }
  int* disconnects = nullptr;  // counted past the fake's life
  int UserNicks(const std::string& email, l::PresenceSecretKind, const std::string& s, bool, NicksCallback d) override {
    return Take("UserNicks " + email, s, nicks, std::move(d));
  }
  int CheckEmail(const std::string& email, FoundCallback d) override {
    return Take("CheckEmail " + email, "", found, std::move(d));
  }
  int NewProfile(const std::string& nick, ProfileCallback d) override {
    return Take("NewProfile " + nick, "", newProfile, std::move(d));
  }
  int RegisterUniqueNick(const std::string& nick, ResultCallback d) override {
    return Take("RegisterUniqueNick " + nick, "", unique, std::move(d));
  }
  int SetPassword(const std::string& current, const std::string& pw, bool, ResultCallback d) override {
    return Take("SetPassword " + current, pw, password, std::move(d));
  }
  void SetStatus(uint32_t s, const std::string& text, const std::string& where) override {
    calls.push_back("SetStatus");
    status = s;
    statusText = text;
    location = where;
  }
  // Kept without an entry in calls, so it doesn't show in tests that compare the call log.
  void SetInvitableProducts(const std::vector<uint32_t>& list) override { products = list; }
  int IssueToken(ResultCallback d) override { return Take("IssueToken", "", issued, std::move(d)); }
  void RevokeTokens(const std::string& token) override { calls.push_back("RevokeTokens " + token); }

 private:
  // Logs the request, keeps its callback and returns 0 for a request that was started. Nothing is
  // answered here; the test does that later through the slot. Calls such as SetStatus and
  // Disconnect add to calls but not to secrets, so an index into one is not an index into the
  // other, and the tests look at the last entries.
  template <typename Callback>
  int Take(const std::string& call, const std::string& secret, Callback& slot, Callback given) {
    calls.push_back(call);
    secrets.push_back(secret);
    slot = std::move(given);
    return 0;
  }
};

// Must fit one 31-byte password slot of the store, because tests compare it whole after it was
// kept and loaded back.
const std::string kToken = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

// A session of a given address block, machine id and session id.
class FixedSession : public PresenceSessionSource {
 public:
  FixedSession(const net::NetAddressBlock& block, uint32_t machineId, int32_t sessionId, bool hostConnected = true)
      : block_(block), sessionId_(sessionId), hostConnected_(hostConnected) {
    // The machine id replaces whatever id the given block had, so a test needs to fill in only the
    // address entries.
    block_.id = machineId;
  }
  bool SessionExists() const override { return true; }
  bool HostConnected() const override { return hostConnected_; }
  net::NetAddressBlock NetworkId() const override { return block_; }
  int32_t SessionId() const override { return sessionId_; }

 private:
  net::NetAddressBlock block_;
  int32_t sessionId_;
  bool hostConnected_;
};

// The connection holds pointers to the store and the queue, and as the last member it is destroyed
// before them. service points into the fake that the connection owns, so it must not be used once
// the connection is reset.
class PresenceConnectionTest : public testing::Test {
 protected:
  PresenceConnectionTest() {
    auto fake = std::make_unique<FakePresence>();
    service = fake.get();
    queue.AddListener(&Take, 0xFFFFFFFFu, this);
    connection = std::make_unique<PresenceConnection>(std::move(fake), &store, &queue, StorePath());
  }
  // The session source is static and would outlast the fixture. The sessions are locals of a test,
  // so the next test would otherwise start with a pointer to a dead object.
  ~PresenceConnectionTest() override { PresenceConnection::SetSessionSource(nullptr); }

  // The queue takes a plain function and a user pointer, so this is static and gets the fixture
  // back from the pointer. The data is read as an integer: the error code, or 0 for events without
  // one.
  static void Take(const Message& m, void* user) {
    static_cast<PresenceConnectionTest*>(user)->seen.push_back({m.id, m.data.AsInt()});
  }
  // Returns only what was posted since the previous call, as processing empties the queue into
  // seen. Tests also call it and ignore the result, to drop events that a later comparison should
  // not see.
  Seen Messages() {
    seen.clear();
    queue.Process(0);
    return seen;
  }
  std::string StorePath() const { return folder.path + "/Savegame/accounts.dat"; }

  // An account made through the service: 7013, one profile.
  void MakeAccount(const std::string& email, const std::string& nick, bool store = false) {
    // The parameter store hides the fixture's member of the same name. Here it says whether the
    // account's token is to be kept on disk.
    connection->CreateAccount(email, nick, "pw", store);
    service->newUser(0, 100001, kToken);
  }

  test::TempFolder folder;
  MessageQueue queue;
  Seen seen;
  AccountStore store;
  FakePresence* service = nullptr;
  std::unique_ptr<PresenceConnection> connection;
};

TEST_F(PresenceConnectionTest, CreateLoginAndStatus) {
  MakeAccount("ann@example.com", "Ann");
  EXPECT_EQ(Messages(), (Seen{{EVENT_GAMESPY_USER_CREATED, 0}}));
  ASSERT_EQ(connection->Accounts().size(), 1u);
  const auto& profiles = connection->Accounts()[0].profiles;
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].nick, "Ann");
  EXPECT_EQ(profiles[0].uniqueNick, "Ann");
  // The typed password went to the service; only the token stays.
  EXPECT_EQ(service->secrets.back(), "pw");
  EXPECT_TRUE(connection->Accounts()[0].password.empty());

  connection->Login();
  // The account's password field is empty, yet the log-in still sends the token, so the connection
  // holds it apart from that field for accounts that are not stored.
  EXPECT_EQ(service->secrets.back(), kToken);
  service->connect(0, 100001, "");
  EXPECT_EQ(Messages(), (Seen{{EVENT_GAMESPY_CONNECTED, 0}}));
  EXPECT_TRUE(connection->LoggedIn());
  EXPECT_EQ(connection->ProfileId(), 100001);
  EXPECT_EQ(service->status, 1u);
  EXPECT_EQ(service->statusText, "Online (Velvane 2 PS2)");
  EXPECT_EQ(service->location, "velvane2ps2");
  EXPECT_EQ(service->products, (std::vector<uint32_t>{1}));
  int32_t id = 0;
  EXPECT_FALSE(PresenceConnection::LoggedInProfile(&id));  // not the program's

  // In a session: the location names where it can be joined.
  net::NetAddressBlock block;
  block.entries[0] = {{10, 0, 0, 5}, 23756};
  block.entries[1] = {{192, 168, 0, 2}, 23756};
  FixedSession session(block, 7, 9);
  PresenceConnection::SetSessionSource(&session);
  connection->RefreshStatus();
  EXPECT_EQ(service->location, "velvane2ps2://10.0.0.5:23756/33597632/52316/7/9");
  EXPECT_EQ(service->status, 2u);
  EXPECT_EQ(service->statusText, "Playing (Velvane 2 PS2)");
  // The same session with its host no longer connected. It still exists, but the status must drop
  // from 2 back to 1.
  FixedSession hostGone(block, 7, 9, false);
  PresenceConnection::SetSessionSource(&hostGone);
  connection->RefreshStatus();
  EXPECT_EQ(service->status, 1u);

  // The destructor logs out.
  int disconnects = 0;
  // Has to be set before the reset, since the fake is gone after it.
  service->disconnects = &disconnects;
  connection.reset();
  EXPECT_EQ(disconnects, 1);
}

TEST_F(PresenceConnectionTest, FailuresReachTheScriptsAsErrors) {
  // New-user codes for the nick all read as bad nick; others post nothing.
  for (int code : {513, 515, 516}) {
    connection->CreateAccount("ann@example.com", "Ann", "pw", false);
    service->newUser(code, 0, "");
    // Each round empties the queue, so this also shows that one failure posts exactly one event.
    // The codes 515 and 516 must arrive as 513, not as themselves.
    EXPECT_EQ(Messages(), (Seen{{EVENT_GAMESPY_ERROR, 513}})) << code;
  }
  connection->CreateAccount("ann@example.com", "Ann", "pw", false);
  service->newUser(514, 0, "");
  EXPECT_EQ(Messages(), Seen{});

  // An account whose look-up gives no nick: bad password.
  connection->GetAccountProfiles("ann@example.com", "pw");
  // The result is 0, a success, so the error comes from the empty list alone.
  service->nicks(0, {}, kToken);
  EXPECT_EQ(Messages(), (Seen{{EVENT_GAMESPY_ERROR, 260}}));

  // The service's error callback, and what 6 and 7 do to the log-in.
  MakeAccount("ann@example.com", "Ann");
  connection->Login();
  service->connect(0, 100001, "");
  // Drops the created and connected events, so that the comparison below sees only the two errors.
  Messages();
  service->error(260);
  EXPECT_TRUE(connection->LoggedIn());
  // This code is 6, as LastError shows. Unlike 260 before it, it ends the log-in as well as being
  // posted.
  service->error(l::kGpForcedDisconnect);
  EXPECT_FALSE(connection->LoggedIn());
  EXPECT_EQ(connection->LastError(), 6);
  EXPECT_EQ(Messages(), (Seen{{EVENT_GAMESPY_ERROR, 260}, {EVENT_GAMESPY_ERROR, 6}}));

  // Deleting the profile logs out with nothing sent.
  connection->Login();
  service->connect(0, 100001, "");
  // Taken after the log-in, so an equal count afterwards means that not even a Disconnect was
  // sent.
  const size_t calls = service->calls.size();
  connection->DeleteProfile();
  EXPECT_FALSE(connection->LoggedIn());
  EXPECT_EQ(service->calls.size(), calls);
}

TEST_F(PresenceConnectionTest, NicksMergeValidProfilesFirstAndFindIgnoresCase) {
  connection->GetAccountProfiles("ann@example.com", "pw");
  // An account that is being looked up is not added until the answer comes, so there is no current
  // one yet.
  EXPECT_EQ(connection->CurrentAccountIndex(), -1);
  // An empty unique nick and one starting with @ both count as not valid. That leaves ann as the
  // one valid profile, moved to the front, while first and third keep their order behind it.
  service->nicks(0, {{"first", ""}, {"ann", "ann"}, {"third", "@expired"}}, kToken);
  EXPECT_EQ(Messages(), (Seen{{EVENT_GAMESPY_NICKS_RECEIVED, 0}}));
  ASSERT_EQ(connection->CurrentAccountIndex(), 0);
  const auto& profiles = connection->Accounts()[0].profiles;
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[0].nick, "ann");
  EXPECT_EQ(profiles[1].nick, "first");
  EXPECT_EQ(profiles[2].nick, "third");
  EXPECT_EQ(connection->FindProfile("ANN"), 0);
  EXPECT_EQ(connection->FindProfile("Third"), 2);
  EXPECT_EQ(connection->FindProfile("nobody"), -1);
  EXPECT_EQ(connection->CountValidProfiles(), 1);

  // A new profile goes before the first invalid one and becomes current.
  connection->CreateProfile("second");
  service->newProfile(0, 100004, "");
  EXPECT_EQ(Messages(), (Seen{{EVENT_GAMESPY_PROFILE_CREATED, 0}}));
  EXPECT_EQ(connection->Accounts()[0].profiles[1].nick, "second");
  // The new profile stands behind ann and ahead of first, though its own unique nick isn't a
  // registered one yet. The registration below replaces this mark.
  EXPECT_EQ(connection->Accounts()[0].profiles[1].uniqueNick, "@unregistered");
  EXPECT_EQ(connection->CurrentProfileIndex(), 1);
  connection->RegisterUniqueNick("Second");
  service->unique(0, "");
  EXPECT_EQ(Messages(), (Seen{{EVENT_GAMESPY_UNIQUENICK_REGISTERED, 0}}));
  EXPECT_EQ(connection->CurrentProfile()->uniqueNick, "Second");

  // Sixteen profiles at most.
  Nicks many;
  // Every nick and unique nick is different, so none can be merged away, and the twenty alone are
  // more than the sixteen allowed.
  for (int i = 0; i < 20; ++i) many.push_back({"n" + std::to_string(i), "u" + std::to_string(i)});
  // Without an e-mail the look-up is for the current account, which is why the answer lands in
  // account 0.
  connection->GetAccountProfiles("pw");
  service->nicks(0, many, "");
  EXPECT_EQ(connection->Accounts()[0].profiles.size(), 16u);
}

// A password change carries the current password with the new one; once
// the service takes it, the new token replaces the kept one and the menus
// hear an error event without error. A refusal comes through the error
// callback alone.
TEST_F(PresenceConnectionTest, APasswordChangeGivesTheCurrentPasswordAndKeepsTheNewToken) {
  // Stored, unlike in most tests, because the checks below read the token from slot 0 of the
  // store, which stays empty for an account that isn't kept.
  MakeAccount("ann@example.com", "Ann", true);
  connection->Login();
  service->connect(0, 100001, "");
  Messages();
  connection->ChangeAccountPassword("pw", "new secret");
  EXPECT_EQ(service->calls.back(), "SetPassword pw");
  EXPECT_EQ(service->secrets.back(), "new secret");
  service->password(0, "fresh token");
  EXPECT_EQ(Messages(), (Seen{{EVENT_GAMESPY_ERROR, 0}}));
  EXPECT_EQ(store.Password(0), "fresh token");
  connection->ChangeAccountPassword("wrong", "other");
  // The refusal must neither post an event nor touch the kept token, so the account can still log
  // in with the token it had.
  service->password(l::kGpLoginBadPassword, "");
  EXPECT_EQ(Messages(), Seen{});
  EXPECT_EQ(store.Password(0), "fresh token");
}

TEST_F(PresenceConnectionTest, TheStoreKeepsFourAccountsAndTokensOnlyWhereAsked) {
  // Only the first account asks for its token to be kept, so slot 0 can be told from the others.
  for (int i = 0; i < 4; ++i) MakeAccount("a" + std::to_string(i) + "@x.y", "N" + std::to_string(i), i == 0);
  EXPECT_EQ(store.count, 4);
  EXPECT_EQ(store.Password(0), kToken);
  EXPECT_EQ(store.Password(1), "");  // not kept
  EXPECT_EQ(store.storePassword[0], 1);

  // Two accounts: count 2, slots 3 and 4 as they were.
  connection->SetCurrentAccount(1);
  connection->DeleteAccount();
  // Copied between the two deletions, so the comparison shows what the second one leaves alone: it
  // lowers the count to 2 but writes nothing to the slots past it.
  const AccountStore before = store;
  connection->DeleteAccount();
  EXPECT_EQ(store.count, 2);
  // Starts at index 2 and covers two slots, the third and the fourth.
  EXPECT_EQ(std::memcmp(store.emails[2], before.emails[2], 2 * AccountStore::kEmailBytes), 0);
  EXPECT_EQ(std::memcmp(store.passwords[2], before.passwords[2], 2 * AccountStore::kPasswordBytes), 0);

  // Six accounts: four written.
  for (int i = 4; i < 8; ++i) MakeAccount("a" + std::to_string(i) + "@x.y", "N" + std::to_string(i));
  EXPECT_EQ(connection->Accounts().size(), 6u);
  EXPECT_EQ(store.count, 4);

  // Read back from the file: four accounts, the first with its token.
  AccountStore other;
  // A second connection with a store of its own, sharing only the path, so what it finds can have
  // come only from the file.
  auto fake = std::make_unique<FakePresence>();
  PresenceConnection again(std::move(fake), &other, &queue, StorePath());
  again.LoadAccountData();
  ASSERT_EQ(again.Accounts().size(), 4u);
  EXPECT_EQ(again.Accounts()[0].email, "a0@x.y");
  EXPECT_EQ(again.Accounts()[0].password, kToken);
  EXPECT_EQ(again.Accounts()[3].email, "a5@x.y");

  // No longer keeping the password wipes the slot and ends the tokens.
  connection->SetCurrentAccount(0);
  // Acts on the current account, so that is set first. The token sent to be revoked is the one
  // that was in the slot, so it has to be read before the slot is wiped.
  connection->SetStorePassword(false);
  EXPECT_EQ(store.Password(0), "");
  EXPECT_EQ(service->calls.back(), "RevokeTokens " + kToken);
}

TEST(AccountStoreFile, TheLayoutIsFieldByFieldAndABadFileIsMovedAside) {
  AccountStore s;
  s.count = 1;
  s.SetEmail(0, std::string(60, 'e'));  // fills the slot, cut at 51
  // Goes into slot 1 although count is 1, to show where the second password slot lies in the
  // bytes.
  s.SetPassword(1, "tok");
  s.storePassword[0] = 1;
  const std::vector<uint8_t> bytes = s.Serialize();
  // One count byte and four e-mail slots of 51 make 205, four password slots of 31 bring it to
  // 329, and the flags start at 332. Four flags of 4 bytes end at 348.
  ASSERT_EQ(bytes.size(), 348u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 'e');
  EXPECT_EQ(bytes[51], 'e');
  EXPECT_EQ(bytes[52], 0);  // slot 2 begins
  EXPECT_EQ(bytes[205 + 31], 't');
  EXPECT_EQ(bytes[332], 1);
  // The 51 characters leave no room for a terminating zero, so reading the slot has to stop at its
  // edge instead of looking for one.
  EXPECT_EQ(s.Email(0), std::string(51, 'e'));

  test::TempFolder folder;
  const std::string path = folder.path + "/accounts.dat";
  ASSERT_TRUE(s.Save(path.c_str()));
  // It holds passwords and login tokens: its owner's alone.
  struct stat written {};
  ASSERT_EQ(::stat(path.c_str(), &written), 0);
  // The mask leaves just the permission bits, without the file type that st_mode also holds.
  EXPECT_EQ(written.st_mode & 0777, 0600u);
  AccountStore back;
  EXPECT_TRUE(back.Load(path.c_str()));
  EXPECT_EQ(back.Serialize(), bytes);

  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> five = bytes, flag = bytes;
  // There are four slots, so a count of 5 would point past them.
  five[0] = 5;
  // Offset 336 is the second flag, 4 bytes after the first at 332. Only its value is out of range;
  // the length and the count are still good.
  flag[336] = 2;
  for (const Bad& bad : {Bad{"empty", {}}, Bad{"short", {bytes.begin(), bytes.end() - 1}}, Bad{"count 5", five},
                         Bad{"flag 2", flag}}) {
    {
      // The stream is closed at the end of this block, so all the bytes are on disk before Load
      // opens the file.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bad.bytes.data()), std::streamsize(bad.bytes.size()));
    }
    // Starts as a copy with count 1, so the 0 checked below proves that a failed load empties the
    // store instead of leaving the old accounts.
    AccountStore loaded = s;
    EXPECT_FALSE(loaded.Load(path.c_str())) << bad.what;
    EXPECT_EQ(loaded.count, 0) << bad.what;
    EXPECT_FALSE(std::filesystem::exists(path)) << bad.what;
    EXPECT_TRUE(std::filesystem::exists(path + ".bad")) << bad.what;
    // Cleared so that the next round's check can't be met by the file this round moved.
    std::filesystem::remove(path + ".bad");
  }
}

// The pinned lobby keys: a first key is pinned beside the others, a changed
// one refused; a file that cannot be read whole (over 64 KiB, or no file
// but a folder) refuses every key with a message and stays as it was, not
// saved back holding the one key.
TEST(PresenceKeyPinsFile, AFileThatCannotBeReadWholeIsRefusedAndKept) {
  test::TempFolder folder;
  const std::string path = folder.path + "/lobby_keys";
  lobby::PresenceKey key{}, other{};
  key.fill(0x11);
  other.fill(0x22);
  platform::PresenceKeyPins pins(path);
  {
    std::ofstream out(path);
    // One pin to a line: the host, a space and the key with two characters for each byte. This pin
    // for another host must survive the additions below.
    out << "elsewhere.example " << std::string(2 * lobby::kPresenceKeyBytes, 'a') << "\n";
  }
  // Check answers 0 for a host seen for the first time, whose key it then pins, 1 for a key equal
  // to the pinned one and -1 for a refusal.
  EXPECT_EQ(pins.Check("lobby.example", key), 0);
  EXPECT_EQ(pins.Check("lobby.example", key), 1);
  EXPECT_EQ(pins.Check("lobby.example", other), -1);
  std::ifstream kept(path);
  const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  // rfind from position 0 can match only at the start, so this asks whether the older pin is still
  // the first line.
  EXPECT_EQ(text.rfind("elsewhere.example ", 0), 0u) << text;

  // Over 64 KiB: many hosts pinned.
  std::string big;
  for (int i = 0; big.size() <= 64 * 1024; ++i)
    big += "host" + std::to_string(i) + ".example " + std::string(2 * lobby::kPresenceKeyBytes, 'b') + "\n";
  {
    std::ofstream out(path, std::ios::trunc);
    out << big;
  }
  testing::internal::CaptureStderr();
  // The same object accepted this key for this host a moment ago, so the refusal shows that the
  // file is read again at each check and that no earlier answer is reused.
  EXPECT_EQ(pins.Check("lobby.example", key), -1);
  EXPECT_EQ(pins.Check("new.example", key), -1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot be read"), std::string::npos) << said;
  std::ifstream after(path);
  // The whole text is compared, as a save after a failed read would have replaced all the other
  // hosts' pins.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), big);

  // A folder where the file should be.
  const std::string dirPath = folder.path + "/keys_folder";
  std::filesystem::create_directories(dirPath);
  platform::PresenceKeyPins folderPins(dirPath);
  // Captured only to keep the message out of the test's output; its text was checked above.
  testing::internal::CaptureStderr();
  EXPECT_EQ(folderPins.Check("lobby.example", key), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::is_directory(dirPath));
}

// Socket calls to a server the test plays: what the client sends goes to
// `outgoing`, and it reads `incoming` as the test fills it.
platform::PresenceSocketCalls PlayedServer(std::vector<unsigned char>& incoming, std::vector<unsigned char>& outgoing) {
  // The calls keep references to both buffers, so these must outlive the client that uses the
  // calls.
  platform::PresenceSocketCalls calls;
  calls.socket = [](int, int, int) { return 9; };
  calls.connect = [](int, const void*, int) { return 0; };
  // Takes all the bytes at once, so partial sends are not played here.
  calls.send = [&outgoing](int, const void* bytes, int n, int) {
    outgoing.insert(outgoing.end(), static_cast<const unsigned char*>(bytes),
                    static_cast<const unsigned char*>(bytes) + n);
    return n;
  };
  calls.recv = [&incoming](int, void* buffer, int room, int) {
    const int n = std::min<int>(room, int(incoming.size()));
    // An empty buffer must look like a socket with nothing to read yet, so this returns -1 and
    // lastError says would-block. Returning 0 would mean that the server closed the connection.
    if (n == 0) return -1;
    std::memcpy(buffer, incoming.data(), size_t(n));
    incoming.erase(incoming.begin(), incoming.begin() + n);
    return n;
  };
  calls.closeSocket = [](int) { return 0; };
  calls.lastError = [](int) { return platform::kErrWouldBlock; };
  return calls;
}

// The kit's client over socket calls the test plays: a server that says
// nothing, or greets and then never answers, is given up after 10 s.
TEST(PresenceClientTimeout, NoGreetingOrNoAnswerWithinTenSecondsIs257) {
  for (bool greets : {false, true}) {
    std::vector<unsigned char> incoming;
    if (greets) incoming = l::WritePresenceHello(l::PresenceKey{}, l::PresenceChallenge{});
    std::vector<unsigned char> outgoing;
    int64_t now = 0;
    platform::PresenceClient client(PlayedServer(incoming, outgoing), "", [&now] { return now; });
    // Accepts every key, so the pins play no part and the timeout is the only thing that can fail
    // the request.
    client.SetPinCheck([](const std::string&, const l::PresenceKey&) { return 1; });
    client.SetServer("127.0.0.1", platform::HostToNet32(0x7f000001u), 27903);
    std::vector<int> errors, results;
    client.SetErrorCallback([&errors](int code) { errors.push_back(code); });
    ASSERT_EQ(client.CheckEmail("a@b.c", [&results](int r, bool) { results.push_back(r); }), 0);
    client.Process();
    // Without a greeting the request must be held back, since it is the greeting that brings the
    // key and challenge.
    EXPECT_EQ(!outgoing.empty(), greets);  // the request went out once greeted
    // Exactly 10000 ms is still within the limit; the first millisecond past it ends the request.
    now = 10000;
    client.Process();
    EXPECT_TRUE(results.empty());
    now = 10001;
    client.Process();
    EXPECT_EQ(results, (std::vector<int>{257})) << greets;
    // The failure is reported twice, once to the request's own callback and once to the error
    // callback, and each of them hears it a single time.
    EXPECT_EQ(errors, (std::vector<int>{257})) << greets;
  }
}

// A busy server says "wait a second" without judging the request: the
// client sends it again after the wait, its password sealed anew to the
// next challenge, and the caller sees only the final answer; a long wait
// (a log-in limit's) reaches the caller as it is.
TEST(PresenceClientWait, ARequestToldToWaitGoesAgainAfterTheWaitSealedAnew) {
  l::PresenceKey serverKey{};
  unsigned char serverSecret[crypto_box_SECRETKEYBYTES];
  // A real key pair, since the test has to open the sealed password as the server would.
  crypto_box_keypair(serverKey.data(), serverSecret);
  l::PresenceChallenge first{}, second{};
  // The two challenges must differ, otherwise a password sealed for the first would also open with
  // the second and the resend would prove nothing.
  first[0] = 1;
  second[0] = 2;
  // One wait on each side of kMostWaitSeconds: 2 is waited out by the client, 60 is handed to the
  // caller.
  for (uint16_t waitSeconds : {uint16_t(2), uint16_t(60)}) {
    SCOPED_TRACE(waitSeconds);
    std::vector<unsigned char> incoming = l::WritePresenceHello(serverKey, first), outgoing;
    int64_t now = 0;
    platform::PresenceClient client(PlayedServer(incoming, outgoing), "", [&now] { return now; });
    client.SetPinCheck([](const std::string&, const l::PresenceKey&) { return 1; });
    client.SetServer("127.0.0.1", platform::HostToNet32(0x7f000001u), 27903);
    std::vector<int> results;
    client.SetErrorCallback([](int) {});
    ASSERT_EQ(client.Connect("Ann", "ann@example.com", l::kSecretPassword, "pw-ann", false,
                             [&results](int r, int32_t, const std::string&) { results.push_back(r); }),
              0);
    // The requests sent since the last look, with the password each opens to.
    auto sent = [&outgoing, &serverKey, &serverSecret](const l::PresenceChallenge& challenge) {
      std::vector<std::pair<l::PresenceRequest, std::string>> out;
      l::FrameView frame;
      // Reads whole frames until none is left and removes each from outgoing, so the next call
      // sees only what was sent after this one.
      while (l::ReadFrame(outgoing.data(), outgoing.size(), &frame) == l::kFrameReady) {
        l::PresenceRequest r;
        if (l::ReadPresenceRequest(frame, &r)) {
          l::PresenceSecretKind kind;
          std::string secret;
          // A password that doesn't open with the given challenge shows as "?", which makes the
          // comparison fail instead of passing over it.
          if (!l::OpenPresenceSecret(serverKey, serverSecret, r.sealed, challenge, &kind, &secret)) secret = "?";
          out.push_back({r, secret});
        }
        outgoing.erase(outgoing.begin(), outgoing.begin() + long(frame.frameBytes));
      }
      return out;
    };
    client.Process();
    auto one = sent(first);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].second, "pw-ann");
    l::PresenceAnswer busy;
    busy.type = one[0].first.type;
    // The answer carries the request's own type and id, by which the client can match it to the
    // waiting call.
    busy.id = one[0].first.id;
    busy.result = l::kGpLoginTooManyAttempts;
    busy.waitSeconds = waitSeconds;
    // The next challenge follows the busy answer in the same buffer, so the client has it before
    // the wait is over.
    for (auto bytes : {l::WritePresenceAnswer(busy), l::WritePresenceChallenge(second)})
      incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    client.Process();
    if (waitSeconds > platform::PresenceClient::kMostWaitSeconds) {
      EXPECT_EQ(results, (std::vector<int>{l::kGpLoginTooManyAttempts}));
      // The long wait has already reached the caller as its final answer, so there is no resend to
      // look for.
      continue;
    }
    EXPECT_TRUE(results.empty());
    // The answer came at time 0 with a wait of 2 s, so nothing may go out at 1999 ms and the
    // request must go out at 2000.
    now = 1999;
    client.Process();
    EXPECT_TRUE(sent(second).empty());
    now = 2000;
    client.Process();
    auto again = sent(second);
    ASSERT_EQ(again.size(), 1u);
    // Opening with the second challenge shows that the password was sealed again; the old bytes
    // sent once more would give "?".
    EXPECT_EQ(again[0].second, "pw-ann");
    l::PresenceAnswer fine;
    // Taken from the resent request instead of the first, so the test doesn't depend on the id
    // staying the same.
    fine.type = again[0].first.type;
    fine.id = again[0].first.id;
    fine.profileId = 100001;
    const auto bytes = l::WritePresenceAnswer(fine);
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    client.Process();
    // The caller's callback ran once, with the final 0. The busy result in between must not appear
    // here.
    EXPECT_EQ(results, (std::vector<int>{0}));
    EXPECT_TRUE(client.LoggedIn());
  }
}

// The script table over the program's connection (a fake service behind).
AccountStore* scriptStore = nullptr;
// The maker passed to Install captures nothing, so it reaches the test's store and queue through
// these globals and hands the fake back the same way.
MessageQueue* scriptQueue = nullptr;
FakePresence* scriptService = nullptr;

TEST(OnlinePresenceScript, TheTableAnswersAsTheConnection) {
  AccountStore store;
  MessageQueue queue;
  scriptStore = &store;
  scriptQueue = &queue;
  // Only sets how a connection is made. None exists until the script calls CreateOnlinePresence,
  // so scriptService stays null up to that point.
  PresenceConnection::Install([]() {
    auto fake = std::make_unique<FakePresence>();
    scriptService = fake.get();
    return new PresenceConnection(std::move(fake), scriptStore, scriptQueue, "/nonexistent/accounts.dat");
  });
  lua_State* L = luaL_newstate();
  RegisterOnlinePresenceScript(L);
  // Runs one expression and gives its value as text. Booleans and nil are handled first because
  // lua_tostring returns null for them, and a std::string can't be built from null. A script error
  // comes back as text too, so the failed comparison shows the message.
  auto eval = [L](const char* expression) {
    const std::string code = std::string("return ") + expression;
    if (luaL_dostring(L, code.c_str()) != 0) return std::string("error: ") + lua_tostring(L, -1);
    const std::string value = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                              : lua_isnil(L, -1)   ? "nil"
                                                   : lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
  };
  EXPECT_EQ(eval("OnlinePresence.HasInstance()"), "false");
  // Without an instance the table still answers, with nil instead of an error, and its constants
  // can be read as well.
  EXPECT_EQ(eval("OnlinePresence.GetNumAccounts()"), "nil");
  EXPECT_EQ(eval("OnlinePresence.GP_LOGIN_SERVER_AUTH_FAILED"), "264");
  EXPECT_EQ(eval("OnlinePresence.GP_UNIQUENICK_RESERVED"), "4097");
  ASSERT_EQ(luaL_dostring(L, "CreateOnlinePresence()"), 0);
  EXPECT_EQ(eval("OnlinePresence.HasInstance()"), "true");

  // Each rejected address lacks one part: something before the @, something between the @ and the
  // dot, something after the dot, or the @ itself.
  struct {
    const char* text;
    bool valid;
  } emails[] = {{"@a.b", false}, {"a@.b", false}, {"a@b.", false}, {"a@b.c", true}, {"ab", false}, {"", false}};
  for (const auto& e : emails)
    EXPECT_EQ(eval(("OnlinePresence.IsEmailValid('" + std::string(e.text) + "')").c_str()), e.valid ? "true" : "false")
        << e.text;

  ASSERT_EQ(luaL_dostring(L, "OnlinePresence.SetControllerId(2)"), 0);
  // The controller given as 2 reads back as 1, and nil reads back as 0.
  EXPECT_EQ(eval("OnlinePresence.GetLoggedInControllerId()"), "1");
  ASSERT_EQ(luaL_dostring(L, "OnlinePresence.SetControllerId(nil)"), 0);
  EXPECT_EQ(eval("OnlinePresence.GetLoggedInControllerId()"), "0");

  ASSERT_EQ(luaL_dostring(L, "OnlinePresence.CreateAccount('ann@x.y', 'Ann', 'pw', 1)"), 0);
  scriptService->newUser(0, 100001, kToken);
  EXPECT_EQ(eval("OnlinePresence.GetNumAccounts()"), "1");
  EXPECT_EQ(eval("OnlinePresence.GetStorePassword()"), "true");
  // Scripts count profiles from 1 and get 0 for one not found, where FindProfile of the connection
  // gives 0 and -1.
  EXPECT_EQ(eval("OnlinePresence.FindProfile('ANN')"), "1");
  EXPECT_EQ(eval("OnlinePresence.FindProfile('Bob')"), "0");
  EXPECT_EQ(eval("OnlinePresence.GetAccountEmail()"), "ann@x.y");
  EXPECT_EQ(eval("OnlinePresence.GetProfileUniqueNick()"), "Ann");
  EXPECT_EQ(eval("OnlinePresence.CanCreateAccount()"), "true");
  EXPECT_EQ(eval("OnlinePresence.CanCreateProfile()"), "true");
  ASSERT_EQ(luaL_dostring(L, "OnlinePresence.Login()"), 0);
  scriptService->connect(0, 100001, "");
  EXPECT_EQ(eval("OnlinePresence.IsUserLoggedIn()"), "true");
  int32_t id = 0;
  // True here because this connection was made through the installed maker and is the program's
  // own, unlike the fixture's, which is logged in but not found this way.
  EXPECT_TRUE(PresenceConnection::LoggedInProfile(&id));
  EXPECT_EQ(id, 100001);
  ASSERT_EQ(luaL_dostring(L, "OnlinePresence.Logout()"), 0);
  EXPECT_EQ(eval("OnlinePresence.IsUserLoggedIn()"), "false");

  ASSERT_EQ(luaL_dostring(L, "DeleteOnlinePresence()"), 0);
  EXPECT_EQ(eval("OnlinePresence.HasInstance()"), "false");
  lua_close(L);
  // The maker is static and would outlast the test, while the store and queue behind its globals
  // are locals that end here.
  PresenceConnection::Install(nullptr);
}

}  // namespace
}  // namespace vv
