// The link add-on's two source texts, carried inside the executable for the install into
// each terminal's Experts folder.
#pragma once

#include <string_view>

// Generated at build time from metatrader/addon/.
extern const std::string_view kAddonMq5, kAddonMq4;

namespace vc {

// The two add-on sources that go into the terminals' Experts folders.
struct AddonSources {
  std::string_view mq5;
  std::string_view mq4;
};

// The add-on sources that the program carries.
AddonSources carriedAddon();

}  // namespace vc
