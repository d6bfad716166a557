// Fills a replicated stunt player score as a peer might: arbitrary member
// values, array sizes and logged sets (also past the ends), then reads it
// back into a round record for every stunt kind, and reads object
// references from the rest of the bytes. Crashes, reads past the arrays and
// arrays beyond their 64 elements are faults.
#include <cstddef>
#include <cstdint>
#include <cstring>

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
