// An Env over temporary folders for the sync tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "core/env.h"
#include "sync/syncer.h"
#include "testing/run_program.h"
#include "testing/sync_fake_service.h"

namespace vc {

inline Env tempEnv(const testing::TempDir& dir, const std::string& server = "http://127.0.0.1:1") {
  Env env;
  env.server = server;
  env.configDir = dir / "config";
  env.dataDir = dir / "data";
  env.mt5Dir = dir / "link";
  env.http = newHttpClient(std::chrono::seconds(20));
  for (const fs::path& folder : {env.configDir, env.dataDir, env.mt5Dir, env.downloadsDir()})
    fs::create_directories(folder);
  // Requests take this token, so no sign-in record is needed.
  env.token = "test-token";
  return env;
}

// Writes the file with a modification time of `unixSeconds`.
inline void writeAt(const fs::path& path, std::string_view text, std::int64_t unixSeconds) {
  ASSERT_TRUE(writeFileAtomic(path, text));
  struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A syncer against a fake service, on a clock the test moves, printing into a string.
struct ClockedLoop {
  testing::TempDir dir;
  testing::SyncFakeService service;
  Env env = tempEnv(dir, service.address());
  std::ostringstream lines;
  std::int64_t clock = 1'800'000'000;
  syncer loop;

  explicit ClockedLoop(FolderWatch::Mode mode = FolderWatch::Mode::Polled)
      : loop(clockedEnv(), watching(mode)) {}

  // The test's env, printing into `lines` on the test's clock.
  const Env& clockedEnv() {
    env.console = std::make_shared<Console>(
        lines, lines, [this] { return WallClock::time_point(std::chrono::seconds(clock)); });
    return env;
  }
  static SyncStart watching(FolderWatch::Mode mode) {
    SyncStart start;
    start.watchMode = mode;
    return start;
  }
  // What was printed since the last take.
  std::string take() {
    std::string text = lines.str();
    lines.str("");
    return text;
  }
};

}  // namespace vc
