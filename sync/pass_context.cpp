// What a step of the pass gets from the loop: the clock and console lines said once.
#include <ostream>

#include "cmd/clock.h"
#include "cmd/text.h"
#include "sync/syncer.h"

namespace vc {

passContext::passContext(const Env& environment)
    : env(environment), console(environment.console), now([&environment] { return environment.now(); }) {}

// Lines carry file names and peers' messages.
void passContext::say(std::string_view line) const {
  if (line.ends_with('\n')) line.remove_suffix(1);
  console->line(localClock(unixSeconds(now())) + "  " + printable(line));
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

}  // namespace vc
