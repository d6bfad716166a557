#pragma once

// The stunt texts: phrases of the current language put into the HUD's
// formats ("+%d %s\n%s" and the like).

#include <string>

#include "core/WideFormat.h"
#include "game/rules/GameRules.h"

namespace vv::stunt_text {

inline std::u16string Phrase(int32_t number) { return std::u16string(GameRules::Phrase(number)); }

template <typename... Args>
std::u16string Format(const char16_t* format, Args... args) {
  char16_t text[256];
  FormatWide(text, 256, format, args...);
  return text;
}

}  // namespace vv::stunt_text
