// Reading a compressed archive end to end through the archive manager (block
// cache, in-place inflate into 16 KB buffers) against plain zlib inflate of
// the same compressed streams from memory, in the same run.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchIterations.h"
#include "core/ArchiveFileStream.h"
#include "core/File.h"
#include "core/QfsManager.h"
#include "core/QfsWriter.h"

namespace {

constexpr size_t kTotal = 64u << 20;  // uncompressed bytes
constexpr size_t kFiles = 16;

// Game-like text data: words from a small vocabulary with numbers, which
// zlib shrinks about four times.
std::string MakeFile(std::mt19937& rng, size_t n) {
  static const char* words[] = {"car",   "wheel", "damage", "0.25",  "{",     "}",     "=",    "torque",
                                "1.0",   "mass",  "spring", "track", "nodes", "\n",    "\t",   "lap",
                                "-3.75", "gear",  "ratio",  "brake", "12",    "sound", "mesh", "texture"};
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % 24];
    if (rng() % 5 == 0) s += std::to_string(rng() % 100000);
    s += ' ';
  }
  s.resize(n);
  return s;
}

struct Data {
  std::string path;
  std::vector<std::string> names;
  std::vector<std::string> compressed;  // the same streams, for plain inflate
  size_t storedBytes = 0;
};

const Data& Fixture() {
  static const Data data = [] {
    Data d;
    std::mt19937 rng(42);
    std::vector<vv::QfsInputFile> files;
    for (size_t i = 0; i < kFiles; ++i) {
      std::string name = "data/bench/file" + std::to_string(i) + ".txt";
      files.push_back({name, MakeFile(rng, kTotal / kFiles), 0});
      d.names.push_back(name);
    }
    std::string error;
    std::string archive = vv::BuildQfsArchive(files, {true, false}, error);
    d.path = "/tmp/velvane-bench-" + std::to_string(::getpid()) + ".qfs";
    FILE* f = std::fopen(d.path.c_str(), "wb");
    std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
    vv::QfsManager manager;
    manager.AddArchive(d.path.c_str());
    for (const auto& [name, e] : manager.Archives()[0]->Entries()) {
      d.compressed.push_back(archive.substr(e.offset, e.storedSize));
      d.storedBytes += e.storedSize;
    }
    std::atexit([] { ::unlink(Fixture().path.c_str()); });
    return d;
  }();
  return data;
}

// The archive's files read end to end through the manager in reads of 64 KB.
size_t ReadArchiveOnce(vv::QfsManager& manager, const Data& d, std::vector<char>& buffer) {
  size_t total = 0;
  for (const std::string& name : d.names) {
    vv::ArchiveFileStream* s = manager.OpenFile(name.c_str(), vv::kOpenRead);
    while (size_t n = s->Read(buffer.data(), buffer.size())) total += n;
    s->Close();
  }
  benchmark::DoNotOptimize(buffer.data());
  return total;
}

// The same streams inflated from memory in one call each.
size_t InflatePlainOnce(const Data& d, std::vector<unsigned char>& out) {
  size_t total = 0;
  for (const std::string& c : d.compressed) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c.data()));
    z.avail_in = static_cast<uInt>(c.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    total += z.total_out;
    inflateEnd(&z);
  }
  benchmark::DoNotOptimize(out.data());
  return total;
}

void BM_ArchiveReadCompressed(benchmark::State& state) {
  const Data& d = Fixture();
  vv::QfsManager manager;
  manager.AddArchive(d.path.c_str());
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    if (ReadArchiveOnce(manager, d, buffer) != kTotal) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
  state.counters["ratio"] = double(kTotal) / double(d.storedBytes);
}
BENCHMARK(BM_ArchiveReadCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainInflate(benchmark::State& state) {
  const Data& d = Fixture();
  std::vector<unsigned char> out(kTotal / kFiles);
  for (auto _ : state) {
    if (InflatePlainOnce(d, out) != kTotal) state.SkipWithError("short inflate");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_PlainInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both sides alternately in each iteration, so that the machine's load falls
// on both alike; the time shown is the archive's, the ratio is the archive
// reader's speed over plain inflate's (1 = as fast).
void BM_ArchiveVsPlainInflate(benchmark::State& state) {
  const Data& d = Fixture();
  vv::QfsManager manager;
  manager.AddArchive(d.path.c_str());
  std::vector<char> buffer(64 * 1024);
  std::vector<unsigned char> out(kTotal / kFiles);
  using Clock = std::chrono::steady_clock;
  double archiveSeconds = 0, plainSeconds = 0;
  bool archiveFirst = true;
  for (auto _ : state) {
    // Each side goes first every other time, so that neither always finds
    // the caches as the other left them.
    double seconds[2];
    bool ok = true;
    for (int side : {archiveFirst ? 0 : 1, archiveFirst ? 1 : 0}) {
      auto t0 = Clock::now();
      ok = (side == 0 ? ReadArchiveOnce(manager, d, buffer) : InflatePlainOnce(d, out)) == kTotal && ok;
      seconds[side] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    archiveFirst = !archiveFirst;
    if (!ok) state.SkipWithError("short read");
    archiveSeconds += seconds[0];
    plainSeconds += seconds[1];
    state.SetIterationTime(seconds[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
  state.counters["speed_vs_plain_inflate"] = archiveSeconds > 0 ? plainSeconds / archiveSeconds : 0;
}
BENCHMARK(BM_ArchiveVsPlainInflate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(vv::bench::Iterations(10));

}  // namespace
