// An Env for the engine's in-process tests: every folder inside one temporary folder.
#pragma once

#include <string>

#include "core/env.h"

namespace vc {

inline Env engineTestEnv(const std::string& home, const std::string& nodeDist = "http://127.0.0.1:1/dist") {
  Env env;
  env.server = "http://127.0.0.1:47300";
  env.configDir = fs::path(home) / "settings";
  env.dataDir = fs::path(home) / "data";
  env.mt5Dir = fs::path(home) / "link";
  env.http = newHttpClient(std::chrono::seconds(20));
  env.endpoints = Endpoints::fromBuild();
  env.endpoints.nodeDist = nodeDist;
  fs::create_directories(env.configDir);
  fs::create_directories(env.dataDir);
  return env;
}

}  // namespace vc
