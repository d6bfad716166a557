#pragma once

// The in-race page set: which page class sits at which page number. The
// numbers are part of the message interface (message 3017 carries one, the
// pause menu's items name the page they show): 1 standings, 2 final
// results, 3 the race watched, 4 the sound options, 9 the online
// error, 10 the stunt results, 11 and 12 the online and the plain quit
// confirmation, 13 the restart confirmation, 15 the derby results. The
// in-game flow owns the pages (InGameFlow::BuildPages).

#include <cstdint>
#include <memory>

namespace vv {

class MenuPage;

inline constexpr int32_t kViewRacePage = 3, kSoundOptionsPage = 4, kOnlineErrorPage = 9;

// Fills the slots of a page table of 16; the others stay empty.
void MakeInGamePages(std::unique_ptr<MenuPage> (&pages)[16]);

}  // namespace vv
