// An Env over temporary folders for the sync tests.
#pragma once

#include <cstdlib>

#include "cmd/env.h"
#include "testing/run_program.h"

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
  // Requests read their token from here, so no sign-in record is needed.
  ::setenv("VELMORA_CHARTS_TOKEN", "test-token", 1);
  return env;
}

}  // namespace vc
