// What the script menu draws itself: its item buttons' places and pulses,
// the brackets around choices, the glows, the title and the help line.

#include <cmath>

#include "app/Application.h"
#include "gui/ScriptMenu.h"
#include "gui/ScriptMenuItem.h"
#include "render/Font.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/GuiText.h"
#include "ui/SimpleButton.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFu;

uint32_t WhiteWithAlpha(float alpha) {
  const float clamped = std::fmin(std::fmax(alpha, 0.0f), 1.0f);
  return uint32_t(clamped * 255.0f + 0.5f) << 24 | kWhite;
}

// Text at a virtual position in the font at its own scale times the GUI
// scale, aligned as asked; the font is put back.
void DrawText(Font* font, float x, float y, const std::u16string& text, uint32_t color, int alignment) {
  const GuiDrawState& drawing = GuiDrawing();
  TextStyle style;
  TextStyle::Save(font, &style, alignment, font->scaleX * drawing.scaleX, font->scaleY * drawing.scaleY, color);
  DrawTextWithEscapes(font, x * drawing.scaleX, y * drawing.scaleY, text);
  TextStyle::Restore(&style);
}

}  // namespace

void ScriptMenu::DrawItems() {
  WindowManager* manager = Manager();
  GuiResource* fontResource = manager ? manager->FindResource("FontTitle") : nullptr;
  Font* font = fontResource ? fontResource->GetFont() : nullptr;
  for (Item* item : items_) {
    if (Window* button = Alive(item->button, item->buttonHandle)) {
      button->SetPosition(item->position);
      button->SetSize(item->size);
      button->SetColor(WhiteWithAlpha(item->alpha));
      button->SetTitle(item->label);
    }
    if (!item->choice || !shown_ || hiding_ || !font) continue;
    float width = 0, height = 0;
    MeasureTextWithEscapes(u"( ", font, true, &width, &height);
    const float y = item->position.y + (item->size.y - height) / 2;
    DrawText(font, item->position.x, y, u"( ", WhiteWithAlpha(item->alpha), kTextRightAligned);
    DrawText(font, item->position.x + item->size.x, y, u" )", WhiteWithAlpha(item->alpha), 0);
  }
}

void ScriptMenu::DrawGlows() {
  WindowManager* manager = Manager();
  GuiResource* circle = manager ? manager->FindResource("circleglow") : nullptr;
  if (circle && (circle->Kind() == kResourceColor || circle->Kind() == kResourceFont)) circle = nullptr;
  for (const Item* item : items_) {
    if (!item->glowResource) continue;
    const GuiRect rect{item->position.x, item->position.y, item->size.x, item->size.y};
    const uint32_t color = WhiteWithAlpha(item->glow);
    DrawResource(rect, item->glowResource, &color);
    if (Material* material = circle ? circle->GetMaterial() : nullptr) {
      // Added onto what is below for this draw only.
      const uint32_t blend = material->blendMode;
      material->blendMode = 3;
      DrawResource(rect, circle, &color);
      material->blendMode = blend;
    }
  }
}

void ScriptMenu::DrawTitle() {
  WindowManager* manager = Manager();
  if (!manager || !manager->MenuActive() || !titleFont_) return;
  const Application* application = Application::Instance();
  const uint32_t titleColor = application ? application->OverlayPalette()[32] : 0xFFFFFFFFu;
  // The title comes in through the menu's text effect, which showing the
  // menu restarts.
  const GuiDrawState& drawing = GuiDrawing();
  TextStyle style;
  TextStyle::Save(titleFont_, &style, 0, titleFont_->scaleX * drawing.scaleX, titleFont_->scaleY * drawing.scaleY,
                  titleColor);
  manager->TextEffects().DrawEffect(textEffect_, 48 * drawing.scaleX, 41 * drawing.scaleY, title_, titleFont_, 0);
  TextStyle::Restore(&style);
  if (helpChanged_) {
    help_ = pendingHelp_;
    helpChanged_ = false;
  }
  if (help_.empty()) return;
  float width = 0, height = 0;
  MeasureTextWithEscapes(help_, titleFont_, false, &width, &height);
  DrawText(titleFont_, 320, 404, help_, 0xFFFFFFFFu, kTextCentered);
  // The arrows point at the text from either side, centred on its line.
  const uint32_t white = 0xFFFFFFFFu;
  if (GuiResource* left = manager->FindResource("selection_arrow_l")) {
    const float w = GetResourceWidth(left), h = GetResourceHeight(left);
    DrawResource({320 - width / 2 - 5 - w, 404 + (height - h) / 2, w, h}, left, &white);
  }
  if (GuiResource* right = manager->FindResource("selection_arrow_r")) {
    const float w = GetResourceWidth(right), h = GetResourceHeight(right);
    DrawResource({320 + width / 2 + 5, 404 + (height - h) / 2, w, h}, right, &white);
  }
}

}  // namespace vv
