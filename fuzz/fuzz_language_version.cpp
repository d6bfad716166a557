// Runs bytes as the language list "data/language/version.ini": the product
// version, the default language and at most the reader's limit of
// languages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "app/LanguageVersion.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "language-version",
                               "ProductVersion = 3\nDefaultLanguage = 0\nLanguages = { { File = 0, Id = 9 }, "
                               "{ File = 1, Id = 7 } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr const char* kPath = "data/language/version.ini";
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  try {
    const vv::LanguageVersion version = vv::LanguageVersion::Read(kPath);
    if (version.languages.size() > size_t(vv::LanguageVersion::kMaxLanguages)) std::abort();
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
