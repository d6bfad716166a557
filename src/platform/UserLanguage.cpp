/*
 * Turns the locale variables into a language id by matching the two-letter code at the start of
 * the name against a small table.
 */
#include "platform/UserLanguage.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace vv::platform {

namespace {

constexpr int kEnglish = 0x09;

struct LocaleLanguage {
  const char* code;
  int id;
};

// ISO 639-1 codes and the primary language ids they stand for.
constexpr LocaleLanguage kLanguages[] = {
    {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B},
    {"fr", 0x0C}, {"hu", 0x0E}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"sv", 0x1D}, {"tr", 0x1F},
};

}  // namespace

int LanguageIdOfLocale(const char* locale) {
  // At least two characters make locale[2] readable, if only as the closing zero.
  if (!locale || std::strlen(locale) < 2) return 0;
  // "C" and "POSIX" say nothing about the language.
  if (locale[2] != 0 && locale[2] != '_' && locale[2] != '.' && locale[2] != '@') return 0;
  // The match is case-sensitive: "de_DE.UTF-8" gives 7, "DE" gives 0.
  for (const LocaleLanguage& l : kLanguages)
    if (!std::strncmp(locale, l.code, 2)) return l.id;
  return 0;
}

int UserLanguageId() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    int id = LanguageIdOfLocale(value);
    // The first variable that is set and not empty decides, even if its language is unknown:
    // LC_ALL=C gives English whatever LANG says.
    return id ? id : kEnglish;
  }
  return kEnglish;
}

}  // namespace vv::platform
