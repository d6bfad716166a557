// The benchmark program's main: Google Benchmark's own, except that a
// benchmark that ends with an error (state.SkipWithError) fails the run,
// so the CTest entry `bench_once` catches a broken benchmark; the library
// itself reports such a run and exits 0.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shows the runs as the library's reporter for --benchmark_format would,
// and keeps the names of those that ended with an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit ErrorNotingReporter(std::unique_ptr<benchmark::BenchmarkReporter> shown) : shown_(std::move(shown)) {}
  bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.error_occurred) failed.push_back(run.benchmark_name() + ": " + run.error_message);
    shown_->ReportRuns(runs);
  }
  void Finalize() override { shown_->Finalize(); }

  std::vector<std::string> failed;

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> shown_;
};

// The value of --name=value among the arguments, or "".
std::string Flag(int argc, char** argv, const char* name) {
  const std::string prefix = std::string("--") + name + "=";
  std::string value;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) value = argv[i] + prefix.size();
  return value;
}

std::unique_ptr<benchmark::BenchmarkReporter> ShownReporter(int argc, char** argv) {
  if (Flag(argc, argv, "benchmark_format") == "json") return std::make_unique<benchmark::JSONReporter>();
  int options = benchmark::ConsoleReporter::OO_None;
  const std::string colour = Flag(argc, argv, "benchmark_color");
  if (colour == "true" || colour == "yes" || ((colour.empty() || colour == "auto") && ::isatty(1)))
    options |= benchmark::ConsoleReporter::OO_Color;
  const std::string tabular = Flag(argc, argv, "benchmark_counters_tabular");
  if (tabular == "true" || tabular == "1") options |= benchmark::ConsoleReporter::OO_Tabular;
  return std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OutputOptions(options));
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<benchmark::BenchmarkReporter> shown = ShownReporter(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ErrorNotingReporter reporter(std::move(shown));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const std::string& f : reporter.failed) std::fprintf(stderr, "FAILED %s\n", f.c_str());
  return reporter.failed.empty() ? 0 : 1;
}
