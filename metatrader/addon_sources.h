// The link add-on's two source texts, carried inside the executable for the install into
// each terminal's Experts folder.
#pragma once

#include <string_view>

// Generated at build time from metatrader/addon/.
extern const std::string_view kAddonMq5, kAddonMq4;

namespace vc {

enum class Terminal { Mt5, Mt4 };

// One add-on file: its name in the Experts folder and its exact text.
struct AddonFile {
  std::string_view name;
  std::string_view text;
};

AddonFile addonFile(Terminal terminal);

}  // namespace vc
