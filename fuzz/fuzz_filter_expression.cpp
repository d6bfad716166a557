// Any text as a browser's filter: parsed or refused with a message, and a
// parsed one evaluates against a game with and without the keys it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "platform/matchmaking/FilterExpression.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The game's own browsing filter, and keys against numbers and text.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::string>{
        "numplayers < maxplayers and gamever='VN14' and password=0 and "
        "(gamemode='openwaiting' or gamemode='openplaying')",
        "hostkey=-1234567 and (match_name != 'Bob_s' or numplayers >= 2)"};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vv::lobby::FilterExpression e;
  std::string error;
  if (!e.Parse(text, &error)) {
    if (error.empty() || !e.Empty()) std::abort();
    return 0;
  }
  if (size > vv::lobby::FilterExpression::kMaxLength) std::abort();
  e.Matches([](std::string_view) { return std::string_view(); });
  e.Matches([](std::string_view name) { return name.size() % 2 ? std::string_view("12") : std::string_view("abc"); });
  return 0;
}
