/*
 * Fills, animates and draws the single menu box shown over a race, either as a framed message or
 * as a row of icon items between two bars. Reset clears the content and picks the mode, SetMessage
 * or AddItem fills it, Layout places it, and Show starts the slides and fades. Layout has to run
 * after the last item is added and before Show, because the row is centred from the item count and
 * the slides end at the places it set. Draw reads the widgets as the animator leaves them, while
 * the shown and itemsShown flags take effect at once.
 */
#include "hud/InGameMenu.h"

#include <cmath>
#include <numbers>

#include "game/GameSound.h"
#include "hud/InGameTables.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/Renderer.h"
#include "render/SpriteAtlas.h"
#include "render/TextureCache.h"
#include "ui/AnimatedWindowManager.h"

namespace vv {

namespace {

constexpr const char* kBoxPiecesPath = "data/menu/ingame_box_pieces.qed";
constexpr const char* kBoxPiecesTexture = "data/menu/ingame_box_pieces.tga";
// Just below the 480-high virtual screen: the bottom bar and the items start their slides here, so
// they come in from out of sight.
constexpr float kHiddenY = 490;

// Starts from the widget's current alpha, so callers that need a certain start must set it first.
// Without an animator the end value is set at once.
void Fade(InGameWidget& widget, float to, float seconds) {
  AnimatedWindowManager* animator = AnimatedWindowManager::Current();
  if (!animator) {
    widget.SetAlpha(to);
    return;
  }
  const int handle = animator->Add(&widget, kAnimateAlpha, kEaseLinear, false);
  animator->SetScalarAnimation(handle, widget.GetAlpha(), to, seconds);
}

// Unlike Fade, the start comes from the caller, not from the widget; without an animator the
// widget goes straight to its end place.
void Slide(InGameWidget& widget, GuiPoint from, GuiPoint to, float seconds) {
  AnimatedWindowManager* animator = AnimatedWindowManager::Current();
  if (!animator) {
    widget.SetPosition(to.x, to.y);
    return;
  }
  const int handle = animator->Add(&widget, kAnimatePosition, kEasePow, false);
  animator->SetVectorAnimation(handle, to, from, seconds);
}

bool Animated(InGameWidget& widget) {
  const AnimatedWindowManager* animator = widget.Manager();
  return animator && animator->Animates(&widget);
}

}  // namespace

InGameMenu::InGameMenu() {
  frame.style = 0;
  // The frame points into this same object, so a copied menu's frame would still refer to the
  // original's pieces.
  frame.pieces = &pieces;
  for (int i = 0; i < kCapacity; ++i) items[i].index = i;
}

InGameMenu& InGameMenu::Instance() {
  static InGameMenu menu;
  return menu;
}

void InGameMenu::Reset(bool fromOpaque, bool messageModeOn) {
  dimEnabled = barsEnabled = true;
  pendingPageWindow = nullptr;
  heldStep = 0;
  heldConfirm = false;
  clockMs = 0;
  messageMode = false;
  selected = 0;
  const Material* flat = host ? host->FlatMaterial() : nullptr;
  const struct {
    ImageWidget* panel;
    float y, h;
  } panels[] = {{&dim, 0, 480}, {&topBar, 0, 70}, {&bottomBar, 400, 80}};
  for (const auto& p : panels) {
    p.panel->SetMaterial(flat);
    p.panel->SetTexCoords(0, 0, 1, 1);
    p.panel->SetRgb(0);
    p.panel->SetPosition(0, p.y);
    p.panel->SetSize(640, p.h);
  }
  // Has to come before Fade, which reads the current alpha as its start: the panel runs from 1 or
  // 0 to 0.4 in 0.2 seconds.
  dim.SetAlpha(fromOpaque ? 1.0f : 0.0f);
  Fade(dim, 0.4f, 0.2f);
  message.SetFont("FontLarge");
  message.SetText(u"");
  message.align = 1;
  message.SetRgb(0xFFFFFF);
  message.SetAlpha(0);
  message.SetPosition(320, 290);
  message.SetSize(kMessageWidth, kMessageHeight);
  for (SpriteWidget& item : items) {
    item.SetRgb(0xFFFFFF);
    item.caption.clear();
  }
  // The old entries stay in the array; AddItem writes over them from the first one on.
  count = 0;
  defaultPage = 0;
  messageMode = messageModeOn;
  afterMessageHook = nullptr;
  if (messageMode) {
    frame.SetPosition(320, 240);
    frame.SetSize(317, 180);
    frame.color = 0xFFFFFFFFu;
    frame.parent = &dim;
  } else {
    frame.SetAlpha(0);
    frame.parent = nullptr;
  }
}

// Stops at the first font whose wrapped lines are at most 164 high. If neither fits, the medium
// font stays, being the last one set. The frame's own place and size come from Reset in message
// mode, not from here.
void InGameMenu::SetMessage(std::u16string_view text) {
  messageMode = true;
  // Wrapped to the frame's width in the large font; a text whose lines
  // would run out of the frame (a split screen's prompt naming two keys in
  // a quarter of the screen) takes the medium one. The width is set again
  // each time: the last layout left the message as wide as its last text.
  for (const char* font : {"FontLarge", "FontMedium"}) {
    message.SetFont(font);
    message.SetSize(kMessageWidth, kMessageHeight);
    message.SetText(text);
    message.WrapText();
    if (message.Measure().y <= kMessageFitHeight) break;
  }
}

void InGameMenu::AddItem(std::u16string_view text, int32_t messageId, const AtlasSprite* sprite, int32_t page) {
  if (count >= kCapacity) return;
  SpriteWidget& item = items[count++];
  item.page = page;
  item.messageId = messageId;
  item.caption.assign(text);
  item.sprite = sprite;
  // An item without a sprite has no size of its own but still takes a full cell in Layout.
  const auto size = sprite ? sprite->Size() : std::array<float, 2>{0, 0};
  item.SetSize(size[0], size[1]);
  item.SetAlpha(0);
  item.SetPosition(368, 381);
}

void InGameMenu::Layout() {
  if (messageMode) {
    const GuiPoint size = message.Measure();
    // Centres the lines vertically on the frame's position: with the frame at y 240, a text 100
    // high starts at 190.
    message.SetPosition(frame.x, frame.y - size.y / 2);
    message.SetSize(size.x, size.y);
    return;
  }
  // Half a step to the left per item: three items start at 320 - 76.5 = 243.5, with cells at
  // 243.5, 294.5 and 345.5. The 25.5 is half of kItemStep and has to change with it.
  float x0 = 320 - float(count) * 25.5f;
  for (int i = 0; i < count; ++i) {
    SpriteWidget& item = items[i];
    // Centres the sprite in its 41 x 45 cell; one 31 wide is moved right by 5.
    item.SetPosition(x0 + (kItemWidth - item.w) / 2, kItemRowY + (kItemHeight - item.h) / 2);
    x0 += kItemStep;
  }
}

void InGameMenu::Show() {
  if (messageMode) {
    frame.parent = nullptr;
    Fade(frame, 1.0f, 0.2f);
    message.parent = &frame;
    Fade(message, 1.0f, 0.2f);
  } else {
    topBar.parent = &dim;
    Slide(topBar, {0, -80}, {0, 0}, 0.3f);
    Fade(topBar, 0.6f, 0.15f);
    bottomBar.parent = &dim;
    Slide(bottomBar, {0, kHiddenY}, {0, 400}, 0.3f);
    Fade(bottomBar, 0.6f, 0.15f);
    ShowItems();
    pendingPageWindow = &bottomBar;
  }
  // Hide releases this hold, so a Show needs its matching Hide.
  if (gameSound) gameSound->HoldReverbZone();
  shown = true;
  // Corrects the true that ShowItems has just set when the row is empty.
  itemsShown = count > 0;
}

// Draw paints nothing once shown is false, so these fades are not seen here. They still matter:
// Reset leaves the bars' alpha alone and Show fades from the current value, so the bars have to be
// brought back to 0.
void InGameMenu::Hide() {
  shown = itemsShown = false;
  Fade(dim, 0, 0.1f);
  topBar.parent = bottomBar.parent = nullptr;
  Fade(topBar, 0, 0.1f);
  Fade(bottomBar, 0, 0.1f);
  for (int i = count - 1; i >= 0; --i) {
    items[i].parent = nullptr;
    Fade(items[i], 0, 0.1f);
  }
  if (messageMode) {
    frame.parent = nullptr;
    Fade(frame, 0, 0.1f);
    message.parent = &frame;
    Fade(message, 0, 0.1f);
  }
  if (gameSound) gameSound->ReleaseReverbZone();
}

void InGameMenu::ShowItems() {
  itemsShown = true;
  for (int i = 0; i < count; ++i) {
    SpriteWidget& item = items[i];
    item.parent = &bottomBar;
    Fade(item, 1.0f, 0.2f);
    // The place set by Layout is the end of the slide; the start lies straight below it, at the
    // same x.
    Slide(item, {item.x, kHiddenY}, {item.x, item.y}, 0.3f);
  }
}

// The items vanish at once because Draw checks itemsShown, but the entries and the count stay, so
// ShowItems can bring the same row back.
void InGameMenu::HideItems() {
  for (int i = count - 1; i >= 0; --i) Fade(items[i], 0, 0.1f);
  itemsShown = false;
}

void InGameMenu::DrawLayer(int32_t ms, void* menu) {
  auto* self = static_cast<InGameMenu*>(menu);
  if (self && self->shown) self->Draw(ms);
}

// Paints from back to front: dim panel, frame or bars, message, items, then whatever the host
// draws. The early returns stand before Begin2D so that the batch is not left open, and the font's
// style is put back at the end.
void InGameMenu::Draw(int32_t ms) {
  if (!shown) return;
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  float sx = 1, sy = 1;
  VirtualScreenScale(&sx, &sy);
  renderer->Begin2D();
  renderer->SetWorldIdentity();
  renderer->SetShaderState(0);
  const FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("FontMedium") : nullptr;
  TextStyle style;
  if (font) TextStyle::Save(font, &style, kTextCentered, sx, sy, 0xFFFFFFFFu);
  if (dimEnabled) dim.Draw();
  if (messageMode) {
    frame.Draw();
  } else if (barsEnabled) {
    topBar.Draw();
    bottomBar.Draw();
  }
  if (messageMode) message.Draw();
  clockMs += ms;
  if (itemsShown && count > 0) {
    const float pi = std::numbers::pi_v<float>;
    for (int i = 0; i < count; ++i) {
      SpriteWidget& item = items[i];
      item.Draw();
      if (i != selected) continue;
      // One pulse a second: g is 0.5 at 0 ms, 1 at 250 ms and 0 at 750 ms, so the value passed for
      // the glow below swings between 0.5 and 0.9.
      float g = (std::cos(float(clockMs) * 0.002f * pi - pi / 2) + 1) / 2;
      if (host && host->ActivePageLocked()) g = 1;
      if (const AtlasSprite* glow = host ? host->GlowSprite() : nullptr) {
        const auto size = glow->Size();
        // Takes back Layout's centring to find the cell's corner, so the glow's place does not
        // depend on the icon's size. Drawn after the icon, it lies over it.
        DrawAtlasSprite(*glow, item.x + (item.w - kItemWidth) / 2, item.y + (item.h - kItemHeight) / 2, size[0], size[1],
                   nullptr, g * 0.4f + 0.5f);
      }
      // The caption waits until the animator has finished with the item, so it does not show while
      // the icon is still sliding in.
      if (font && !item.caption.empty() && !Animated(item))
        font->DrawText(320 * sx, 397 * sy, kTextCentered, 0, item.caption.c_str());
    }
  }
  if (host) host->DrawOverMenu(ms);
  renderer->End2D();
  if (font) TextStyle::Restore(&style);
}

void InGameMenu::LoadBoxPieces() {
  // Drops the material of an earlier load, which would leak when the pointer is replaced below.
  FreeBoxPieces();
  // Without a texture cache nothing is drawn: no pictures, no tables.
  TextureCache* cache = TextureCache::Instance();
  if (!cache) return;
  auto* material = new Material();
  material->name = "ingame_box_pieces";
  material->textures[0] = cache->GetTexture(kBoxPiecesTexture, 1, 38);
  material->blendMode = 1;
  for (int k = 0; k < 4; ++k) material->color1[k] = material->color3[k] = 1.0f;
  material->flags = 78;
  if (Renderer* renderer = CurrentRenderer()) SetMaterialShader(*material, *renderer, 15);
  pieces.material = material;
  const RectTable table = ReadRectTableFile(kBoxPiecesPath, "ingame_box_pieces", BoxPieces::kNames, BoxPieces::kCount);
  pieces.textureWidth = table.width;
  pieces.textureHeight = table.height;
  for (int i = 0; i < BoxPieces::kCount; ++i)
    for (int k = 0; k < 4; ++k) pieces.rects[i][k] = table.rects[i][size_t(k)];
}

void InGameMenu::FreeBoxPieces() {
  delete pieces.material;
  // With the pointer cleared, a second call deletes null, which does nothing.
  pieces.material = nullptr;
}

}  // namespace vv
