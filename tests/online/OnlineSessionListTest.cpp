// The online session list: its filter texts, the ranking of servers, what
// it reads of a server, the join preparation's ways, and against a started
// lobby a hosted game found, prepared (by the same-NAT rule, by a real
// negotiation, and by the fallback when the NAT servers are silent) and
// joined.
#include "online/OnlineSessionList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "OnlineMachines.h"
#include "ScriptTestUtil.h"
#include "net/NetworkIdMetatables.h"
#include "net/peer/PeerGroup.h"
#include "platform/matchmaking/ServerBrowser.h"
#include "script/ScriptHost.h"

namespace vv {
namespace {

namespace p = platform;
using net::Session;
using test::Lobby;
using test::OnlineHost;

constexpr const char* kDigestText = "deadbeef0102030405060708090a0b0c0d0e0f10";

// A searching machine: its list, and the online session the list makes
// for a join in the test's own place.
struct Joiner {
  explicit Joiner(uint16_t lobbyBase, const char* args = "", bool atLobby = true) {
    OnlineServiceManager::Setup setup;
    setup.clock = [this] { return now; };
    manager = test::SetUpOnlineMachine(line, context, args, lobbyBase, 0, std::move(setup), atLobby);
    OnlineSessionList::SessionPlace place;
    place.destroy = [this](NetContext&) {
      ++destroyed;
      session.reset();
    };
    place.make = [this](NetContext&) {
      ++made;
      session = std::make_unique<OnlineSession>(context, *manager, &messages);
    };
    list = std::make_unique<OnlineSessionList>(context, *manager, &messages, std::move(place));
    messages.AddListener(&Joiner::Heard,
                         Message::CategoryOf(EVENT_FIND_SESSIONS_COMPLETED) |
                             Message::CategoryOf(EVENT_SESSION_UPDATED) | Message::CategoryOf(EVENT_NETWORK_JOIN_RESULT),
                         this);
  }
  ~Joiner() {
    list.reset();
    session.reset();
    manager.reset();
    messages.Shutdown();
  }
  static void Heard(const Message& message, void* user) {
    auto* self = static_cast<Joiner*>(user);
    if (message.id == EVENT_FIND_SESSIONS_COMPLETED) ++self->searchesDone;
    if (message.id == EVENT_SESSION_UPDATED) ++self->updates;
    if (message.id == EVENT_NETWORK_JOIN_RESULT) self->joined.push_back(message.data.AsInt());
  }
  void Tick() {
    ReplicationScope::Use use(context.replication);
    if (session) session->Group().Update(20);
    manager->Update(20);
    if (session) session->Update(20);
    list->Update();
    messages.Process(20);
  }
  // The list's block for the join.
  net::NetAddressBlock JoinAddress() { return list->GetNetId(); }

  CommandLine line;
  NetContext context;
  MessageQueue messages;
  std::unique_ptr<OnlineServiceManager> manager;
  std::unique_ptr<OnlineSession> session;
  std::unique_ptr<OnlineSessionList> list;
  int destroyed = 0, made = 0, searchesDone = 0, updates = 0;
  std::vector<int32_t> joined;
  int64_t now = 0;
};

// Ticks the host and the joiner together until `done` or the time is up:
// a cap on a hang, which a loaded machine's lobby never comes near.
template <class Done>
bool TickBoth(OnlineHost& host, Joiner& joiner, Done done, int ms = 60000) {
  const auto end = test::Clock::now() + std::chrono::milliseconds(ms);
  while (test::Clock::now() < end) {
    host.Tick();
    joiner.Tick();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A server as a listing (or an update, `full`) leaves it in the browser.
p::BrowserServer Server(const std::vector<std::pair<const char*, std::string>>& keys, bool full = false) {
  lobby::ServerEntry entry;
  entry.publicAddress = {p::HostToNet32(0x0a000001u), p::HostToNet16(23756)};
  for (const auto& [name, value] : keys) entry.keys.push_back({uint8_t(lobby::ReportedKeyId(name)), value});
  return p::BrowserServer(entry, full);
}

p::BrowserServer Waiting(const char* mode, int players, int places) {
  return Server({{"gamemode", mode}, {"numplayers", std::to_string(players)}, {"maxplayers", std::to_string(places)}});
}

int Players(const p::BrowserServer* s) { return s ? s->KeyInt("numplayers") : -1; }

class OnlineSessionLists : public ::testing::Test {
 protected:
  void TearDown() override { ReplicationScope::MakeCurrent(nullptr); }
};

TEST_F(OnlineSessionLists, TheFilterTextFollowsTheCommandLineAndTheParameters) {
  const std::string head = std::string("numplayers < maxplayers and gamever='VN15' and datachecksum='") + kDigestText + "'";
  const std::string open = " and (gamemode='openwaiting' or gamemode='openplaying')";
  struct Case {
    const char* args;
    std::string filter;
  } cases[] = {
      {"", head + " and password=0" + open},
      {"-password=pw", head + " and password=1 and hostkey=-513893015" + open},
      {"-join=Bob's", head + " and password=0 and match_name='Bob_s'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Joiner joiner(1, c.args, false);
    EXPECT_EQ(joiner.list->FilterText(), c.filter);
  }

  // A game's context names no command line of its own: the program's
  // serves the joiner's filter and the dedicated host's keys.
  {
    CommandLine* program = CommandLine::Acquire();
    program->Parse("-host=Ann's -join=Bob's -password=pw");
    Joiner joiner(1, "", false);
    joiner.context.commandLine = nullptr;
    EXPECT_EQ(joiner.list->FilterText(), head + " and password=1 and hostkey=-513893015 and match_name='Bob_s'");
    OnlineHost host(1);
    host.context.commandLine = nullptr;
    EXPECT_EQ(host.Key(123), "Ann_s");
    EXPECT_EQ(host.Key(19), "1");
    CommandLine::Release();
  }

  // Parameters accumulate as clauses; kinds that are no event, and names
  // the list does not know, add nothing.
  struct Parameters {
    std::vector<std::pair<const char*, int64_t>> set;
    std::string parameter;
  } parameters[] = {
      {{{"GameType", 8}, {"DamageLevel", 2}}, "gametype='derby' and gamevariant='frag_derby' and damage_level=2"},
      {{{"GameType", 3}, {"GameType", 9}, {"GameType", 99}, {"GameType", -1}, {"Colour", 4}}, ""},
      {{{"GameType", 2}, {"GameType", 1}}, "gametype='stunt' and gametype='derby'"},
      {{{"CarType", -1}, {"NitroRegen", -2}, {"DerbyDamageLevel", 3}},
       "car_class=18446744073709551615 and nitro_regeneration=-2 and derby_damage_level=3"},
  };
  for (const Parameters& c : parameters) {
    SCOPED_TRACE(c.parameter);
    Joiner joiner(1, "", false);
    for (const auto& [name, value] : c.set) joiner.list->SetParameter(name, value);
    EXPECT_EQ(joiner.list->Parameter(), c.parameter);
    EXPECT_EQ(joiner.list->FilterText(), head + " and password=0" + open + (c.parameter.empty() ? "" : " and " + c.parameter));
  }
}

TEST_F(OnlineSessionLists, ServersRankOpenWaitingFirstThenByFreePlacesAndTheAskedKind) {
  Joiner joiner(1, "", false);
  OnlineSessionList& list = *joiner.list;
  p::BrowserServer twoOfEight = Waiting("openwaiting", 2, 8), sixOfEight = Waiting("openwaiting", 6, 8),
                   closed = Waiting("closedwaiting", 1, 8), noPlaces = Waiting("openplaying", 0, 0),
                   noKeys;
  for (p::BrowserServer* s : {&closed, &sixOfEight, &noPlaces, &twoOfEight, &noKeys, &twoOfEight}) list.AddServer(s);
  ASSERT_EQ(list.GetNumSessions(), 4);  // the server without values and the repeat stay out
  EXPECT_EQ(list.Entry(0), &twoOfEight);
  EXPECT_EQ(list.Entry(1), &sixOfEight);
  EXPECT_EQ(list.Entry(2), &closed);
  // A server without places scores nothing (not a division by zero).
  EXPECT_EQ(list.Entry(3), &noPlaces);
  EXPECT_EQ(OnlineSessionList::Score(noPlaces, ""), 0.0);

  // The kind the filter asks for weighs in: the variant's share when it
  // names one, else the game type's.
  p::BrowserServer frag = Server({{"gamemode", "openwaiting"}, {"numplayers", "6"}, {"maxplayers", "8"},
                                  {"frag_derby_p", "100"}, {"derbies_p", "100"}});
  p::BrowserServer derby = Server({{"gamemode", "openwaiting"}, {"numplayers", "2"}, {"maxplayers", "8"},
                                   {"wreck_derby_p", "100"}, {"derbies_p", "100"}});
  const std::string fragFilter = "gametype='derby' and gamevariant='frag_derby'";
  EXPECT_TRUE(OnlineSessionList::RanksAbove(frag, derby, fragFilter));
  EXPECT_FALSE(OnlineSessionList::RanksAbove(frag, derby, ""));
  EXPECT_FALSE(OnlineSessionList::RanksAbove(frag, derby, "gametype='derby'"));
  EXPECT_TRUE(OnlineSessionList::RanksAbove(derby, frag, "gametype='derby'"));
  EXPECT_FALSE(OnlineSessionList::RanksAbove(frag, derby, "damage_level=2"));
}

TEST_F(OnlineSessionLists, AFullListKeepsTheBestHundred) {
  Joiner joiner(1, "", false);
  OnlineSessionList& list = *joiner.list;
  // One hundred places each; servers 1 to 100 players in a shuffled order.
  std::vector<p::BrowserServer> servers;
  servers.reserve(102);
  for (int players = 0; players <= 100; ++players) servers.push_back(Waiting("openwaiting", players, 100));
  servers.push_back(Waiting("openwaiting", 100, 100));
  std::vector<int> order(100);
  for (int i = 0; i < 100; ++i) order[size_t(i)] = i + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int i : order) list.AddServer(&servers[size_t(i)]);
  ASSERT_EQ(list.GetNumSessions(), 100);
  EXPECT_EQ(Players(list.Entry(0)), 1);
  EXPECT_EQ(Players(list.Entry(99)), 100);
  // The 101st, the best, goes first and the worst leaves.
  list.AddServer(&servers[0]);
  ASSERT_EQ(list.GetNumSessions(), 100);
  EXPECT_EQ(Players(list.Entry(0)), 0);
  EXPECT_EQ(Players(list.Entry(99)), 99);
  // One that ranks below all of a full list is dropped.
  list.AddServer(&servers[101]);
  EXPECT_EQ(list.GetNumSessions(), 100);
  EXPECT_EQ(Players(list.Entry(99)), 99);
  for (int i = 1; i < 100; ++i)
    ASSERT_LT(Players(list.Entry(i - 1)), Players(list.Entry(i))) << i;
}

TEST_F(OnlineSessionLists, TheSessionInformationReadsTheServersValuesWithTheirModulos) {
  Joiner joiner(1, "", false);
  OnlineSessionList& list = *joiner.list;
  p::BrowserServer full = Server({{"hostname", "Bob's room"},
                                  {"maxplayers", "18"},
                                  {"numplayers", "19"},
                                  {"gamemode", "openplaying"},
                                  {"gamevariant", "pong_race"},
                                  {"mapname", "nowhere"},
                                  {"next_race_type", "stunt"},
                                  {"laps_or_timelimit", "19"},
                                  {"car_type", "7"},
                                  {"upgrades", "5"},
                                  {"nitro_regeneration", "6"},
                                  {"damage_level", "9"},
                                  {"derby_damage_level", "5"},
                                  {"num_races", "17"},
                                  {"num_derbies", "2"},
                                  {"num_stunts", "16"}},
                                 true);
  p::BrowserServer basic = Server({{"hostname", "Ann"}, {"gamemode", "closedwaiting"}, {"gamevariant", "tag"}});
  p::BrowserServer unknown = Server({{"gamevariant", "curling"}});
  list.AddServer(&full);
  list.AddServer(&basic);
  list.AddServer(&unknown);
  ASSERT_EQ(list.GetNumSessions(), 3);

  auto indexOf = [&](const p::BrowserServer& s) {
    for (int32_t i = 0; i < list.GetNumSessions(); ++i)
      if (list.Entry(i) == &s) return i;
    return -1;
  };

  ReplicationScope::Use use(joiner.context.replication);
  list.SetSessionNum(indexOf(full));
  auto* info = dynamic_cast<ReplicatedSession*>(list.GetSessionInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->SessionName.Get(), u"Bob's room");
  EXPECT_EQ(info->MaxPublicSlots.Get(), 2u);
  EXPECT_EQ(info->FilledPublicSlots.Get(), 3u);
  EXPECT_EQ(info->Progress.Get(), 1u);
  EXPECT_EQ(info->TournamentDisplayType.Get(), 5u);
  EXPECT_EQ(info->CarClass.Get(), 7u);
  EXPECT_EQ(info->CarUpgrades.Get(), 1u);
  EXPECT_EQ(info->NitroRegen.Get(), 2u);
  EXPECT_EQ(info->DamageLevel.Get(), 1u);
  EXPECT_EQ(info->DerbyDamageLevel.Get(), 1u);
  EXPECT_EQ(info->NumRaces.Get(), 1u);
  EXPECT_EQ(info->NumDerbies.Get(), 2u);
  EXPECT_EQ(info->NumStunts.Get(), 0u);
  ASSERT_EQ(info->Races.Size(), 1);
  auto* race = dynamic_cast<ReplicatedRaceInfo*>(info->Races.Get(0));
  ASSERT_NE(race, nullptr);
  EXPECT_EQ(race->StageNr.Get(), 1u);  // an unknown map
  EXPECT_EQ(race->EventType.Get(), uint32_t(Session::GAMETYPE_STUNT));
  EXPECT_EQ(race->LapsOrTimeLimit.Get(), 3u);
  EXPECT_EQ(list.GetTrackNum(), 1);
  EXPECT_EQ(list.GetMaxPublicSlots(), 2);
  // Asked again within a tick: the same object.
  EXPECT_EQ(list.GetSessionInfo(), info);

  // A listing's values only: no schedule; the variant's display type.
  const struct {
    const p::BrowserServer* server;
    uint32_t display;
    uint32_t progress;
  } others[] = {{&basic, 10, 0}, {&unknown, 4, 1}};
  for (const auto& o : others) {
    const int32_t index = indexOf(*o.server);
    list.SetSessionNum(index);
    auto* other = dynamic_cast<ReplicatedSession*>(list.GetSessionInfo());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->TournamentDisplayType.Get(), o.display) << index;
    EXPECT_EQ(other->Progress.Get(), o.progress) << index;
    EXPECT_EQ(other->Races.Size(), 0) << index;
  }
  list.SetSessionNum(5);
  EXPECT_EQ(list.GetSessionInfo(), nullptr);
  EXPECT_EQ(list.GetSessionId(), 0u);
}

TEST_F(OnlineSessionLists, PreparingWaitsForTheValuesJoinsADirectHostAtOnceAndFailsWithoutNatServers) {
  Joiner joiner(1, "", false);
  OnlineSessionList& list = *joiner.list;
  lobby::ServerEntry entry;
  entry.publicAddress = {p::HostToNet32(0x0a000001u), p::HostToNet16(23756)};
  entry.direct = true;
  entry.keys = {{uint8_t(lobby::ReportedKeyId("hostkey")), "-7"}, {uint8_t(lobby::ReportedKeyId("gamemode")), "openwaiting"}};
  p::BrowserServer listed(entry, false);
  list.AddServer(&listed);
  list.SetSessionNum(0);
  ASSERT_TRUE(list.CreatesSessionOnJoin());

  // Without the full values the preparation waits, each update again.
  list.PrepareJoin();
  EXPECT_TRUE(list.PrepareJoinPending());
  EXPECT_FALSE(list.PrepareJoinCompleted());
  EXPECT_FALSE(list.CreatesSessionOnJoin());
  EXPECT_EQ(joiner.made, 0);

  // The master reaches it directly: no negotiation.
  p::BrowserServer direct(entry, true);
  list.Refresh();  // no browser: nothing changes
  ASSERT_EQ(list.GetNumSessions(), 1);
  EXPECT_TRUE(list.IsRefreshCompleted());
  {
    OnlineSessionList second(joiner.context, *joiner.manager, &joiner.messages,
                             {[&](NetContext&) { ++joiner.destroyed; }, [&](NetContext&) { ++joiner.made; }});
    second.AddServer(&direct);
    second.SetSessionNum(0);
    second.PrepareJoin();
    EXPECT_TRUE(second.PrepareJoinCompleted());
    EXPECT_FALSE(second.PrepareJoinFailed());
    EXPECT_FALSE(second.Negotiating());
    EXPECT_EQ(joiner.made, 1);
    const net::NetAddressBlock block = second.GetNetId();
    EXPECT_EQ(block.id, uint32_t(-7));
    EXPECT_EQ(block.entries[0].address, (std::array<uint8_t, 4>{10, 0, 0, 1}));
    EXPECT_EQ(block.entries[0].port, 23756);
    EXPECT_EQ(block.entries[1].port, 0);
  }

  // Neither the same NAT nor direct, and no NAT server to negotiate
  // through: the preparation fails, and asking so ends the session it made
  // so that the join makes a new one.
  entry.direct = false;
  p::BrowserServer behindNat(entry, true);
  OnlineSessionList third(joiner.context, *joiner.manager, &joiner.messages,
                          {[&](NetContext&) { ++joiner.destroyed; },
                           [&](NetContext& c) {
                             ++joiner.made;
                             joiner.session = std::make_unique<OnlineSession>(c, *joiner.manager, &joiner.messages);
                           }});
  third.AddServer(&behindNat);
  third.SetSessionNum(0);
  third.PrepareJoin();
  EXPECT_EQ(joiner.made, 2);
  EXPECT_TRUE(third.PrepareJoinCompleted());
  const int destroyedBefore = joiner.destroyed;
  EXPECT_TRUE(third.PrepareJoinFailed());
  EXPECT_EQ(joiner.destroyed, destroyedBefore + 1);
  EXPECT_TRUE(third.CreatesSessionOnJoin());
  joiner.session.reset();
}

// --- against a started lobby -------------------------------------------------------

// Hosts a game and has the joiner find it and fetch its full values.
bool FoundAndComplete(OnlineHost& host, Joiner& joiner) {
  if (!host.Hosted() || !host.Listed()) {
    ADD_FAILURE() << "not hosted and listed";
    return false;
  }
  joiner.list->Refresh();
  if (!TickBoth(host, joiner, [&] { return joiner.searchesDone > 0; })) {
    ADD_FAILURE() << "no search result";
    return false;
  }
  EXPECT_EQ(joiner.list->GetNumSessions(), 1);
  if (joiner.list->GetNumSessions() != 1) return false;
  joiner.list->SetSessionNum(0);
  const bool complete = TickBoth(host, joiner, [&] { return joiner.list->IsCurrentSessionComplete(); });
  EXPECT_TRUE(complete) << "the server's full values did not come";
  return complete;
}

p::Ipv4Endpoint GameAddressOf(OnlineHost& host) {
  return {p::HostToNet32(0x7f000001u), p::HostToNet16(host.session->Group().BoundGamePort())};
}

// The joiner's 7005 with data 1, and both machines see 2 players.
void JoinedWithTwoPlayers(OnlineHost& host, Joiner& joiner) {
  ASSERT_TRUE(TickBoth(host, joiner, [&] { return !joiner.joined.empty(); }));
  EXPECT_EQ(joiner.joined, (std::vector<int32_t>{1}));
  EXPECT_TRUE(TickBoth(host, joiner, [&] {
    return host.session->GetNumPlayers() == 2 && joiner.session->GetNumPlayers() == 2;
  }));
  EXPECT_TRUE(host.joined.empty());
}

// The join with the prepared block.
void JoinsWithTwoPlayers(OnlineHost& host, Joiner& joiner) {
  ASSERT_TRUE(joiner.session);
  {
    ReplicationScope::Use use(joiner.context.replication);
    ASSERT_TRUE(joiner.session->Join(joiner.JoinAddress(), joiner.list->GetSessionId(), Session::kScriptJoinTimeoutMs));
  }
  JoinedWithTwoPlayers(host, joiner);
}

// A host whose reports leave its private address out, found by the
// joiner, whose preparation then starts a negotiation.
bool NegotiationStarted(OnlineHost& host, Joiner& joiner) {
  host.manager->Kit().Reporting().HidePrivateAddresses(true);
  if (!FoundAndComplete(host, joiner)) return false;
  EXPECT_FALSE(joiner.list->Entry(0)->HasPrivateAddress());
  joiner.list->PrepareJoin();
  EXPECT_TRUE(joiner.list->Negotiating());
  EXPECT_FALSE(joiner.list->PrepareJoinCompleted());
  return joiner.list->Negotiating() && !joiner.list->PrepareJoinCompleted();
}

TEST_F(OnlineSessionLists, AHostedGameIsFoundPreparedBehindTheSameNatAndJoined) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  OnlineHost host(lobby.base);
  Joiner joiner(lobby.base);
  ASSERT_TRUE(FoundAndComplete(host, joiner));
  EXPECT_GE(joiner.updates, 1);
  EXPECT_EQ(joiner.list->GetSessionName(), u"BobA room");
  EXPECT_EQ(joiner.list->GetMaxPublicSlots(), 8);
  EXPECT_EQ(joiner.list->GetPublicFilledSlots(), 1);

  // Both on 127.0.0.1: the same NAT, joined at once at the private
  // address. The scripts' way: prepare, check, join.
  ScriptHost* scripts = ScriptHost::Acquire();
  ASSERT_TRUE(scripts->Restart());
  net::SessionList::RegisterScriptClass(scripts->State(), joiner.context);
  RegisterOnlineSessionListMethods(scripts->State());
  RegisterOnlineSessionListMethods(scripts->State());  // a second time adds nothing
  RegisterIdMetatables(scripts->State());
  EXPECT_TRUE(test::ScriptTrue(scripts->State(), "SessionList:PrepareJoin() == nil and SessionList:PrepareJoinCompleted()"
                                                 " and not SessionList:PrepareJoinFailed()"));
  EXPECT_FALSE(joiner.list->Negotiating());
  const net::NetAddressBlock block = joiner.JoinAddress();
  const net::NetEndpoint game = ToNetEndpoint(GameAddressOf(host));
  EXPECT_EQ(block.id, uint32_t(host.MachineId()));
  EXPECT_EQ(block.entries[1].address, game.address);
  EXPECT_EQ(block.entries[1].port, game.port);
  EXPECT_EQ(joiner.made, 1);
  {
    ReplicationScope::Use use(joiner.context.replication);
    EXPECT_TRUE(test::ScriptTrue(scripts->State(), "SessionList:JoinSession()"));
  }
  EXPECT_EQ(joiner.made, 1);  // the prepared session joins
  JoinedWithTwoPlayers(host, joiner);
  joiner.list.reset();
  EXPECT_TRUE(test::ScriptTrue(scripts->State(), "SessionList == nil"));
  ScriptHost::Release();
}

TEST_F(OnlineSessionLists, WithThePrivateAddressHiddenTheJoinerNegotiatesWithTheHost) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  OnlineHost host(lobby.base);
  Joiner joiner(lobby.base);
  ASSERT_TRUE(NegotiationStarted(host, joiner));
  ASSERT_TRUE(TickBoth(host, joiner, [&] { return joiner.list->PrepareJoinCompleted(); }));
  EXPECT_FALSE(joiner.list->PrepareJoinFailed());
  // Entry 0 is where the negotiation reached the host's game socket, then
  // the public address and no private one.
  const net::NetAddressBlock block = joiner.JoinAddress();
  const net::NetEndpoint game = ToNetEndpoint(GameAddressOf(host));
  EXPECT_EQ(block.entries[0].address, game.address);
  EXPECT_EQ(block.entries[0].port, game.port);
  EXPECT_EQ(block.entries[1].port, game.port);
  EXPECT_EQ(block.entries[2].port, 0);
  // The host took part from its game socket.
  EXPECT_GT(host.manager->Kit().NatDatagramsRead(), 0);
  EXPECT_GT(joiner.manager->Kit().NatDatagramsRead(), 0);
  JoinsWithTwoPlayers(host, joiner);
}

TEST_F(OnlineSessionLists, WithTheNatServersSilentThePreparationFallsBackToThePlainBlock) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  OnlineHost host(lobby.base);
  Joiner joiner(lobby.base);
  // Nothing listens there.
  joiner.manager->Kit().SetServiceAddress(p::MatchmakingKit::kNatServer1, "127.0.0.2");
  joiner.manager->Kit().SetServiceAddress(p::MatchmakingKit::kNatServer2, "127.0.0.2");
  ASSERT_TRUE(NegotiationStarted(host, joiner));
  TickBoth(host, joiner, [] { return false; }, 300);
  EXPECT_FALSE(joiner.list->PrepareJoinCompleted());
  // No partner within 30 s on the joiner's kit clock.
  joiner.now += p::NatNegotiator::kPartnerWaitMs + 1;
  ASSERT_TRUE(TickBoth(host, joiner, [&] { return joiner.list->PrepareJoinCompleted(); }));
  EXPECT_FALSE(joiner.list->PrepareJoinFailed());
  const net::NetAddressBlock block = joiner.JoinAddress();
  const net::NetEndpoint game = ToNetEndpoint(GameAddressOf(host));
  EXPECT_EQ(block.entries[0].address, game.address);
  EXPECT_EQ(block.entries[0].port, game.port);
  EXPECT_EQ(block.entries[1].port, 0);
  JoinsWithTwoPlayers(host, joiner);
}

// A dedicated host's match name: the joiner's "-join" finds that game
// alone (the host of another name is left out) and joins it, although a
// dedicated host waits for its players as a closed game.
TEST_F(OnlineSessionLists, AJoinByMatchNameListsThatHostAloneAndJoinsIt) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  OnlineHost other(lobby.base);
  ASSERT_TRUE(other.Hosted() && other.Listed());
  OnlineHost host(lobby.base, "-host=Bob's -num_players=2");
  Joiner joiner(lobby.base, "-join=Bob's");
  ASSERT_TRUE(FoundAndComplete(host, joiner));
  EXPECT_FALSE(joiner.list->DirectJoin());
  EXPECT_STREQ(joiner.list->Entry(0)->KeyText("match_name"), "Bob_s");
  EXPECT_STREQ(joiner.list->Entry(0)->KeyText("gamemode"), "closedwaiting");
  joiner.list->PrepareJoin();
  ASSERT_TRUE(joiner.list->PrepareJoinCompleted());
  JoinsWithTwoPlayers(host, joiner);
}

// FIND GAME's plain search asks for open games alone: a dedicated host
// ("-host=NAME") reports itself closed while it waits for its players, so
// the plain list leaves it out until the wait is over (its players have
// come, or a minute has passed), then lists it as open.
TEST_F(OnlineSessionLists, APlainSearchListsADedicatedHostOnlyOnceItNoLongerWaitsForItsPlayers) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  OnlineHost host(lobby.base, "-host=Bob -num_players=2");
  ASSERT_TRUE(host.Hosted() && host.Listed());
  Joiner joiner(lobby.base);
  auto search = [&] {
    const int done = joiner.searchesDone;
    joiner.list->Refresh();
    // Caps far beyond the loopback's answer: a loaded machine stretches it.
    EXPECT_TRUE(TickBoth(host, joiner, [&] { return joiner.searchesDone > done; }));
    return joiner.list->GetNumSessions();
  };
  EXPECT_EQ(search(), 0);
  {
    ReplicationScope::Use use(host.context.replication);
    host.session->Update(60000);
  }
  EXPECT_TRUE(TickBoth(host, joiner, [&] { return search() == 1; }));
  ASSERT_EQ(joiner.list->GetNumSessions(), 1);
  EXPECT_STREQ(joiner.list->Entry(0)->KeyText("gamemode"), "openwaiting");
}

TEST_F(OnlineSessionLists, AJoinAddressListsThatServerAloneWhenItWouldTakeThisJoiner) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> keys;
    const char* joinerArgs;
    int listed;
  } cases[] = {
      {"open", {{3, "VN15"}, {8, "3"}, {10, "8"}, {19, "0"}}, "", 1},
      {"full", {{3, "VN15"}, {8, "8"}, {10, "8"}, {19, "0"}}, "", 0},
      {"another version", {{3, "VN13"}, {8, "3"}, {10, "8"}, {19, "0"}}, "", 0},
      {"a password the joiner lacks", {{3, "VN15"}, {8, "3"}, {10, "8"}, {19, "1"}}, "", 0},
      {"the joiner's password", {{3, "VN15"}, {8, "3"}, {10, "8"}, {19, "1"}, {101, "-513893015"}}, " -password=pw", 1},
      {"another password", {{3, "VN15"}, {8, "3"}, {10, "8"}, {19, "1"}, {101, "-7"}}, " -password=pw", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Host game(lobby.base, lobby::kGameKey);
    game.keys = c.keys;
    ASSERT_TRUE(game.List());
    const std::string args = "-join=127.0.0.1:" + std::to_string(p::NetToHost16(game.at.port)) + c.joinerArgs;
    Joiner joiner(lobby.base, args.c_str());
    joiner.list->Refresh();
    const auto end = test::Clock::now() + std::chrono::seconds(60);
    while (joiner.searchesDone == 0 && test::Clock::now() < end) {
      joiner.Tick();
      game.Pump(5);
    }
    ASSERT_EQ(joiner.searchesDone, 1);
    EXPECT_TRUE(joiner.list->DirectJoin());
    EXPECT_EQ(joiner.list->GetNumSessions(), c.listed);
    EXPECT_EQ(joiner.list->GetState(), OnlineSessionList::kComplete);
  }
}

}  // namespace
}  // namespace vv
