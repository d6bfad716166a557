#include "hud/InGamePages.h"

#include "game/GameMessages.h"
#include "hud/InGameMessage.h"

namespace vv {

// Stand-in: the in-race menu pages (results, sound options, the quit and
// restart confirmations, the online error). No page is drawn; the quit and
// restart items are answered "yes" at once, so that both work now.
void ShowInGamePage(int32_t& activePage, int32_t page) { activePage = page; }

void FocusInGamePage(int32_t message) {
  constexpr int32_t kQuitAsked = 3020, kRetryAsked = 3022, kQuickRestart = 3013;
  if (message == kQuitAsked) DeliverInGameMessage(msg::kLeaveForResults, 0, {}, false);
  if (message == kRetryAsked) DeliverInGameMessage(kQuickRestart, 0, {}, false);
}

}  // namespace vv
