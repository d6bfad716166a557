/*
 * Fills the key grid and moves a selection across it. KeyGrid::Build clears the cells, then one of
 * three builders writes the keys through GridWriter. A wide key is stored in its first cell only,
 * and the cell it covers keeps code 0; the moves depend on this when they skip empty cells or look
 * left for a key. Build has to run before the moves can find any key, and SnapToKey serves a
 * selection kept across a rebuild.
 */
#include "ui/widgets/KeyboardLayouts.h"

#include "app/PhraseTable.h"

namespace vv {

namespace {

// The digit keys 1 to 9 and 0 carry the codes of A to J.
constexpr int32_t kDigitCode = 65;
constexpr char16_t kDigits[] = u"1234567890";
constexpr char16_t kAtSign = u'@';

class GridWriter {
 public:
  explicit GridWriter(KeyGrid& grid) : grid_(grid) {}

  // A key (or, with code 0, an empty cell) at the column, covering `span`
  // columns; nothing is written past the grid's last column.
  void Put(int row, int column, int32_t code, int32_t span, std::u16string label) {
    // Only the right edge is checked: the row must be 0 to 3 and the column not negative.
    if (column >= kKeyColumns) return;
    KeyCell& cell = grid_.cells[size_t(row)][size_t(column)];
    cell.code = code;
    cell.span = span;
    cell.label = std::move(label);
  }
  // A disabled key keeps its code beneath the flag, so 65 becomes 0x8041 and no longer passes
  // FollowsCase.
  void Char(int row, int column, char16_t c, int32_t code, bool disabled = false) {
    Put(row, column, disabled ? code | kKeyDisabled : code, 1, std::u16string(1, c));
  }
  // A character key whose code is the character itself.
  void Chars(int row, int column, std::u16string_view chars) {
    for (char16_t c : chars) Char(row, column++, c, int32_t(c));
  }
  // Key 1 gets 65, as A does, and key 0 gets 74, as J does. Moves compare codes only within a row,
  // where they still differ.
  void Digits(bool disabled) {
    for (int i = 0; i < 10; ++i) Char(0, i, kDigits[i], kDigitCode + i, disabled);
  }
  void Special(int row, int column, int32_t code, const std::u16string& label) { Put(row, column, code, 2, label); }
  void Empty(int row, int column, int32_t span) { Put(row, column, kKeyNone, span, u""); }

 private:
  KeyGrid& grid_;
};

void BuildLetters(GridWriter& w, int mode, bool textEmpty, bool lowerCase, const KeyLabels& labels) {
  // While a nickname is empty its digits and at sign are shown disabled; the grid must be rebuilt
  // once there is text to enable them.
  const bool digitsOff = mode == kKeyboardNickname && textEmpty;
  w.Digits(digitsOff);
  w.Special(0, 10, kKeyDelete, labels.del);
  // A to J fill row 1 and K to T row 2; U to Z take the first six cells of row 3. Labels are
  // capitals whatever lowerCase says, as it changes only the case key's label here.
  for (int i = 0; i < 10; ++i) {
    w.Char(1, i, char16_t(u'A' + i), 65 + i);
    w.Char(2, i, char16_t(u'K' + i), 75 + i);
  }
  for (int i = 0; i < 6; ++i) w.Char(3, i, char16_t(u'U' + i), 85 + i);
  w.Chars(3, 6, u".-");
  w.Special(3, 10, kKeyDone, labels.done);
  const std::u16string caseLabel = lowerCase ? u"ABC" : u"abc";
  // The modes differ only in columns 10 and 11 of rows 1 and 2, and in columns 8 and 9 of row 3.
  switch (mode) {
    case kKeyboardGamertag:
      w.Empty(1, 10, 2);
      w.Special(2, 10, kKeyCase, caseLabel);
      w.Special(3, 8, kKeySpace, labels.space);
      break;
    case kKeyboardEmail:
    case kKeyboardNickname:
      w.Special(1, 10, kKeySymbols, labels.symbols);
      w.Special(2, 10, kKeyCase, caseLabel);
      w.Put(3, 8, digitsOff ? kAtSign | kKeyDisabled : kAtSign, 2, u"@");
      break;
    case kKeyboardPassword:
      w.Special(1, 10, kKeySymbols, labels.symbols);
      w.Special(2, 10, kKeyCase, caseLabel);
      w.Special(3, 8, kKeySpace, labels.space);
      break;
    default:   // normal, cheat codes and any other value
      w.Special(1, 10, kKeyAccents, labels.accents);
      w.Empty(2, 10, 2);
      w.Special(3, 8, kKeySpace, labels.space);
      break;
  }
}

void BuildSymbols(GridWriter& w, int mode, bool textEmpty, const KeyLabels& labels) {
  const bool restricted = mode == kKeyboardNickname && textEmpty;
  w.Digits(restricted);
  w.Special(0, 10, kKeyDelete, labels.del);
  w.Chars(1, 0, u"()&_^%/[]$");
  w.Special(1, 10, kKeyAlphabet, labels.alphabet);
  w.Chars(2, 0, u"'\"?*<>-=`{");
  w.Empty(2, 10, 2);
  // Normally Done sits at column 10 of the last row. For an empty nickname the colon, plus and at
  // sign are disabled in columns 6 to 8, and Done moves to column 11.
  if (!restricted) {
    w.Chars(3, 0, u"}|~.,;:+");
    w.Empty(3, 8, 1);
    w.Char(3, 9, kAtSign, kAtSign);
    w.Special(3, 10, kKeyDone, labels.done);
    return;
  }
  w.Chars(3, 0, u"}|~.,;");
  w.Char(3, 6, u':', u':', true);
  w.Char(3, 7, u'+', u'+', true);
  w.Char(3, 8, kAtSign, kAtSign, true);
  w.Empty(3, 9, 2);
  // Its second column lies past the grid: drawn there, never written.
  w.Special(3, 11, kKeyDone, labels.done);
}

void BuildAccents(GridWriter& w, const KeyLabels& labels) {
  w.Chars(0, 0, u"\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00C6\u00C7\u00C8\u00C9");
  w.Special(0, 10, kKeyDelete, labels.del);
  w.Chars(1, 0, u"\u00CA\u00CB\u00CC\u00CD\u00CE\u00CF\u00D1\u00D2\u00D3\u00D4");
  w.Special(1, 10, kKeyAlphabet, labels.alphabet);
  // Nine letters leave column 9 without a key, and the row below has keys only from column 8 on,
  // which MoveDown has to allow for.
  w.Chars(2, 0, u"\u00D5\u00D6\u00D8\u00D9\u00DA\u00DB\u00DC\u00DD\u00DF");
  w.Empty(2, 9, 1);
  w.Empty(2, 10, 2);
  w.Empty(3, 0, 8);
  w.Special(3, 8, kKeySpace, labels.space);
  w.Special(3, 10, kKeyDone, labels.done);
}

// Meant for single steps, not a modulo: with 12 columns -1 gives 11, and any value from 12 up
// gives 0.
int Wrap(int value, int count) { return value < 0 ? count - 1 : value >= count ? 0 : value; }

}  // namespace

KeyLabels KeyLabels::FromPhrases() {
  KeyLabels labels;
  const PhraseTable* phrases = PhraseTable::Instance();
  if (!phrases) return labels;
  // Each label is replaced only when its phrase exists, so one missing text keeps its built-in
  // word.
  auto text = [phrases](PhraseTable::KeyboardText which, std::u16string* out) {
    if (const char16_t* t = phrases->GetKeyboardText(which)) *out = t;
  };
  text(PhraseTable::kDone, &labels.done);
  text(PhraseTable::kDelete, &labels.del);
  text(PhraseTable::kAccents, &labels.accents);
  text(PhraseTable::kSymbols, &labels.symbols);
  text(PhraseTable::kAlphabet, &labels.alphabet);
  text(PhraseTable::kSpace, &labels.space);
  return labels;
}

void KeyGrid::Build(int layoutKind, int mode, bool textEmpty, bool lowerCase, const KeyLabels& labels) {
  // The builders do not write the cells that wide keys cover, so keys of the previous layout would
  // survive there without this.
  for (auto& row : cells)
    for (KeyCell& cell : row) cell = KeyCell{};
  GridWriter w(*this);
  switch (layoutKind) {
    case kLayoutSymbols: BuildSymbols(w, mode, textEmpty, labels); break;
    case kLayoutAccents: BuildAccents(w, labels); break;
    default:
      // An unknown kind is stored as letters, so `kind` always names the layout that was built.
      layoutKind = kLayoutLetters;
      BuildLetters(w, mode, textEmpty, lowerCase, labels);
      break;
  }
  kind = layoutKind;
}

// Searches in a circle, going from column 0 to 11. MoveLeft passes the current code to get off its
// own key; MoveUp and MoveDown pass kKeyNone to accept the nearest key.
int KeyGrid::LeftFrom(int row, int column, int32_t code) const {
  for (int c = Wrap(column - 1, kKeyColumns); c != column; c = Wrap(c - 1, kKeyColumns)) {
    const int32_t here = At(row, c).code;
    if (here != kKeyNone && here != code) return c;
  }
  return column;
}

void KeyGrid::MoveLeft(int* row, int* column) const { *column = LeftFrom(*row, *column, At(*row, *column).code); }

// From Delete at column 10, its span of 2 leads to 12, which wraps to column 0. Coming back to the
// start ends the search when the row has no other key.
void KeyGrid::MoveRight(int* row, int* column) const {
  const int start = *column;
  const int32_t code = At(*row, start).code;
  int c = start;
  // Each turn moves at least one column, so a row is crossed within two
  // rounds whatever its spans.
  for (int turns = 0; turns < 2 * kKeyColumns; ++turns) {
    const KeyCell& cell = At(*row, c);
    // A key is passed by its span, an empty cell one column at a time; a
    // key reaching past the last column wraps to the first.
    c += cell.code != kKeyNone && cell.span > 1 ? cell.span : 1;
    if (c >= kKeyColumns) c = 0;
    const int32_t here = At(*row, c).code;
    if ((here != kKeyNone && here != code) || c == start) break;
  }
  *column = c;
}

void KeyGrid::MoveUp(int* row, int* column) const {
  const int r = Wrap(*row - 1, kKeyRows);
  *row = r;
  if (HasKey(r, *column)) return;
  // An empty cell is skipped for a key one row further up. In the normal letters layout, going up
  // from Done at row 3 finds row 2 empty at column 10 and lands on the accents key in row 1.
  // Failing that, the row stays and the nearest key to the left is taken.
  if (r != 0 && HasKey(r - 1, *column)) {
    *row = r - 1;
    return;
  }
  *column = LeftFrom(r, *column, kKeyNone);
}

void KeyGrid::MoveDown(int* row, int* column) const {
  int r = *row + 1;
  // Columns 0 to 7 of the accents' last row hold no keys, so moving down from row 2 goes to row 0.
  // Otherwise column 3 would search left, wrap round and end on Done at column 10.
  if (kind == kLayoutAccents && *row >= kKeyRows - 2 && *column < 8) r = 0;
  r = Wrap(r, kKeyRows);
  *row = r;
  if (HasKey(r, *column)) return;
  if (r != kKeyRows - 1 && HasKey(r + 1, *column)) {
    *row = r + 1;
    return;
  }
  *column = LeftFrom(r, *column, kKeyNone);
}

void KeyGrid::SnapToKey(int row, int* column) const {
  if (HasKey(row, *column)) return;
  for (int c = *column - 1; c >= 0; --c) {
    const KeyCell& cell = At(row, c);
    if (cell.code == kKeyNone) continue;
    // The nearest key to the left counts only if it reaches the column: one at 10 with span 2
    // covers 11, but a single one at 8 does not cover 9, and the selection stays.
    if (c + cell.span > *column) *column = c;
    return;
  }
}

}  // namespace vv
