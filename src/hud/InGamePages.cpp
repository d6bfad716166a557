// The in-game flow's page table: building and destroying the pages with
// the race, the cross-fade when one page replaces another, the focus that
// lets the page in front read the buttons, and drawing the pages over the
// menu box.

#include "hud/InGamePages.h"

#include "core/PropertyDb.h"
#include "game/GameMessages.h"
#include "hud/InGameFlow.h"
#include "hud/InGamePageConfirm.h"
#include "hud/InGamePageLayouts.h"
#include "hud/InGamePageResults.h"
#include "hud/InGamePageTables.h"
#include "hud/OnlineErrorPage.h"
#include "hud/SoundOptionsPage.h"
#include "hud/ViewRacePage.h"

namespace vv {

void MakeInGamePages(std::unique_ptr<MenuPage> (&pages)[16]) {
  // An allocation that fails throws, and a page table is never half built.
  pages[1] = std::make_unique<StandingsPage>();
  pages[2] = std::make_unique<FinalResultsPage>();
  pages[kViewRacePage] = std::make_unique<ViewRacePage>();
  pages[kSoundOptionsPage] = std::make_unique<SoundOptionsPage>();
  pages[kOnlineErrorPage] = std::make_unique<OnlineErrorPage>();
  pages[10] = std::make_unique<StuntResultsPage>();
  pages[11] = std::make_unique<ConfirmPage>("MULTIPLAYER QUIT CONFIRMATION", msg::kOnlineQuitAnswered);
  pages[12] = std::make_unique<ConfirmPage>("QUIT CONFIRMATION", msg::kQuitAnswered);
  pages[13] = std::make_unique<RetryConfirmPage>();
  pages[15] = std::make_unique<DerbyResultsPage>();
}

void InGameFlow::BuildPages() {
  for (auto& page : pages) page.reset();
  MakeInGamePages(pages);
  activePage = 0;
  closingPage = nullptr;
  pageReadButtons = false;
  if (PropertyDb* db = GetPropertyDb()) BindPageLayouts(*db);
}

void InGameFlow::DestroyPages() {
  activePage = 0;
  closingPage = nullptr;
  for (auto& page : pages) page.reset();
}

MenuPage* InGameFlow::Page(int32_t index) const {
  return index > 0 && index < kPageSlots ? pages[index].get() : nullptr;
}

void InGameFlow::OpenPage(int32_t index) {
  if (index == activePage) return;
  if (MenuPage* old = Page(activePage)) {
    if (closingPage) closingPage->HideNow();
    closingPage = old;
    old->FadeOut();
    if (!old->fading) old->HideNow();
  } else if (closingPage) {
    closingPage->HideNow();
    closingPage = nullptr;
  }
  // A number without a page (outside the table, or a slot left empty)
  // shows nothing, like 0.
  MenuPage* page = Page(index);
  activePage = page ? index : 0;
  if (!page) return;
  page->Open();
  if (!IsInGameMenuShown()) page->SetFocus(true);
  page->FadeIn();
}

void InGameFlow::HideActivePageNow() {
  MenuPage* page = Page(activePage);
  if (page && !page->fading) page->HideNow();
}

void InGameFlow::UpdatePages() {
  MenuPage* page = Page(activePage);
  pageReadButtons = page && page->focused;
  if (page) page->Update();
  if (closingPage) {
    closingPage->Update();
    if (!closingPage->fading) {
      closingPage->HideNow();
      closingPage = nullptr;
    }
  }
}

void InGameFlow::DrawPages(int32_t ms) {
  if (MenuPage* page = Page(activePage)) page->Draw(ms);
  if (closingPage) closingPage->Draw(ms);
}

bool InGameFlow::IsActivePageLocked() const {
  const MenuPage* page = Page(activePage);
  return page && (page->focused || pageReadButtons);
}

void InGameFlow::SetActivePageFocus(bool flag) {
  if (MenuPage* page = Page(activePage)) page->SetFocus(flag);
}

}  // namespace vv
