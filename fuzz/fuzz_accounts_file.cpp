// Any bytes as "Savegame/accounts.dat": a store is taken only whole and
// bounded, reads every slot without passing its end, and writes back the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/flow/AccountStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::AccountStore store;
  if (!store.Parse(data, size)) {
    if (store.count != 0) std::abort();
    return 0;
  }
  if (store.count > vv::AccountStore::kSlots) std::abort();
  size_t total = 0;
  for (int i = 0; i < vv::AccountStore::kSlots; ++i) total += store.Email(i).size() + store.Password(i).size();
  if (total > vv::AccountStore::kFileSize) std::abort();
  const std::vector<uint8_t> back = store.Serialize();
  if (back.size() != size || !std::equal(back.begin(), back.end(), data)) std::abort();
  return 0;
}
