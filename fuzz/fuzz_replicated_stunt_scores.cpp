// Fills a replicated stunt player score as a peer might: arbitrary member
// values, array sizes and logged sets (also past the ends), then reads it
// back into a round record for every stunt kind, and reads object
// references from the rest of the bytes. Crashes, reads past the arrays and
// arrays beyond their 64 elements are faults.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzTarget.h"
#include "core/BitStream.h"
#include "game/rules/ReplicatedStuntScores.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;
  uint32_t Next32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Next8();
    return v;
  }
  uint8_t Next8() {
    if (!size) return 0;
    --size;
    return *data++;
  }
  float NextFloat() {
    const uint32_t bits = Next32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

void FillArray(vv::ReplicatedBoolArray& array, Bytes& in) {
  array.Resize(int32_t(int8_t(in.Next8())));
  const int sets = in.Next8() & 127;
  for (int i = 0; i < sets; ++i) array.Set(int32_t(int8_t(in.Next8())), in.Next8() & 1);
  if (array.Size() > vv::ReplicatedBoolArray::kMaxElements) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // A score as this target reads it (big-endian words): 42.5 m, 300 points,
  // a place, two counts, three flags of which two set, three valid rounds,
  // not failed, the round's end at 5 s; then two object references.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    std::vector<uint8_t> seed;
    auto word = [&seed](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) seed.push_back(uint8_t(v >> shift));
    };
    auto real = [&word](float f) {
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      word(bits);
    };
    real(42.5f);
    word(300);
    for (float f : {10.0f, 2.0f, -30.0f, 0.25f, 0.75f}) real(f);
    word(2);
    word(7);
    seed.insert(seed.end(), {3, 2, 0, 1, 2, 1, 3, 3, 0, 1, 1, 1, 2, 1, 0});
    word(5000);
    seed.insert(seed.end(), {0x81, 0x02, 0x00, 0x05});
    return std::vector<std::vector<uint8_t>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  vv::ReplicatedStuntPlayerScore q;
  q.Distance.Set(in.NextFloat());
  q.Points.Set(int32_t(in.Next32()));
  for (vv::ReplicatedFloat* f : {&q.LocationX, &q.LocationY, &q.LocationZ, &q.Location2D_X, &q.Location2D_Y})
    f->Set(in.NextFloat());
  q.IntVal1.Set(int32_t(in.Next32()));
  q.IntVal2.Set(int32_t(in.Next32()));
  FillArray(q.BoolArray, in);
  FillArray(q.Valid, in);
  q.Failed.Set(in.Next8() & 1);
  q.RoundEndAt.Set(int32_t(in.Next32()));
  for (int32_t kind = 0; kind <= 15; ++kind) {
    vv::StuntRound round{};
    vv::ReadStuntRound(kind, q, round);
  }
  // References read outside any record resolve to nothing.
  vv::BitStream stream(in.data, in.size);
  vv::ReplicatedHandle handle;
  while (stream.BitsLeft() >= 16) {
    handle.Read(stream);
    if (handle.Get()) __builtin_trap();
  }
  return 0;
}
