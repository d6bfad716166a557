// Any bytes as "Savegame/accounts.dat": a store is taken only whole and
// bounded, reads every slot without passing its end, and writes back the
// same fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzTarget.h"
#include "game/flow/AccountStore.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // A store of two accounts, one keeping its password and one a token.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    vv::AccountStore store;
    store.count = 2;
    store.SetEmail(0, "ann@example.com");
    store.SetPassword(0, "secret");
    store.storePassword[0] = 1;
    store.SetEmail(1, "bob@example.com");
    store.SetPassword(1, std::string(30, 'T'));
    return std::vector<std::vector<uint8_t>>{store.Serialize()};
  });
  return 0;
}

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
  // The same bytes, but for the padding before the flags (written as 0).
  std::vector<uint8_t> back = store.Serialize();
  if (back.size() != size) std::abort();
  const size_t padding = vv::AccountStore::kPasswordsAt + vv::AccountStore::kSlots * vv::AccountStore::kPasswordBytes;
  std::copy(data + padding, data + vv::AccountStore::kFlagsAt, back.begin() + long(padding));
  if (!std::equal(back.begin(), back.end(), data)) std::abort();
  return 0;
}
