// The test build's stand-in for libFuzzer's driver, linked into every fuzz
// target there, so that `make test` builds each target with the test
// build's compiler and sanitizers and runs it: first on its seeds (the
// target's own, written by LLVMFuzzerInitialize into an empty folder, and
// the demo files its seed list names), then on random mutations of them
// until the time is up. A crash or sanitizer report ends the process and
// fails its test; the input that did it is written first, as
// "fuzz_<target>-crash" in the working folder, to be run again with
// `fuzz_<target> FILE` (or by the libFuzzer build of `make fuzz`).
//
//   fuzz_<target> [-max_total_time=SECONDS] [-seed_list=FILE] [FILE|FOLDER...]

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The input under way and where it is written when the process dies.
const Bytes* g_current = nullptr;
char g_crashFile[512] = "fuzz-crash";

void WriteCurrent() {
  if (!g_current) return;
  const int fd = ::open(g_crashFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, g_current->data(), g_current->size());
  (void)written;
  ::close(fd);
  static const char kSaid[] = "fuzz: the failing input is written to the crash file\n";
  const ssize_t said = ::write(2, kSaid, sizeof kSaid - 1);
  (void)said;
}

void OnSignal(int signal) {
  WriteCurrent();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AddPath(const fs::path& path, std::vector<Bytes>* inputs) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    for (const auto& entry : fs::directory_iterator(path, ec))
      if (entry.is_regular_file()) inputs->push_back(ReadFile(entry.path()));
  } else if (fs::is_regular_file(path, ec)) {
    inputs->push_back(ReadFile(path));
  }
}

// Each line of the list a file pattern of the demo game (as `make fuzz`
// reads it); patterns that match nothing add nothing.
void AddSeedList(const char* listFile, std::vector<Bytes>* inputs) {
  std::ifstream list(listFile);
  std::string pattern;
  while (std::getline(list, pattern)) {
    if (pattern.empty()) continue;
    glob_t found{};
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
      for (size_t i = 0; i < found.gl_pathc; ++i) AddPath(found.gl_pathv[i], inputs);
    ::globfree(&found);
  }
}

void Run(const Bytes& input) {
  g_current = &input;
  // A copy of exactly the input's size, so that a read even one byte past
  // its end is seen (an empty input gets a block of none).
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size()]);
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
  g_current = nullptr;
}

// A few of libFuzzer's simpler mutations, one to four at a time.
Bytes Mutate(const std::vector<Bytes>& seeds, std::mt19937& random) {
  auto pick = [&random](size_t n) { return n ? size_t(random() % n) : 0; };
  Bytes b = seeds[pick(seeds.size())];
  const int steps = 1 + int(random() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (random() % 7) {
      case 0:  // flip a bit
        if (!b.empty()) b[pick(b.size())] ^= uint8_t(1u << (random() % 8));
        break;
      case 1: {  // a byte with a value that often matters
        static const uint8_t kValues[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, '0', '9', '-', '{', '}', '"', '\n'};
        if (!b.empty()) b[pick(b.size())] = kValues[pick(sizeof kValues)];
        break;
      }
      case 2:  // erase a range
        if (!b.empty()) {
          const size_t at = pick(b.size());
          b.erase(b.begin() + long(at), b.begin() + long(at + 1 + pick(std::min<size_t>(b.size() - at, 64))));
        }
        break;
      case 3: {  // insert random bytes
        const size_t at = pick(b.size() + 1);
        Bytes extra(1 + pick(16));
        for (uint8_t& x : extra) x = uint8_t(random());
        b.insert(b.begin() + long(at), extra.begin(), extra.end());
        break;
      }
      case 4:  // repeat a range
        if (!b.empty() && b.size() < (1u << 20)) {
          const size_t at = pick(b.size());
          const Bytes range(b.begin() + long(at), b.begin() + long(at + 1 + pick(std::min<size_t>(b.size() - at, 256))));
          b.insert(b.begin() + long(pick(b.size() + 1)), range.begin(), range.end());
        }
        break;
      case 5:  // cut the end off
        if (!b.empty()) b.resize(pick(b.size()));
        break;
      default: {  // splice in a piece of another seed
        const Bytes& other = seeds[pick(seeds.size())];
        if (other.empty()) break;
        const size_t from = pick(other.size());
        const size_t n = 1 + pick(std::min<size_t>(other.size() - from, 256));
        const size_t at = pick(b.size() + 1);
        b.insert(b.begin() + long(at), other.begin() + long(from), other.begin() + long(from + n));
        break;
      }
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  const char* seedList = nullptr;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-max_total_time=", 0) == 0) seconds = std::atof(arg.c_str() + 16);
    else if (arg.rfind("-seed_list=", 0) == 0) seedList = argv[i] + 11;
    else if (arg[0] != '-') paths.push_back(arg);
  }
  const std::string name = fs::path(argv[0]).filename().string();
  // Absolute: targets may move into a scratch folder of their own.
  std::snprintf(g_crashFile, sizeof g_crashFile, "%s/%s-crash", fs::current_path().c_str(), name.c_str());
#ifdef __SANITIZE_ADDRESS__
  __sanitizer_set_death_callback(&WriteCurrent);
#endif
  for (int s : {SIGABRT, SIGSEGV, SIGFPE, SIGILL, SIGBUS}) ::signal(s, &OnSignal);

  // The target's own seeds, into an empty folder of their own.
  std::error_code ec;
  const fs::path own = fs::temp_directory_path() / (name + "-seeds-" + std::to_string(::getpid()));
  fs::create_directories(own, ec);
  std::string ownText = own.string();
  std::vector<char*> initArgs = {argv[0], ownText.data(), nullptr};
  int initCount = 2;
  char** initArgv = initArgs.data();
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&initCount, &initArgv);

  std::vector<Bytes> seeds;
  AddPath(own, &seeds);
  fs::remove_all(own, ec);
  if (seedList) AddSeedList(seedList, &seeds);
  for (const std::string& path : paths) AddPath(path, &seeds);
  if (seeds.empty()) seeds.emplace_back();

  for (const Bytes& seed : seeds) Run(seed);
  size_t runs = seeds.size();
  std::mt19937 random(0x5eed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Run(Mutate(seeds, random));
    ++runs;
  }
  std::printf("%s: %zu seeds, %zu runs, clean\n", name.c_str(), seeds.size(), runs);
  return 0;
}
