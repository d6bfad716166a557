#pragma once

// Whether a settings record is already bound to a database table.

#include <cstddef>
#include <cstdint>

#include "core/PropertyDb.h"

namespace vv {

// True when one of the table's properties writes into the record: a
// database loaded since the record was bound has fresh properties that map
// to nothing, so the record must be bound again to see its values.
inline bool TableMapsInto(const PropertyDb& table, const void* record, size_t size) {
  const auto first = reinterpret_cast<uintptr_t>(record), end = first + size;
  for (int i = 0; i < table.GetNumProperties(); ++i)
    if (const PropertyHeader* h = table.GetPropertyHeader(i)) {
      const auto field = reinterpret_cast<uintptr_t>(h->mapped);
      if (field >= first && field < end) return true;
    }
  return false;
}

}  // namespace vv
