// In-process tests of the service client: the test process's own user folders moved into a
// temporary folder (the protection key lives there), and an Env pointed at a local server.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/env.h"
#include "testing/run_program.h"

namespace vc::testing {

// Sets environment variables of this process for its lifetime, then puts the old values back.
class ScopedEnvVars {
 public:
  ScopedEnvVars() = default;
  ~ScopedEnvVars();
  ScopedEnvVars(const ScopedEnvVars&) = delete;
  ScopedEnvVars& operator=(const ScopedEnvVars&) = delete;
  // An empty value unsets the variable.
  void set(const std::string& name, const std::string& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// HOME, XDG_* and the program's variables pointed into a temporary folder; no token, no proxy.
class IsolatedUser {
 public:
  IsolatedUser();
  const TempDir& dir() const { return dir_; }
  ScopedEnvVars& vars() { return vars_; }

  // An Env for `server` whose folders lie in the temporary folder.
  Env env(const std::string& server) const;

 private:
  TempDir dir_;
  ScopedEnvVars vars_;
};

}  // namespace vc::testing
