#pragma once

namespace vv::platform {

// The user's language as a Windows language id (primary language in the
// low 10 bits: 9 English, 7 German, 12 French, ...), taken from the locale
// variables LC_ALL, LC_MESSAGES and LANG; 9 when none names a known
// language.
int UserLanguageId();

// The same for one locale name such as "de_DE.UTF-8".
int LanguageIdOfLocale(const char* locale);

}  // namespace vv::platform
