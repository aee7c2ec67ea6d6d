// An Env over temporary folders for the sync tests.
#pragma once

#include "cmd/env.h"
#include "testing/run_program.h"

namespace vc {

inline Env tempEnv(const testing::TempDir& dir) {
  Env env;
  env.server = "http://127.0.0.1:1";
  env.configDir = dir / "config";
  env.dataDir = dir / "data";
  env.mt5Dir = dir / "link";
  for (const fs::path& folder : {env.configDir, env.dataDir, env.mt5Dir, env.downloadsDir()})
    fs::create_directories(folder);
  return env;
}

}  // namespace vc
