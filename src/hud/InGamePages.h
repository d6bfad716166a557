#pragma once

// What the in-game flow asks of its menu pages: show a page by number, and
// give the shown page the focus after its menu item was taken.

#include <cstdint>

namespace vv {

// The page of the number becomes the shown one (0: none).
void ShowInGamePage(int32_t& activePage, int32_t page);
// The menu item of the message (3018 sound options, 3020 quit, 3022
// restart) was taken: its page takes the focus.
void FocusInGamePage(int32_t message);

}  // namespace vv
