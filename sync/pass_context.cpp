// What a step of the pass gets from the loop: the clock and console lines said once.
#include <ostream>

#include "cmd/clock.h"
#include "sync/syncer.h"

namespace vc {

passContext::passContext(const Env& environment)
    : env(environment), out(&environment.out()), now([&environment] { return environment.now(); }) {}

void passContext::say(std::string_view line) const {
  *out << localClock(unixSeconds(now())) << "  " << line << std::flush;
}

void passContext::sayOnce(const std::string& key, std::string_view line) {
  if (said_.insert(key).second) say(line);
}

void passContext::forget(const std::string& key) {
  said_.erase(key);
}

bool passContext::hasSaid(const std::string& key) const {
  return said_.contains(key);
}

bool passContext::looksAnew(const fs::path& folder, std::uint64_t& seen) const {
  std::uint64_t looks = folders ? folders->looks(folder) : 0;
  if (looks == 0) return true;
  if (looks == seen) return false;
  seen = looks;
  return true;
}

}  // namespace vc
