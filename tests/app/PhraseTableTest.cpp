/*
 * Checks the path of a phrase from its source text to the game and its scripts. The first tests
 * feed the binary readers and the source parser from memory, including input they must refuse. The
 * fixture then writes language files with the same writers into a temporary game folder, loads
 * them through the phrase table, and runs Lua expressions to see what scripts get. The list of
 * languages has to be loaded before a single language can be, and loading a language replaces the
 * phrases of the previous one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "TempDir.h"
#include "app/LanguageVersion.h"
#include "app/PhraseFile.h"
#include "app/PhraseSource.h"
#include "app/PhraseTable.h"
#include "script/ScriptHost.h"
#include "script/ScriptWideString.h"

namespace vv {
namespace {

// Takes ints so that values such as 0xFF need no cast in the lists. The result may hold zero
// bytes, so its size counts, not a terminator.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += char(b);
  return out;
}

std::string ToBytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// languages.dat with "En" and "D"; a phrase file with "Hi" and "" (the
// unused word of each entry is 0).
const std::string kLanguages = Bytes({2, 0, 0, 0, 12, 0, 0, 0, 18, 0, 0, 0, 'E', 0, 'n', 0, 0, 0, 'D', 0, 0, 0});
// Each entry is a 4-byte offset and the unused word, so the texts start at 4 + 2 x 8 = 20. "Hi"
// and its terminator take 6 bytes, which puts the empty text at 26.
const std::string kPhrases = Bytes({2, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                                    'H', 0, 'i', 0, 0, 0, 0, 0});

TEST(PhraseFile, ReadsAndWritesHandMadeBytes) {
  TextBlock names, phrases;
  std::string error;
  ASSERT_TRUE(ReadLanguageList(Data(kLanguages), kLanguages.size(), &names, &error)) << error;
  ASSERT_EQ(names.Count(), 2u);
  EXPECT_EQ(names.TextString(0), u"En");
  EXPECT_EQ(names.TextString(1), u"D");
  ASSERT_TRUE(ReadPhraseFile(Data(kPhrases), kPhrases.size(), &phrases, &error)) << error;
  ASSERT_EQ(phrases.Count(), 2u);
  EXPECT_EQ(phrases.TextString(0), u"Hi");
  EXPECT_EQ(phrases.TextString(1), u"");
  EXPECT_EQ(ToBytes(WriteLanguageList({u"En", u"D"})), kLanguages);
  EXPECT_EQ(ToBytes(WritePhraseFile({u"Hi", u""})), kPhrases);

  // Texts may share their units and start at odd offsets.
  std::string shared = Bytes({2, 0, 0, 0, 12, 0, 0, 0, 13, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0});
  ASSERT_TRUE(ReadLanguageList(Data(shared), shared.size(), &names, &error)) << error;
  // Units are read low byte first from the given byte offset. Offset 12 gives 0x6261, 0x0063 and
  // the terminator; offset 13 starts one byte later and gives 0x6362, then the terminator.
  EXPECT_EQ(names.TextString(0), u"\u6261\u0063");
  EXPECT_EQ(names.TextString(1), u"\u6362");
}

TEST(PhraseFile, RefusesCountsAndOffsetsOutsideTheFile) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  };
  // A list needs 4 bytes for the count and 4 for each offset, so count 3 needs 16 bytes and the
  // file has 10. For the huge count that sum is 2^34, which would wrap to 0 in 32 bits and seem to
  // fit. The last two cases have an offset inside the file but no complete zero unit after it.
  const Case cases[] = {
      {"empty", "", "shorter than its count"},
      {"count too large", Bytes({3, 0, 0, 0, 8, 0, 0, 0, 0, 0}), "count 3 does not fit"},
      {"huge count", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0}), "does not fit"},
      {"offset past the end", Bytes({1, 0, 0, 0, 200, 0, 0, 0}), "at offset 200 does not end"},
      {"unterminated", Bytes({1, 0, 0, 0, 8, 0, 0, 0, 'a', 0, 'b'}), "at offset 8 does not end"},
      {"offset of the last byte", Bytes({1, 0, 0, 0, 8, 0, 0, 0, 0}), "does not end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextBlock block;
    std::string error;
    EXPECT_FALSE(ReadLanguageList(Data(c.bytes), c.bytes.size(), &block, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(block.Count(), 0u);
  }
  // The phrase file's entries are 8 bytes: a count that fits as a list does
  // not fit as phrases.
  TextBlock block;
  std::string error;
  // Only the first 12 bytes are passed. Count 2 needs 4 + 2 x 4 = 12 as a list, but 4 + 2 x 8 = 20
  // as phrases.
  EXPECT_FALSE(ReadPhraseFile(Data(kLanguages), 12, &block, &error));
}

// One space separates the number from its text, so a second one belongs to the phrase. Numbers may
// come in any order: each language gets one entry more than its highest number, and the gaps are
// empty. The \s escape makes a space at the end of a line visible in the source.
TEST(PhraseSource, ParsesLanguagesEscapesAndGaps) {
  std::vector<PhraseLanguage> languages;
  std::string error;
  ASSERT_TRUE(ParsePhraseSource("# comment\n"
                                "language 0 English\r\n"
                                "2 Two lines\\nhere\\s\n"
                                "  # indented comment\n"
                                "0  leading space and # hash\n"
                                "language 1 Deutsch\n"
                                "1 Gr\xC3\xBC\xC3\x9F""e \xF0\x9F\x98\x80 \\u0041\\\\\n"
                                "3\n",
                                &languages, &error))
      << error;
  ASSERT_EQ(languages.size(), 2u);
  EXPECT_EQ(languages[0].name, u"English");
  ASSERT_EQ(languages[0].phrases.size(), 3u);
  EXPECT_EQ(languages[0].phrases[0], u" leading space and # hash");
  EXPECT_EQ(languages[0].phrases[1], u"");
  EXPECT_EQ(languages[0].phrases[2], u"Two lines\nhere ");
  ASSERT_EQ(languages[1].phrases.size(), 4u);
  // The source literal is split after \x9F because the hex escape would otherwise take the
  // following e as another digit.
  EXPECT_EQ(languages[1].phrases[1], u"Gr\u00FC\u00DFe \U0001F600 A\\");
  EXPECT_EQ(languages[1].phrases[3], u"");
  // The farthest step allowed.
  ASSERT_TRUE(ParsePhraseSource("language 0 En\n4095 a\n8191 b\n", &languages, &error)) << error;
  // With no phrase before it, 4095 counts as a step of 4096 from -1, and 8191 is 4096 past 4095.
  // Both sit exactly on the limit.
  EXPECT_EQ(languages[0].phrases.size(), 8192u);

  struct Case {
    const char* text;
    const char* says;
  };
  // The highest number starts afresh with each language: in the five-line case 4098 is measured
  // from 1, a step of 4097, and not from the 4095 of language 0.
  const Case cases[] = {
      {"", "no language"},
      {"1 text\n", "line 1: a phrase before the first language"},
      {"language 1 English\n", "line 1: language 1 where language 0 is due"},
      {"language 0\n", "no name"},
      {"language 0 En\n5 a\n5 b\n", "line 3: phrase 5 is given twice"},
      {"language 0 En\n-1 a\n", "out of range"},
      {"language 0 En\n2000000 a\n", "out of range"},
      // Every number up to the highest has its place in the file: a far
      // one would make megabytes of empty phrases from a few bytes.
      {"language 0 En\n1000000 a\n", "line 2: phrase 1000000 is more than 4096 past the highest number before it (none)"},
      {"language 0 En\n4095 a\nlanguage 1 De\n1 a\n4098 b\n", "line 5: phrase 4098 is more than 4096 past the highest number before it (1)"},
      {"language 0 En\nfive a\n", "a phrase number"},
      {"language 0 En\n1 a\\q\n", "unknown escape"},
      {"language 0 En\n1 a\\u12\n", "four hexadecimal digits"},
      {"language 0 En\n1 a\\\n", "backslash ends the line"},
      {"language 0 En\n1 \xC3(\n", "not UTF-8"},
      {"language 0 En\n1 \xE0\x80\x80\n", "not UTF-8"},  // an overlong form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(ParsePhraseSource(c.text, &languages, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A game folder with language files, made current for the test.
class PhraseTableTest : public testing::Test {
 protected:
  // The table opens its files by paths relative to the current folder, so the folder changes
  // first. L is taken after Restart so that it belongs to the restarted host.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    host_ = ScriptHost::Acquire();
    ASSERT_TRUE(host_->Restart());
    L = host_->State();
    table_ = PhraseTable::Acquire();
  }
  // The table goes before the script host, in the order of a real shutdown. The old folder is
  // restored before dir_ is destroyed.
  void TearDown() override {
    PhraseTable::Release();
    ScriptHost::Release();
    std::filesystem::current_path(previous_);
  }

  // Writes one phrase file per language, numbered by index, and then the list that names them. The
  // index becomes a single digit in the name, so this suits up to ten languages.
  void WriteLanguages(const std::vector<std::vector<std::u16string>>& languages) {
    std::vector<std::u16string> names;
    for (size_t i = 0; i < languages.size(); ++i) {
      names.push_back(u"Language " + std::u16string(1, char16_t(u'0' + i)));
      dir_.Write("data/language/language" + std::to_string(i) + ".dat", ToBytes(WritePhraseFile(languages[i])));
    }
    dir_.Write("data/language/languages.dat", ToBytes(WriteLanguageList(names)));
  }

  // The wide string a script expression gives, as UTF-16.
  std::u16string Eval(const std::string& expression) {
    std::string text = "result = " + expression;
    EXPECT_EQ(host_->RunBuffer(text.data(), text.size(), "=test"), 0) << text;
    lua_getglobal(L, "result");
    std::u16string out;
    // The exact type is tested first because lua_isnumber also accepts strings that look like
    // numbers. A string is read as wide text, so expressions must yield a wide string or a number;
    // anything else gives an empty result.
    if (lua_type(L, -1) == LUA_TSTRING) {
      out = ReadScriptWString(L, -1);
    } else if (lua_isnumber(L, -1)) {
      for (const char* c = lua_tostring(L, -1); *c; ++c) out += char16_t(*c);
    }
    lua_pop(L, 1);
    return out;
  }

  std::filesystem::path previous_;
  test::TempDir dir_;
  ScriptHost* host_ = nullptr;
  lua_State* L = nullptr;
  PhraseTable* table_ = nullptr;
};

// A missing list is no error, unlike a corrupt one. The table then answers with its built-in
// texts, and scripts find no GetPhrase function at all.
TEST_F(PhraseTableTest, WithoutALanguageListEveryPhraseIsNoText) {
  table_->LoadLanguageList();
  EXPECT_FALSE(table_->Load(0));
  EXPECT_EQ(std::u16string(table_->Get(0)), u"NO_TEXT");
  EXPECT_EQ(std::u16string(table_->GetKeyboardText(PhraseTable::kDone)), u"DONE");
  lua_getglobal(L, "GetPhrase");
  EXPECT_TRUE(lua_isnil(L, -1));  // not registered
  lua_pop(L, 1);
}

TEST_F(PhraseTableTest, PhrasesThroughTheGameAndTheScripts) {
  WriteLanguages({{u"zero", u"one", u"two", u"three", u"a#b\nline 2\nline 3"}, {u"null"}});
  table_->LoadLanguageList();
  ASSERT_EQ(table_->LanguageCount(), 2);
  EXPECT_EQ(std::u16string(table_->LanguageName(1)), u"Language 1");
  ASSERT_TRUE(table_->Load(0));
  EXPECT_EQ(std::u16string(table_->Get(3)), u"three");
  EXPECT_EQ(std::u16string(table_->Get(5)), u"NO_TEXT");
  EXPECT_EQ(std::u16string(table_->Get(-1)), u"NO_TEXT");

  // GetPhrase rounds to the nearest number, so 2.6 gives phrase 3, and it accepts a numeric
  // string. A number without a phrase comes back in the error text, while an argument that is no
  // number gives a different one.
  EXPECT_EQ(Eval("GetPhrase(2.6)"), u"three");
  EXPECT_EQ(Eval("GetPhrase(1.4)"), u"one");
  EXPECT_EQ(Eval("GetPhrase('2')"), u"two");
  EXPECT_EQ(Eval("GetPhrase(-1)"), u"INVALID_ID-1");
  EXPECT_EQ(Eval("GetPhrase(5)"), u"INVALID_ID5");
  EXPECT_EQ(Eval("GetPhrase({})"), u"NO_TEXTID");
  EXPECT_EQ(Eval("GetPhrase('two')"), u"NO_TEXTID");
  // Unlike GetPhrase, WStringConcat cuts the fraction off: 2.9 gives phrase 2.
  EXPECT_EQ(Eval("WStringConcat(1, 2.9)"), u"onetwo");
  EXPECT_EQ(Eval("WStringConcat(ConvertToWString('x'), 99)"), u"xNO_TEXT");
  EXPECT_EQ(Eval("EscapeString(ConvertToWString('50#'))"), u"50##");
  EXPECT_EQ(Eval("EscapeString(GetPhrase(4))"), u"a##b\nline 2\nline 3");
  EXPECT_EQ(Eval("GetNumWStringLines(GetPhrase(4))"), u"3");
  EXPECT_EQ(Eval("GetNumWStringLines(ConvertToWString(''))"), u"1");
  EXPECT_EQ(Eval("GetWStringLines(GetPhrase(4), 2, 2)"), u"line 2\nline 3");

  ASSERT_TRUE(table_->Load(1));
  EXPECT_EQ(Eval("GetPhrase(0)"), u"null");
  EXPECT_EQ(Eval("GetPhrase(1)"), u"INVALID_ID1");
  // Stderr is captured because the refusal is only reported there, apart from the false result.
  // The phrases of language 1 must survive it.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(table_->Load(2));  // not in the list: the phrases stay
  EXPECT_NE(testing::internal::GetCapturedStderr().find("language 2"), std::string::npos);
  EXPECT_EQ(std::u16string(table_->Get(0)), u"null");

  // The functions stay in the state after the table is gone (shutdown ends
  // the phrases before the script host): they answer as without phrases.
  PhraseTable::Release();
  EXPECT_EQ(Eval("GetPhrase(0)"), u"NO_TEXT");
  EXPECT_EQ(Eval("WStringConcat(0, ConvertToWString('x'))"), u"NO_TEXTx");
}

TEST(WStringLines, CountsFromOneAndStopsAtTheLastLine) {
  struct Case {
    int first, count;
    const char16_t* lines;
  };
  const Case cases[] = {
      {1, 1, u"a"}, {2, 2, u"b\nc"}, {3, 1, u"c"}, {5, 1, u"c"}, {2, 0, u"b\nc"},
      {2, -1, u"b\nc"}, {1, 7, u"a\nb\nc"}, {0, 1, u"a"}, {3, 2, u"c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ", " << c.count);
    EXPECT_EQ(GetWStringLines(u"a\nb\nc", c.first, c.count), c.lines);
  }
  EXPECT_EQ(GetWStringLines(u"a\n", 2, 1), u"");
  EXPECT_EQ(GetWStringLines(u"", 1, 1), u"");
}

TEST_F(PhraseTableTest, KeyboardTextsComeFromTheirPhrases) {
  // Sized so that 437, the highest number set below, is the last valid index.
  std::vector<std::u16string> phrases(438);
  phrases[436] = u"Fertig";
  phrases[437] = u"Entf";
  WriteLanguages({phrases});
  table_->LoadLanguageList();
  ASSERT_TRUE(table_->Load(0));
  using T = PhraseTable;
  EXPECT_EQ(std::u16string(table_->GetKeyboardText(T::kDone)), u"Fertig");
  EXPECT_EQ(std::u16string(table_->GetKeyboardText(T::kDelete)), u"Entf");
  EXPECT_EQ(std::u16string(table_->GetKeyboardText(T::kAccents)), u"NO_TEXT");
  EXPECT_EQ(std::u16string(table_->GetKeyboardText(T::kAlphabet)), u"NO_TEXT");
  EXPECT_EQ(std::u16string(table_->GetKeyboardText(T::kSpace)), u"NO_TEXT");
  // This text stays the built-in one even though a language is loaded.
  EXPECT_EQ(std::u16string(table_->GetKeyboardText(T::kSymbols)), u"SYMBOLS");
}

TEST_F(PhraseTableTest, CorruptOrMissingFilesAreFatal) {
  dir_.Write("data/language/languages.dat", Bytes({9, 0, 0, 0}));
  EXPECT_FATAL(table_->LoadLanguageList(),
               "Corrupt language list data/language/languages.dat: the language count 9 does not fit in the file");
  WriteLanguages({{u"a"}, {u"b"}});
  dir_.Write("data/language/language1.dat", Bytes({1, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0}));
  std::filesystem::remove(dir_ / "data/language/language0.dat");
  // Loading the list succeeds although one phrase file is missing and the other is corrupt: those
  // errors appear only when the language itself is loaded.
  table_->LoadLanguageList();
  EXPECT_FATAL(table_->Load(0), "Cannot open file: data/language/language0.dat");
  EXPECT_FATAL(table_->Load(1),
               "Corrupt phrase file data/language/language1.dat: the text of phrase 0 at offset 40 does not end "
               "inside the file");
}

// The demo game's phrase source compiles, and its phrases come back.
TEST_F(PhraseTableTest, TheDemoPhrasesComeBack) {
  const char* source = std::getenv("VELVANE_SOURCE_DIR");
  // Must stop the test here, since building a std::string from a null pointer is undefined.
  ASSERT_NE(source, nullptr);
  std::string text = test::ReadWholeFile(std::string(source) + "/demo/language/phrases.txt");
  std::vector<PhraseLanguage> languages;
  std::string error;
  ASSERT_TRUE(ParsePhraseSource(text, &languages, &error)) << error;
  std::vector<std::vector<std::u16string>> tables;
  for (const PhraseLanguage& language : languages) tables.push_back(language.phrases);
  WriteLanguages(tables);
  table_->LoadLanguageList();
  ASSERT_TRUE(table_->Load(0));
  EXPECT_EQ(Eval("GetPhrase(875)"), u"PLAY");
  EXPECT_EQ(Eval("GetPhrase(871)"), u"5.1 Surround");
  EXPECT_EQ(std::u16string(table_->GetKeyboardText(PhraseTable::kSpace)), u"SPACE");

  // And its version.ini lists that language.
  LanguageVersion version =
      LanguageVersion::Read((std::string(source) + "/demo/archive/data/language/version.ini").c_str());
  EXPECT_EQ(version.productVersion, 3);
  EXPECT_EQ(version.defaultLanguage, 0);
  ASSERT_EQ(version.languages.size(), 1u);
  EXPECT_EQ(version.languages[0].file, 0);
  EXPECT_EQ(version.languages[0].id, 9);
}

TEST_F(PhraseTableTest, ALongLanguageListInVersionIniIsCut) {
  std::string text = "ProductVersion = 1\nLanguages = {\n";
  for (int i = 0; i < 300; ++i) text += "{ File = " + std::to_string(i) + ", Id = 7 },\n";
  text += "}\n";
  dir_.Write("version.ini", text);
  LanguageVersion version = LanguageVersion::Read("version.ini");
  EXPECT_EQ(version.productVersion, 1);
  ASSERT_EQ(version.languages.size(), LanguageVersion::kMaxLanguages);
  // The entries are numbered from 0, so a last file of 255 shows that the first 256 were kept in
  // order and the other 44 dropped.
  EXPECT_EQ(version.languages.back().file, 255);
}

}  // namespace
}  // namespace vv
