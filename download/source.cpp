#include "download/source.h"

#include "platform/signals.h"

namespace vc {

bool downloadStopped() {
  return stopRequested();
}

}  // namespace vc
