// A sync pass over a data folder of 10,000 unchanged CSV files, against a bare stat() loop
// over the same files. Run both in one process so the figures share the file cache.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sync/folder_settings.h"
#include "sync/syncer.h"

namespace vc {
namespace {

constexpr int kFiles = 10000;

// The folder and a syncer that has sent every file in it already.
struct Folder {
  fs::path root;
  Env env;
  std::vector<std::string> paths;
  std::ostringstream quiet;
  std::unique_ptr<syncer> loop;

  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vc-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    env.server = "http://127.0.0.1:1";
    env.configDir = root / "config";
    env.dataDir = root / "data";
    fs::create_directories(env.configDir);
    fs::create_directories(env.downloadsDir());
    UploadOpts opts = folderOpts(env);
    sentState sent;
    for (int i = 0; i < kFiles; ++i) {
      fs::path path = env.dataDir / ("SYMBOL" + std::to_string(i) + "_H1.csv");
      std::ofstream(path) << "time,open,high,low,close\n2024-01-01 00:00,1,1,1,1\n";
      FileStatus status = statPath(path);
      sent[path.string()] = {static_cast<std::int64_t>(status.size), status.mtimeNs, opts};
      paths.push_back(path.string());
    }
    loop = std::make_unique<syncer>(env, std::move(sent));
    loop->out = &quiet;
  }
  ~Folder() { fs::remove_all(root); }
};

Folder& folder() {
  static Folder shared;
  return shared;
}

void BM_StatLoop(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state) {
    for (const std::string& path : f.paths) {
      struct stat st;
      benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_StatLoop)->Unit(benchmark::kMillisecond);

void BM_SyncPassUnchanged(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state) f.loop->once();
  if (!f.quiet.str().empty()) state.SkipWithError("the pass sent something");
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SyncPassUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc

BENCHMARK_MAIN();
