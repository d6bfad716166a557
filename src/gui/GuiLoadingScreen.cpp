/*
 * Chooses the layout for each load and lends out one reused progress object that draws it.
 * AcquireProgress ends a screen still running, picks the layout, sets the scales and palette and
 * begins the progress; ReleaseProgress ends it. The progress calls Tick in each frame it draws,
 * and borrows its layout until its End.
 */
#include "gui/GuiLoadingScreen.h"

#include <cstdlib>

#include "core/File.h"
#include "game/GameSound.h"
#include "game/flow/GameFlow.h"
#include "gui/LoadingProgressScreen.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"
#include "render/SpriteAtlas.h"
#include "ui/GuiDraw.h"

namespace vv {

namespace {

constexpr int kPaletteEntries = 256;

}  // namespace

GuiLoadingScreen::GuiLoadingScreen() {
  if (const char* shot = std::getenv("VELVANE_LOADING_SCREENSHOT"); shot && *shot) screenshot_ = shot;
}

// screens_ is declared before progress_, so progress_ is destroyed first and a screen still
// running can release the textures of its layout while screens_ lives.
GuiLoadingScreen::~GuiLoadingScreen() = default;

void GuiLoadingScreen::LoadList(const char* listFile) {
  if (listFile && FileExists(listFile, 0)) screens_.Load(listFile);
}

LoadingProgressScreen* GuiLoadingScreen::Progress() const {
  return progress_ && progress_->Active() ? progress_.get() : nullptr;
}

RaceLoadingScreen* GuiLoadingScreen::AcquireProgress(int stages, LoadKind kind, int level) {
  Renderer* renderer = CurrentRenderer();
  // A load without a renderer shows nothing and is not counted, so the next one is still the
  // first.
  if (!renderer) return nullptr;
  if (!progress_ || renderer != renderer_) {
    if (progress_) progress_->End();
    progress_ = std::make_unique<LoadingProgressScreen>(*renderer);
    renderer_ = renderer;
  }
  // Begin overwrites the layout pointer, so the running screen must release its textures first.
  if (progress_->Active()) progress_->End();
  LoadingScreenLayout* layout = &screens_;
  if (loadsShown_ > 0) {
    if (kind == kLoadFrontEnd) layout = &screens_.PickLayout(LoadingScreen::kGeneric);
    else layout = &screens_.PickLayout(kind, kind == kLoadStunt ? level : -1);
  }
  ++loadsShown_;
  // The layout is placed on the 640 x 480 screen; the very first load comes
  // before the menus have set the scales.
  int width = 0, height = 0;
  BackBufferSize(&width, &height);
  if (width > 0 && height > 0) {
    GuiDrawing().scaleX = float(width) / 640.0f;
    GuiDrawing().scaleY = float(height) / 480.0f;
  }
  lastLayout_ = layout;
  raceLoad_ = kind != kLoadFrontEnd;
  const GameFlow* game = GameFlow::Instance();
  const uint32_t* palette = game ? game->Palette() : nullptr;
  layout->SetPalette(palette, palette ? kPaletteEntries : 0);
  const char* background = kind != kLoadFrontEnd && level >= 0 ? screens_.LevelBackground(level) : nullptr;
  progress_->Begin(stages, *layout, background, [this] { Tick(); });
  return progress_.get();
}

void GuiLoadingScreen::ReleaseProgress() {
  if (progress_) progress_->End();
}

void GuiLoadingScreen::Tick() {
  if (gameSound) gameSound->Update();
  if (screenshot_.empty() || !raceLoad_ || !progress_) return;
  // The frame drawn as the first stage completes: the bar at its end.
  const LoadingProgressScreen& p = *progress_;
  if (p.CurrentStage() != 0 || p.Value() < p.StageStart(0) + p.StageLength(0)) return;
  // The path is cleared below even when the renderer is no RenderDevice, so there is a single
  // attempt.
  if (auto* device = dynamic_cast<RenderDevice*>(renderer_)) device->SaveScreenshot(screenshot_.c_str());
  screenshot_.clear();
}

}  // namespace vv
