#pragma once

#include <algorithm>
#include <string>
#include <vector>

// The scripts the process tests give their games on top of the menus' own
// (run after the menus' main script in every front end; TraceStep writes a
// trace line).

namespace vv::test {

// Searches the LAN and reports the first session listed. A search sends
// five rounds 500 ms apart, so a session listed before its search ends was
// found within 2.5 s; a search that ends empty (the host may not be up
// yet: both games start at once) starts the next.
constexpr const char* kSearchScript = R"(
if not NetProc then
  NetProc = { searches = 0 }
  function NetProc.Search()
    NetProc.searches = NetProc.searches + 1
    SessionList:Refresh()
    TraceStep("lan search " .. NetProc.searches .. " started")
  end
  Network:StartSearchLanSessions()
  NetProc.Search()
  NetProc.timer = Event:AddTimer(function()
    local list = SessionList
    if not list then return end
    if list:GetNumSessions() > 0 then
      list:SetSessionNum(1)
      TraceStep("lan session found in search " .. NetProc.searches .. ", " .. list:GetMaxPublicSlots() ..
                " public slots")
      Event:RemoveTimer(NetProc.timer)
    elseif list:IsRefreshCompleted() then
      NetProc.Search()
    end
  end, 20, nil, false, true)
end
)";

// Once the command line's join has succeeded, says hello in the lobby's
// chat.
constexpr const char* kHelloScript = R"(
if not NetProc then
  NetProc = {}
  NetProc.timer = Event:AddTimer(function()
    if not Session or Session:GetProgress() ~= "SUCCESS" or Session:GetNumLocalPlayers() == 0 then return end
    Session:GetTextChat():AddLocalLine(ConvertToWString("hello from the joiner"), Session:GetLocalPlayer(1).UId)
    TraceStep("chat line sent")
    Event:RemoveTimer(NetProc.timer)
  end, 20, nil, false, true)
end
)";

// The host's schedule is the one-lap "Demo Sprint" alone, so that a race
// between two games ends soon.
constexpr const char* kSprintScript = R"(
function Lan.AddRaces()
  for stage, level in ipairs(Levels or {}) do
    if level.Name == "Demo Sprint" then
      Session:AddRace()
      local race = Session:GetRace(Session:GetNumRaces())
      race.StageNr = stage
      race.EventType = 4
      race.LapsOrTimeLimit = 1
    end
  end
end
)";

// Traces "lobby: both in" once the session is live with two players; with
// `quit` it then quits the game at once, without leaving the session.
inline std::string LobbyOfTwoScript(bool quit) {
  return std::string(R"(
if not NetProc then
  NetProc = {}
  NetProc.timer = Event:AddTimer(function()
    if not Session or Session:GetProgress() ~= "SUCCESS" or Session:GetNumPlayers() < 2 then return end
    Event:RemoveTimer(NetProc.timer)
    TraceStep("lobby: both in")
)") + (quit ? "    Event:PostEvent({ id = \"EVENT_QUIT\" })\n" : "") + R"(  end, 20, nil, false, true)
end
)";
}

// The profile's name, given as the lobby fills the session's local players
// (the profile is loaded, or made anew, before the lobby starts).
inline std::string NamedScript(const std::string& name, const std::string& more = "") {
  return "if not NetProcNamed then\n"
         "  NetProcNamed = true\n"
         "  local fill = Lobby.FillLocalPlayers\n"
         "  function Lobby.FillLocalPlayers()\n"
         "    PlayerProfile:SetName(ConvertToWString(\"" +
         name +
         "\"))\n"
         "    fill()\n"
         "  end\n"
         "end\n" +
         more;
}

// Traces "event set" with the next race's text each time the host comes
// back to its lobby from the settings page (where keys set the race).
constexpr const char* kTraceSettingsScript = R"(
if not NetProcSettings then
  NetProcSettings = {}
  Event:AddListener(function(event)
    if event.id ~= Event.EVENT_MENU_MENUENTERED then return end
    if event.data == "LobbySettingsPage" then NetProcSettings.open = true end
    if event.data == "LobbyPage" and NetProcSettings.open and Session then
      NetProcSettings.open = nil
      TraceStep("event set " .. LobbySettings.RaceText(Session:GetRace(Session:GetInfo().NextRace)))
    end
  end, Event.EVENTTYPE_MENU)
end
)";

// Marks the moment (KeyMark(mark), and the trace line "mark MARK") the
// Lua `condition` first holds while the lobby's page stands live and still,
// for the keys a player would then press (KeysAfter).
inline std::string MarkInLobby(const std::string& mark, const std::string& condition = "true") {
  const std::string timer = "NetProcMarks." + mark;
  return "NetProcMarks = NetProcMarks or {}\n"
         "if not " + timer + " then\n"
         "  " + timer + " = Event:AddTimer(function()\n"
         "    if not (Lobby and Lobby.page and Lobby.Live() and not GUI:IsMenuAnimating()) then return end\n"
         "    if not (" + condition + ") then return end\n"
         "    Event:RemoveTimer(" + timer + ")\n"
         "    KeyMark(\"" + mark + "\")\n"
         "    TraceStep(\"mark " + mark + "\")\n"
         "  end, 20, nil, false, true)\n"
         "end\n";
}

// VELVANE_KEYS entries pressed after a mark: the first `first` ms of game
// time after it, each next one `gap` ms after the one before; an empty key
// is a pause of one gap. A press due while the menus change pages waits
// for the page, so the gaps stay short: on a loaded machine a game's
// frames grow long, and a vote or a race start waits for no one's slow
// keys.
inline std::string KeysAfter(const std::string& mark, const std::vector<std::string>& keys, int first = 300,
                             int gap = 150) {
  std::string list;
  int ms = first;
  for (const std::string& key : keys) {
    if (key.empty()) {
      ms += gap;
      continue;
    }
    list += (list.empty() ? "" : ",") + mark + "+" + std::to_string(ms) + ":" + key;
    ms += gap;
  }
  return list;
}

inline std::vector<std::string> Repeat(const std::string& key, int count) {
  return std::vector<std::string>(size_t(std::max(count, 0)), key);
}

inline std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The host sets the session's next race with its keys on its SETTINGS
// page once its lobby first stands, and traces "event set" with the race's
// text as it comes back (HostSettingsKeys).
inline std::string HostSettingsScript() { return kTraceSettingsScript + MarkInLobby("lobby", "Session:IsHost()"); }

// The demo's events in the settings' order: DEMO LOOP (the LAN schedule's
// first race), ..., STUNT HIGH JUMP the third, ARENA FRAG the seventh
// (three minutes, so seven steps round the nine to one), STUNT SKI JUMP
// the fifteenth: the presses on the SETTINGS page that choose them
// (HostSettingsKeys).
struct SettingsSteps {
  int eventRights;
  int lapRights;
};
constexpr SettingsSteps kHighJumpSteps{2, 0};
constexpr SettingsSteps kOneMinuteFragSteps{6, 7};
constexpr SettingsSteps kSkiJumpSteps{14, 0};

// The host's keys once its lobby stands: on its lobby (READY, START,
// SETTINGS, ...) down twice to SETTINGS; there down to EVENT, right
// `eventRights` times from the LAN schedule's first race (the demo's first
// level), down to LAPS and right `lapRights` times from the level's own
// laps or minutes where the event counts them (a stunt has no such row),
// and Escape back to the lobby. A choice steps once a press; presses made
// while a page comes wait for it.
inline std::string HostSettingsKeys(const SettingsSteps& steps) {
  std::vector<std::string> keys = {"down", "down", "enter", "", "", "", "down"};
  keys = Join(keys, Repeat("right", steps.eventRights));
  if (steps.lapRights > 0) keys = Join(Join(keys, {"down"}), Repeat("right", steps.lapRights));
  keys.push_back("escape");
  return KeysAfter("lobby", keys);
}

// A member chooses its car on its lobby as a player does: down from READY
// to CAR, right round the cars from the one in use (the first, DEMO
// COUPE) to DEMO PICKUP, the third.
inline std::string MemberCarScript() { return MarkInLobby("car", "Session:GetNumLocalPlayers() > 0"); }
inline std::string MemberCarKeys() { return KeysAfter("car", {"down", "right", "right"}); }
constexpr int kPickupRow = 2;

// The host starts the race with its START once `players` are in, all
// ready, and the player `member` races car `carRow`: up to its first item
// (READY) and down to START. The command line's host starts by itself once
// "-num_players" are ready: a host driven by keys is given more.
inline std::string HostStartScript(int players, const std::string& member, int carRow) {
  return MarkInLobby("start", "Session:GetNumPlayers() >= " + std::to_string(players) + R"( and (function()
      for i = 1, Session:GetNumPlayers() do
        local player = Session:GetPlayer(i)
        if not player or not player:IsReady() then return false end
        if ConvertFromWString(player.Name) == ")" + member + R"(" and player.Car ~= )" +
                               std::to_string(carRow) + R"( then return false end
      end
      return true
    end)())");
}
inline std::string HostStartKeys() { return KeysAfter("start", Join(Repeat("up", 4), {"down", "enter"})); }

}  // namespace vv::test
