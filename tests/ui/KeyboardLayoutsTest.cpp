// The on-screen keyboard's three layouts, cell by cell for every mode, and
// the selection's moves over them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/widgets/KeyboardLayouts.h"

namespace vv {
namespace {

// A row written as tokens: a character is its key ("!" before it: disabled),
// "{NAME}" a special key two columns wide ("{@}" the wide at sign), "~N" an
// empty cell N columns wide. The digits carry the codes of A to J.
std::vector<KeyCell> ParseRow(const std::u16string& row) {
  // Every column starts as a default cell and only the first column of a key is filled in. The
  // second column of a wide key therefore stays empty, which is what the grid is expected to hold
  // there too.
  std::vector<KeyCell> cells(kKeyColumns);
  int column = 0;
  size_t at = 0;
  while (at < row.size()) {
    size_t end = row.find(u' ', at);
    if (end == std::u16string::npos) end = row.size();
    std::u16string token = row.substr(at, end - at);
    at = end + 1;
    KeyCell cell;
    bool disabled = false;
    // The length checks here and below keep a lone "!", "~" or "{" as an ordinary key; the symbols
    // layout has the last two. Only with something after them do they act as notation.
    if (token.size() > 1 && token[0] == u'!') {
      disabled = true;
      token.erase(0, 1);
    }
    if (token.size() > 1 && token[0] == u'~') {
      // The width is a single digit, so one token can leave at most nine columns empty.
      cell.span = token[1] - u'0';
    } else if (token.size() > 1 && token[0] == u'{') {
      token = token.substr(1, token.size() - 2);
      // Special keys carry their mark inside the braces, as in "{!@}", so the check above does not
      // see it.
      if (token.size() > 1 && token[0] == u'!') {
        disabled = true;
        token.erase(0, 1);
      }
      cell.span = 2;
      cell.label = token;
      // The same code as the plain "@" key; only the width differs.
      if (token == u"@") cell.code = 0x40;
      else if (token == u"DELETE") cell.code = kKeyDelete;
      else if (token == u"DONE") cell.code = kKeyDone;
      else if (token == u"SPACE") cell.code = kKeySpace;
      else if (token == u"ACCENTS") cell.code = kKeyAccents;
      else if (token == u"SYMBOLS") cell.code = kKeySymbols;
      else if (token == u"ALPHABET") cell.code = kKeyAlphabet;
      else if (token == u"abc") cell.code = kKeyCase;
      else ADD_FAILURE() << "unknown token";
    } else {
      const char16_t c = token[0];
      cell.label = token;
      // '1' to '9' give 65 to 73 and '0' gives 74. The key 4 thus has the code 68, the same as D,
      // and only the label tells the two apart. Any other character is its own code.
      cell.code = c >= u'1' && c <= u'9' ? 65 + (c - u'1') : c == u'0' ? 74 : c;
    }
    // Disabling is a flag added to the code, so a disabled key keeps its label, its width and the
    // rest of its code.
    if (disabled) cell.code |= kKeyDisabled;
    // A key that starts past the last column is dropped instead of being written outside the
    // vector. The column still advances by the full width, so a wide key may run over the edge.
    if (column < kKeyColumns) cells[size_t(column)] = cell;
    column += cell.span;
  }
  return cells;
}

// One call of KeyGrid::Build and the grid it must give, with the rows from top to bottom in the
// notation of ParseRow. textEmpty tells whether nothing has been typed yet, which changes the
// nickname layouts.
struct LayoutCase {
  const char* name;
  int kind, mode;
  bool textEmpty;
  std::u16string rows[4];
};

const std::u16string kDigits = u"1 2 3 4 5 6 7 8 9 0 {DELETE}";
// For a nickname with nothing typed yet: the digits are disabled but DELETE is not. The symbols
// layout then also disables the colon, the plus and the at sign.
const std::u16string kDigitsOff = u"!1 !2 !3 !4 !5 !6 !7 !8 !9 !0 {DELETE}";
const std::u16string kSymbols1 = u"( ) & _ ^ % / [ ] $ {ALPHABET}";
const std::u16string kSymbols2 = u"' \" ? * < > - = ` { ~2";

// A row must fill twelve columns, because a token that is missing or has the wrong width shifts
// everything after it: ten letters and a wide key make 12, and so do eight keys, SPACE and DONE.
// The one row of 13 is noted below. Among the letters the modes differ only at the right: which
// switch key ends row 1, whether row 2 has abc, and whether row 3 has SPACE or the wide at sign.
const LayoutCase kLayouts[] = {
    {"letters normal", kLayoutLetters, kKeyboardNormal, false,
     {kDigits, u"A B C D E F G H I J {ACCENTS}", u"K L M N O P Q R S T ~2", u"U V W X Y Z . - {SPACE} {DONE}"}},
    {"letters cheat codes", kLayoutLetters, kKeyboardCheatCodes, true,
     {kDigits, u"A B C D E F G H I J {ACCENTS}", u"K L M N O P Q R S T ~2", u"U V W X Y Z . - {SPACE} {DONE}"}},
    {"letters gamertag", kLayoutLetters, kKeyboardGamertag, false,
     {kDigits, u"A B C D E F G H I J ~2", u"K L M N O P Q R S T {abc}", u"U V W X Y Z . - {SPACE} {DONE}"}},
    {"letters e-mail", kLayoutLetters, kKeyboardEmail, true,
     {kDigits, u"A B C D E F G H I J {SYMBOLS}", u"K L M N O P Q R S T {abc}", u"U V W X Y Z . - {@} {DONE}"}},
    {"letters nickname", kLayoutLetters, kKeyboardNickname, false,
     {kDigits, u"A B C D E F G H I J {SYMBOLS}", u"K L M N O P Q R S T {abc}", u"U V W X Y Z . - {@} {DONE}"}},
    {"letters nickname, empty", kLayoutLetters, kKeyboardNickname, true,
     {kDigitsOff, u"A B C D E F G H I J {SYMBOLS}", u"K L M N O P Q R S T {abc}",
      u"U V W X Y Z . - {!@} {DONE}"}},
    {"letters password", kLayoutLetters, kKeyboardPassword, true,
     {kDigits, u"A B C D E F G H I J {SYMBOLS}", u"K L M N O P Q R S T {abc}", u"U V W X Y Z . - {SPACE} {DONE}"}},
    {"symbols", kLayoutSymbols, kKeyboardEmail, true,
     {kDigits, kSymbols1, kSymbols2, u"} | ~ . , ; : + ~1 @ {DONE}"}},
    {"symbols nickname", kLayoutSymbols, kKeyboardNickname, false,
     {kDigits, kSymbols1, kSymbols2, u"} | ~ . , ; : + ~1 @ {DONE}"}},
    // DONE's second column lies past the grid.
    {"symbols nickname, empty", kLayoutSymbols, kKeyboardNickname, true,
     {kDigitsOff, kSymbols1, kSymbols2, u"} | ~ . , ; !: !+ !@ ~2 {DONE}"}},
    {"accents", kLayoutAccents, kKeyboardNickname, true,
     {u"\u00C0 \u00C1 \u00C2 \u00C3 \u00C4 \u00C5 \u00C6 \u00C7 \u00C8 \u00C9 {DELETE}",
      u"\u00CA \u00CB \u00CC \u00CD \u00CE \u00CF \u00D1 \u00D2 \u00D3 \u00D4 {ALPHABET}",
      u"\u00D5 \u00D6 \u00D8 \u00D9 \u00DA \u00DB \u00DC \u00DD \u00DF ~1 ~2", u"~8 {SPACE} {DONE}"}},
};

TEST(KeyboardLayouts, EveryCellOfEveryLayoutIsTheTables) {
  for (const LayoutCase& c : kLayouts) {
    KeyGrid grid;
    // The default labels are the names used in the tokens, which is why ParseRow can take a token
    // as the expected label. The false before them means that lower case is off, so the case key
    // reads "abc".
    grid.Build(c.kind, c.mode, c.textEmpty, false, KeyLabels());
    EXPECT_EQ(grid.kind, c.kind) << c.name;
    for (int r = 0; r < kKeyRows; ++r) {
      const std::vector<KeyCell> want = ParseRow(c.rows[r]);
      for (int col = 0; col < kKeyColumns; ++col) {
        const KeyCell& got = grid.At(r, col);
        const KeyCell& w = want[size_t(col)];
        EXPECT_EQ(got.code, w.code) << c.name << " row " << r << " column " << col;
        EXPECT_EQ(got.label, w.label) << c.name << " row " << r << " column " << col;
        // The width of an empty cell is not compared. The notation records it only on the first
        // column of a gap, and the grid may keep it differently.
        if (w.code != kKeyNone) {
          EXPECT_EQ(got.span, w.span) << c.name << " row " << r << " column " << col;
        }
      }
    }
  }
}

TEST(KeyboardLayouts, LabelsComeFromTheGivenTextsAndTheCaseKeyShowsTheToggle) {
  KeyLabels labels;
  labels.done = u"FERTIG";
  labels.del = u"L\u00D6SCHEN";
  KeyGrid grid;
  // The password mode is used because its letters have the case key. In the letters layout the
  // special keys at the right edge start at column 10.
  grid.Build(kLayoutLetters, kKeyboardPassword, false, true, labels);
  EXPECT_EQ(grid.At(3, 10).label, u"FERTIG");
  EXPECT_EQ(grid.At(0, 10).label, u"L\u00D6SCHEN");
  EXPECT_EQ(grid.At(2, 10).label, u"ABC");   // lower case is on
  // Only the three kinds exist: anything else builds the letters.
  grid.Build(7, kKeyboardNormal, false, false, labels);
  EXPECT_EQ(grid.kind, kLayoutLetters);
}

TEST(KeyboardLayouts, EveryMoveFromEveryCellLandsOnAKeyInsideTheGrid) {
  using Move = void (KeyGrid::*)(int*, int*) const;
  // The order must match names below, and the two sideways moves must come first, since the check
  // on m < 2 picks them out by index.
  const Move moves[] = {&KeyGrid::MoveLeft, &KeyGrid::MoveRight, &KeyGrid::MoveUp, &KeyGrid::MoveDown};
  const char* names[] = {"left", "right", "up", "down"};
  for (int kind = 0; kind < 3; ++kind)
    for (int mode = 0; mode <= kKeyboardCheatCodes; ++mode)
      for (bool empty : {false, true}) {
        KeyGrid grid;
        grid.Build(kind, mode, empty, false, KeyLabels());
        // The start is any cell at all, including gaps and the covered half of a wide key, because
        // changing the layout can leave the selection on one.
        for (int r = 0; r < kKeyRows; ++r)
          for (int c = 0; c < kKeyColumns; ++c)
            for (int m = 0; m < 4; ++m) {
              int row = r, column = c;
              (grid.*moves[m])(&row, &column);
              const std::string where = "kind " + std::to_string(kind) + " mode " + std::to_string(mode) +
                                        (empty ? " empty" : "") + " from " + std::to_string(r) + "," +
                                        std::to_string(c) + " " + names[m];
              // This one stops the test, because HasKey would otherwise be asked about a cell
              // outside the grid.
              ASSERT_TRUE(row >= 0 && row < kKeyRows && column >= 0 && column < kKeyColumns) << where;
              EXPECT_TRUE(grid.HasKey(row, column)) << where;
              // Sideways from a key always reaches another key.
              if (m < 2 && grid.HasKey(r, c)) {
                // This needs at least two keys in every row. The last row of the accents is the
                // tightest case: it has just SPACE and DONE, and each must lead to the other.
                EXPECT_NE(column, c) << where;
              }
            }
      }
}

TEST(KeyboardLayouts, MovesPassSpansAndEmptyCellsAndWrap) {
  // Rows and columns count from zero, and wantRow and wantColumn are where the selection must
  // stand after a single move.
  struct Case {
    const char* name;
    int kind, mode;
    bool empty;
    char move;   // L R U D
    int row, column, wantRow, wantColumn;
  };
  // Sideways, a move skips columns without a key: left from DONE at 10 passes 9, which SPACE
  // covers, and stops at 8. Right from DELETE adds its width, 10 + 2 = 12, and wraps to 0. Up and
  // down, a gap is normally passed to the next row, so DONE reaches ACCENTS across row 2. The gap
  // at column 8 in the last row of the symbols is the exception: coming down onto it, the
  // selection goes left to the plus.
  const Case cases[] = {
      {"left from the first digit wraps to DELETE", kLayoutLetters, 0, false, 'L', 0, 0, 0, 10},
      {"right from DELETE passes its span to 1", kLayoutLetters, 0, false, 'R', 0, 10, 0, 0},
      {"left from DONE passes SPACE's empty column", kLayoutLetters, 0, false, 'L', 3, 10, 3, 8},
      {"left from SPACE", kLayoutLetters, 0, false, 'L', 3, 8, 3, 7},
      {"right from the last letter of row 2 skips the empty cell", kLayoutLetters, 0, false, 'R', 2, 9, 2, 0},
      {"up from DONE over an empty cell to ACCENTS", kLayoutLetters, 0, false, 'U', 3, 10, 1, 10},
      {"up from the first row wraps to the last", kLayoutLetters, 0, false, 'U', 0, 3, 3, 3},
      {"down from the last row wraps to the first", kLayoutLetters, 0, false, 'D', 3, 3, 0, 3},
      {"down from DELETE over an empty cell to abc", kLayoutLetters, 1, false, 'D', 0, 10, 2, 10},
      {"up from an empty row-1 cell whose row 0 has DELETE", kLayoutLetters, 1, false, 'U', 2, 10, 0, 10},
      {"down from ` onto the symbols' empty cell goes left to +", kLayoutSymbols, 0, false, 'D', 2, 8, 3, 7},
      {"DONE at column 11 wraps right to column 0", kLayoutSymbols, 3, true, 'R', 3, 11, 3, 0},
      {"left from column 0 reaches DONE at column 11", kLayoutSymbols, 3, true, 'L', 3, 0, 3, 11},
      {"accents: down from row 2 left of column 8 goes to row 0", kLayoutAccents, 0, false, 'D', 2, 3, 0, 3},
      {"accents: down from row 2 at column 8 reaches SPACE", kLayoutAccents, 0, false, 'D', 2, 8, 3, 8},
      {"accents: up from row 0 over the wide empty cell", kLayoutAccents, 0, false, 'U', 0, 3, 2, 3},
      {"accents: right from SPACE to DONE", kLayoutAccents, 0, false, 'R', 3, 8, 3, 10},
      {"accents: right from DONE wraps past the empty cell", kLayoutAccents, 0, false, 'R', 3, 10, 3, 8},
  };
  for (const Case& c : cases) {
    KeyGrid grid;
    grid.Build(c.kind, c.mode, c.empty, false, KeyLabels());
    int row = c.row, column = c.column;
    switch (c.move) {
      case 'L': grid.MoveLeft(&row, &column); break;
      case 'R': grid.MoveRight(&row, &column); break;
      case 'U': grid.MoveUp(&row, &column); break;
      default: grid.MoveDown(&row, &column); break;
    }
    EXPECT_EQ(row, c.wantRow) << c.name;
    EXPECT_EQ(column, c.wantColumn) << c.name;
  }
}

TEST(KeyboardLayouts, ASelectionOnACoveredColumnSnapsToItsKey) {
  KeyGrid grid;
  grid.Build(kLayoutLetters, kKeyboardNormal, false, false, KeyLabels());
  int column = 9;   // SPACE covers columns 8 and 9
  // The row is given and only the column can change. A covered column moves back to where its key
  // starts, while in a gap there is nothing to move to and the column stays.
  grid.SnapToKey(3, &column);
  EXPECT_EQ(column, 8);
  column = 11;      // the empty cell of row 2 covers 10 and 11: no key
  grid.SnapToKey(2, &column);
  EXPECT_EQ(column, 11);
  // Column 4 of the last row is Y, already the start of a key, so it must not move.
  column = 4;
  grid.SnapToKey(3, &column);
  EXPECT_EQ(column, 4);
}

}  // namespace
}  // namespace vv
