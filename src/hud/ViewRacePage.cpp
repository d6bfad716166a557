/*
 * Runs the page from which a player who has stopped driving watches the others. Opening picks a
 * camera director for the first view and measures the help texts once, and drawing reuses that
 * stored layout in each frame. Updating turns button presses into a change of director, camera or
 * followed participant, or into the message that leaves the page. The page keeps no followed car
 * of its own: the view's participant and active director hold that state, so the caption follows
 * as soon as the view changes.
 */
#include "hud/ViewRacePage.h"

#include "app/InputController.h"
#include "app/InputManager.h"
#include "camera/CameraManager.h"
#include "camera/PlayerCameras.h"
#include "game/GameMessages.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "hud/InGameFlow.h"
#include "hud/InGameMessage.h"
#include "hud/InGamePageConfirm.h"
#include "hud/InGameWidget.h"
#include "render/Font.h"
#include "ui/ButtonIcons.h"

namespace vv {

namespace {

constexpr int32_t kPreviousPhrase = 548, kNextPhrase = 549, kCameraPhrase = 550, kBackPhrase = 556;
constexpr int32_t kCaptionColour = 33, kHelpColour = 34;
constexpr int kExtraToken = 4, kBackToken = 2;
// The flow's banner pieces: the caption box, its end and the help bar.
constexpr int kCaptionPiece = 7, kCaptionEndPiece = 6, kHelpBarPiece = 5;
// The step of 37 also separates kHelpY from kSecondHelpY (384 and 347), so each help text sits 5
// units below the top of its bar. Change these together.
constexpr float kPanelTop = 379, kBarStep = 37, kBarHeight = 32, kBarWidth = 660, kCaptionEndWidth = 12;

// The width of a token's picture in virtual units (0 without pictures).
float TokenIconWidth(int entry) {
  ButtonIcons* icons = ButtonIcons::Instance();
  const ButtonToken* token = ButtonTokenEntry(entry);
  const AtlasSprite* sprite = icons && token ? icons->Icon(token->icon) : nullptr;
  return sprite ? sprite->Size()[0] : 0.0f;
}

// The result is in device pixels, so callers divide by the horizontal scale. Without a font it is
// 0.
float TextWidth(Font* font, std::u16string_view text) {
  float width = 0;
  if (font) MeasureTextWithIcons(font, text, false, &width, nullptr);
  return width;
}

// The director shown from now on; a different one starts its view afresh.
void ShowDirector(PlayerView& view, CameraDirector* to) {
  CameraDirector* from = view.activeDirector;
  // Cleared before the new director is set, so that showing the same director again leaves it
  // active.
  if (from) from->active = false;
  view.activeDirector = to;
  to->active = true;
  if (to != from) to->node.ResetViewHistory();
}

// ShowDirector leaves just the shown director active. This sets both flags again after a step,
// while activeDirector still tells which one is shown.
void RunBothDirectors(PlayerView& view) {
  view.playerDirector->active = true;
  view.autoDirector->active = true;
}

const PlayerRecord* RecordOf(int32_t playerNumber) {
  return currentRules ? currentRules->FindRecord(playerNumber) : nullptr;
}

}  // namespace

PlayerView* ViewRacePage::FirstView() {
  CameraManager* cameras = CameraManager::Current();
  return cameras ? cameras->View(0) : nullptr;
}

ViewRacePage::HelpLayout ViewRacePage::LayOutHelp(float w1, float w2, float w3) {
  HelpLayout l;
  // Widths 200, 150 and 100 make 450 and fit: the entries start at 11, 211 and 530, the last one
  // ending at 630. Widths 300, 200 and 150 make 650, so the first entry takes the upper line and
  // the others start at 11 and 211 on the lower.
  if (w1 + w2 + w3 <= kRowWidth) {
    l.rows = 1;
    l.x[0] = 11, l.y[0] = kHelpY;
    l.x[1] = 11 + w1, l.y[1] = kHelpY;
    l.x[2] = 630 - w3, l.y[2] = kHelpY;
  } else {
    l.rows = 2;
    l.x[0] = 11, l.y[0] = kSecondHelpY;
    l.x[1] = 11, l.y[1] = kHelpY;
    l.x[2] = 11 + w2, l.y[2] = kHelpY;
  }
  return l;
}

void ViewRacePage::Open() {
  MenuPage::Open();
  PlayerView* view = FirstView();
  if (view && view->participant) {
    // The cast gives both branches one pointer type, as the two directors are of different
    // classes.
    ShowDirector(*view, autoView ? static_cast<CameraDirector*>(view->autoDirector.get()) : view->playerDirector.get());
  }
  MeasureHelp();
}

void ViewRacePage::MeasureHelp() {
  help[0] = u"#PREV#";
  (help[0] += PagePhrase(kPreviousPhrase)) += u"   #NEXT#";
  help[0] += PagePhrase(kNextPhrase);
  (help[1] = u"#EXTRA#") += PagePhrase(kCameraPhrase);
  // The trailing spaces keep the camera entry apart from the back entry, which follows it directly
  // on the two-line layout. They are counted in the width below.
  help[1] += u"   ";
  (help[2] = u"#BACK#") += PagePhrase(kBackPhrase);
  float sx = 1, sy = 1;
  VirtualScreenScale(&sx, &sy);
  PageFont font("FontMedium", 0, sx, sy, 0xFFFFFFFFu);
  // Widths in device pixels, turned to virtual units.
  helpWidth[0] = TextWidth(font.Get(), help[0]) / sx;
  helpWidth[1] = (TokenIconWidth(kExtraToken) * sx + 4 * sx + TextWidth(font.Get(), PagePhrase(kCameraPhrase)) +
                  TextWidth(font.Get(), u"   ")) /
                 sx;
  helpWidth[2] = (TokenIconWidth(kBackToken) * sx + 4 * sx + TextWidth(font.Get(), PagePhrase(kBackPhrase)) + 8) / sx;
  helpLayout = LayOutHelp(helpWidth[0], helpWidth[1], helpWidth[2]);
  helpRows = helpLayout.rows;
}

void ViewRacePage::Update() {
  MenuPage::Update();
  InputManager* input = InputManager::Instance();
  if (!focused || !input) return;
  if (input->IsMenuButtonPressed(kButtonSelect)) {
    PlayPageSound(2);
    DeliverInGameMessage(msg::kViewRaceBack, 0, {}, false);
    // Without focus, later updates stop at the check above, so the message is not sent again by
    // another press.
    focused = false;
    return;
  }
  // Without a view, or with one that follows nobody, the buttons sound
  // but change nothing.
  PlayerView* view = FirstView();
  // StepCamera and StepParticipant use the participant without a check of their own.
  if (view && !view->participant) view = nullptr;
  if (input->IsMenuButtonPressed(kButtonX)) {
    PlayPageSound(1);
    if (view) {
      autoView = 1 - autoView;
      StepCamera(*view);
      RunBothDirectors(*view);
    }
  }
  for (const auto& [button, direction] : {std::pair{kButtonLeft, -1}, std::pair{kButtonRight, 1}}) {
    if (!input->IsMenuButtonPressed(button)) continue;
    if (view) {
      StepParticipant(*view, direction);
      RunBothDirectors(*view);
    }
    PlayPageSound(0);
  }
}

// With three car cameras the presses go track, 0, 1, 2, track: at index 2 the test 2 >= 3 - 1
// holds. With none, the test against -1 sends index 0 to the track as well.
void ViewRacePage::StepCamera(PlayerView& view) {
  PlayerCameraDirector& player = *view.playerDirector;
  if (view.activeDirector == &player) {
    const CameraList* cameras = view.participant->CarCameras();
    const int count = cameras ? int(cameras->size()) : 0;
    // Past the last car camera (or with none) the track's cameras come.
    if (player.selectedIndex >= count - 1) ShowDirector(view, view.autoDirector.get());
    else player.NextCamera();
  } else if (view.activeDirector == view.autoDirector.get()) {
    ShowDirector(view, &player);
    player.SelectCamera(0);
  }
}

void ViewRacePage::StepParticipant(PlayerView& view, int direction) {
  const GameFlow* game = GameFlow::Instance();
  const int count = currentRaceSession ? currentRaceSession->GetParticipantCount() : 0;
  const int32_t c = view.participant->PlayerNumber();
  if (!game || count <= 0) return;
  // With four participants and number 1 followed, LEFT tries 4, 3, 2 and then 1 itself, which is
  // skipped. From 4, RIGHT tries 1, 2, 3. When nobody qualifies, the view stays where it is.
  for (int k = 0; k < count; ++k) {
    // Player numbers run from 1 to count, wrapping round.
    const int32_t candidate = direction < 0 ? (count + c - 2 - k) % count + 1 : (c + k) % count + 1;
    if (candidate == c || candidate < 1) continue;
    const PlayerRecord* record = RecordOf(candidate);
    if (!record || record->IsFinished() || record->IsOut()) continue;
    auto* player = static_cast<Player*>(game->FindPlayer(candidate));
    if (!player) continue;
    view.SetCar(&PlayerCameras::Of(*player));
    return;
  }
}

void ViewRacePage::Draw(int32_t ms) {
  MenuPage::Draw(ms);
  // Cleared before the renderer check, so a frame that cannot be drawn leaves no texts of the last
  // one behind.
  texts.Clear();
  PageCanvas canvas = PageCanvas::Begin();
  if (!canvas.renderer) return;
  // The caption: the followed participant's place and name.
  const PlayerView* view = FirstView();
  const int32_t followed = view && view->participant ? view->participant->PlayerNumber() : 0;
  const PlayerRecord* record = followed ? RecordOf(followed) : nullptr;
  const GameFlow* game = GameFlow::Instance();
  const PlayerInfo* info = record && game ? game->RaceDataOf().Player(followed) : nullptr;
  // The caption sits one step above the topmost help bar: at 342 with one help line, at 305 with
  // two.
  const float y0 = kPanelTop - kBarStep * float(helpRows);
  PageText* caption = nullptr;
  if (info)
    caption = texts.Format(PageText::kMedium, 10, y0 + 6, PageColour(kCaptionColour, 1, fade), 0, u"%d. %.16s",
                           record->position, info->Name);
  float captionWidth = 0;
  if (caption) {
    PageFont font("FontMedium", 0, canvas.sx, canvas.sy, 0xFFFFFFFFu);
    captionWidth = TextWidth(font.Get(), caption->text) / canvas.sx;
  }
  // The panel: the caption box with its end, and a help bar per line.
  const InGameFlow* flow = InGameFlow::Current();
  // Ten units on each side of the text, which starts at x 10. A caption 100 wide gives a box of
  // 120 with its end piece from 120 to 132; without a caption an empty box of 20 remains.
  const float w = captionWidth + 20;
  if (const AtlasSprite* piece = flow ? flow->BarPiece(kCaptionPiece) : nullptr)
    DrawAtlasSprite(*piece, 0, y0, w, kBarHeight, nullptr, fade);
  if (const AtlasSprite* piece = flow ? flow->BarPiece(kCaptionEndPiece) : nullptr)
    DrawAtlasSprite(*piece, w, y0, kCaptionEndWidth, kBarHeight, nullptr, fade);
  if (const AtlasSprite* piece = flow ? flow->BarPiece(kHelpBarPiece) : nullptr)
    for (int row = 0; row < helpRows; ++row)
      DrawAtlasSprite(*piece, 0, kPanelTop - kBarStep * float(row), kBarWidth, kBarHeight, nullptr, fade);
  const uint32_t helpColour = PageColour(kHelpColour, 1, fade);
  for (int i = 0; i < 3; ++i)
    if (PageText* t = texts.Add(PageText::kMedium, helpLayout.x[i], helpLayout.y[i], helpColour, 0, help[i].c_str()))
      t->withIcons = true;
  // Texts are only collected until here, so that they are drawn over the panel pieces.
  texts.DrawAll(canvas.sx, canvas.sy);
  canvas.End();
}

}  // namespace vv
