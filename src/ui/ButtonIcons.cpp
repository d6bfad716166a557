/*
 * Sets text in which tokens such as #OK# stand for button pictures. One walk measures the text,
 * another draws its characters and notes where pictures go, and a last step draws those pictures.
 * Both walks test for a newline, a doubled #, a token and a colour escape in the same order, and
 * must stay in step or aligned lines shift. The pictures come from one shared table, which has to
 * be set and loaded first; each lookup checks that its texture bucket has not been released.
 */
#include "ui/ButtonIcons.h"

#include <algorithm>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "render/Font.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "ui/GuiText.h"

namespace vv {

namespace {

// Entry n is kTokens[n - 1], which leaves 0 free to mean no token. The rows must keep the order of
// kPadIcons, which is indexed the same way.
constexpr ButtonToken kTokens[kButtonTokenCount] = {
    {kIconEnter, 8, u"#OK#"},       {kIconEscape, 9, u"#BACK#"},      {kIconDelete, 3, u"#INFO#"},
    {kIconDelete, 2, u"#EXTRA#"},   {kIconLeftArrow, 12, u"#PREV#"},  {kIconRightArrow, 13, u"#NEXT#"},
    {kIconRagdoll, 5, u"#RESET#"},  {7, 7, u"#LIVE#"},        {8, 8, u"#PADOK#"},
};

ButtonIcons* g_instance = nullptr;

// A pad's own picture for each token, in token order: A for OK, B for
// BACK, Y and X for the two extras, the pad's left and right, the
// keyboard's rag-doll and live pictures where a pad has none of its own,
// and A for the pad's OK (which is A on every device).
constexpr int kPadIcons[kButtonTokenCount] = {8, 9, 11, 10, 24, 25, kIconRagdoll, 7, 8};

// Whether the player last used a pad (or wheel): its pictures then name
// the buttons, not the keyboard's keys.
bool PadInUse() {
  // Without an input manager or an active device this is false, so the keyboard pictures are
  // shown.
  const InputManager* input = InputManager::Instance();
  const InputController* device = input ? input->Device(input->LastActiveDevice()) : nullptr;
  return device && device->Type() != kControllerTypeKeyboard;
}

// The picture a token shows on the device in use.
int TokenIcon(int entry) { return PadInUse() ? kPadIcons[entry - 1] : kTokens[entry - 1].icon; }

float LineHeight(const Font* font) { return font->Data().lineHeight * font->scaleY * GlobalFontScale(); }

// The width a token takes: a space, then its picture at the font's
// horizontal scale (nothing when the pictures are not loaded).
float TokenWidth(Font* font, int entry) {
  // Measuring and drawing both advance by this width, so a token without a loaded picture still
  // takes its space in both.
  float width = font->GetCharAdvance(u' ');
  if (ButtonIcons* icons = ButtonIcons::Instance())
    if (const AtlasSprite* sprite = icons->Icon(TokenIcon(entry))) width += sprite->Size()[0] * font->scaleX;
  return width;
}

// The caller must keep at below text.size(). This test comes before the token test, so "##OK#"
// starts with a plain # and its second # cannot open a token.
bool IsDoubledHash(std::u16string_view text, size_t at) {
  return text[at] == u'#' && at + 1 < text.size() && text[at + 1] == u'#';
}

}  // namespace

const ButtonToken* ButtonTokenEntry(int entry) {
  return entry >= 1 && entry <= kButtonTokenCount ? &kTokens[entry - 1] : nullptr;
}

int FindButtonToken(std::u16string_view text, size_t at, size_t* length) {
  if (at >= text.size() || text[at] != u'#') return 0;
  for (int entry = 1; entry <= kButtonTokenCount; ++entry) {
    const std::u16string_view token = kTokens[entry - 1].text;
    // substr stops at the end of the text, so a token cut short there compares unequal and nothing
    // is read past the end. No token is the beginning of another, so the order of the entries does
    // not affect the match.
    if (text.substr(at, token.size()) == token) {
      if (length) *length = token.size();
      return entry;
    }
  }
  return 0;
}

ButtonIcons::~ButtonIcons() {
  // Another table may have been set since, and that one must stay current.
  if (g_instance == this) g_instance = nullptr;
}

ButtonIcons* ButtonIcons::Instance() { return g_instance; }
void ButtonIcons::SetInstance(ButtonIcons* icons) { g_instance = icons; }

void ButtonIcons::Clear() {
  // The entries point at sprites of the two atlases, so they are dropped together with them. A
  // bucket_ of -1 is what marks the table as not loaded.
  icons_.fill(nullptr);
  pcButtons_.Free();
  controlKeys_.Free();
  bucket_ = -1;
}

void ButtonIcons::LoadButtonIcons(int bucket) {
  Clear();
  AtlasSprite** icon = icons_.data();
  // Each request pairs a sprite name with the slot it fills, and a null pair ends the list.
  // Together the two lists cover indices 0 to 25 once each, so a new picture needs a free index
  // and a larger kButtonIconCount.
  const SpriteRequest pc[] = {{"enter_btn", &icon[16]},   {"esc_btn", &icon[17]},     {"delete_btn", &icon[18]},
                              {"ragdoll_btn", &icon[19]}, {"l_arrow_btn", &icon[20]}, {"r_arrow_btn", &icon[21]},
                              {nullptr, nullptr}};
  const SpriteRequest pad[] = {{"ps2_square", &icon[0]},  {"ps2_cross", &icon[1]},   {"ps2_circle", &icon[2]},
                               {"ps2_triangle", &icon[3]}, {"ps2_l1", &icon[4]},      {"ps2_r1", &icon[5]},
                               {"ps2_l2", &icon[6]},       {"ps2_r2", &icon[7]},      {"xbox_a", &icon[8]},
                               {"xbox_b", &icon[9]},       {"xbox_x", &icon[10]},     {"xbox_y", &icon[11]},
                               {"xbox_black", &icon[12]},  {"xbox_white", &icon[13]}, {"xbox_trig_l", &icon[14]},
                               {"xbox_trig_r", &icon[15]}, {"ps2_up", &icon[22]},     {"ps2_down", &icon[23]},
                               {"ps2_left", &icon[24]},    {"ps2_right", &icon[25]},  {nullptr, nullptr}};
  // Blend mode 1: the pictures have alpha edges.
  pcButtons_.Load("data/menu", "pc_buttons", pc, 1, bucket);
  controlKeys_.Load("data/menu", "control_keys", pad, 1, bucket);
  // Set before the cache test: without a cache, Stale is true and the next Loaded call empties the
  // table again.
  bucket_ = bucket;
  TextureCache* cache = TextureCache::Instance();
  if (!cache) return;
  // The pictures are wanted now, not at a loading screen's pace.
  for (size_t i = cache->Count(bucket); i > 0; --i) cache->LoadNext(bucket);
  // Stale compares this with the bucket's present generation: if 3 was stored and the cache now
  // says 4, the pictures are dropped.
  bucketGeneration_ = cache->Generation(bucket);
}

bool ButtonIcons::Stale() const {
  const TextureCache* cache = TextureCache::Instance();
  return bucket_ < 0 || !cache || cache->Generation(bucket_) != bucketGeneration_;
}

bool ButtonIcons::Loaded() {
  // The atlases' materials point at the bucket's textures: once it is
  // released they are let go before anything can draw with them.
  if (bucket_ >= 0 && Stale()) Clear();
  return bucket_ >= 0;
}

const AtlasSprite* ButtonIcons::Icon(int index) {
  // Loaded may clear the table, so it has to run before the slot is read. A sprite returned here
  // is good only until the next Clear, so look it up again for each use.
  if (index < 0 || index >= kButtonIconCount || !Loaded()) return nullptr;
  return icons_[size_t(index)];
}

void MeasureTextWithIcons(Font* font, std::u16string_view text, bool firstLineOnly, float* width, float* height) {
  float widest = 0, line = 0, h = 0;
  if (font) {
    const float lineHeight = LineHeight(font);
    // Empty text still counts as one line. At a line height of 20, "A\nB" gives 40, and a trailing
    // newline adds another 20. A null font gives 0 for both results.
    h = lineHeight;
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      size_t length = 0;
      if (c == u'\n') {
        if (firstLineOnly) break;
        widest = std::max(widest, line);
        line = 0;
        h += lineHeight;
      } else if (IsDoubledHash(text, i)) {
        line += font->GetCharAdvance(u'#');
        ++i;
      } else if (const int entry = FindButtonToken(text, i, &length); entry > 0) {
        line += TokenWidth(font, entry);
        // The loop's own ++i takes the last character: "#OK#" has length 4, so i moves by 3 here
        // and by 1 there.
        i += length - 1;
      } else if (ParseColourEscape(text, i, &length) >= 0) {
        i += length - 1;
      } else {
        line += font->GetCharAdvance(c);
      }
    }
  }
  // The last line has no newline to fold it into widest, so it is compared here.
  if (width) *width = std::max(widest, line);
  if (height) *height = h;
}

int DrawTextWithIcons(Font* font, float x, float y, std::u16string_view text, std::vector<PlacedIcon>* icons,
                      const uint32_t* palette) {
  if (!font) return 0;
  const EscapedTextPass pass(font, palette);
  const float lineHeight = LineHeight(font);
  int count = 0;
  // Starts one line too high because each line start adds lineHeight, the first included: with y =
  // 100 and a height of 20, penY goes from 80 to 100, then to 120.
  float penX = x, penY = y - lineHeight;
  bool lineStart = true;
  auto drawOne = [&](char16_t c) {
    const char16_t one[2] = {c, 0};
    font->DrawText(penX, penY, 0, 0, one);
    penX += font->GetCharAdvance(c);
  };
  // The extra turn at text.size() can only place an empty line after a final newline; it leaves
  // before text[i] would be read.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (lineStart) {
      float lineWidth = 0;
      // Left-aligned text needs no width, which saves measuring each line ahead of drawing it.
      if (pass.savedAlignment & (kTextCentered | kTextRightAligned))
        MeasureTextWithIcons(font, text.substr(i), true, &lineWidth, nullptr);
      penX = pass.LineX(x, lineWidth);
      penY += lineHeight;
      lineStart = false;
    }
    if (i == text.size()) break;
    const char16_t c = text[i];
    size_t length = 0;
    if (c == u'\n') {
      lineStart = true;
    } else if (IsDoubledHash(text, i)) {
      drawOne(u'#');
      ++i;
    } else if (const int entry = FindButtonToken(text, i, &length); entry > 0) {
      const float space = font->GetCharAdvance(u' ');
      // The picture starts after the space that TokenWidth includes. With the pen at 50, a space
      // of 6 and a picture 20 wide, it goes at 56 and the next character at 76.
      if (icons) icons->push_back({TokenIcon(entry), penX + space, penY});
      ++count;
      penX += TokenWidth(font, entry);
      i += length - 1;
    } else if (const int colour = ParseColourEscape(text, i, &length); colour >= 0) {
      // Takes the palette's RGB but keeps the font's saved alpha, so faded text stays faded:
      // 0x80FFFFFF with palette entry 0xFF00FF00 gives 0x8000FF00.
      if (pass.palette) font->color = (pass.savedColor & 0xFF000000u) | (pass.palette[colour] & 0xFFFFFFu);
      i += length - 1;
    } else {
      drawOne(c);
    }
  }
  return count;
}

void DrawTextWithButtonIcons(Font* font, std::u16string_view text, float x, float y) {
  if (!font) return;
  std::vector<PlacedIcon> placed;
  // The characters are drawn even when there is no table or renderer for the pictures.
  DrawTextWithIcons(font, x, y, text, &placed);
  ButtonIcons* icons = ButtonIcons::Instance();
  Renderer* renderer = CurrentRenderer();
  if (!icons || !renderer) return;
  const float lineHeight = LineHeight(font);
  const uint32_t white = (font->color & 0xFF000000u) | 0xFFFFFFu;
  for (const PlacedIcon& at : placed) {
    const AtlasSprite* sprite = icons->Icon(at.icon);
    if (!sprite) continue;
    const auto size = sprite->Size();
    // Neighbouring pictures can come from different atlases, so each sets its own material within
    // its own Begin2D and End2D pair.
    renderer->Begin2D();
    renderer->Set2DMaterial(sprite->material);
    SpriteAtlas::Draw2DQuadClipped(sprite, at.x, at.y + (lineHeight - size[1] * font->scaleX) / 2,
                                   size[0] * font->scaleX, size[1] * font->scaleY, &white);
    renderer->End2D();
  }
}

}  // namespace vv
