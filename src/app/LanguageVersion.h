#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vv {

// "data/language/version.ini": the product version (1 the US edition, 2 the
// German edition, any other the European edition), the default language and
// the list of languages, each a language number (File) and the system
// language id it stands for (Id).
struct LanguageVersion {
  static constexpr const char* kPath = "data/language/version.ini";
  static constexpr size_t kMaxLanguages = 256;  // a longer list is cut

  struct Entry {
    int file = 0;
    int id = 0;
  };
  int productVersion = 0;
  int defaultLanguage = 0;
  std::vector<Entry> languages;

  // Runs the file in a short-lived script state; a missing file is the file
  // layer's fatal error, a syntax error "Load error".
  static LanguageVersion Read(const char* path = kPath);
};

}  // namespace vv
