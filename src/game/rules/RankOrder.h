#pragma once

// A stable insertion sort that only moves an item past another when
// `before` says it goes first, and never looks outside the range whatever
// `before` answers (a comparator that is no ordering cannot break it). The
// rules sort at most a few dozen records.

#include <cstddef>
#include <vector>

namespace vv {

template <typename T, typename Before>
void StableOrder(std::vector<T>& items, Before before) {
  for (size_t i = 1; i < items.size(); ++i) {
    T item = items[i];
    size_t j = i;
    while (j > 0 && before(item, items[j - 1])) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
}

}  // namespace vv
