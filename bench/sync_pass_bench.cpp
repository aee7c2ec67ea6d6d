// A polling sync pass over a data folder of unchanged CSV files, against the bare look at
// the same folder (readdir and fstatat, nothing kept), at 1,000, 10,000 and 100,000 files.
// Both run in one process so that the figures share the file cache.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "sync/folder_settings.h"
#include "sync/syncer.h"

namespace vc {
namespace {

// A folder of `files` CSV files and a syncer that has sent every one of them already.
struct Folder {
  fs::path root;
  Env env;
  std::ostringstream quiet;
  std::unique_ptr<syncer> loop;

  explicit Folder(int files) {
    std::string pattern = (fs::temp_directory_path() / "vc-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    env.server = "http://127.0.0.1:1";
    env.configDir = root / "config";
    env.dataDir = root / "data";
    fs::create_directories(env.configDir);
    fs::create_directories(env.downloadsDir());
    UploadOpts opts = folderOpts(env);
    sentState sent;
    for (int i = 0; i < files; ++i) {
      fs::path path = env.dataDir / ("SYMBOL" + std::to_string(i) + "_H1.csv");
      std::ofstream(path) << "time,open,high,low,close\n2024-01-01 00:00,1,1,1,1\n";
      FileStatus status = statPath(path);
      sent[path.string()] = {static_cast<std::int64_t>(status.size), status.mtimeNs, opts};
    }
    env.console = std::make_shared<Console>(quiet, quiet);
    SyncStart start;
    start.sent = std::move(sent);
    loop = std::make_unique<syncer>(env, std::move(start));
  }
  ~Folder() { fs::remove_all(root); }
};

Folder& folder(int files) {
  static std::map<int, std::unique_ptr<Folder>> made;
  auto& slot = made[files];
  if (!slot) slot = std::make_unique<Folder>(files);
  return *slot;
}

// What any look at the folders costs at least: each entry read and its status taken.
void bareLook(const fs::path& dir) {
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return;
  int fd = ::dirfd(handle);
  while (dirent* entry = ::readdir(handle)) {
    struct stat st;
    benchmark::DoNotOptimize(::fstatat(fd, entry->d_name, &st, 0));
  }
  ::closedir(handle);
}

void BM_BareReaddirFstatat(benchmark::State& state) {
  Folder& f = folder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bareLook(f.env.dataDir);
    bareLook(f.env.downloadsDir());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareReaddirFstatat)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SyncPassUnchanged(benchmark::State& state) {
  Folder& f = folder(static_cast<int>(state.range(0)));
  for (auto _ : state) f.loop->once();
  if (!f.quiet.str().empty()) state.SkipWithError("the pass sent something");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SyncPassUnchanged)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc

BENCHMARK_MAIN();
