/*
 * Steps a selection through two volume rows, changes the chosen value directly in the settings
 * store, and draws both rows as a bar with a percentage. Update and Draw both reach the values
 * through Setting and keep no copy, so Draw shows whatever the store holds at that moment. The
 * base page's Open, Update and Draw run first in each override, and input counts only while the
 * page has the focus.
 */
#include "hud/SoundOptionsPage.h"

#include <algorithm>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/SettingsStore.h"
#include "core/MessageIds.h"
#include "game/GameMessages.h"
#include "game/GameSound.h"
#include "hud/InGameMessage.h"
#include "hud/InGamePageConfirm.h"
#include "hud/InGamePageLayouts.h"
#include "hud/InGameWidget.h"

namespace vv {

namespace {

constexpr int32_t kTitlePhrase = 697;
constexpr int32_t kRowPhrases[SoundOptionsPage::kRows] = {1329, 1330};
constexpr int kMusicRow = 1;

}  // namespace

// The pointer leads into the settings store itself, so a write through it is the change; callers
// must handle null.
int32_t* SoundOptionsPage::Setting(int row) {
  SettingsStore* settings = SettingsStore::Instance();
  if (!settings) return nullptr;
  return row == kMusicRow ? &settings->musicVolume : &settings->sfxVolume;
}

void SoundOptionsPage::Open() {
  MenuPage::Open();
  selectedRow = 0;
}

void SoundOptionsPage::Update() {
  MenuPage::Update();
  InputManager* input = InputManager::Instance();
  if (!focused || !input) return;
  int rowStep = 0, valueStep = 0;
  // The later test wins when opposite buttons arrive in one frame: UP over DOWN, RIGHT over LEFT.
  if (input->IsMenuButtonPressed(kButtonDown)) rowStep = 1;
  if (input->IsMenuButtonPressed(kButtonUp)) rowStep = -1;
  if (input->IsMenuButtonPressed(kButtonLeft)) valueStep = -kStep;
  if (input->IsMenuButtonPressed(kButtonRight)) valueStep = kStep;
  if (rowStep != 0) PlayPageSound(0);
  if (valueStep != 0) PlayPageSound(0);
  selectedRow += rowStep;
  // Wraps at both ends: UP from row 0 gives -1 and lands on row 1, DOWN from row 1 gives 2 and
  // lands on row 0.
  if (selectedRow < 0) selectedRow = kRows - 1;
  if (selectedRow >= kRows) selectedRow = 0;
  // The row step is already applied, so a value step in the same frame goes to the newly selected
  // row.
  if (int32_t* setting = Setting(selectedRow)) {
    const int32_t old = *setting;
    // Wide so that a value set far outside the range cannot overflow.
    *setting = int32_t(std::clamp<int64_t>(int64_t(old) + valueStep, 0, 100));
    // The music from silence: the race's songs start, unless the stunt
    // arena runs its own or a song plays already.
    if (selectedRow == kMusicRow && old == 0 && *setting > 0 && gameSound && !gameSound->StuntEvent() &&
        !gameSound->MusicPlaying())
      DeliverInGameMessage(EVENT_MUSIC_PLAY_INGAME, 0, {}, false);
  }
  if (input->IsMenuButtonPressed(kButtonSelect)) {
    DeliverInGameMessage(msg::kSoundClosed, 0, {}, false);
    PlayPageSound(2);
  }
}

void SoundOptionsPage::Draw(int32_t ms) {
  MenuPage::Draw(ms);
  // Cleared before the renderer check, so a frame that cannot draw leaves an empty list, not the
  // last frame's texts.
  texts.Clear();
  PageCanvas canvas = PageCanvas::Begin();
  if (!canvas.renderer) return;
  const SoundOptionsLayout& l = SoundOptionsTabs();
  PageBarRows bars(l.bars, texts, kTitlePhrase, fade);
  PageVec2 title = l.ParameterTitleTextPosition, value = l.ParameterTextPosition, slider = l.SliderPosition;
  for (int row = 0; row < kRows; ++row) {
    const bool selected = focused && row == selectedRow;
    bars.DrawRow(selected);
    texts.Add(PageText::kSmall, title.x, title.y, l.ParameterTitleText.Of(selected, fade), kTextRightAligned,
              PagePhrase(kRowPhrases[row]));
    const int32_t* setting = Setting(row);
    const int32_t percent = setting ? *setting : 0;
    DrawFillBar(slider.x, slider.y, l.SliderSize.x, l.SliderSize.y, float(percent) * 0.01f,
                l.SliderBackground.Of(selected, fade), l.SliderValue.Of(selected, fade), PageFlatMaterial());
    texts.Format(PageText::kSmall, value.x, value.y, l.ParameterText.Of(selected, fade), 0, u"%d%%", percent);
    bars.Advance(title, l.ParameterTitleTextRowAdjust);
    bars.Advance(value, l.ParameterTextRowAdjust);
    bars.Advance(slider, l.SliderRowAdjust);
  }
  texts.DrawAll(canvas.sx, canvas.sy);
  canvas.End();
}

}  // namespace vv
