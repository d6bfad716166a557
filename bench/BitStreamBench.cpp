// BitStream throughput: a replication-like mix of widths written and read
// back, and byte-aligned runs.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/BitStream.h"

namespace {

// Times BitStream on two loads: 4096 integers of 1 to 32 bits, written in one benchmark and read
// back in another, and 64 runs of 1 KiB written and read within one iteration. The integer
// benchmarks share one fixed list, and the reader takes its widths from that list, so it must walk
// it in the order in which it was written.
struct Field {
  uint32_t value, width;
};

const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = [] {
    std::mt19937 rng(42);
    std::vector<Field> out;
    for (int i = 0; i < 4096; ++i) {
      uint32_t width = rng() % 32 + 1;
      // Keeps only the bits that fit the width: width 5 gives the mask (1 << 5) - 1 = 31. Width 32
      // has its own case because shifting a 32-bit value by 32 is undefined.
      out.push_back({uint32_t(rng()) & (width == 32 ? ~0u : (1u << width) - 1), width});
    }
    return out;
  }();
  return fields;
}

uint64_t TotalBits() {
  uint64_t bits = 0;
  for (const Field& f : Fields()) bits += f.width;
  return bits;
}

void BM_BitStreamWriteMixed(benchmark::State& state) {
  vv::BitStream stream;
  // The division can drop up to 7 bits; the 8 spare bytes cover them.
  stream.Reserve(TotalBits() / 8 + 8);
  for (auto _ : state) {
    stream.Clear();
    for (const Field& f : Fields()) stream.WriteInt(f.value, f.width);
    benchmark::DoNotOptimize(stream.Data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * (TotalBits() / 8)));
  state.SetItemsProcessed(int64_t(state.iterations() * Fields().size()));
}
BENCHMARK(BM_BitStreamWriteMixed);

void BM_BitStreamReadMixed(benchmark::State& state) {
  vv::BitStream written;
  for (const Field& f : Fields()) written.WriteInt(f.value, f.width);
  vv::BitStream stream(written.Data(), written.UsedBytes());
  for (auto _ : state) {
    stream.SetReadPosition(0);
    uint32_t sum = 0;
    for (const Field& f : Fields()) sum += stream.ReadUnsigned(f.width);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * (TotalBits() / 8)));
  state.SetItemsProcessed(int64_t(state.iterations() * Fields().size()));
}
BENCHMARK(BM_BitStreamReadMixed);

// 1 KiB runs, at a byte boundary (arg 0) or 3 bits off it (arg 3).
void BM_BitStreamRuns(benchmark::State& state) {
  const uint32_t offset = uint32_t(state.range(0));
  std::vector<uint8_t> block(1024, 0x5A);
  std::vector<uint8_t> out(1024);
  vv::BitStream stream;
  // Room for the 64 runs, plus spare bytes because a 3-bit offset pushes the end past byte 65536.
  stream.Reserve(64 * 1024 + 8);
  for (auto _ : state) {
    stream.Clear();
    if (offset) stream.WriteInt(0, offset);
    for (int i = 0; i < 64; ++i) stream.WriteBits(block.data(), 8 * 1024);
    stream.SetReadPosition(offset);
    for (int i = 0; i < 64; ++i) stream.ReadBits(out.data(), 8 * 1024);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts both directions, 2 x 64 KiB = 131072 bytes an iteration, and leaves out the offset
  // bits.
  state.SetBytesProcessed(int64_t(state.iterations() * 2 * 64 * 1024));
}
BENCHMARK(BM_BitStreamRuns)->Arg(0)->Arg(3);

}  // namespace
