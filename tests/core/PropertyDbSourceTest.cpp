/*
 * Tests the text form of the property database, a subset of Lua table syntax, in both directions.
 * Source text is parsed into a DbTable tree, written as binary, loaded, extracted back into a tree
 * and printed again. The round trip demands identical text and identical bytes, so the sample has
 * to be written exactly as the dump formats it. Parsing and writing fail separately: syntax and
 * value errors come from the parser, unresolved table references from the writer.
 */
#include "core/PropertyDbSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PropertyDbTestUtil.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"

namespace vv {
namespace {

// Written in the form the dump prints, so the dump must give it back as it is.
constexpr const char* kEveryType = R"(Top = int(-2147483648)
Velvane2 = {
  Level = byte(0, 255),
  Bytes = byte{},
  Flag = bool(true),
  Flags = bool{false, true},
  Count = int(2147483647),
  Scale = float(0.1),
  Limits = float{-0, 1e-45, 3.4028235e+38, 16777216, math.huge, -math.huge, 0/0},
  Tint = color(0x80FF4020),
  Size = vector2(0.5, -2),
  Up = vector3(0, 1, 0),
  Plane = vector4{{1, 2, 3, 4}, {5, 6, 7, 8}},
  Pair = vector3({1, 1, 1}, {2, 2, 2}),
  Car = tableref{"Data.Cars.Red", "", "Data.Cars.Blue"},
  Home = tableref("Data"),
  Label = string("quote \" back \\ tab \009 high \200\255 end"),
  Short = string("abc", 16),
  Title = wstring("Velvane — ünï 😀 \u{D800} lone"),
  Wide = wstring("", 8),
  Pool = poolstring(),
  Go = command(),
  Nothing = none(),
  ["odd name"] = int(1),
  ["end"] = int(2),
  Cars = {
    Count = int(3),
  },
  Empty = {},
}
Data = {
  Cars = {
    Red = {},
    Blue = {
      Mass = float(1250.75),
    },
  },
}
_G["with space"] = {
  ["x.y"] = float(1),
}
)";

class PropertyDbSourceTest : public ::testing::Test {
 protected:
  void TearDown() override { FreePropertyDb(); }
};

TEST_F(PropertyDbSourceTest, EveryTypeRoundTripsThroughTheBinaryFile) {
  std::vector<uint8_t> bytes = test::CompileDb(kEveryType);
  std::string error;
  ASSERT_TRUE(LoadPropertyDbImage(bytes, &error)) << error;
  std::string dumped = FormatPropertyDbSource(ExtractPropertyDb(*GetPropertyDb()));
  EXPECT_EQ(dumped, kEveryType);
  // Compiling the dump again must give the same bytes, which also covers details that the getters
  // do not show.
  EXPECT_EQ(test::CompileDb(dumped.c_str()), bytes);

  // The values as the game reads them.
  PropertyDb* v = GetPropertyDb()->GetTable("Velvane2");
  float vec[4];
  EXPECT_EQ(GetPropertyDb()->GetInt("Top"), INT32_MIN);
  EXPECT_EQ(v->GetByte("Level", 1), 255);
  EXPECT_EQ(v->GetArraySize("Bytes"), 0);
  // Braces set PROP_ARRAY even when empty. Parentheses with several values, as in byte(0, 255),
  // make two elements without the flag, so the flag records the notation and not the count.
  EXPECT_EQ(v->GetPropertyFlags("Bytes"), uint32_t(PROP_ARRAY));
  EXPECT_EQ(v->GetPropertyFlags("Level"), 0u);
  EXPECT_EQ(v->GetBool("Flags", 1), 1);
  EXPECT_EQ(v->GetFloat("Scale"), 0.1f);
  // -0 compares equal to 0, so the sign bit is tested; likewise NaN below is unequal even to
  // itself and needs isnan.
  EXPECT_TRUE(std::signbit(v->GetFloat("Limits", 0)));
  // 1e-45 rounds to the smallest positive float, which nextafter gives from 0.
  EXPECT_EQ(v->GetFloat("Limits", 1), std::nextafter(0.0f, 1.0f));
  EXPECT_TRUE(std::isinf(v->GetFloat("Limits", 4)));
  EXPECT_TRUE(std::isnan(v->GetFloat("Limits", 6)));
  EXPECT_EQ(v->GetColor("Tint"), 0x80FF4020u);
  EXPECT_EQ(v->GetVector4(vec, "Plane", 1)[3], 8);
  EXPECT_EQ(v->GetArraySize("Pair"), 2);
  EXPECT_EQ(v->GetPropertyFlags("Pair"), 0u);
  EXPECT_EQ(v->GetTableRefPath("Car", 2), "Data.Cars.Blue");
  EXPECT_EQ(v->GetTableRef("Car", 1), nullptr);
  // The path goes through element 2 of the reference array to Data.Cars.Blue. Element 1 was
  // written as "" and refers to no table.
  EXPECT_FLOAT_EQ(v->GetTable("Car[2]")->GetFloat("Mass"), 1250.75f);
  // Escapes with digits are decimal bytes: \009 is a tab, \200 is 0xC8 and \255 is 0xFF. The text
  // holds raw bytes, so these need not form valid UTF-8.
  EXPECT_STREQ(v->GetString("Label"), "quote \" back \\ tab \t high \xC8\xFF end");
  EXPECT_EQ(v->GetPropertySize("Short"), 16u);
  EXPECT_EQ(v->GetWString("Title"), u"Velvane \u2014 \u00FC\u006E\u00EF \U0001F600 \xD800 lone");
  // The capacity counts characters and the size counts bytes: 8 * 2 = 16, although the text is
  // empty.
  EXPECT_EQ(v->GetPropertySize("Wide"), 16u);
  EXPECT_EQ(v->GetPropertyType("Pool"), uint32_t(PROPTYPE_POOLSTRING));
  EXPECT_EQ(v->GetInt("odd name"), 1);
  EXPECT_FLOAT_EQ(GetPropertyDb()->GetTable("with space")->GetFloat("x.y"), 1);
}

TEST_F(PropertyDbSourceTest, ReadsTheLuaFormsPeopleWrite) {
  const char* source = R"(-- comment
--[[ a long
comment ]]
A = {
  S = 'single'; T = [[long
string]],
  N = float(.5e1); H = int(0x10), M = int(-0x10),
  C = vector2{ {1, 2}; {3, 4} },
  F = float { 1, 2, },
  Str = string"call without parentheses",
  U = string("\x41\u{42}\65"),
}
)";
  std::vector<uint8_t> bytes = test::CompileDb(source);
  ASSERT_TRUE(LoadPropertyDbImage(bytes));
  PropertyDb* a = GetPropertyDb()->GetTable("A");
  EXPECT_STREQ(a->GetString("S"), "single");
  EXPECT_STREQ(a->GetString("T"), "long\nstring");
  EXPECT_EQ(a->GetFloat("N"), 5);
  EXPECT_EQ(a->GetInt("H"), 16);
  EXPECT_EQ(a->GetInt("M"), -16);
  EXPECT_EQ(a->GetArraySize("C"), 2);
  // The trailing comma adds no third element.
  EXPECT_EQ(a->GetArraySize("F"), 2);
  EXPECT_STREQ(a->GetString("Str"), "call without parentheses");
  // Three escape forms in a row: hex 41 is A, code point hex 42 is B, and decimal 65 is A again.
  EXPECT_STREQ(a->GetString("U"), "ABA");
}

TEST(PropertyDbSource, ErrorsNameTheLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  // Some limits worth knowing: string("abcd", 4) fails because the capacity includes the NUL, so 4
  // letters need 5. The upper bound of int is 4294967295, which lets a 32-bit word be written
  // unsigned. Duplicate names are compared without case, as 'x' after 'X' shows. An unfinished
  // long comment is reported at the line where it opens, not at the end of the text.
  const std::vector<Case> cases = {
      {"A = {\n  X = 1,\n}", "line 2: give the number a type, e.g. int(1) or float(...)"},
      {"A = {\n  X = int(1)\n  Y = int(2)\n}", "line 3: expected ',' or '}' near 'Y'"},
      {"A = {\n  X = int(1),\n  x = float(2),\n}", "line 3: 'x' is defined twice (first on line 2)"},
      {"A = {}\nA = {}", "line 2: 'A' is defined twice (first on line 1)"},
      {"A = {\n  X = integer(1),\n}", "line 2: unknown property type 'integer'"},
      {"A = { B = byte(256) }", "line 1: byte needs a whole number from 0 to 255"},
      {"A = { B = int(1.5) }", "line 1: int needs a whole number from -2147483648 to 4294967295"},
      {"A = { B = bool(1) }", "line 1: bool needs true or false"},
      {"A = { B = vector3(1, 2) }", "line 1: vector3 needs 3 numbers"},
      {"A = { B = vector2{1, 2} }", "line 1: each element of vector2 is a table of 2 numbers"},
      {"A = { B = string(\"abcd\", 4) }", "line 1: the text is longer than its capacity"},
      {"A = { B = string(\"a\\0b\") }", "line 1: text holds a NUL"},
      {"A = { B = command(1) }", "line 1: command() holds nothing"},
      {"A = { 1, 2 }", "line 1: a table entry needs a name"},
      {"A = {\n  B = \"open\n}", "line 2: unfinished string"},
      {"A = { B = \"\\q\" }", "line 1: unknown escape '\\q'"},
      {"--[[ never closed\nA = {}", "line 1: unfinished long string or comment"},
      {"A = {\n", "line 2: expected a value at the end of the file"},
      {"A = { B = int(1) } }", "line 1: expected 'Name = value'"},
      {"A = { B = int(1) @ }", "line 1: unexpected character '@'"},
      {"A = { B = math.pi }", "line 1: only math.huge is known"},
      {"A = { B = float(1 / {}) }", "line 1: '/' needs two numbers"},
      {"local A = {}", "line 1: expected 'Name = value'"},
  };
  for (const Case& c : cases) {
    DbTable root;
    std::string error;
    EXPECT_FALSE(ParsePropertyDbSource(c.source, &root, &error)) << c.source;
    EXPECT_EQ(error, c.error) << c.source;
  }
}

TEST(PropertyDbSource, RefusesValuesNestedTooDeeply) {
  std::string source = "A = ";
  // The braces are left open, so the nesting message, rather than one about a missing '}', shows
  // that the parser stops on the way down.
  for (int i = 0; i < 150; ++i) source += "{ B = ";
  DbTable root;
  std::string error;
  EXPECT_FALSE(ParsePropertyDbSource(source, &root, &error));
  EXPECT_EQ(error, "line 1: values nested too deeply");
}

TEST(PropertyDbSource, WriterRefusesUnresolvedReferences) {
  DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  // Parsing succeeds because references are resolved at writing time, once the whole tree is
  // known; this is what lets a table refer to one defined further down. "A" resolves, "A.Nope"
  // does not, and the error still carries the source line of the property.
  ASSERT_TRUE(ParsePropertyDbSource("A = {\n  R = tableref{\"A\", \"A.Nope\"},\n}", &root, &error)) << error;
  EXPECT_FALSE(WritePropertyDb(root, &bytes, &error));
  EXPECT_EQ(error, "line 2: property 'R': no table 'A.Nope'");
}

}  // namespace
}  // namespace vv
