// Speed and memory of the design reader on the largest design of the real-board corpus.
//
//   build/default/corvane_bench --benchmark_filter=Dsn
//
// bytes_per_second is the reading speed over the file text. The peak_heap_x_file counter is the
// highest heap use while reading the file from disk into a design (file text included), as a
// multiple of the file size, measured once outside the timed loop by a counting allocator.
#include <filesystem>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "dsn/dsn_reader.h"
#include "dsn/sexpr.h"
#include "heap_counter.h"
#include "util/text_file.h"

namespace {

namespace fs = std::filesystem;

// The largest *.dsn below the corpus folder, or an empty path.
const fs::path& largest_design() {
  static const fs::path largest = [] {
    fs::path best;
    std::uintmax_t best_size = 0;
    std::error_code ec;
    if (!fs::is_directory(CORVANE_CORPUS_DIR, ec)) return best;
    for (const auto& entry : fs::recursive_directory_iterator(CORVANE_CORPUS_DIR, ec)) {
      if (entry.is_regular_file() && entry.path().extension() == ".dsn" && entry.file_size() > best_size) {
        best_size = entry.file_size();
        best = entry.path();
      }
    }
    return best;
  }();
  return largest;
}

bool load(benchmark::State& state, std::string& text) {
  if (largest_design().empty()) {
    state.SkipWithError("no corpus at " CORVANE_CORPUS_DIR);
    return false;
  }
  auto read = corvane::read_text_file(largest_design().string());
  if (!read) {
    state.SkipWithError(read.error().c_str());
    return false;
  }
  text = std::move(*read);
  state.SetLabel(largest_design().filename().string());
  return true;
}

// Peak heap while reading the file from disk into a design, as a multiple of the file size.
double peak_heap_ratio(bool design_too) {
  const std::size_t before = corvane::bench::heap_live_bytes();
  corvane::bench::reset_heap_peak();
  {
    auto text = corvane::read_text_file(largest_design().string());
    std::ostringstream warnings;
    if (design_too) {
      auto design = corvane::parse_dsn(*text, warnings);
      benchmark::DoNotOptimize(design);
    } else {
      auto tree = corvane::parse_sexpr(*text, warnings);
      benchmark::DoNotOptimize(tree);
    }
  }
  return static_cast<double>(corvane::bench::heap_peak_bytes() - before) /
         static_cast<double>(fs::file_size(largest_design()));
}

void BM_DsnParseSexpr(benchmark::State& state) {
  std::string text;
  if (!load(state, text)) return;
  for (auto _ : state) {
    std::ostringstream warnings;
    auto tree = corvane::parse_sexpr(text, warnings);
    if (!tree) state.SkipWithError("the design does not read");
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_heap_x_file"] = peak_heap_ratio(false);
}
BENCHMARK(BM_DsnParseSexpr)->Unit(benchmark::kMicrosecond);

void BM_DsnParseDesign(benchmark::State& state) {
  std::string text;
  if (!load(state, text)) return;
  for (auto _ : state) {
    std::ostringstream warnings;
    auto design = corvane::parse_dsn(text, warnings);
    if (!design) state.SkipWithError(design.error().substr(0, 200).c_str());
    benchmark::DoNotOptimize(design);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_heap_x_file"] = peak_heap_ratio(true);
}
BENCHMARK(BM_DsnParseDesign)->Unit(benchmark::kMicrosecond);

}  // namespace
