/*
 * Reads one loading screen from script globals and draws it scaled from virtual units to the real
 * screen. Read must come first, then LoadTextures, then Draw as often as needed; Read drops the
 * textures, so they have to be loaded again after it. Draw puts the items down first and then
 * either the animation or the bar, whose filled part follows the value set from outside. The
 * background picture is only named here, not drawn. The materials hold the texture pointers, which
 * ReleaseTextures gives back.
 */
#include "gui/LoadingScreenLayout.h"

#include <algorithm>

#include "app/PhraseTable.h"
#include "gui/ScriptTableEntries.h"
#include "render/DeviceTexture.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "script/Lua.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"
#include "ui/GuiDraw.h"

namespace vv {

namespace {

constexpr uint32_t kLayoutTextureFlags = 4;
constexpr int kScrollPeriodMs = 1024;
// The bar texture's rows that hold the stripes.
constexpr float kBarV0 = 0.015625f;
constexpr float kBarV1 = 0.9375f;

// Clearing the pointer makes a second call harmless, as happens when the destructor follows an
// explicit ReleaseTextures.
void DropTexture(Material& material) {
  if (material.textures[0]) material.textures[0]->Release();
  material.textures[0] = nullptr;
}

// A null text becomes an empty string, because a std::string must not be built from null.
std::string StringField(const ScriptValue& table, const char* name) {
  const char* text = table.GetString(name);
  return text ? std::string(text) : std::string();
}

void ReadItem(const ScriptValue& entry, LoadingScreenItem& item) {
  item.type = entry.GetInt("ItemType");
  const auto position = entry.GetVector2("Position");
  item.x = position[0];
  item.y = position[1];
  item.width = entry.GetFloat("Width");
  item.height = entry.GetFloat("Height");
  item.colorId = entry.GetInt("ColorId");
  ScriptValue alpha = entry.GetField("Alpha");
  const bool hasAlpha = !lua_isnil(alpha.State(), alpha.Index());
  alpha.RestoreTop();
  const float a = hasAlpha ? entry.GetFloat("Alpha") : 1.0f;
  // The range 0 to 1 matters to DrawItems, which shifts the alpha into the top byte of a colour.
  // An entry without Alpha is opaque.
  item.alpha = a >= 0.0f ? std::min(a, 1.0f) : 0.0f;  // NaN reads as 0
  if (item.type == LoadingScreenItem::kText) {
    item.phrase = entry.GetInt("Identifier");
    item.centred = entry.GetInt("Center") != 0;
    item.shiftPerLine = entry.GetFloat("XShiftPerLine");
    item.file = StringField(entry, "Font");
  } else if (item.type == LoadingScreenItem::kImage) {
    item.file = StringField(entry, "File");
    const auto size = entry.GetVector2("TexSize");
    const auto texels = entry.GetVector4("TexCoords");
    // A zero size would divide by nothing: the whole texture is taken.
    if (size[0] != 0.0f && size[1] != 0.0f) {
      // Texels become fractions of the texture: TexCoords 0, 0, 128, 64 with a TexSize of 256 by
      // 256 give 0, 0, 0.5, 0.25.
      item.texCoords[0] = texels[0] / size[0];
      item.texCoords[1] = texels[1] / size[1];
      item.texCoords[2] = texels[2] / size[0];
      item.texCoords[3] = texels[3] / size[1];
    }
  }
}

}  // namespace

void LoadingScreenLayout::Read(ScriptState& state) {
  // Has to come before the frame materials and items are replaced below, or their texture pointers
  // would be lost without a release.
  ReleaseTextures();
  const char* background = state.GetGlobal("Background").ToString();
  background_ = background ? background : "";
  state.Pop(1);

  ScriptValue bar = state.GetGlobal("LoadingBar");
  // Without a bar table the old bar fields keep their values, but LoadTextures and Draw skip them
  // while this flag is false.
  showsBar_ = IsScriptTable(bar);
  if (showsBar_) {
    barImage_ = StringField(bar, "Image");
    const auto position = bar.GetVector2("Position");
    barX_ = position[0];
    barY_ = position[1];
    barWidth_ = bar.GetFloat("Width");
    barHeight_ = bar.GetFloat("Height");
    scrollSpeed_ = bar.GetFloat("ScrollSpeed");
  }
  bar.RestoreTop();
  state.Pop(1);

  frameFiles_.clear();
  ScriptValue animation = state.GetGlobal("LoadingAnimation");
  // A layout has a bar or an animation, not both; when the script sets both, the bar wins.
  showsAnimation_ = !showsBar_ && IsScriptTable(animation);
  if (showsAnimation_) {
    const int frames = animation.GetInt("Frames");
    frameTime_ = animation.GetFloat("FrameTime");
    const auto position = animation.GetVector2("Position");
    animX_ = position[0];
    animY_ = position[1];
    animWidth_ = animation.GetFloat("Width");
    animHeight_ = animation.GetFloat("Height");
    ScriptValue files = animation.GetField("Files");
    ForEachTableEntry(files, frames, [&](const ScriptValue& entry) { frameFiles_.push_back(StringField(entry, "Name")); });
    animation.RestoreTop();
    // An animation without frames is switched off, as DrawAnimation takes a remainder by the
    // number of frames and would divide by zero.
    showsAnimation_ = !frameFiles_.empty();
  }
  animation.RestoreTop();
  state.Pop(1);
  frameMaterials_.assign(frameFiles_.size(), Material{});
  currentFrame_ = 0;
  elapsed_ = 0;
  lastMs_ = 0;

  items_.clear();
  const int count = state.GetGlobalInt("ItemCount");
  ScriptValue items = state.GetGlobal("Items");
  ForEachTableEntry(items, count, [&](const ScriptValue& entry) {
    LoadingScreenItem item;
    ReadItem(entry, item);
    // An unknown type draws nothing and is dropped.
    if (item.type >= LoadingScreenItem::kText && item.type <= LoadingScreenItem::kBox) items_.push_back(std::move(item));
  });
  items.RestoreTop();
  state.Pop(1);
}

LoadingScreenLayout::~LoadingScreenLayout() { ReleaseTextures(); }

// Sets the fields only: a new image shows after the next LoadTextures, and an animation, if the
// layout has one, is still drawn in the bar's place.
void LoadingScreenLayout::SetBar(std::string image, float x, float y, float width, float height) {
  showsBar_ = true;
  barImage_ = std::move(image);
  barX_ = x;
  barY_ = y;
  barWidth_ = width;
  barHeight_ = height;
}

// Loads only what Draw will use; an empty file name leaves its material without a texture.
void LoadingScreenLayout::LoadTextures(Renderer& renderer) {
  ReleaseTextures();
  auto load = [&](Material& material, const std::string& file) {
    if (!file.empty()) material.textures[0] = renderer.LoadTexture(nullptr, file.c_str(), kLayoutTextureFlags);
  };
  if (showsAnimation_)
    for (size_t i = 0; i < frameFiles_.size(); ++i) load(frameMaterials_[i], frameFiles_[i]);
  if (showsBar_) load(barMaterial_, barImage_);
  for (LoadingScreenItem& item : items_)
    if (item.type == LoadingScreenItem::kImage) load(item.material, item.file);
}

void LoadingScreenLayout::ReleaseTextures() {
  DropTexture(barMaterial_);
  for (Material& m : frameMaterials_) DropTexture(m);
  for (LoadingScreenItem& item : items_) DropTexture(item.material);
}

void LoadingScreenLayout::Draw(Renderer& renderer, int ms) {
  renderer.SetRenderOption(2, 0);
  renderer.SetRenderOption(3, 8);
  renderer.Begin2D();
  renderer.SetWorldIdentity();
  renderer.SetShaderState(0);
  DrawItems(renderer);
  // The items are flushed before the bar or animation is added, which therefore lies over them.
  renderer.Flush2D(3);
  if (showsAnimation_) DrawAnimation(renderer, ms);
  else if (showsBar_) DrawBar(renderer, ms);
  renderer.Flush2D(3);
  renderer.End2D();
}

// The value sets both the drawn width and the span of texture shown, so the stripes keep their
// size as the bar grows. At 0.5 a bar 200 units wide is drawn 100 wide with half the texture
// across it.
void LoadingScreenLayout::DrawBar(Renderer& renderer, int ms) {
  const GuiDrawState& screen = GuiDrawing();
  const float v = std::clamp(barValue_, 0.0f, 1.0f);
  // A negative time (a clock set back) still scrolls within one period.
  const int phase = ((ms % kScrollPeriodMs) + kScrollPeriodMs) % kScrollPeriodMs;
  // At 1280 ms the phase is 256 and u0 is 0.75; at -100 ms the phase is 924. As u0 falls, the
  // stripes move to the right.
  const float u0 = 1.0f - float(phase) / float(kScrollPeriodMs);
  renderer.Set2DMaterial(&barMaterial_);
  renderer.AddRect({barX_ * screen.scaleX, barY_ * screen.scaleY, (barX_ + v * barWidth_) * screen.scaleX,
                    (barY_ + barHeight_) * screen.scaleY, u0, kBarV0, u0 + v, kBarV1, 0xFFFFFFFFu});
}

}  // namespace vv

namespace vv {

// Items are drawn in list order, so a later one covers an earlier one where they overlap.
void LoadingScreenLayout::DrawItems(Renderer& renderer) {
  const GuiDrawState& screen = GuiDrawing();
  Material flat;
  flat.shader = renderer.GetShader(16);
  for (const LoadingScreenItem& item : items_) {
    const uint32_t base = item.colorId >= 0 && item.colorId < paletteCount_ ? palette_[item.colorId] : 0xFFFFFFFFu;
    // The palette gives only the colour; its top byte is replaced by the item's alpha, rounded to
    // the nearest step, so 0.5 becomes 128.
    const uint32_t color = (base & 0x00FFFFFFu) | uint32_t(item.alpha * 255.0f + 0.5f) << 24;
    const float x0 = item.x * screen.scaleX, y0 = item.y * screen.scaleY;
    const float x1 = (item.x + item.width) * screen.scaleX, y1 = (item.y + item.height) * screen.scaleY;
    if (item.type == LoadingScreenItem::kImage) {
      renderer.Set2DMaterial(&item.material);
      renderer.AddRect({x0, y0, x1, y1, item.texCoords[0], item.texCoords[1], item.texCoords[2], item.texCoords[3],
                        color});
    } else if (item.type == LoadingScreenItem::kBox) {
      renderer.Set2DMaterial(&flat);
      renderer.AddRect({x0, y0, x1, y1, 0, 0, 1, 1, color});
    } else {
      DrawTextItem(item, color);
    }
  }
}

void LoadingScreenLayout::DrawTextItem(const LoadingScreenItem& item, uint32_t color) {
  const FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find(item.file.c_str()) : nullptr;
  // An item whose font is not registered is left out, before any text style has been changed.
  if (!font) return;
  const PhraseTable* phrases = PhraseTable::Instance();
  const char16_t* text = phrases ? phrases->Get(item.phrase) : PhraseTable::kNoText;
  const GuiDrawState& screen = GuiDrawing();
  const float sx = screen.scaleX, sy = screen.scaleY;
  TextStyle style;
  TextStyle::Save(font, &style, item.centred ? int(kTextCentered) : 0, sx, sy, color);
  // Centred text ignores the item's x and width and is centred on 320 of 640. Otherwise a positive
  // width wraps the text in a box, and without one the text gets the room left to the right edge:
  // 600 units from x 40.
  if (item.centred) font->DrawText(320.0f * sx, item.y * sy, kTextCentered, 640.0f * sx, text);
  else if (item.width > 0) font->DrawTextWrappedBox(text, item.x * sx, item.y * sy, item.width * sx, item.shiftPerLine * sx);
  else font->DrawText(item.x * sx, item.y * sy, 0, (640.0f - item.x) * sx, text);
  TextStyle::Restore(&style);
}

void LoadingScreenLayout::DrawAnimation(Renderer& renderer, int ms) {
  // The animation moves on by the time between draws, so its speed does not
  // grow with the time the load has taken.
  elapsed_ += std::max(0, ms - lastMs_);
  // A layout shown again for a new load starts from a smaller time; the negative difference counts
  // as 0 and the new time is kept.
  lastMs_ = ms;
  // At most one frame passes per draw and the surplus is dropped. With a frame time of 100 and a
  // draw every 40 ms, the sum goes 40, 80, 120, and the frame changes on the third draw.
  if (float(elapsed_) > frameTime_) {
    currentFrame_ = (currentFrame_ + 1) % int(frameMaterials_.size());
    elapsed_ = 0;
  }
  const GuiDrawState& screen = GuiDrawing();
  renderer.Set2DMaterial(&frameMaterials_[currentFrame_]);
  renderer.AddRect({animX_ * screen.scaleX, animY_ * screen.scaleY, (animX_ + animWidth_) * screen.scaleX,
                    (animY_ + animHeight_) * screen.scaleY, 0, 0, 1, 1, 0xFFFFFFFFu});
}

}  // namespace vv
