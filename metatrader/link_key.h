// This PC's link key: made once, kept in the protected sign-in record, and written into the
// add-on's source when it is installed (MetaTrader's programs can't read the Experts folder,
// so the add-on carries the key in its own code).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "metatrader/addon_sources.h"

namespace vc {

// 64 lower-case hexadecimal digits.
bool validLinkKey(std::string_view key);

// The saved key; none when there is none yet.
std::optional<std::string> savedLinkKey(const Env& env);

// The saved key, made and saved first when there is none.
[[nodiscard]] Result<std::string> linkKey(const Env& env);

// The add-on's sources as this PC installs them: the carried ones with the link key in them.
struct InstalledAddon {
  std::string mq5, mq4;
  AddonSources sources() const { return {mq5, mq4}; }
};
[[nodiscard]] Result<InstalledAddon> installedAddon(const Env& env, const AddonSources& carried);

}  // namespace vc
