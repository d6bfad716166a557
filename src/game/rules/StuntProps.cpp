/*
 * Translates prop names into fixed index numbers, and a range of those indexes into display slots.
 * StuntPropIndex tries the table of whole names first, then the patterns for curling stones,
 * darts, cards and puppets, and gives -1 when none fits. Each pattern reads its parts at fixed
 * character offsets, ignoring case, and computes an index in a block of its own: stones 0..23,
 * darts 24..103, cards 105..156, puppets and their sledge parts 158..253. The table fills 104, 157
 * and 254..303, so a changed formula could run into a neighbouring block.
 */
#include "game/rules/StuntProps.h"

#include <cctype>
#include <string>

namespace vv {

namespace {

struct FixedProp {
  const char* name;
  int32_t index;
};

// The 76 fixed names besides the stones (built from their letters below).
constexpr FixedProp kFixed[] = {
    {"dyn_dart_bullseye_00", 104}, {"dyn_joker_00", 157},
    {"bowling_pin_01", 254}, {"bowling_pin_02", 255}, {"bowling_pin_03", 256}, {"bowling_pin_04", 257},
    {"bowling_pin_05", 258}, {"bowling_pin_06", 259}, {"bowling_pin_07", 260}, {"bowling_pin_08", 261},
    {"bowling_pin_09", 262}, {"bowling_pin_10", 263},
    {"dyn_basketball_a_01", 264}, {"dyn_basketball_b_01", 265}, {"dyn_basketball_b_02", 266},
    {"dyn_basketball_c_01", 267}, {"dyn_basketball_c_02", 268}, {"dyn_basketball_d_01", 269},
    {"dyn_basketball_e_01", 270}, {"dyn_basketball_e_02", 271}, {"dyn_basketball_f_01", 272},
    {"dyn_basketball_f_02", 273}, {"dyn_basketball_g_01", 274}, {"dyn_basketball_g_02", 275},
    {"dyn_basketball_h_01", 276}, {"dyn_basketball_h_02", 277}, {"dyn_basketball_h_03", 278},
    {"dyn_basketball_i_01", 279}, {"dyn_basketball_i_02", 280}, {"dyn_basketball_j_01", 281},
    {"dyn_doll_head_00", 282}, {"dyn_doll_thumb_00", 283}, {"dyn_doll_thumb_01", 284},
    {"dyn_doll_hand_00", 285}, {"dyn_doll_hand_01", 286}, {"dyn_doll_arm_00", 287}, {"dyn_doll_arm_01", 288},
    {"dyn_doll_feet_00", 289}, {"dyn_doll_feet_01", 290}, {"dyn_doll_leg_00", 291}, {"dyn_doll_leg_01", 292},
    {"dyn_doll_torso_00", 293},
    {"dyn_sledge_parta_17", 294}, {"dyn_sledge_parta_18", 295},
    {"dyn_sledge_partb_33", 296}, {"dyn_sledge_partb_34", 297}, {"dyn_sledge_partb_35", 298},
    {"dyn_sledge_partb_36", 299}, {"dyn_sledge_partc_33", 300}, {"dyn_sledge_partc_34", 301},
    {"dyn_sledge_partc_35", 302}, {"dyn_sledge_partc_36", 303},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The first test keeps the unsigned subtraction from wrapping and substr from throwing when the
// name is shorter than `at`.
bool HasAt(std::string_view name, size_t at, std::string_view word) {
  return at <= name.size() && name.size() - at >= word.size() && EqualNoCase(name.substr(at, word.size()), word);
}

// The decimal number from `at` on (0 without digits; large values capped).
int32_t NumberAt(std::string_view name, size_t at) {
  // Digits after the value has passed 100000 are dropped, so it stays at or below 1000009 and the
  // callers' 6 * n cannot overflow.
  int32_t n = 0;
  for (size_t i = at; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
    n = n > 100000 ? n : n * 10 + (name[i] - '0');
  return n;
}

// Reads ring, numeral and ending from names such as dyn_dart_single_iva. Singles ending in a take
// 24..43 and other singles 44..63; doubles take 64..83 and triples 84..103. So iv gives 27 as
// single a, 47 as single b, 67 as double and 87 as triple.
int32_t DartIndex(std::string_view name) {
  static constexpr const char* kRings[3] = {"single", "double", "triple"};
  static constexpr const char* kNumerals[20] = {"i",  "ii",  "iii",  "iv",  "v",  "vi",  "vii",  "viii",  "ix",  "x",
                                                "xi", "xii", "xiii", "xiv", "xv", "xvi", "xvii", "xviii", "xix", "xx"};
  if (name.size() <= 16 || !HasAt(name, 0, "dyn_dart")) return -1;
  for (int m = 0; m < 3; ++m) {
    const std::string_view ring = kRings[m];
    if (!HasAt(name, 9, ring)) continue;
    const size_t start = 9 + ring.size() + 1;
    size_t j = 0;
    // The numerals are made of i, v and x alone, so stopping at an underscore, a or b never cuts
    // one short.
    while (start + j < name.size()) {
      const char c = char(std::tolower(static_cast<unsigned char>(name[start + j])));
      if (c == '_' || c == 'a' || c == 'b') break;
      ++j;
    }
    // A numeral without its ending is no dart field.
    if (start + j >= name.size() || j == 0) return -1;
    const std::string_view numeral = name.substr(start, j);
    const bool endsInA = std::tolower(static_cast<unsigned char>(name[start + j])) == 'a';
    for (int k = 1; k <= 20; ++k)
      if (EqualNoCase(numeral, kNumerals[k - 1])) return 20 * m + k + 23 + (m == 0 && endsInA ? 0 : 20);
    return -1;
  }
  return -1;
}

// The first four characters are skipped unread and text after the rank is allowed. Suits are 13
// apart: dyn_clubs_ten_00 gives 13 * 1 + 10 + 104 = 127.
int32_t CardIndexOfName(std::string_view name) {
  static constexpr const char* kSuits[4] = {"hearts", "clubs", "diamonds", "spades"};
  static constexpr const char* kRanks[13] = {"ace", "two",   "three", "four", "five",  "six", "seven",
                                             "eight", "nine", "ten",   "jack", "queen", "king"};
  if (name.size() < 11) return -1;
  for (int s = 0; s < 4; ++s) {
    const std::string_view suit = kSuits[s];
    if (!HasAt(name, 4, suit)) continue;
    for (int r = 1; r <= 13; ++r)
      if (HasAt(name, 4 + suit.size() + 1, kRanks[r - 1])) return 13 * s + r + 104;
    return -1;
  }
  return -1;
}

// Each puppet n owns six indexes from 6 * n + 152: the puppet, part a, the even b and c, then the
// odd b and c. The length test also covers the direct read of name[15].
int32_t PuppetIndex(std::string_view name) {
  if (name.size() < 19) return -1;
  if (HasAt(name, 4, "training_puppet")) {
    // Only the sixteen puppets have slots: other numbers are no props.
    const int32_t n = NumberAt(name, 20);
    return n >= 1 && n <= 16 ? 6 * n + 152 : -1;
  }
  if (HasAt(name, 4, "sledge_part")) {
    const int32_t c = std::tolower(static_cast<unsigned char>(name[15]));
    if (c < 'a' || c > 'c') return -1;
    const int32_t m = NumberAt(name, 17);
    // Parts b and c come in pairs, so numbers 1 and 2 belong to puppet 1, 3 and 4 to puppet 2;
    // part a has one per puppet.
    const int32_t d = c > 'a' ? (m + 1) / 2 : m;
    if (d < 1 || d > 16) return -1;
    // For dyn_sledge_partb_03, d is 2 and the sum is 2 + 12 + 152 + 2 = 168.
    return c - 96 + 6 * d + 152 + (c > 'a' && m % 2 == 1 ? 2 : 0);
  }
  return -1;
}

}  // namespace

int32_t StuntPropIndex(std::string_view name) {
  for (const FixedProp& prop : kFixed)
    if (EqualNoCase(name, prop.name)) return prop.index;
  // The curling stones: letter a..h (participant), number 00..02 (stone).
  if (name.size() == 21 && HasAt(name, 0, "dyn_curling_disk_") && name[18] == '_' && name[19] == '0') {
    const int32_t letter = std::tolower(static_cast<unsigned char>(name[17])) - 'a';
    const int32_t stone = name[20] - '0';
    // Letter and digit are checked here because the pattern above leaves them open. Stone 02 of
    // letter b gives 3 * 1 + 2 = 5.
    if (letter >= 0 && letter < 8 && stone >= 0 && stone <= 2) return 3 * letter + stone;
  }
  if (const int32_t dart = DartIndex(name); dart >= 0) return dart;
  if (const int32_t card = CardIndexOfName(name); card >= 0) return card;
  return PuppetIndex(name);
}

// Covers the indexes of the diamonds and spades in four runs, each counted backwards and starting
// where the one before stopped: 138 gives 0, 131 gives 7, 145 gives 8, 156 gives 21 and 152 gives
// 25.
int32_t VisibleSlot(int32_t p) {
  if (p >= 131 && p <= 138) return 138 - p;
  if (p >= 139 && p <= 145) return 8 + 145 - p;
  if (p >= 146 && p <= 151) return 15 + 151 - p;
  if (p >= 152 && p <= 156) return 21 + 156 - p;
  return -1;
}

}  // namespace vv
