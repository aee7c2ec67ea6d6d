#include "metatrader/addon_sources.h"

namespace vc {

AddonFile addonFile(Terminal terminal) {
  if (terminal == Terminal::Mt4) return {"VelmoraChartsLink.mq4", kAddonMq4};
  return {"VelmoraChartsLink.mq5", kAddonMq5};
}

}  // namespace vc
