#pragma once

#include <string>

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

// Once live, the host makes a level its next race through the settings
// page's own calls, with its laps (or minutes) when it counts them, before
// the member is in (the command line's host starts as soon as both are
// ready).
inline std::string HostSetsEvent(const std::string& level, int laps) {
  return R"(
if not NetProc then
  NetProc = {}
  NetProc.timer = Event:AddTimer(function()
    if not Session or not Session:IsHost() or Session:GetProgress() ~= "SUCCESS" then return end
    Event:RemoveTimer(NetProc.timer)
    if not LobbySettings.SetEventByName(")" +
         level + R"(") then return end
    LobbySettings.SetLaps()" + std::to_string(laps) + R"()
    TraceStep("event set " .. LobbySettings.RaceText(Session:GetRace(Session:GetInfo().NextRace)))
  end, 20, nil, false, true)
end
)";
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

// Once joined, the member chooses a car by its name.
inline std::string MemberChoosesCar(const std::string& car) {
  return R"(
if not NetProcCar then
  NetProcCar = {}
  NetProcCar.timer = Event:AddTimer(function()
    if not Session or Session:GetProgress() ~= "SUCCESS" or Session:GetNumLocalPlayers() == 0 then return end
    Event:RemoveTimer(NetProcCar.timer)
    for _, car in ipairs(Lobby.Cars()) do
      if car.name == ")" +
         car + R"(" then Lobby.ChooseCar(car.row) end
    end
  end, 20, nil, false, true)
end
)";
}

}  // namespace vv::test
