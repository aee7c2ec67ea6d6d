// The clean-up of a downloaded bar list.
#pragma once

#include "download/bar.h"

namespace vc {

// One bar per time, the later copy of a time winning, sorted by time.
[[nodiscard]] Bars tidy(Bars bars);

}  // namespace vc
