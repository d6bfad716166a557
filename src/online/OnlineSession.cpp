/*
 * Carries a hosted game from creation to its listing on the master and takes it down again when
 * that fails. Host only marks the session CREATING; a later Update starts the kit's reporting and
 * a browser, and after that does their work tick by tick. Race, schedule and slot events don't
 * talk to the kit themselves: they set reportChanged_, and the next reporting step passes that on,
 * after which the kit pulls the current values through KeyList and ServerKey. Errors travel the
 * other way, as a progress of FAILED or NET_ERROR set inside kit callbacks, and Update then frees
 * the browser and stops reporting outside those callbacks.
 */
#include "online/OnlineSession.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <string>

#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"
#include "net/transport/DatagramHeader.h"
#include "online/OnlineServiceManager.h"
#include "online/RaceResultReport.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/MatchmakingKit.h"
#include "platform/matchmaking/QueryReportWire.h"

namespace vv {

namespace p = platform;

namespace {

// Numbers from 101 up lie in the range of custom keys the service manager names: 24 of them from
// kFirstCustomKey, so 101 to 124, with kKeyDatachecksum in the last place. Keys 107 to 122 appear
// as bare numbers in ServerKey.
constexpr int kKeyHostname = 1, kKeyGamever = 3, kKeyMapname = 5, kKeyGametype = 6, kKeyGamevariant = 7,
              kKeyNumplayers = 8, kKeyMaxplayers = 10, kKeyGamemode = 11, kKeyTimelimit = 16, kKeyPassword = 19,
              kKeyHostkey = 101, kKeyNextRaceType = 103, kKeyLaps = 104, kKeyCarType = 105, kKeyCarClass = 106,
              kKeyMatchName = 123, kKeyDatachecksum = 124;

// The context's own command line, else the program's (a game's context
// names none).
bool HasOption(const NetContext& context, const char* name) {
  // The answer comes from the out-parameter, so an option counts as present whatever its value is.
  bool present = false;
  context.Option(name, &present);
  return present;
}

// "-host"'s value with every "'" made "_"; empty without it or its value.
std::string MatchName(const NetContext& context) {
  // A joiner's filter puts the name between single quotes, so a quote inside it would end the text
  // early. The session list replaces quotes the same way for "-join", so "it's on" becomes "it_s
  // on" on both sides and still matches.
  const char* value = context.Option("-host");
  std::string name = value ? value : "";
  for (char& c : name)
    if (c == '\'') c = '_';
  return name;
}

// A count as a percentage of the schedule's races, rounded to the nearest
// whole number (the session's own percentages are cut, not rounded).
int Rounded(int32_t count, int32_t races) { return races > 0 ? int(std::lround(100.0 * count / races)) : 0; }

// The race at NextRace; null when Races has no entry there.
ReplicatedRaceInfo* NextRaceOf(ReplicatedSession& state) {
  // The cast also gives null for an entry of another type, so callers test one pointer for both
  // cases.
  return dynamic_cast<ReplicatedRaceInfo*>(state.Races.Get(int32_t(state.NextRace.Get())));
}

}  // namespace

// Without an injected timer, time counts from the session's construction. That keeps readings
// small, which matters because TimerReading cuts them to 32 bits, enough for a little under 25
// days of milliseconds.
OnlineSession::OnlineSession(NetContext& context, OnlineServiceManager& services, MessageQueue* messages,
                             OnlineSessionParts parts, Timer timer)
    : Session(context, messages), services_(services), parts_(std::move(parts)), timer_(std::move(timer)) {
  if (!timer_) {
    const auto start = std::chrono::steady_clock::now();
    timer_ = [start] {
      return int64_t(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
  }
}

// The kit's callbacks capture this session, so reporting stops and the browser goes while the
// members they use still exist. Presence is refreshed last, when the session no longer reports.
OnlineSession::~OnlineSession() {
  StopReporting();
  FreeBrowser();
  if (parts_.presence) parts_.presence->RefreshStatus();
}

std::unique_ptr<OnlineSession> CreateOnlineSession(NetContext& context, OnlineServiceManager& services,
                                                   MessageQueue* messages, OnlineSessionParts parts) {
  return std::make_unique<OnlineSession>(context, services, messages, std::move(parts));
}

// The session id comes from the system's random source: two hosts started
// in the same instant must not share one.
uint32_t OnlineSession::NewSessionId() const { return p::SystemRandom32(); }

int32_t OnlineSession::TimerReading() const { return int32_t(timer_()); }

// The true returned here says nothing about the listing. That outcome comes later, as
// EVENT_NETWORK_CREATE_SESSION_RESULT from StartReporting.
bool OnlineSession::Host() {
  Session::Host();
  SetProgress(CREATING);
  reportChanged_ = 1;
  ReplicationScope::Use use(Context().replication);
  if (ReplicatedSession* state = Replicated()) {
    std::array<uint8_t, 4> id{};
    // The replicated field holds four bytes, written little-endian on every machine; ServerKey
    // reads them back with LoadLE32 in the same order.
    StoreLE32(id.data(), NewSessionId());
    state->SessionId.Set(id);
  }
  return true;
}

// With kFlagSessionKnown cleared, Update neither starts reporting nor works on it, so an idle
// session stays off the master until it is hosted again.
void OnlineSession::Reset() {
  Group().SetAnswerSearches(false);
  SetFlag(kFlagSessionKnown, false);
  SetProgress(IDLE);
  StopReporting();
  FreeBrowser();
}

void OnlineSession::StopReporting() {
  // Reporting belongs to the shared kit, so a session stops it only if it started it itself. The
  // flag also makes repeated calls from Update, Reset and the destructor do nothing.
  if (!reportingStarted_) return;
  services_.Kit().Reporting().Stop();
  reportingStarted_ = 0;
}

void OnlineSession::FreeBrowser() { browser_.reset(); }

// Success needs both the kit's reporting and a browser. If either can't be had, control falls
// through to the FAILED lines at the end, and the Update that called this frees whatever was
// already started.
void OnlineSession::StartReporting() {
  p::QueryReporting::Callbacks callbacks;
  callbacks.serverKey = [this](int key, p::KeyBuffer& out) { ServerKey(key, out); };
  callbacks.keyList = [this](std::vector<int>* keys) { KeyList(keys); };
  // The callback just records the failure. Stopping the kit from inside its own callback would
  // pull it down while it is still running, so that is left to Update.
  callbacks.addError = [this](int, const std::string&) { SetProgress(FAILED); };
  p::MatchmakingKit& kit = services_.Kit();
  // Only the addresses this machine itself reports as its own are private.
  std::vector<lobby::HostAddress> privates;
  const net::NetAddressBlock local = GetLocalAddressBlock(Context());
  // Entries with port 0 are unused places in the block. The block keeps ports in host order while
  // the kit's list takes network order, hence the conversion.
  for (const net::NetEndpoint& e : local.entries)
    if (e.port) privates.push_back({LoadLE32(e.address.data()), p::HostToNet16(e.port)});
  kit.Reporting().SetPrivateAddresses(std::move(privates));
  const char* key = parts_.secretKey ? parts_.secretKey : OnlineServiceManager::kSecretKey;
  if (kit.StartQueryReporting(OnlineServiceManager::kGameName, key, std::move(callbacks)) == 0) {
    // Set before the browser is made, so that StopReporting has something to undo when the browser
    // fails.
    reportingStarted_ = 1;
    // A joiner's cookie, passed on by the master: the host is the second
    // party, and the joiner's connection learns the outcome on its own.
    kit.Reporting().SetNatRequestCallback(
        [this](uint32_t cookie) { services_.Kit().StartNatNegotiation(Group().GameSocket(), cookie, 1, nullptr); });
    kit.Reporting().SetPublicAddressCallback([this](uint32_t a, uint16_t port) { OnPublicAddress(a, port); });
    Group().SetAnswerSearches(true);
    browser_ = kit.CreateServerBrowser(OnlineServiceManager::kGameName,
                                       [this](p::ServerBrowser&, int event, p::BrowserServer*) { OnBrowser(event); });
    checkReading_ = TimerReading();
    // The first listing check waits a full interval. If reporting starts at reading 500,
    // nextCheckMs_ is 60500 and a disconnected browser asks at 60501 at the earliest, since the
    // comparison is strict.
    nextCheckMs_ = checkReading_ + kCheckEveryMs;
    if (browser_) {
      SetProgress(SUCCESS);
      ReplicationScope::Use use(Context().replication);
      if (ReplicatedSession* state = Replicated()) state->Valid.Set(true);
      Post(EVENT_NETWORK_CREATE_SESSION_RESULT, 0, 1);
      return;
    }
  }
  SetProgress(FAILED);
  Post(EVENT_NETWORK_CREATE_SESSION_RESULT, 0, 0);
}

void OnlineSession::ReportingWork() {
  p::QueryReporting& reporting = services_.Kit().Reporting();
  // The notice goes out before Think so that this tick's work already knows of it. Several changes
  // since the last tick become one notice.
  if (reportChanged_) {
    reporting.StateChanged();
    reportChanged_ = 0;
  }
  reporting.Think();
  if (!browser_) return;
  if (browser_->Think() != 0) SetProgress(NET_ERROR);
  if (!browser_) return;
  const int state = browser_->GetState();
  checkReading_ = TimerReading();
  // A disconnected browser waits for the interval to pass, while a connected one is asked whatever
  // the clock reads. In other states nothing new is asked. Each request moves the next check a
  // minute on.
  if ((checkReading_ > nextCheckMs_ && state == p::ServerBrowser::kDisconnected) ||
      state == p::ServerBrowser::kConnected) {
    nextCheckMs_ = checkReading_ + kCheckEveryMs;
    // The id is written as a signed number because ServerKey reports it so: an id of 0xFFFFFFFF is
    // "-1" in both places. An unsigned text would not match the listing.
    const std::string filter = "hostkey=" + std::to_string(int32_t(GetLocalAddressBlock(Context()).id));
    // OnBrowser judges the answer by Count, so servers left from the previous check must go first
    // or a lost listing would look alive. One key is enough, as no values are read.
    browser_->ClearList();
    if (browser_->ListServers({kKeyHostkey}, filter) != 0) SetProgress(NET_ERROR);
  }
}

// Runs inside the browser's Think, so it changes the progress and leaves the browser itself in
// place; Update destroys it after Think has returned.
void OnlineSession::OnBrowser(int event) {
  if (event == p::ServerBrowser::kUpdateFailed || event == p::ServerBrowser::kError) SetProgress(NET_ERROR);
  if (event == p::ServerBrowser::kQueryComplete && browser_ && browser_->Count() == 0) SetProgress(NET_ERROR);
}

// The order matters: kit work first, then clean-up for an error that work may have raised, then
// the base session's step. A failure is thus cleaned up in the same tick, and later ticks in that
// state find nothing left to free.
void OnlineSession::Update(int32_t stepMs) {
  if (Flags() & kFlagSessionKnown) {
    if (GetProgress() == CREATING) {
      StartReporting();
    } else if (IsHosting() && (GetProgress() == SUCCESS || GetProgress() == STARTING)) {
      ReportingWork();
    }
  }
  if (GetProgress() == NET_ERROR || GetProgress() == FAILED) {
    FreeBrowser();
    StopReporting();
  }
  // The base step can change whether a dedicated host is waiting, and "gamemode" reads closed
  // while it is. Comparing before and after catches the change in either direction.
  const bool waiting = IsDedicatedHostWaiting();
  Session::Update(stepMs);
  if (IsDedicatedHostWaiting() != waiting) reportChanged_ = 1;
  if (parts_.playersList) parts_.playersList->Update();
}

bool OnlineSession::StartRace() {
  const bool started = Session::StartRace();
  // Set whether or not the race started, since the second half of "gamemode" depends on the race
  // flag the base call may have changed.
  reportChanged_ = 1;
  return started;
}

void OnlineSession::EndRace() {
  Session::EndRace();
  reportChanged_ = 1;
  // Runs after the base class has ended the race, so the report is read from the state as the race
  // left it.
  ReportRaceResult();
}

// The local player's result goes to the ladder; the presence connection
// sends it only while logged in, and nothing goes for an aborted race.
void OnlineSession::ReportRaceResult() {
  if (!parts_.presence) return;
  ReplicationScope::Use use(Context().replication);
  if (const ReplicatedSession* state = Replicated()) ReportLocalRaceResult(*parts_.presence, *state);
}

void OnlineSession::KickPlayer(uint64_t userId) {
  Session::KickPlayer(userId);
  if (parts_.playersList) parts_.playersList->SetKicked(userId, true);
}

// Lifting a kick clears the mark in the players list and does nothing else; without a list it has
// no effect.
void OnlineSession::UnKickPlayer(uint64_t userId) {
  if (parts_.playersList) parts_.playersList->SetKicked(userId, false);
}

void OnlineSession::OnJoinFinished(bool ok) {
  if (!ok && parts_.presence) parts_.presence->RefreshStatus();
}

void OnlineSession::ClearRaceFlags() {
  Session::ClearRaceFlags();
  reportChanged_ = 1;
}

bool OnlineSession::CanAcceptJoin(const unsigned char* request, uint8_t* slotKinds) {
  return Session::CanAcceptJoin(request, slotKinds);
}

// For a host with both flags set, progress goes back to CREATING and the session gets a fresh id.
// The next Update that finds the session known then runs StartReporting again.
void OnlineSession::OnPeerJoined(int32_t peerId) {
  Session::OnPeerJoined(peerId);
  if ((Flags() & kFlagHost) && (Flags() & kFlagPrimaryInSession)) {
    SetProgress(CREATING);
    ReplicationScope::Use use(Context().replication);
    if (ReplicatedSession* state = Replicated()) {
      std::array<uint8_t, 4> id{};
      StoreLE32(id.data(), NewSessionId());
      state->SessionId.Set(id);
    }
  }
}

void OnlineSession::OnSessionReplicated() {
  Session::OnSessionReplicated();
  ReplicatedSession* state = Replicated();
  if (!state || !IsHosting()) return;
  if (state->Players.Changed() || state->MaxPublicSlots.Changed()) {
    const uint32_t max = state->MaxPublicSlots.Get();
    // What counts is crossing between full and not full, because that turns "gamemode" from open
    // to closed or back. With 8 public slots, going from 7 to 8 filled sets the flag; 5 to 6 only
    // updates lastFilledPublic_.
    if ((state->FilledPublicSlots.Get() == max) != (lastFilledPublic_ == max)) reportChanged_ = 1;
    lastFilledPublic_ = state->FilledPublicSlots.Get();
  }
}

void OnlineSession::OnRacesChanged() {
  Session::OnRacesChanged();
  if (IsHosting()) reportChanged_ = 1;
}

// The address goes into the first of entries 0 to 2 whose address and port are both zero; when all
// three are taken, entry 3 is overwritten. The block is read, changed and set again as one value,
// and presence is refreshed because the address has changed.
void OnlineSession::OnPublicAddress(uint32_t address, uint16_t port) {
  ReplicationScope::Use use(Context().replication);
  ReplicatedSession* state = Replicated();
  if (!state) return;
  net::NetAddressBlock block = net::NetAddressBlock::Read(state->NetworkId.Get().data());
  int slot = 3;
  for (int i = 0; i < 3; ++i)
    if (block.entries[size_t(i)].port == 0 && LoadLE32(block.entries[size_t(i)].address.data()) == 0) {
      slot = i;
      break;
    }
  StoreLE32(block.entries[size_t(slot)].address.data(), address);
  block.entries[size_t(slot)].port = port;
  std::array<uint8_t, net::NetAddressBlock::kSize> bytes{};
  block.Write(bytes.data());
  state->NetworkId.Set(bytes);
  if (parts_.presence) parts_.presence->RefreshStatus();
}

// ServerKey has to answer what is listed here; a number it has no case for goes out as empty text.
// The match name is offered only under "-host", the counterpart of a joiner's "-join".
void OnlineSession::KeyList(std::vector<int>* keys) const {
  keys->assign({101, 1, 3, 6, 7, 11, 8, 10, 5, 16, 19});
  for (int k = 105; k <= 119; ++k) keys->push_back(k);
  keys->insert(keys->end(), {103, 104, 120, 121, 122});
  if (HasOption(const_cast<OnlineSession*>(this)->Context(), "-host")) keys->push_back(kKeyMatchName);
  keys->push_back(kKeyDatachecksum);
  // The ladder takes a race result only from a player the lobby saw in
  // the session.
  keys->insert(keys->end(), {lobby::kKeySessionId, lobby::kKeyProfiles});
}

void OnlineSession::ServerKey(int key, p::KeyBuffer& out) {
  // Cleared first, so that with no replicated session the key stays empty instead of keeping an
  // earlier value. Counts and next race are worked out on each call and so follow the schedule.
  out.Clear();
  ReplicationScope::Use use(Context().replication);
  ReplicatedSession* state = Replicated();
  if (!state) return;
  const RaceTypeCounts counts = CountRaceTypes();
  const int32_t races = state->Races.Size();
  ReplicatedRaceInfo* next = NextRaceOf(*state);
  switch (key) {
    case kKeyHostname: {
      std::string name;
      // Each UTF-16 unit is cut to its low byte. Units up to 0xFF survive, and the session list
      // widens them back; 0x0142 would arrive as 0x42, "B".
      for (char16_t unit : state->SessionName.Get()) name.push_back(char(uint8_t(unit)));
      out.AddText(name.c_str());
      break;
    }
    case kKeyGamever: out.AddText(net::kProtocolVersionText); break;
    case kKeyMapname: out.AddText(next ? OnlineServiceManager::MapName(next->StageNr.Get()) : ""); break;
    case kKeyGametype: out.AddText(OnlineServiceManager::GameTypeName(counts.displayType)); break;
    case kKeyGamevariant: out.AddText(OnlineServiceManager::GameVariantName(counts.variant)); break;
    case kKeyNumplayers: out.AddInt(state->FilledPublicSlots.Get() + state->FilledPrivateSlots.Get()); break;
    case kKeyMaxplayers: out.AddInt(state->MaxPublicSlots.Get()); break;
    case kKeyGamemode: {
      // Both counts are made signed before subtracting. Unsigned, 2 slots with 3 filled would wrap
      // to 4294967295 and read as open; signed, the result is -1 and the game is closed.
      const bool open =
          int32_t(state->MaxPublicSlots.Get()) - int32_t(state->FilledPublicSlots.Get()) > 0 && !IsDedicatedHostWaiting();
      // Gives "openwaiting", "openplaying", "closedwaiting" or "closedplaying". The session list
      // compares these exact spellings in its filter and ranking, so both sides must change
      // together.
      std::string mode = open ? "open" : "closed";
      mode += (Flags() & kFlagRaceRunning) ? "playing" : "waiting";
      out.AddText(mode.c_str());
      break;
    }
    case kKeyTimelimit: out.AddInt(state->Progress.Get()); break;
    case kKeyPassword: out.AddInt(HasOption(Context(), "-password") ? 1 : 0); break;
    case kKeyHostkey: out.AddInt(int32_t(GetLocalAddressBlock(Context()).id)); break;
    case kKeyNextRaceType: {
      if (!next) {
        out.AddText("");
        break;
      }
      // Both start at -1 so that an event kind without server keys leaves them negative and the
      // value comes out empty. Type 2 is answered by name before the variant is looked at.
      int32_t type = -1, variant = -1;
      GameTypeToServerKeys(int32_t(next->EventType.Get()), type, variant);
      out.AddText(type == 2 ? "stunt" : variant < 0 ? "" : OnlineServiceManager::GameVariantName(variant));
      break;
    }
    case kKeyLaps: out.AddInt(next ? int64_t(next->LapsOrTimeLimit.Get()) : 0); break;
    case kKeyCarType: out.AddInt(state->CarClass.Get()); break;
    case kKeyCarClass: {
      const int carClass = state->CarClass.Get();
      // Values below 5 go out as they are. From 5 on, the injected function gets the value less 5,
      // so 7 asks carClassOf(2); without that function the raw value is sent.
      out.AddInt(carClass < 5 || !parts_.carClassOf ? carClass : parts_.carClassOf(carClass - 5));
      break;
    }
    // Keys 107 to 115 are shares of the whole schedule: 2 of 3 races gives 67, 1 of 3 gives 33,
    // and an empty schedule gives 0 without dividing.
    case 107: out.AddInt(Rounded(counts.races, races)); break;
    case 108: out.AddInt(Rounded(counts.derbies, races)); break;
    case 109: out.AddInt(Rounded(counts.stunts, races)); break;
    case 110: out.AddInt(Rounded(counts.normal, races)); break;
    case 111: out.AddInt(Rounded(counts.pong, races)); break;
    case 112: out.AddInt(Rounded(counts.wrecking, races)); break;
    case 113: out.AddInt(Rounded(counts.lastManStanding, races)); break;
    case 114: out.AddInt(Rounded(counts.frag, races)); break;
    case 115: out.AddInt(Rounded(counts.hunterPrey, races)); break;
    case 116: out.AddInt(state->CarUpgrades.Get()); break;
    case 117: out.AddInt(state->NitroRegen.Get()); break;
    case 118: out.AddInt(state->DamageLevel.Get()); break;
    case 119: out.AddInt(state->DerbyDamageLevel.Get()); break;
    case 120: out.AddInt(counts.races); break;
    case 121: out.AddInt(counts.derbies); break;
    case 122: out.AddInt(counts.stunts); break;
    case kKeyMatchName: out.AddText(MatchName(Context()).c_str()); break;
    case kKeyDatachecksum: {
      char text[SocketLayer::kDigestTextSize] = {};
      out.AddText(Context().sockets.GetContentDigestText(text));
      break;
    }
    case lobby::kKeySessionId: out.AddInt(int32_t(LoadLE32(state->SessionId.Get().data()))); break;
    case lobby::kKeyProfiles: {
      std::string ids;
      for (int32_t i = 0; i < GetNumPlayers(); ++i) {
        ReplicatedPlayer* player = GetPlayer(i);
        const int64_t id = player ? int64_t(UserIdOf(player->UId.Get().data())) : 0;
        // Profiles only (a LAN id is no profile); as many as the value holds.
        if (id <= 0 || id > INT32_MAX) continue;
        const std::string text = std::to_string(id);
        // The 1 stands for the comma and is counted for the first id too. The loop ends at the
        // first id that doesn't fit, so the value holds whole ids in player order.
        if (ids.size() + 1 + text.size() > lobby::kMaxKeyValue) break;
        ids += (ids.empty() ? "" : ",") + text;
      }
      out.AddText(ids.c_str());
      break;
    }
    default: out.AddText(""); break;
  }
}

}  // namespace vv
