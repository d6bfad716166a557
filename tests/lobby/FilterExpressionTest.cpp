/*
 * Checks how lobby filter strings are parsed and evaluated against a game's keys, plus the integer
 * reader behind them. One helper parses a filter and evaluates it over a map of keys, which stands
 * for a listing. The first test runs a table of filters, each against a fresh copy of one sample
 * game with a few keys changed. The others cover refused filters, the limits on length and
 * nesting, and the ends of the 64-bit range.
 */
#include "platform/matchmaking/FilterExpression.h"

#include <gtest/gtest.h>

#include <map>

namespace vv::lobby {
namespace {

using Keys = std::map<std::string, std::string, std::less<>>;

bool Matches(const std::string& filter, const Keys& keys) {
  FilterExpression e;
  std::string error;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can't be used in a function that
  // returns a value. A filter that fails to parse is reported here, and the evaluation below still
  // runs.
  EXPECT_TRUE(e.Parse(filter, &error)) << filter << ": " << error;
  // A missing key is handed over as an empty view, just as a key with an empty value would be. The
  // other views point into the strings of `keys`, which outlives the call.
  return e.Matches([&keys](std::string_view name) -> std::string_view {
    auto it = keys.find(name);
    return it == keys.end() ? std::string_view() : std::string_view(it->second);
  });
}

// Must stay above kGame, whose initializer copies it: globals in one source file are initialized
// in order of definition.
const std::string kDigest(40, 'a');

// A game as a host reports it: 3 of 8 players, open and waiting.
const Keys kGame = {{"numplayers", "3"},       {"maxplayers", "8"},         {"gamever", "VN14"},
                    {"datachecksum", kDigest},  {"password", "0"},           {"gamemode", "openwaiting"},
                    {"gametype", "derby"},      {"gamevariant", "frag_derby"}, {"car_class", "3"},
                    {"damage_level", "2"},      {"hostkey", "-1234567"},     {"match_name", "Bob_s"},
                    {"nitro_regeneration", "1"}, {"derby_damage_level", "0"}};

TEST(FilterExpression, TheOnlineListsClausesAgainstListings) {
  struct Case {
    std::string filter;
    Keys changes;  // applied to kGame; an empty value removes the key
    bool match;
  };
  // True for the unchanged game: 3 < 8, and both texts are equal.
  const std::string base = "numplayers < maxplayers and gamever='VN14' and datachecksum='" + kDigest + "'";
  const Case cases[] = {
      {base + " and password=0 and (gamemode='openwaiting' or gamemode='openplaying')", {}, true},
      {base + " and password=0 and (gamemode='openwaiting' or gamemode='openplaying')", {{"gamemode", "openplaying"}},
       true},
      {base + " and password=0 and (gamemode='openwaiting' or gamemode='openplaying')",
       {{"gamemode", "closedwaiting"}}, false},
      // Key against key, as integers: 8 < 10 though "8" > "10" as text.
      {base, {{"numplayers", "8"}, {"maxplayers", "10"}}, true},
      {base, {{"numplayers", "8"}, {"maxplayers", "8"}}, false},
      {base, {{"gamever", "VN13"}}, false},
      {base, {{"datachecksum", std::string(40, 'b')}}, false},
      // A game without a password key reads 0; with a hostkey in signed decimal.
      {base + " and password=0", {{"password", ""}}, true},
      {base + " and password=1 and hostkey=-1234567", {{"password", "1"}}, true},
      {base + " and password=1 and hostkey=-1234567", {{"password", "1"}, {"hostkey", "1234567"}}, false},
      {base + " and match_name='Bob_s'", {}, true},
      {base + " and match_name='Bob_s'", {{"match_name", ""}}, false},
      {"gametype='derby' and gamevariant='frag_derby' and damage_level=2", {}, true},
      {"gametype='derby' and gamevariant='frag_derby' and damage_level=2", {{"gamevariant", "tag"}}, false},
      {"car_class=3 and nitro_regeneration=1 and derby_damage_level=0", {}, true},
      {"car_class=3 and nitro_regeneration=1 and derby_damage_level=0", {{"derby_damage_level", ""}}, true},
      {"hostkey=-1234567", {}, true},
      // Integers against text compare as text; the missing key reads "".
      {"gamemode > 'open'", {}, true},
      {"gamemode >= 5", {}, true},
      {"nosuchkey = ''", {}, true},
      {"nosuchkey = 0 and nosuchkey <= -0 and nosuchkey != 1", {}, true},
      {"nosuchkey != ''", {}, false},
      {"numplayers >= 3 and numplayers <= 3 and numplayers > 2 and numplayers != 4", {}, true},
      {"numplayers = +3 and maxplayers > -8", {}, true},
      // Keywords in any case; "and" binds tighter than "or".
      {"numplayers=9 OR numplayers=3 AnD gamever='VN14'", {}, true},
      {"(numplayers=9 or numplayers=3) and gamever='x'", {}, false},
      {"", {}, true},
  };
  for (const Case& c : cases) {
    // A copy for each case, so one case's changes can't reach the next.
    Keys keys = kGame;
    for (const auto& [name, value] : c.changes) {
      if (value.empty()) {
        keys.erase(name);
      } else {
        keys[name] = value;
      }
    }
    EXPECT_EQ(Matches(c.filter, keys), c.match) << c.filter;
  }
}

TEST(FilterExpression, MalformedLongAndDeepFiltersAreRefused) {
  const std::string deep32 = std::string(32, '(') + "numplayers=3" + std::string(32, ')');
  EXPECT_TRUE(Matches(deep32, kGame));
  // The fixed text takes 10 characters, 9 up to the opening quote and 1 for the closing one, so
  // the whole comes to exactly kMaxLength.
  std::string longest = "gamever='" + std::string(FilterExpression::kMaxLength - 10, 'x') + "'";
  ASSERT_EQ(longest.size(), FilterExpression::kMaxLength);
  // False here means parsed but not matched, because Matches itself expects the parse to succeed.
  // One more character, in the list below, is refused.
  EXPECT_FALSE(Matches(longest, kGame));
  const std::string bad[] = {
      "(numplayers=3",
      "numplayers=3)",
      "((numplayers=3)",
      std::string(33, '(') + "numplayers=3" + std::string(33, ')'),
      longest + " ",
      "numplayers",
      "numplayers =",
      "= 3",
      "numplayers == 3",
      "gamever='VN14",
      "numplayers=3 and",
      "numplayers=3 or or numplayers=4",
      "and=3",
      "3abc=3",
      "numplayers=99999999999999999999",
      "numplayers=-",
      "numplayers=3 numplayers=4",
      "()",
      "numplayers=3;",
  };
  for (const std::string& filter : bad) {
    FilterExpression e;
    std::string error;
    EXPECT_FALSE(e.Parse(filter, &error)) << filter;
    EXPECT_FALSE(error.empty());
    // Nothing half-built may remain, even for "numplayers=3 and", whose first clause is complete.
    EXPECT_TRUE(e.Empty());
  }
}

TEST(FilterExpression, IntegersReadWithinSixtyFourBits) {
  // Starts at 1 so that the 0 read from the empty text proves the value was written.
  int64_t v = 1;
  EXPECT_TRUE(FilterExpression::ReadInteger("", &v));
  EXPECT_EQ(v, 0);
  // The lowest value has a magnitude one above INT64_MAX, so reading the digits as a positive
  // int64_t and then negating would overflow.
  EXPECT_TRUE(FilterExpression::ReadInteger("-9223372036854775808", &v));
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_TRUE(FilterExpression::ReadInteger("+9223372036854775807", &v));
  EXPECT_EQ(v, INT64_MAX);
  // The first two lie one step beyond each end of the range.
  for (const char* no : {"9223372036854775808", "-9223372036854775809", "-", "1 ", " 1", "0x10", "1.5"})
    EXPECT_FALSE(FilterExpression::ReadInteger(no, &v)) << no;
}

}  // namespace
}  // namespace vv::lobby
