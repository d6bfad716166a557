/*
 * Finds games through the master's browser, keeps them ranked, describes the selected one as a
 * replicated session and readies the address for joining it. Refresh asks for a query, the next
 * Update starts it, and the browser's Think then feeds servers to OnBrowser, which sorts them into
 * entries_. Selecting an entry requests its full keys, which both the detailed session information
 * and PrepareJoin need. Scripts start PrepareJoin and poll for its end while Update drives any
 * waiting. The entries hold plain pointers to servers owned by browser_, so they must be dropped
 * whenever that browser is replaced.
 */
#include "online/OnlineSessionList.h"

#include <cstdlib>
#include <cstring>

#include "app/CommandLine.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/Network.h"
#include "net/NetworkScript.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"
#include "net/transport/DatagramHeader.h"
#include "online/OnlineServiceManager.h"
#include "platform/matchmaking/MatchmakingKit.h"

namespace vv {

namespace p = platform;
using net::NetAddressBlock;
using net::Session;

namespace {

// The same constant the host reports as "gamever", so the filter finds games with an equal
// protocol version.
constexpr const char* kGameVersion = net::kProtocolVersionText;
// Stands in for a map name that the name table can't turn into a number.
constexpr int32_t kUnknownMap = 1;

// The context's own command line, else the program's (a game's context
// names none).
bool HasOption(NetContext& context, const char* name) {
  bool present = false;
  context.Option(name, &present);
  return present;
}

// A quote would end the quoted name in the filter early. The host's match name has its quotes
// replaced by the same rule, so the two still compare equal. Null gives an empty name.
std::string WithoutQuotes(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (c == '\'') c = '_';
  return out;
}

// The server's public or private address as an entry of an address block.
net::NetEndpoint PublicOf(const p::BrowserServer& s) { return ToNetEndpoint({s.PublicAddress(), p::HostToNet16(s.PublicPort())}); }
net::NetEndpoint PrivateOf(const p::BrowserServer& s) {
  // A server without a private address yields a default endpoint, which keeps its place as the
  // second entry of the address block.
  if (!s.HasPrivateAddress()) return {};
  return ToNetEndpoint({s.PrivateAddress(), p::HostToNet16(s.PrivatePort())});
}

// The host writes its id as a signed number. Parsing in 64 bits and then cutting to 32 accepts
// both forms: "-1" and "4294967295" each give 0xFFFFFFFF.
uint32_t HostKeyOf(const p::BrowserServer& s) { return uint32_t(std::strtoll(s.KeyText("hostkey"), nullptr, 10)); }

// The percentage key of an event kind named in the filter's parameter.
const char* PercentKeyOf(const std::string& kind) {
  // Holds game types and variants side by side, because the caller passes whichever the filter
  // names. The spellings must match those the manager's name tables put into the parameter.
  static const struct {
    const char* kind;
    const char* key;
  } kKeys[] = {{"race", "races_p"},           {"derby", "derbies_p"},
               {"stunt", "stunts_p"},         {"normal_race", "normal_race_p"},
               {"pong_race", "pong_race_p"},  {"wrecking_derby", "wreck_derby_p"},
               {"survivor_derby", "survivor_derby_p"}, {"frag_derby", "frag_derby_p"},
               {"tag", "tag_p"}};
  for (const auto& k : kKeys)
    if (kind == k.kind) return k.key;
  return nullptr;
}

// The quoted name after `key=` in the parameter ("" when it asks none).
std::string QuotedAfter(const std::string& parameter, const std::string& key) {
  // From "gametype='derby' and gamevariant='tag'", the key "gamevariant" gives "tag". A missing
  // closing quote counts as no name.
  const std::string start = key + "='";
  const size_t at = parameter.find(start);
  if (at == std::string::npos) return "";
  const size_t from = at + start.size();
  const size_t end = parameter.find('\'', from);
  return end == std::string::npos ? "" : parameter.substr(from, end - from);
}

}  // namespace

const std::vector<int>& OnlineSessionList::ListingKeys() {
  // These cover the ranking and the short description. Map name (5), next race type (103) and laps
  // (104) are left out, which is why a selected server is asked again for its full keys.
  static const std::vector<int> keys = {1, 8, 10, 11, 7, 16, 101, 102, 107, 108, 109, 110, 111, 112, 113, 114, 115};
  return keys;
}

OnlineSessionList::OnlineSessionList(NetContext& context, OnlineServiceManager& services, MessageQueue* messages,
                                     SessionPlace place)
    : ReplicatedSessionList(context, true), services_(services), messages_(messages), place_(std::move(place)) {
  // AddServer keeps the list within kMaxEntries, so this one reservation means inserting doesn't
  // move the storage.
  entries_.reserve(kMaxEntries);
  // A new list counts as complete, not as wanting a query: nothing is asked of the master until
  // Refresh.
  state_ = MakeBrowser() ? kComplete : kFailed;
}

// Negotiation is cancelled first because its callback captures this list. The session information
// is released inside the context's replication scope.
OnlineSessionList::~OnlineSessionList() {
  EndNegotiation();
  browser_.reset();
  ReplicationScope::Use use(Context().replication);
  sessionInfo_.Release();
  entries_.clear();
}

bool OnlineSessionList::MakeBrowser() {
  browser_ = services_.Kit().CreateServerBrowser(
      OnlineServiceManager::kGameName, [this](p::ServerBrowser&, int event, p::BrowserServer* server) { OnBrowser(event, server); });
  return browser_ != nullptr;
}

void OnlineSessionList::Post(int32_t id) {
  // A queue given at construction goes before the program's own; with neither, the message is
  // dropped.
  MessageQueue* messages = messages_ ? messages_ : MessageQueue::Instance();
  if (!messages) return;
  Message message;
  message.id = id;
  message.SetCategory();
  message.player = 0xFFFF;
  messages->Post(message);
}

// --- selection and session information ------------------------------------

OnlineSessionList::Listed* OnlineSessionList::Selection() {
  // The index is checked on every use because entries can vanish after they were selected. The
  // pointer leads into the vector, so it holds only until entries_ next changes.
  return Selected() >= 0 && size_t(Selected()) < entries_.size() ? &entries_[size_t(Selected())] : nullptr;
}

p::BrowserServer* OnlineSessionList::Entry(int32_t index) const {
  return index >= 0 && size_t(index) < entries_.size() ? entries_[size_t(index)].server : nullptr;
}

// The base class must store the index first, since GetCompleteSession works on the current
// selection. Clearing the flag keeps the previous server's information from being returned for the
// new one.
void OnlineSessionList::SetSessionNum(int32_t index) {
  SessionList::SetSessionNum(index);
  GetCompleteSession();
  sessionInfoBuilt_ = false;
}

void OnlineSessionList::GetCompleteSession() {
  Listed* listed = Selection();
  // updateRequested limits this to one request per entry while the answer is due. OnBrowser clears
  // it when the update fails, so a later selection can ask again.
  if (!listed || listed->updateRequested || listed->server->HasFullKeys() || !browser_) return;
  listed->updateRequested = true;
  browser_->UpdateServer(listed->server);
}

bool OnlineSessionList::IsCurrentSessionComplete() {
  Listed* listed = Selection();
  return listed && listed->server->HasFullKeys();
}

// The object is kept until the next Update or a new selection, so several calls within one tick
// share it. The basic keys fill the first part; the rest waits for the full keys.
ReplicatedObject* OnlineSessionList::GetSessionInfo() {
  Listed* listed = Selection();
  if (!listed) return nullptr;
  ReplicationScope::Use use(Context().replication);
  if (sessionInfoBuilt_ && sessionInfo_.Get()) return sessionInfo_.Get();
  const p::BrowserServer& s = *listed->server;
  auto* info = new ReplicatedSession;
  ReplicatedHandle made(info);
  std::u16string name;
  // Going through uint8_t keeps bytes above 0x7F positive. Where char is signed, 0xE9 would
  // otherwise widen to 0xFFE9.
  for (const char* c = s.KeyText("hostname"); *c; ++c) name.push_back(char16_t(uint8_t(*c)));
  info->SessionName.Set(name);
  // The text comes from another machine's report, so the remainder forces it into 0 to 15: 20
  // becomes 4, and -1 becomes 15 through the unsigned cast. The other remainders below work alike
  // with their own ranges.
  info->MaxPublicSlots.Set(uint32_t(s.KeyInt("maxplayers")) % 16);
  info->FilledPublicSlots.Set(uint32_t(s.KeyInt("numplayers")) % 16);
  info->MaxPrivateSlots.Set(0);
  info->FilledPrivateSlots.Set(0);
  const std::string mode = s.KeyText("gamemode");
  info->Progress.Set(mode == "openwaiting" || mode == "closedwaiting" ? 0 : 1);
  // An unknown variant reads as a normal race.
  info->TournamentDisplayType.Set(
      uint32_t(Session::GameTypeFromServerVariant(OnlineServiceManager::GameVariantNumber(s.KeyText("gamevariant")))));
  if (s.HasFullKeys()) {
    std::array<uint8_t, NetAddressBlock::kSize> id{};
    // joinAddress_ is what PrepareJoin or OnNegotiated last left. Because each Update has the
    // information built anew, an address found by negotiation gets in here without further steps.
    joinAddress_.Write(id.data());
    info->NetworkId.Set(id);
    // One race is pushed below, so index 0 is the entry that describes the coming race.
    info->NextRace.Set(0);
    auto* race = new ReplicatedRaceInfo;
    const int32_t map = OnlineServiceManager::MapNumber(s.KeyText("mapname"));
    race->StageNr.Set(uint32_t(map < 0 ? kUnknownMap : map));
    race->EventType.Set(uint32_t(
        Session::GameTypeFromServerVariant(OnlineServiceManager::GameVariantNumber(s.KeyText("next_race_type")))));
    race->LapsOrTimeLimit.Set(uint32_t(s.KeyInt("laps_or_timelimit")) % 16);
    info->Races.PushBack(race);
    info->CarClass.Set(uint32_t(s.KeyInt("car_type")));
    info->CarUpgrades.Set(uint32_t(s.KeyInt("upgrades")) % 4);
    info->RatedGame.Set(false);
    info->NitroRegen.Set(uint32_t(s.KeyInt("nitro_regeneration")) % 4);
    info->DamageLevel.Set(uint32_t(s.KeyInt("damage_level")) % 8);
    info->DerbyDamageLevel.Set(uint32_t(s.KeyInt("derby_damage_level")) % 4);
    info->NumRaces.Set(uint32_t(s.KeyInt("num_races")) % 16);
    info->NumDerbies.Set(uint32_t(s.KeyInt("num_derbies")) % 16);
    info->NumStunts.Set(uint32_t(s.KeyInt("num_stunts")) % 16);
  }
  // Stored only once it is filled, so sessionInfo_ doesn't hold a half-built session.
  sessionInfo_ = made;
  sessionInfoBuilt_ = true;
  return sessionInfo_.Get();
}

// --- queries ------------------------------------------------------------------

std::string OnlineSessionList::FilterText() {
  NetContext& context = Context();
  char digest[SocketLayer::kDigestTextSize] = {};
  // The digest compared is this machine's own, so games with different content don't come back
  // from the master.
  std::string filter = std::string("numplayers < maxplayers and gamever='") + kGameVersion + "' and datachecksum='" +
                       context.sockets.GetContentDigestText(digest) + "'";
  if (!HasOption(context, "-password")) {
    filter += " and password=0";
  } else {
    // The id is printed signed, the form in which the host reports "hostkey". Password and id are
    // asked together, so a password search finds games hosted under that id.
    filter += " and password=1 and hostkey=" + std::to_string(int32_t(GetJoinAddressBlock(context).id));
  }
  // A search by name leaves out the "gamemode" clause, so it can also find a named game that
  // reports itself closed. The free-place clause at the start still applies.
  if (HasOption(context, "-join")) {
    filter += " and match_name='" + WithoutQuotes(context.Option("-join")) + "'";
  } else {
    filter += " and (gamemode='openwaiting' or gamemode='openplaying')";
  }
  if (!parameter_.empty()) filter += " and " + parameter_;
  return filter;
}

// Clauses pile up, joined by "and": CarType 3 followed by DamageLevel 2 gives "car_class=3 and
// damage_level=2". Unknown names add nothing. The same text later steers the ranking, which reads
// the game type and variant back out of it.
void OnlineSessionList::SetParameter(const char* name, int64_t value) {
  const std::string key = name ? name : "";
  std::string clause;
  if (key == "GameType") {
    // Kinds that are no event of a schedule add no clause.
    int32_t type = -1, variant = -1;
    // The range is checked before narrowing; otherwise 4294967297 would be cut to 1 and taken for
    // a different kind.
    if (value >= 0 && value <= INT32_MAX) Session::GameTypeToServerKeys(int32_t(value), type, variant);
    if (type != -1) {
      clause = std::string("gametype='") + OnlineServiceManager::GameTypeName(type) + "'";
      if (variant != -1) clause += std::string(" and gamevariant='") + OnlineServiceManager::GameVariantName(variant) + "'";
    }
  } else if (key == "CarType") {
    clause = "car_class=" + std::to_string(uint64_t(value));
  } else if (key == "NitroRegen") {
    clause = "nitro_regeneration=" + std::to_string(value);
  } else if (key == "DamageLevel") {
    clause = "damage_level=" + std::to_string(value);
  } else if (key == "DerbyDamageLevel") {
    clause = "derby_damage_level=" + std::to_string(value);
  }
  if (clause.empty()) return;
  parameter_ += parameter_.empty() ? clause : " and " + clause;
}

void OnlineSessionList::StartQuery() {
  NetContext& context = Context();
  const NetAddressBlock target = GetJoinAddressBlock(context);
  const net::NetEndpoint& at = target.entries[0];
  // With "-join" and a known address, that one server is added directly and no filter reaches the
  // master. directJoin_ makes AddServer check the server's values here instead.
  if (HasOption(context, "-join") && (at.address != std::array<uint8_t, 4>{} || at.port != 0)) {
    directJoin_ = true;
    const std::string dotted = p::FormatIpv4(ToIpv4Endpoint(at).address);
    state_ = browser_->AddServer(dotted.c_str(), at.port) == 0 ? kQueryRunning : kFailed;
    return;
  }
  directJoin_ = false;
  state_ = browser_->ListServers(ListingKeys(), FilterText()) == 0 ? kQueryRunning : kFailed;
}

void OnlineSessionList::Refresh() {
  if (!browser_) return;
  // The running query is halted before its browser is destroyed. The new query starts in the next
  // Update, so parameters set in between still count; parameter_ itself is left as it was.
  browser_->Halt();
  browser_.reset();
  // The entries point into the old browser: they go whether or not a new
  // one can be made.
  {
    ReplicationScope::Use use(Context().replication);
    entries_.clear();
    sessionInfo_.Release();
    sessionInfoBuilt_ = false;
  }
  state_ = MakeBrowser() ? kQueryWanted : kFailed;
}

bool OnlineSessionList::Update() {
  // Server values may have changed since the last tick, so the next GetSessionInfo builds anew.
  sessionInfoBuilt_ = false;
  if (state_ == kQueryWanted && browser_) StartQuery();
  if (state_ == kQueryRunning) {
    if (browser_->Think() != 0) state_ = kFailed;
    // The message is posted on the tick in which a running query ends, since the branch isn't
    // entered again until another query runs.
    if (state_ == kComplete || state_ == kFailed) Post(EVENT_FIND_SESSIONS_COMPLETED);
  } else if (browser_) {
    // The browser needs its Think after the query too: the answer to a request for one server's
    // full keys arrives this way.
    browser_->Think();
  }
  // Repeats the preparation each tick until the selected server's full keys have come or the
  // selection is gone.
  if (preparePending_) PrepareJoin();
  return true;
}

// --- the browser's servers ------------------------------------------------------

double OnlineSessionList::Score(const p::BrowserServer& server, const std::string& parameter) {
  // Free places give at most 0.2 and the share of the wanted event kind at most 0.8. A server with
  // 4 of 8 players and 50 percent of that kind scores 0.1 + 0.4 = 0.5.
  const int max = server.KeyInt("maxplayers");
  // A server without places to fill has no share of them free.
  double score = max == 0 ? 0.0 : 0.2 * (1.0 - double(server.KeyInt("numplayers")) / double(max));
  // The variant is the narrower wish, so it is looked for before the type. With neither in the
  // parameter, free places alone decide.
  std::string kind = QuotedAfter(parameter, "gamevariant");
  if (kind.empty()) kind = QuotedAfter(parameter, "gametype");
  if (const char* key = PercentKeyOf(kind)) score += 0.008 * server.KeyInt(key);
  return score;
}

bool OnlineSessionList::RanksAbove(const p::BrowserServer& a, const p::BrowserServer& b, const std::string& parameter) {
  // A game that is open and still waiting goes ahead of every other mode, however high the other
  // scores; the score decides between games on the same side of that test.
  const bool aWaits = std::strcmp(a.KeyText("gamemode"), "openwaiting") == 0;
  const bool bWaits = std::strcmp(b.KeyText("gamemode"), "openwaiting") == 0;
  if (aWaits != bWaits) return aWaits;
  return Score(a, parameter) > Score(b, parameter);
}

// Stands in for the master's filter when one server is asked directly: a free place, an equal
// protocol version and a fitting password. Under "-password" the server must also report the id of
// the join address block.
bool OnlineSessionList::DirectJoinAccepts(const p::BrowserServer& s) {
  NetContext& context = Context();
  if (!(s.KeyInt("numplayers") < s.KeyInt("maxplayers"))) return false;
  if (std::strcmp(s.KeyText("gamever"), kGameVersion) != 0) return false;
  const int password = s.KeyInt("password");
  if (!HasOption(context, "-password")) return password != 1;
  return password != 0 && HostKeyOf(s) == GetJoinAddressBlock(context).id;
}

void OnlineSessionList::AddServer(p::BrowserServer* server) {
  if (!server || (!server->HasBasicKeys() && !server->HasFullKeys())) return;
  // Added and updated events can both bring the same server. It keeps its one entry and the place
  // it already has.
  for (const Listed& e : entries_)
    if (e.server == server) return;
  if (directJoin_ && !DirectJoinAccepts(*server)) return;
  size_t at = 0;
  while (at < entries_.size() && RanksAbove(*entries_[at].server, *server, parameter_)) ++at;
  // The newcomer ranks below all entries: it is appended if there is room and dropped if the list
  // is full.
  if (at == entries_.size()) {
    if (entries_.size() < kMaxEntries) entries_.push_back({server, false});
    return;
  }
  // Makes room by giving up the lowest entry, in the browser as well. The position was below the
  // old size, so it is still valid for inserting after the last entry is gone. On a tie the
  // newcomer goes in front.
  if (entries_.size() >= kMaxEntries) {
    if (browser_) browser_->RemoveServer(entries_.back().server);
    entries_.pop_back();
  }
  entries_.insert(entries_.begin() + long(at), {server, false});
}

void OnlineSessionList::OnBrowser(int event, p::BrowserServer* server) {
  switch (event) {
    case p::ServerBrowser::kAdded:
    case p::ServerBrowser::kUpdated:
      AddServer(server);
      Post(EVENT_SESSION_UPDATED);
      // A direct join asks about one server, so its first answer with keys ends the query, whether
      // or not AddServer accepted it.
      if (directJoin_ && server && (server->HasBasicKeys() || server->HasFullKeys())) state_ = kComplete;
      break;
    case p::ServerBrowser::kUpdateFailed:
    case p::ServerBrowser::kRemoved:
      for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].server != server) continue;
        // An entry waiting for its full keys survives this event and merely loses its request
        // mark, so the basic values stay on show. Without a request under way the entry is
        // removed.
        if (entries_[i].updateRequested)
          entries_[i].updateRequested = false;
        else
          entries_.erase(entries_.begin() + long(i));
        break;
      }
      if (HasOption(Context(), "-join") && state_ == kQueryRunning) state_ = kComplete;
      break;
    case p::ServerBrowser::kQueryComplete: state_ = kComplete; break;
    case p::ServerBrowser::kError: state_ = kFailed; break;
    default: break;
  }
}

// --- joining ------------------------------------------------------------------

void OnlineSessionList::CreateSession() {
  // The current session must be ended before another is made, because the maker doesn't end it.
  // Functions given in place_ go before the program's network and script maker, separately for
  // each half.
  NetContext& context = Context();
  if (place_.destroy) {
    place_.destroy(context);
  } else if (Network* network = Network::Instance()) {
    network->DeleteSession();
  }
  if (place_.make) {
    place_.make(context);
  } else if (ScriptMakers().onlineSession) {
    ScriptMakers().onlineSession(context);
  }
}

void OnlineSessionList::PrepareJoin() {
  // The session is made during preparation, so joining must not make a second one.
  // PrepareJoinFailed turns this back on.
  SetCreateSessionOnJoin(false);
  Listed* listed = Selection();
  if (!listed) {
    // Nothing selected (or the entry went): nothing to join.
    preparePending_ = false;
    // Completed means there is nothing more to wait for, failed tells how it ended; a failed
    // preparation has both set.
    prepareCompleted_ = prepareFailed_ = true;
    return;
  }
  const p::BrowserServer& s = *listed->server;
  if (!s.HasFullKeys()) {
    prepareCompleted_ = prepareFailed_ = false;
    preparePending_ = true;
    // The wait ends only when the values come: ask for them, once.
    GetCompleteSession();
    return;
  }
  // Must come before cookie_ is replaced, because cancelling goes by the cookie. A negotiation
  // left from an earlier attempt could otherwise overwrite this join's address.
  EndNegotiation();
  CreateSession();
  const net::NetEndpoint entries[2] = {PublicOf(s), PrivateOf(s)};
  NetAddressBlock block;
  block.Set(HostKeyOf(s), entries, 2);
  plainAddress_ = block;
  // An equal public address means both machines sit behind the same NAT, so the private entry in
  // the block can be used. That case, and a direct server without a private address, is ready at
  // once without negotiation.
  const bool sameNat = s.HasPrivateAddress() && browser_ && s.PublicAddress() == browser_->OwnPublicAddress();
  const bool direct = s.Direct() && !s.HasPrivateAddress();
  joinAddress_ = block;
  preparePending_ = false;
  if (sameNat || direct) {
    prepareCompleted_ = true;
    prepareFailed_ = false;
    return;
  }
  net::PeerGroup* group = net::PeerGroup::Of(Context());
  // The cookie pairs the two ends: the host gets it through the master and answers as party 1,
  // while this side starts with the same cookie as party 0.
  cookie_ = p::NatNegotiator::NewCookie();
  const std::string dotted = p::FormatIpv4(s.PublicAddress());
  if (browser_) browser_->SendNatCookie(dotted.c_str(), s.PublicPort(), cookie_);
  const int started =
      group ? services_.Kit().StartNatNegotiation(group->GameSocket(), cookie_, 0,
                                                  [this](int result, const p::Ipv4Endpoint& remote) { OnNegotiated(result, remote); })
            : -1;
  // Zero means the negotiation is under way and OnNegotiated will finish the preparation. Without
  // a peer group the result is -1, and the preparation ends here as failed.
  negotiating_ = started == 0;
  prepareCompleted_ = prepareFailed_ = !negotiating_;
}

void OnlineSessionList::OnNegotiated(int result, const p::Ipv4Endpoint& remote) {
  negotiating_ = false;
  joinAddress_ = plainAddress_;
  // A negotiated address goes in front of the two plain ones. Any other result still counts as
  // prepared, and the join falls back on the plain public and private addresses.
  if (result == p::NatNegotiator::kNegotiated && remote.address != 0 && remote.port != 0) {
    const net::NetEndpoint entries[3] = {ToNetEndpoint(remote), plainAddress_.entries[0], plainAddress_.entries[1]};
    joinAddress_.Set(plainAddress_.id, entries, 3);
  }
  prepareCompleted_ = true;
  prepareFailed_ = false;
}

// The kit would call back into a list that is gone.
void OnlineSessionList::EndNegotiation() {
  if (!negotiating_) return;
  services_.Kit().CancelNatNegotiation(cookie_);
  negotiating_ = false;
}

// Asking has an effect: after a failure it removes the session the preparation may have made and
// lets joining create its own again. While no failure is set, it changes nothing.
bool OnlineSessionList::PrepareJoinFailed() {
  if (!prepareFailed_) return false;
  NetContext& context = Context();
  if (place_.destroy) {
    place_.destroy(context);
  } else if (Network* network = Network::Instance()) {
    network->DeleteSession();
  }
  SetCreateSessionOnJoin(true);
  return true;
}

// --- scripts and the program's maker ------------------------------------------

namespace {

OnlineSessionList* ScriptSelf(lua_State* L) {
  // The methods are bound to the base class, so a script may call them on any session list; other
  // kinds come out as null here.
  return dynamic_cast<OnlineSessionList*>(CheckScriptObject<net::SessionList>(L, 1));
}

// Another kind of list has nothing to prepare: it is ready at once.
int ScriptPrepareJoin(lua_State* L) {
  if (OnlineSessionList* list = ScriptSelf(L)) list->PrepareJoin();
  return 0;
}

int ScriptPrepareJoinCompleted(lua_State* L) {
  OnlineSessionList* list = ScriptSelf(L);
  // For another kind of list this answers true and ScriptPrepareJoinFailed answers false, so a
  // script can run the same steps for every list.
  lua_pushboolean(L, !list || list->PrepareJoinCompleted());
  return 1;
}

int ScriptPrepareJoinFailed(lua_State* L) {
  OnlineSessionList* list = ScriptSelf(L);
  lua_pushboolean(L, list && list->PrepareJoinFailed());
  return 1;
}

// Registration hands over this array's address and recognises it by that address, so the array
// must stay in one place for the whole run.
ScriptRegistration g_joinMethods[] = {
    {"PrepareJoin", ScriptPrepareJoin, 0},
    {"PrepareJoinCompleted", ScriptPrepareJoinCompleted, 0},
    {"PrepareJoinFailed", ScriptPrepareJoinFailed, 0},
    kScriptListEnd,
};

}  // namespace

void RegisterOnlineSessionListMethods(lua_State*) {
  ClassBindDescriptor& d = ScriptClassDescriptor<net::SessionList>();
  // Only into a class the network registered in this state, and once.
  if (!d.name) return;
  for (int i = 0; i < d.methodListCount; ++i)
    if (d.methodLists[i] == g_joinMethods) return;
  ClassBind::AddMethodList(d, g_joinMethods);
}

void InstallOnlineSessionListMaker() {
  ScriptMakers().onlineSessionList = [](NetContext& context) -> NetTickPart* {
    // The manager is looked up when a list is made, not at installation, so it may be created
    // later than this call. Without it the maker gives null.
    OnlineServiceManager* services = OnlineServiceManager::Instance();
    return services ? new OnlineSessionList(context, *services) : nullptr;
  };
}

}  // namespace vv
