// When a file counts as the version recorded for it, by sent.json or by a failed try.
#pragma once

#include <cstdint>

#include "sync/sent_state.h"

namespace vc {

// Same size, modification time, zone, session and shift. The name takes no part: a new name
// alone is no reason to send the file again.
inline bool sameVersion(const sentFile& recorded, std::int64_t size, std::int64_t modTime,
                        const UploadOpts& opts) {
  return recorded.size == size && recorded.modTime == modTime && recorded.opts.zone == opts.zone &&
         recorded.opts.session == opts.session && recorded.opts.shift == opts.shift;
}

}  // namespace vc
