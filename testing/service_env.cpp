/*
 * Points this process's environment at a temporary folder and builds an Env whose folders lie
 * there too. isolatedEnv supplies the variables, and ScopedEnvVars records each old value before
 * changing it.
 */
#include "testing/service_env.h"

#include <stdlib.h>

namespace vc::testing {

ScopedEnvVars::~ScopedEnvVars() {
  // Newest first, so a variable set twice ends with the value it had before the first change.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
}

void ScopedEnvVars::set(const std::string& name, const std::string& value) {
  const char* old = ::getenv(name.c_str());
  // The copy is needed because setenv may overwrite the text behind `old`; nullopt marks a
  // variable that wasn't set.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value.empty())
    ::unsetenv(name.c_str());
  else
    ::setenv(name.c_str(), value.c_str(), 1);
}

IsolatedUser::IsolatedUser() {
  for (const auto& [name, value] : isolatedEnv(dir_.path())) vars_.set(name, value);
}

Env IsolatedUser::env(const std::string& server) const {
  Env env;
  env.server = server;
  env.configDir = dir_ / "velmora/settings";
  env.dataDir = dir_ / "velmora";
  env.mt5Dir = dir_ / "link";
  env.endpoints = Endpoints::fromBuild();
  env.http = newHttpClient(kRequestTimeout);
  // This also creates dataDir, the parent of configDir, but not the link folder.
  fs::create_directories(env.configDir);
  return env;
}

}  // namespace vc::testing
