#pragma once

// Timed text animations keyed by ids their owners keep: a typewriter
// reveal, zooms that fade in or out, and a highlight wave. The owner
// advances the clock. An id no entry has makes every operation do nothing,
// including the ids given once the list is full.

#include <cstdint>
#include <string>

namespace vv {

class Font;

enum TextEffectKind : int {
  kTextReveal = 0,
  kTextZoomIn = 2,
  kTextZoomOut = 3,
  kTextWave = 4,
};

class TextEffectList {
 public:
  static constexpr int kCapacity = 64;

  int AddEffect();
  void RemoveEffect(int id);
  void SetEffect(int id, int kind, float duration, int parameter, Font* font = nullptr);
  void StartEffect(int id);
  void StopEffect(int id);
  // Draws the text at (x, y) as the effect stands now (wrapped to the
  // width when it is above 0); whether the effect has finished.
  bool DrawEffect(int id, float x, float y, const std::u16string& text, Font* font, float wrapWidth);
  void Destroy() { count_ = 0; }

  void Advance(float seconds) { clock_ += seconds; }
  void SetClock(float seconds) { clock_ = seconds; }
  float Clock() const { return clock_; }
  int Count() const { return count_; }

  struct Entry {
    int id = 0;
    int kind = 0;
    float start = 0;
    float duration = 0;
    int parameter = 0;
    bool running = false;
    bool finished = false;
    Font* font = nullptr;
  };
  // An entry as it was last set and started (null for an unknown id).
  const Entry* Lookup(int id) const;

 private:
  Entry* Find(int id);

  int nextId_ = 0;
  float clock_ = 0;
  int count_ = 0;
  Entry entries_[kCapacity];
};

}  // namespace vv
