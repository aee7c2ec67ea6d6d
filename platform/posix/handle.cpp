/*
 * Supplies the POSIX way to close an OwnedHandle's descriptor.
 */
#include "platform/handle.h"

#include <unistd.h>

namespace vc {

void OwnedHandle::closeSystemHandle(std::intptr_t value) {
  ::close(static_cast<int>(value));
}

}  // namespace vc
