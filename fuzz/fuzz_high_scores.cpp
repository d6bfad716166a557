// Hands bytes from the options file to the high-score tables' Read, as
// they are and as a block with good marks around them. A refused block
// leaves the tables empty; a block that was taken leaves terminated names
// and finite stunt scores, and writes, reads and writes again byte for
// byte.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzTarget.h"
#include "career/HighScoreManager.h"
#include "core/LittleEndian.h"

namespace {

using HS = vv::HighScoreManager;

std::vector<uint8_t> Block(const HS& scores) {
  std::vector<uint8_t> bytes(HS::kBlockBytes);
  if (scores.Write(bytes.data(), bytes.size()) != bytes.size()) std::abort();
  return bytes;
}

void Check(const HS& scores) {
  for (int r = 0; r < HS::kRanks; ++r) {
    for (int t = 0; t < HS::kStuntTables; ++t)
      if (!std::isfinite(scores.Stunt(t, r).score) || scores.Stunt(t, r).name.back() != 0) std::abort();
    for (int t = 0; t < HS::kRaceTables; ++t)
      if (scores.Race(t, r).name.back() != 0) std::abort();
    for (int t = 0; t < HS::kDerbyTables; ++t)
      if (scores.Survival(t, r).name.back() != 0 || scores.Wrecking(t, r).name.back() != 0) std::abort();
  }
  HS again;
  const std::vector<uint8_t> first = Block(scores);
  if (again.Read(first.data(), first.size()) != first.size() || Block(again) != first) std::abort();
  // An insert after a read still finds its place or none.
  again.InsertStuntScore(1.0f, 0, HS::kLowScoreKind, 0, u"FUZZ", true);
  again.InsertRaceTime(0, 1, 0, u"FUZZ", true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    HS scores;
    scores.InsertRaceTime(0, 61000, 3, u"ANNA", true);
    scores.InsertStuntScore(12.5f, 9, HS::kTieBreakKind, 6, u"DAN", true);
    return std::vector<std::vector<uint8_t>>{Block(scores)};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> empty = Block(HS());
  // The bytes in a buffer of their own size, so that a read past them is
  // seen.
  std::vector<uint8_t> bytes(data, data + size);
  HS scores;
  if (scores.Read(bytes.data(), bytes.size()) == 0) {
    if (Block(scores) != empty) std::abort();
  } else {
    Check(scores);
  }
  // The same bytes inside good marks reach every entry.
  std::vector<uint8_t> framed(HS::kBlockBytes);
  for (size_t i = 0; i < size && i + 8 < framed.size(); ++i) framed[4 + i] = data[i];
  vv::StoreLE32(framed.data(), HS::kMagic);
  vv::StoreLE32(framed.data() + framed.size() - 4, HS::kEndMarker);
  if (scores.Read(framed.data(), framed.size()) != framed.size()) std::abort();
  Check(scores);
  return 0;
}
