// The add-on's own files: the names under which the program installs its two sources into
// each terminal's Experts folder, and under which metatrader/addon/ keeps them.
#pragma once

#include <string_view>

namespace vc::link {

inline constexpr std::string_view kAddonMq5File = "VelmoraChartsLink.mq5";
inline constexpr std::string_view kAddonMq4File = "VelmoraChartsLink.mq4";

}  // namespace vc::link
