/*
 * Keeps a small array of timed text effects, addressed by id, and draws text at the stage each has
 * reached. An effect is added, configured, started and then drawn every frame; its progress is the
 * shared clock less its start time, so drawing advances nothing. Drawing changes the font's
 * colour, scale and alignment and restores them at the end. Unknown ids are ignored throughout.
 */
#include "ui/TextEffectList.h"

#include <algorithm>
#include <cmath>

#include "render/Font.h"
#include "ui/GuiText.h"

namespace vv {

namespace {

// Added to a scale of 1, so a zoom starts or ends at 2.5 times the normal size.
constexpr float kZoomGrowth = 1.5f;
constexpr float kWaveGrowth = 0.2f;
constexpr uint32_t kWaveAlpha = 127;

uint32_t WithAlpha(uint32_t color, float alpha) {
  const float a = std::fmin(std::fmax(std::round(alpha), 0.0f), 255.0f);
  return (uint32_t(a) << 24) | (color & 0xFFFFFFu);
}

// One character scaled by `scale` about the centre of its normal place.
void DrawScaledChar(Font* font, char16_t c, float x, float y, float scale, uint32_t color, float sx, float sy) {
  // The advance is read before the scale changes, so the font must come in at sx and sy. A
  // character 20 wide at scale 1.5 moves left by 5, which keeps its centre in place.
  const float w = font->GetCharAdvance(c), h = font->Data().lineHeight * sy * GlobalFontScale();
  font->scaleX = sx * scale;
  font->scaleY = sy * scale;
  font->color = color;
  const char16_t one[2] = {c, 0};
  font->DrawText(x - w * (scale - 1) / 2, y - h * (scale - 1) / 2, 0, 0, one);
  font->scaleX = sx;
  font->scaleY = sy;
}

}  // namespace

// The pointer is good until the next removal, which shifts later entries down.
TextEffectList::Entry* TextEffectList::Find(int id) {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].id == id) return &entries_[i];
  return nullptr;
}

const TextEffectList::Entry* TextEffectList::Lookup(int id) const {
  return const_cast<TextEffectList*>(this)->Find(id);
}

int TextEffectList::AddEffect() {
  // Ids count upwards, so removing an entry does not free its id for the next one.
  const int id = nextId_++;
  // A full list hands out an id no entry has, instead of writing past it.
  if (count_ >= kCapacity) return id;
  entries_[count_] = Entry{};
  entries_[count_].id = id;
  ++count_;
  return id;
}

void TextEffectList::RemoveEffect(int id) {
  Entry* e = Find(id);
  if (!e) return;
  // Closes the gap in order, keeping the used entries at the front, where Find looks.
  for (Entry* end = entries_ + count_ - 1; e < end; ++e) *e = e[1];
  --count_;
}

void TextEffectList::SetEffect(int id, int kind, float duration, int parameter, Font* font) {
  if (Entry* e = Find(id)) {
    e->kind = kind;
    // An infinite or NaN duration would spoil the division in DrawEffect; 0 holds the effect at
    // its start.
    e->duration = std::isfinite(duration) ? duration : 0.0f;
    e->parameter = parameter;
    e->font = font;
  }
}

void TextEffectList::StartEffect(int id) {
  if (Entry* e = Find(id)) {
    e->running = true;
    e->finished = false;
    // Starting again rewinds a running or finished effect.
    e->start = clock_;
  }
}

void TextEffectList::StopEffect(int id) {
  if (Entry* e = Find(id)) e->running = e->finished = false;
}

bool TextEffectList::DrawEffect(int id, float x, float y, const std::u16string& given, Font* font, float wrapWidth) {
  Entry* e = Find(id);
  if (!e) return false;
  if (!font) font = e->font;
  // An effect started ahead of the clock draws as at its start.
  float elapsed = e->running ? std::max(clock_ - e->start, 0.0f) : 0.0f;
  // Holds a finished effect at its last stage however far the clock has moved on.
  if (e->finished) elapsed = e->duration;
  float t = e->duration > 0 ? elapsed / e->duration : 0.0f;
  bool finished = false;
  // A zero duration stays at its start and never finishes.
  if (e->duration > 0 && t >= 1) {
    t = 1;
    // The flag stays set, so later draws report the end again until the effect is started or
    // stopped.
    finished = e->finished = true;
  }
  // Comes after the timing, so an effect without a font still finishes.
  if (!font) return finished;
  const std::u16string text = wrapWidth > 0 ? WrapText(font, given, wrapWidth) : given;
  // From here the font's state is changed; a return added before the restoring lines would leave
  // it altered.
  const uint32_t color = font->color, alignment = font->alignment;
  const float sx = font->scaleX, sy = font->scaleY, a0 = float(color >> 24);
  const bool centred = (alignment & kTextCentered) != 0;
  float width = 0, height = 0;
  MeasureTextWithEscapes(text, font, false, &width, &height);
  switch (e->kind) {
    case kTextReveal:
    case kTextWave: {
      font->alignment = alignment & ~uint32_t(kTextCentered | kTextRightAligned);
      // Each character, spaces and newlines included, gets an equal share of the duration.
      const float d = text.empty() ? 0.0f : e->duration / float(text.size());
      float px = x, py = y;
      bool lineStart = true;
      for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (lineStart && centred) {
          float lineWidth = 0, lineHeight = 0;
          // Measures from here to the next newline, so every line is centred by its own width.
          MeasureTextWithEscapes(text.substr(i), font, true, &lineWidth, &lineHeight);
          px = x - lineWidth / 2;
        }
        lineStart = false;
        if (c == u'\n') {
          px = x;
          py += font->Data().lineHeight * sy * GlobalFontScale();
          lineStart = true;
          continue;
        }
        // The character's own progress. Four characters over 2 seconds get 0.5 each; at 0.75 the
        // first has 1.5 (done), the second 0.5 and the third -0.5 (not begun). A reveal then draws
        // the second at scale 1.75 and half alpha and hides the third; a wave draws the second at
        // 1.1 and the others plainly.
        const float m = d > 0 ? (elapsed - float(i) * d) / d : 0.0f;
        if (c != u' ') {
          if (e->kind == kTextReveal) {
            if (m >= 1) DrawScaledChar(font, c, px, py, 1, color, sx, sy);
            else if (m > 0) DrawScaledChar(font, c, px, py, 1 + (1 - m) * kZoomGrowth, WithAlpha(color, m * a0), sx, sy);
          } else if (m > 0 && m < 1) {
            DrawScaledChar(font, c, px, py, 1 + m * kWaveGrowth, WithAlpha(color, kWaveAlpha), sx, sy);
          } else {
            DrawScaledChar(font, c, px, py, 1, color, sx, sy);
          }
        }
        // DrawScaledChar has put the scale back, so the spacing stays that of unscaled text.
        px += font->GetCharAdvance(c);
      }
      break;
    }
    case kTextZoomIn: {
      // At t 0 the text is 2.5 times its size and fully transparent; at 1 it is normal.
      const float scale = 1 + (1 - t) * kZoomGrowth;
      font->scaleX = sx * scale;
      font->scaleY = sy * scale;
      font->color = WithAlpha(color, t * a0);
      font->DrawText(x, y, 0, 0, text.c_str());
      break;
    }
    case kTextZoomOut: {
      const float scale = 1 + t * kZoomGrowth;
      // Centring is worked out from the unscaled width and the alignment bits cleared, so that the
      // growth below can spread evenly about the text's centre.
      const float left = centred ? x - width / 2 : x;
      font->alignment = alignment & ~uint32_t(kTextCentered | kTextRightAligned);
      font->scaleX = sx * scale;
      font->scaleY = sy * scale;
      font->color = WithAlpha(color, (1 - t) * a0);
      font->DrawText(left - width * (scale - 1) / 2, y - height * (scale - 1) / 2, 0, 0, text.c_str());
      break;
    }
    default:
      break;
  }
  font->color = color;
  font->scaleX = sx;
  font->scaleY = sy;
  font->alignment = alignment;
  return finished;
}

}  // namespace vv
