// The first sync of a folder of new files against a local fake service, at 250, 4,000 and
// 10,000 files: the time per file must not grow with the folder. Then the memory the loop
// keeps per file once sent.json knows 100,000 files.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sync/folder_settings.h"
#include "sync/syncer.h"
#include "testing/sync_fake_service.h"

namespace vc {
namespace {

constexpr std::string_view kCsv = "time,open,high,low,close\n2024-01-01 00:00,1,2,0.5,1.5\n";

// A data folder of `files` small CSV files, saved an hour ago.
struct NewFolder {
  fs::path root;
  Env env;

  NewFolder(int files, const std::string& server) {
    std::string pattern = (fs::temp_directory_path() / "vc-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    env.server = server;
    env.configDir = root / "config";
    env.dataDir = root / "data";
    env.http = newHttpClient(std::chrono::seconds(20));
    fs::create_directories(env.configDir);
    fs::create_directories(env.downloadsDir());
    auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < files; ++i) {
      fs::path path = env.dataDir / ("SYMBOL" + std::to_string(i) + "_H1.csv");
      std::ofstream(path) << kCsv;
      fs::last_write_time(path, anHourAgo);
    }
  }
  ~NewFolder() { fs::remove_all(root); }
};

// Times one first pass over `files` new files per iteration, against `service`.
void firstSyncs(benchmark::State& state, int files, testing::SyncFakeService& service) {
  std::ostringstream lines;
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<NewFolder>(files, service.address());
    folder->env.token = "bench-token";
    folder->env.console = std::make_shared<Console>(lines, lines);
    syncer loop(folder->env);
    state.ResumeTiming();
    loop.once();
    state.PauseTiming();
    if (loadState(folder->env).size() != static_cast<std::size_t>(files))
      state.SkipWithError("sent.json doesn't hold every file");
    folder.reset();
    state.ResumeTiming();
  }
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FirstSync(benchmark::State& state) {
  testing::SyncFakeService service;
  firstSyncs(state, static_cast<int>(state.range(0)), service);
}
BENCHMARK(BM_FirstSync)
    ->Arg(250)
    ->Arg(4000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same first sync of 1,000 new files against a service that already holds K files: the
// list of imports (asked for the plan's size limit) grows with K, and is asked once a pass.
// The time per file must stay within 1.2× of that with none.
void BM_FirstSyncBesideImports(benchmark::State& state) {
  testing::SyncFakeService service;
  service.listImports(static_cast<int>(state.range(0)), 50);
  firstSyncs(state, 1000, service);
  state.counters["info_calls"] = service.infoCalls();
}
BENCHMARK(BM_FirstSyncBesideImports)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

sentState manyEntries(int count) {
  sentState state;
  for (int i = 0; i < count; ++i)
    state["/home/ana/Documents/Velmora Charts/SYMBOL" + std::to_string(i) + "_H1.csv"] = {
        1234, 1735689600123456789 + i, {"", "UTC", "ny", "0"}};
  return state;
}

// sent.json's text for 10,000 and 100,000 files, and its reading back.
void BM_EncodeSentJson(benchmark::State& state) {
  sentState entries = manyEntries(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(encodeState(entries));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeSentJson)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DecodeSentJson(benchmark::State& state) {
  std::string text = encodeState(manyEntries(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(decodeState(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeSentJson)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// The loop's memory for a folder of 100,000 files that sent.json knows: sent.json read at
// the start, then a pass with nothing to send.
// The loop's memory for a folder of 100,000 files that sent.json knows: sent.json read at
// the start, then passes with nothing to send. The folder and sent.json are made by a child
// process, so that nothing of their making is left in this process's memory.
void BM_LoopMemoryPerFile(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  std::string pattern = (fs::temp_directory_path() / "vc-bench-XXXXXX").string();
  fs::path root = ::mkdtemp(pattern.data());
  Env env;
  env.server = "http://127.0.0.1:1";
  env.configDir = root / "config";
  env.dataDir = root / "data";
  if (pid_t maker = ::fork(); maker == 0) {
    fs::create_directories(env.configDir);
    fs::create_directories(env.downloadsDir());
    sentState known;
    UploadOpts opts = folderOpts(env);
    for (int i = 0; i < files; ++i) {
      fs::path path = env.dataDir / ("SYMBOL" + std::to_string(i) + "_H1.csv");
      std::ofstream(path) << kCsv;
      FileStatus status = statPath(path);
      known[path.string()] = {static_cast<std::int64_t>(status.size), status.mtimeNs, opts};
    }
    ::_exit(saveState(env, known) ? 0 : 1);
  } else {
    int status = 0;
    ::waitpid(maker, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("can't make the folder");
  }
  std::ostringstream lines;
  for (auto _ : state) {
    long before = residentKb();
    env.console = std::make_shared<Console>(lines, lines);
    SyncStart start;
    start.sent = start.sentKeeper.load(env);
    auto loop = std::make_unique<syncer>(env, std::move(start));
    long loaded = residentKb();
    for (int pass = 0; pass < 3; ++pass) loop->once();
    long after = residentKb();
    state.counters["bytes_per_file"] = static_cast<double>(after - before) * 1024.0 / files;
    state.counters["of_it_sent_json"] = static_cast<double>(loaded - before) * 1024.0 / files;
    state.counters["resident_MB"] = static_cast<double>(after) / 1024.0;
    if (!lines.str().empty()) state.SkipWithError("the pass sent something");
  }
  fs::remove_all(root);
}
BENCHMARK(BM_LoopMemoryPerFile)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc

BENCHMARK_MAIN();
