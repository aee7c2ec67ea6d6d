/*
 * Closes the Win32 handle that an OwnedHandle carries as an integer.
 */
#include "platform/handle.h"

#include <windows.h>

namespace vc {

void OwnedHandle::closeSystemHandle(std::intptr_t value) {
  ::CloseHandle(reinterpret_cast<HANDLE>(value));
}

}  // namespace vc
