#pragma once

// Whether a settings record is already bound to a database table.

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Binds a settings record to the current database's table at `path`
// (flags 1) unless the table already writes into it; the record is zeroed first,
// so keys the table lacks read 0. A database without the table leaves the
// record zero, noted in `boundWithoutTable` so it is zeroed once. Whether
// it bound (or zeroed) now.
inline bool BindRecordOnce(const char* path, const PropertyMapping* mappings, void* record, size_t size,
                           const PropertyDb*& boundWithoutTable) {
  PropertyDb* db = GetPropertyDb();
  if (!db) return false;
  PropertyDb* table = db->FindTable(path, false);
  if (table ? TableMapsInto(*table, record, size) : boundWithoutTable == db) return false;
  std::memset(record, 0, size);
  boundWithoutTable = table ? nullptr : db;
  if (table) db->AddMappedTable(path, mappings, TABLE_PERSISTENT, record);
  return true;
}

}  // namespace vv
