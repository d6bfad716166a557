#pragma once

#include <string>

#include "core/SmallBlockHeap.h"

namespace vv {

// The game's strings live in the program-wide small-block heap. Text shown
// to the player is wide: UTF-16 code units (Linux's wchar_t is 32-bit).
using String = std::basic_string<char, std::char_traits<char>, SmallBlockAllocator<char>>;
using WString = std::basic_string<char16_t, std::char_traits<char16_t>, SmallBlockAllocator<char16_t>>;

}  // namespace vv
