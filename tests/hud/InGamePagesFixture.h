#pragma once

// The in-race pages over the flow's small race: the recording renderer,
// the menu sounds recorded, and helpers that run a page's frame.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../game/QuietGameSound.h"
#include "InGameFlowFixture.h"
#include "RecordingRenderer.h"
#include "game/GameSound.h"
#include "render/Renderer.h"

namespace vv::test {

class InGamePagesTest : public InGameFlowTest {
 protected:
  void SetUp() override {
    InGameFlowTest::SetUp();
    SetCurrentRenderer(&renderer);
    gameSound = &sounds;
  }
  void TearDown() override {
    gameSound = nullptr;
    currentRules = rules.get();
    SetCurrentRenderer(nullptr);
    InGameFlowTest::TearDown();
  }

  // The page's update and draw as a frame runs them, then the queue.
  void PageFrame(MenuPage& page, std::set<int> buttons = {}, int32_t ms = 10) {
    pad->pressed = std::move(buttons);
    page.Update();
    pad->pressed.clear();
    page.Draw(ms);
    queue->Process(ms);
  }
  // Steps a page's fade by a time without input.
  static void Run(MenuPage& page, int32_t ms) {
    page.Draw(ms);
    page.Update();
  }
  static std::u16string Texts(const PageTextList& texts) {
    std::u16string all;
    for (int i = 0; i < texts.Count(); ++i) (all += texts.At(i).text) += u'|';
    return all;
  }
  void NamePlayers() {
    for (int i = 0; i < kMaxRacePlayers; ++i) {
      PlayerInfo& info = game->Race().playerInfo[i];
      for (int u = 0; u < kPlayerNameUnits; ++u) info.Name[u] = 0;
      info.Name[0] = char16_t(u'A' + i);
      info.Type = PLAYERTYPE_AI;
    }
  }

  RecordingRenderer renderer;
  MenuSounds sounds;
};

}  // namespace vv::test
