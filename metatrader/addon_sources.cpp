/*
 * Hands out the two add-on texts built into the program.
 */
#include "metatrader/addon_sources.h"

namespace vc {

AddonSources carriedAddon() {
  return {kAddonMq5, kAddonMq4};
}

}  // namespace vc
