// What a step of the pass gets from the loop: the clock and console lines said once.
#include <algorithm>
#include <ostream>

#include "core/text.h"
#include "link/candle_files.h"
#include "link/journal_format.h"
#include "link/order_files.h"
#include "sync/folder_watch.h"
#include "sync/pass.h"
#include "time/clock.h"

namespace vc {

// Holds the environment by reference, so it must outlive this context.
PassContext::PassContext(const Env& environment) : env(environment) {}

// Lines carry file names and peers' messages.
void PassContext::say(std::string_view line) const {
  // The console ends each line itself; a line end kept here would be a second one.
  if (line.ends_with('\n')) line.remove_suffix(1);
  env.console->line(localClock(unixSeconds(now())) + "  " + printable(line));
}

void PassContext::sayOnce(const std::string& key, std::string_view line) {
  // The key alone decides: a different line under a key already present is dropped until forget().
  if (said_.insert(key).second) say(line);
}

void PassContext::forget(const std::string& key) {
  said_.erase(key);
}

bool PassContext::hasSaid(const std::string& key) const {
  return said_.contains(key);
}

const std::vector<DirEntry>& PassContext::linkFiles() {
  if (looksAnew(env.mt5Dir, linkFilesLook_)) listLinkFiles();
  return linkFiles_;
}

// Refills the one shared vector in place, so references into an earlier listing don't survive this
// call.
const std::vector<DirEntry>& PassContext::listLinkFiles() {
  linkFiles_.clear();
  // Noted here too, so that linkFiles() later in the same look reuses this listing.
  linkFilesLook_ = folders ? folders->looks(env.mt5Dir) : 0;
  if (env.mt5Dir.empty()) return linkFiles_;
  auto addonName = [](std::string_view name) {
    return link::isCandleFileName(name) || link::isAccountFileName(name) ||
           link::journal::isJournalFileName(name);
  };
  (void)forEachEntry(env.mt5Dir, addonName, [&](std::string_view name, const FileStatus& status) {
    linkFiles_.push_back({std::string(name), status});
  });
  std::sort(linkFiles_.begin(), linkFiles_.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return linkFiles_;
}

bool PassContext::looksAnew(const fs::path& folder, std::uint64_t& seen) const {
  std::uint64_t looks = folders ? folders->looks(folder) : 0;
  // Zero means no count to compare with, so `seen` stays as it is.
  if (looks == 0) return true;
  if (looks == seen) return false;
  // With `seen` 0 and looks 3, the first call is true, the next false, until looks changes.
  seen = looks;
  return true;
}

}  // namespace vc
