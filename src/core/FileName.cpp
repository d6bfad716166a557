/*
 * Copies what follows the last separator of either kind; a path that ends in one gives an empty
 * name.
 */
#include "core/FileName.h"

namespace vv {

std::string GetFileName(std::string_view path, bool lowerCase) {
  size_t slash = path.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (lowerCase)
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return name;
}

}  // namespace vv
