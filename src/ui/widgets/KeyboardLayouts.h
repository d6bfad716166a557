#pragma once

// The on-screen keyboard's keys: a grid of 4 rows by 12 columns filled from
// one of three fixed layouts (letters, symbols, accented letters), adapted
// to the keyboard's mode and to whether the text is still empty; and the
// moves of the selection over the grid. Every move and every build stays
// inside the grid.

#include <array>
#include <cstdint>
#include <string>

namespace vv {

inline constexpr int kKeyRows = 4;
inline constexpr int kKeyColumns = 12;

// Key codes: 0 no key; bit 0x8000 shown but disabled; 0x1001-0x1009 the
// special keys; anything else a character key typing its label.
enum KeyCode : int32_t {
  kKeyNone = 0,
  kKeyDisabled = 0x8000,
  kKeySymbols = 0x1001,
  kKeyAlphabet = 0x1002,
  kKeyAccents = 0x1003,
  kKeyDelete = 0x1006,
  kKeySpace = 0x1007,
  kKeyDone = 0x1008,
  kKeyCase = 0x1009,
};

enum KeyLayoutKind : int { kLayoutLetters = 0, kLayoutSymbols = 1, kLayoutAccents = 2 };

// The keyboard's modes (the scripts' VKMODE_ values).
enum KeyboardMode : int {
  kKeyboardNormal = 0,
  kKeyboardGamertag = 1,
  kKeyboardEmail = 2,
  kKeyboardNickname = 3,
  kKeyboardPassword = 4,
  kKeyboardCheatCodes = 5,
};

inline bool IsSpecialKey(int32_t code) { return code >= kKeySymbols && code <= kKeyCase; }
inline bool IsKeyDisabled(int32_t code) { return (code & kKeyDisabled) != 0; }
// Codes of A to Z (which the digits share): the keys that follow the case
// toggle.
inline bool FollowsCase(int32_t code) { return code >= 65 && code <= 90; }

struct KeyCell {
  int32_t code = kKeyNone;
  int32_t span = 1;        // columns covered; the covered ones after the first are empty
  std::u16string label;
};

// The labels of the special keys, from the phrase table when one is loaded.
struct KeyLabels {
  std::u16string done = u"DONE", del = u"DELETE", accents = u"ACCENTS", symbols = u"SYMBOLS",
                 alphabet = u"ALPHABET", space = u"SPACE";
  // The phrase table's keyboard texts, or the words above without one.
  static KeyLabels FromPhrases();
};

struct KeyGrid {
  std::array<std::array<KeyCell, kKeyColumns>, kKeyRows> cells;
  int kind = kLayoutLetters;

  const KeyCell& At(int row, int column) const { return cells[size_t(row)][size_t(column)]; }
  bool HasKey(int row, int column) const { return At(row, column).code != kKeyNone; }

  // Clears every cell and fills the layout for the mode; `textEmpty` and
  // `lowerCase` adapt the keys that depend on them.
  void Build(int layoutKind, int mode, bool textEmpty, bool lowerCase, const KeyLabels& labels);

  // The selection's moves from (row, column); each leaves a valid cell.
  void MoveLeft(int* row, int* column) const;
  void MoveRight(int* row, int* column) const;
  void MoveUp(int* row, int* column) const;
  void MoveDown(int* row, int* column) const;

  // A selection left on an empty cell that a wider key covers (after a
  // rebuild) goes to that key.
  void SnapToKey(int row, int* column) const;

 private:
  // Leftwards from `column` to the first key whose code differs from `code`,
  // or back to `column`.
  int LeftFrom(int row, int column, int32_t code) const;
};

}  // namespace vv
