// The sync loop's passes over a link folder that another program filled with empty files of
// other names (1,000, 10,000, 100,000 and 200,000 of them) beside one history file, one
// account file and one journal file of the add-on, with the journal and relay steps on:
// - BM_LinkPassWatched: a watched folder in which nothing changes, as the loop runs on Linux
//   and Windows;
// - BM_LinkPassChanged: the same, with one file of the folder rewritten before every pass, so
//   that every pass looks at the folder;
// - BM_LinkPassPolled: a folder without notifications, looked at on every pass;
// - BM_BareReaddirFstatat: one listing with a status call per entry, what each of the three
//   looks at the folder cost per pass before.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "journal/journal_step.h"
#include "metatrader/relay.h"
#include "sync/syncer.h"

namespace vc {
namespace {

constexpr char kHistory[] =
    "# VelmoraChartsLink 1 symbol=EURUSD timeframe=H1 server=Broker offset=0\r\n"
    "time,open,high,low,close,tickvol,vol,spread\r\n2024.07.15 10:00,1,1,1,1,1,0,1\r\n";

// A link folder of `junk` empty files and the add-on's own three, and a loop that has sent
// what there is to send. The account file is old, so the relay asks nothing of the service.
struct LinkFolder {
  fs::path root;
  Env env;
  std::ostringstream quiet;
  std::unique_ptr<syncer> loop;

  LinkFolder(int junk, FolderWatch::Mode mode) {
    std::string pattern = (fs::temp_directory_path() / "vc-bench-link-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    env.server = "http://127.0.0.1:1";
    env.configDir = root / "config";
    env.dataDir = root / "data";
    env.mt5Dir = root / "link";
    for (const fs::path& dir : {env.configDir, env.downloadsDir(), env.mt5Dir}) fs::create_directories(dir);
    for (int i = 0; i < junk; ++i) {
      // Names near the add-on's: suffixes and prefixes it uses, none of its forms.
      static const char* kinds[] = {".csv", ".txt", ".json", ".dat"};
      int fd = ::open((env.mt5Dir / ("junk_" + std::to_string(i) + kinds[i % 4])).c_str(),
                      O_WRONLY | O_CREAT | O_EXCL, 0644);
      ::close(fd);
    }
    std::ofstream(env.mt5Dir / "EURUSD_H1.csv") << kHistory;
    std::ofstream(env.mt5Dir / "account_42.txt") << "login=42\nat=1000\n";
    std::ofstream(env.mt5Dir / "journal_42.json") << "{}";
    env.console = std::make_shared<Console>(quiet, quiet);
    SyncStart start;
    start.steps.journal = journalPassStep(std::make_shared<JournalKeeper>());
    start.steps.mt5Relay = relayStep();
    start.watchMode = mode;
    loop = std::make_unique<syncer>(env, std::move(start));
    // The history file and the journal are taken as sent once their first tries are over.
    for (int pass = 0; pass < 3; ++pass) loop->once();
    loop->sent[(env.mt5Dir / "EURUSD_H1.csv").string()] = {};
  }
  ~LinkFolder() { fs::remove_all(root); }
};

LinkFolder& folder(int junk, FolderWatch::Mode mode) {
  static std::map<std::pair<int, FolderWatch::Mode>, std::unique_ptr<LinkFolder>> made;
  auto& slot = made[{junk, mode}];
  if (!slot) slot = std::make_unique<LinkFolder>(junk, mode);
  return *slot;
}

void BM_LinkPassWatched(benchmark::State& state) {
  LinkFolder& f = folder(static_cast<int>(state.range(0)), FolderWatch::Mode::Notified);
  if (!f.loop->watch.watched(f.env.mt5Dir)) state.SkipWithError("the link folder isn't watched");
  for (auto _ : state) f.loop->once();
  state.SetItemsProcessed(state.iterations());
}

void BM_LinkPassChanged(benchmark::State& state) {
  LinkFolder& f = folder(static_cast<int>(state.range(0)), FolderWatch::Mode::Notified);
  fs::path account = f.env.mt5Dir / "account_42.txt";
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(account) << "login=42\nat=1000\n";
    ::usleep(5000);  // the notification comes in, as in the loop's one-second rest
    std::uint64_t before = f.loop->watch.looks(f.env.mt5Dir);
    state.ResumeTiming();
    f.loop->once();
    state.PauseTiming();
    if (f.loop->watch.looks(f.env.mt5Dir) == before)
      state.SkipWithError("the pass didn't look at the folder");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LinkPassPolled(benchmark::State& state) {
  LinkFolder& f = folder(static_cast<int>(state.range(0)), FolderWatch::Mode::Polled);
  for (auto _ : state) f.loop->once();
  state.SetItemsProcessed(state.iterations());
}

void BM_BareReaddirFstatat(benchmark::State& state) {
  LinkFolder& f = folder(static_cast<int>(state.range(0)), FolderWatch::Mode::Polled);
  for (auto _ : state) {
    DIR* handle = ::opendir(f.env.mt5Dir.c_str());
    int fd = ::dirfd(handle);
    while (dirent* entry = ::readdir(handle)) {
      struct stat st;
      benchmark::DoNotOptimize(::fstatat(fd, entry->d_name, &st, 0));
    }
    ::closedir(handle);
  }
  state.SetItemsProcessed(state.iterations());
}

#define JUNK_COUNTS Arg(1000)->Arg(10000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_LinkPassWatched)->JUNK_COUNTS;
BENCHMARK(BM_LinkPassChanged)->JUNK_COUNTS;
BENCHMARK(BM_LinkPassPolled)->JUNK_COUNTS;
BENCHMARK(BM_BareReaddirFstatat)->JUNK_COUNTS;

}  // namespace
}  // namespace vc

BENCHMARK_MAIN();
