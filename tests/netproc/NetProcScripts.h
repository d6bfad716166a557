#pragma once

// The scripts the process tests give their games (run after the menus'
// main script in every front end; TestTrace writes a trace line).

namespace vv::test {

// Texts cross into the scripts' wide strings as UTF-16 units with a
// terminating zero unit.
constexpr const char* kWideTextScript = R"(
function NetProcWide(text) return (string.gsub(text, ".", "%0\0")) .. "\0\0" end
function NetProcNarrow(text) return (string.gsub(text, "%z", "")) end
)";

// Hosts a LAN session with four public slots as the menus' host page does,
// then traces each change of the player count and every new chat line.
constexpr const char* kHostScript = R"(
if not NetProc then
  NetProc = { players = 0, lines = 0 }
  Network.CreateLanSession()
  if Session:CreateSession() then
    Session:GetInfo().MaxPublicSlots = 4
    TestTrace("lan session hosted")
  end
  NetProc.timer = Event:AddTimer(function()
    if not Session then return end
    local players = Session:GetNumPlayers()
    if players ~= NetProc.players then
      NetProc.players = players
      TestTrace("players " .. players)
    end
    local chat = Session:GetTextChat()
    while NetProc.lines < chat:GetNumLines() do
      NetProc.lines = NetProc.lines + 1
      TestTrace("chat: " .. NetProcNarrow(chat:GetLineText(NetProc.lines)))
    end
  end, 20, nil, false, true)
end
)";

}  // namespace vv::test
