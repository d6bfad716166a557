#pragma once

#include <string>
#include <string_view>

namespace vv {

// The part of a path after its last '/' or '\' (the whole path when it has
// neither), in lower case (ASCII) when asked. Its size is the length.
std::string GetFileName(std::string_view path, bool lowerCase);

}  // namespace vv
