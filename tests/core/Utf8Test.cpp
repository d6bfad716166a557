#include <gtest/gtest.h>

#include <string>

#include "core/Utf8.h"

namespace vv {
namespace {

TEST(Utf8, ToUtf16) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"Az", u"Az"},
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"\xF0\x9F\x9A\x97", u"\U0001F697"},           // a surrogate pair
      {"\xC3", u"\uFFFD"},                            // cut short at the end
      {"\xE2\x82x", u"\uFFFD\uFFFDx"},                // cut short before a plain byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xFFok", u"\uFFFDok"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    AppendUtf16FromUtf8(out, c.utf8);
    EXPECT_EQ(out, c.utf16) << c.utf8;
  }
}

}  // namespace
}  // namespace vv
