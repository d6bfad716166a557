#pragma once

// A race HUD over the in-game flow's small race, both participants with a
// car (player 1 at the origin looking along +z), drawn piece by piece into
// the recording renderer: every HUD sprite has a material of its own, so
// the draws tell the sprites apart. The crash particles exist.

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "HudCapture.h"
#include "InGameFlowFixture.h"
#include "app/SettingsStore.h"
#include "car/Car.h"
#include "core/PropertyDb.h"
#include "hud/HudCrashParticles.h"
#include "hud/RaceHud.h"

namespace vv::test {

using Op = RecordingRenderer::Op;

class HudPanelTest : public InGameFlowTest {
 protected:
  void SetUp() override {
    InGameFlowTest::SetUp();
    local->car = new Car(*local, CarServices{}, 0, nullptr);
    remote->car = new Car(*remote, CarServices{}, 0, nullptr);
    hud = std::make_unique<RaceHud>(*local);
    settings = SettingsStore::Acquire();
    // Each gauge sprite with a material of its own, so the draws tell them
    // apart.
    for (int i = 0; i < RaceHud::kSpriteCount; ++i) {
      SpriteAtlas::AddFrame(&sprites[i], {16, 16}, {0, 0}, {1, 1});
      sprites[i].material = &materials[i];
      hud->SetSprite(RaceHud::Sprite(i), &sprites[i]);
    }
    particles = HudCrashParticles::Acquire();
    At(1000);
  }
  void TearDown() override {
    HudCrashParticles::Release();
    settings->imperialUnits = 0;
    SettingsStore::Release();
    hud.reset();
    Player::race = PlayerRaceContext{};
    InGameFlowTest::TearDown();
  }
  void At(int32_t t) { local->lastRaceTime = t; }
  Car& CarOf() { return *local->car; }

  // One speedometer (or other gauge) draw: the texts it wrote.
  template <class Draw>
  std::vector<HudDrawnText> Drawn(Draw draw) {
    std::vector<HudDrawnText> texts;
    Renderer* before = CurrentRenderer();
    SetCurrentRenderer(&capture.renderer);
    capture.renderer.Clear();
    hudTextLog = &texts;
    draw();
    hudTextLog = nullptr;
    SetCurrentRenderer(before);
    hud->lastDrawTime = hud->Now();
    return texts;
  }
  // The quads and rectangles drawn with a sprite's material.
  std::vector<const RecordingRenderer::Entry*> With(RaceHud::Sprite s) {
    std::vector<const RecordingRenderer::Entry*> out;
    const Material* current = nullptr;
    for (const auto& e : capture.renderer.entries) {
      if (e.op == Op::kMaterial) current = e.material;
      else if ((e.op == Op::kQuad || e.op == Op::kRect) && current == &materials[s]) out.push_back(&e);
    }
    return out;
  }
  bool MaterialSet(RaceHud::Sprite s) {
    return std::any_of(capture.renderer.entries.begin(), capture.renderer.entries.end(),
                       [&](const auto& e) { return e.op == Op::kMaterial && e.material == &materials[s]; });
  }
  static bool Has(const std::vector<HudDrawnText>& texts, std::u16string_view text) {
    return std::any_of(texts.begin(), texts.end(), [&](const HudDrawnText& t) { return t.text == text; });
  }
  void SetLayout(const char* key, float value) {
    PropertyDb* table = GetPropertyDb()->FindTable("Settings.HUD", false);
    ASSERT_TRUE(table && table->SetFloat(key, value));
  }
  void SetLayoutInt(const char* key, int32_t value) {
    PropertyDb* table = GetPropertyDb()->FindTable("Settings.HUD", false);
    ASSERT_TRUE(table && table->SetInt(key, value));
  }

  HudCapture capture;
  std::unique_ptr<RaceHud> hud;
  SettingsStore* settings = nullptr;
  HudCrashParticles* particles = nullptr;
  AtlasSprite sprites[RaceHud::kSpriteCount];
  Material materials[RaceHud::kSpriteCount];
};

}  // namespace vv::test
