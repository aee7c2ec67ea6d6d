// `get binance BTCUSDT 1m` over one full year (525,600 bars, 526 pages) from the local fake,
// and the parts of it that are CPU work: reading the pages, tidying, writing the CSV.
//
//   build-bench/bench/download_bench --benchmark_filter=Year
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "download/binance_bars.h"
#include "download/csv.h"
#include "download/tidy.h"
#include "testing/fake_markets.h"
#include "testing/run_program.h"
#include "time/clock.h"

namespace vc {
namespace {

constexpr std::int64_t kJan1st2023 = 1672531200, kYear = 365 * 86400;

// Peak resident memory of this process so far, in MB.
double peakMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

struct NullStream : std::ostream {
  NullStream() : std::ostream(nullptr) {}
};

Result<Bars> downloadYear(testing::FakeBinanceKlines& fake, HttpClient& http) {
  NullStream quiet;
  Progress progress(quiet, Output::Plain, kJan1st2023, kJan1st2023 + kYear - 1, Paging::Forward);
  // The 250 ms between pages is Binance's courtesy, not work: left out here.
  Source source{http, progress, [](std::chrono::milliseconds) { return false; }};
  return binanceBars(source, {fake.url()}, "BTCUSDT", "1m", kJan1st2023, kJan1st2023 + kYear - 1);
}

// Download (HTTP from the fake on this machine), read, tidy, write.
void BM_GetBinanceYear(benchmark::State& state) {
  testing::FakeBinanceKlines fake;
  fake.latest(kJan1st2023 + kYear);
  auto http = newHttpClient(std::chrono::seconds(60));
  testing::TempDir dir;
  std::size_t bars = 0;
  for (auto _ : state) {
    auto got = downloadYear(fake, *http);
    if (!got) return state.SkipWithError(got.error().message.c_str());
    if (!writeBars(fs::path(dir.path()) / "BTCUSDT_1M.csv", *got)) return state.SkipWithError("write");
    bars = got->size();
  }
  state.counters["bars"] = static_cast<double>(bars);
  state.counters["pages"] =
      static_cast<double>(fake.requestCount()) / static_cast<double>(state.iterations());
  state.counters["bars/s(cpu)"] =
      benchmark::Counter(static_cast<double>(bars), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_GetBinanceYear)->Unit(benchmark::kMillisecond)->Iterations(3);

// Pacing: pages at least 250 ms apart, counted from the start of each request, against a
// fake that takes 100 ms to answer. The wall time should stay near pages × 250 ms.
void BM_BinancePacing(benchmark::State& state) {
  const std::int64_t pages = state.range(0);
  testing::FakeBinanceKlines fake;
  fake.onRequest([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  auto http = newHttpClient(std::chrono::seconds(60));
  NullStream quiet;
  std::int64_t end = kJan1st2023 + pages * 1000 * 60 - 60;  // exactly `pages` full pages
  double seconds = 0;
  for (auto _ : state) {
    Progress progress(quiet, Output::Plain, kJan1st2023, end, Paging::Forward);
    Source source{*http, progress, [](std::chrono::milliseconds wait) {
                    std::this_thread::sleep_for(wait);
                    return false;
                  }};
    auto began = SteadyClock::now();
    auto got = binanceBars(source, {fake.url()}, "BTCUSDT", "1m", kJan1st2023, end);
    seconds = std::chrono::duration<double>(SteadyClock::now() - began).count();
    if (!got) return state.SkipWithError(got.error().message.c_str());
  }
  double requests = static_cast<double>(fake.requestCount()) / static_cast<double>(state.iterations());
  state.counters["requests"] = requests;
  state.counters["floor_s"] = requests * 0.25;
  state.counters["wall/floor"] = seconds / (requests * 0.25);
}
BENCHMARK(BM_BinancePacing)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The year's 526 answers as they come off the wire.
std::vector<std::string> yearOfPages() {
  testing::FakeBinanceKlines fake;
  fake.latest(kJan1st2023 + kYear);
  auto http = newHttpClient(std::chrono::seconds(60));
  std::vector<std::string> pages;
  std::int64_t start = kJan1st2023 * 1000, end = (kJan1st2023 + kYear - 1) * 1000;
  while (start <= end) {
    HttpRequest request;
    request.url =
        fmt::format("{}/api/v3/klines?symbol=BTCUSDT&interval=1m&startTime={}&endTime={}&limit=1000",
                    fake.url(), start, end);
    auto answer = http->send(request);
    if (!answer || answer->body == "[]") break;
    pages.push_back(answer->body);
    pages.back().reserve(pages.back().size() + 64);  // the padding the reader gets from doJSON
    start += 1000 * 60'000;
  }
  return pages;
}

// The CPU part alone: read 526 pages, tidy, write the CSV.
void BM_ReadTidyWriteYear(benchmark::State& state) {
  std::vector<std::string> pages = yearOfPages();
  std::size_t bytes = 0;
  for (const std::string& page : pages) bytes += page.size();
  testing::TempDir dir;
  std::size_t count = 0;
  for (auto _ : state) {
    Bars bars;
    bars.reserve(525600);
    for (std::string& page : pages) {
      KlinePage read;
      if (!readKlines(page, bars, read)) return state.SkipWithError("unreadable page");
    }
    bars = tidy(std::move(bars));
    if (!writeBars(fs::path(dir.path()) / "BTCUSDT_1M.csv", bars)) return state.SkipWithError("write");
    count = bars.size();
  }
  state.counters["bars"] = static_cast<double>(count);
  state.counters["pageMB"] = static_cast<double>(bytes) / 1e6;
  state.counters["bars/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadTidyWriteYear)->Unit(benchmark::kMillisecond);

// The CSV writer's throughput.
void BM_WriteBars(benchmark::State& state) {
  Bars bars;
  for (std::int64_t i = 0; i < 525600; ++i) {
    double price = 42000 + static_cast<double>(i % 5000) * 0.01;
    bars.push_back(
        {kJan1st2023 + i * 60, price, price + 12.5, price - 7.25, price + 3.13, 12.34567 + i % 100});
  }
  testing::TempDir dir;
  fs::path path = fs::path(dir.path()) / "bars.csv";
  for (auto _ : state)
    if (!writeBars(path, bars)) return state.SkipWithError("write");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(statPath(path).size));
  state.counters["bars/s"] =
      benchmark::Counter(static_cast<double>(bars.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteBars)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc

BENCHMARK_MAIN();
