/*
 * Both lookups scan the entries from the front; Name returns a pointer into the entry, which a
 * later Clear or Add can invalidate.
 */
#include "online/NameValueTable.h"

namespace vv {

const char* NameValueTable::Name(int32_t value) const {
  for (const Entry& e : entries_)
    if (e.value == value) return e.name.c_str();
  return "";
}

int32_t NameValueTable::Value(const char* name) const {
  if (!name) return -1;
  for (const Entry& e : entries_)
    if (e.name == name) return e.value;
  return -1;
}

}  // namespace vv
