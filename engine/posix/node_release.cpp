/*
 * Names what the Linux build downloads, unpacks, runs and keeps as its Node.js runtime.
 */
#include "engine/node_release.h"

namespace vc {

const NodeRelease& nodeRelease() {
  static const NodeRelease release{
      "v22.12.0",           "node-v22.12.0-linux-x64.tar.xz", "node-v22.12.0-linux-x64/bin/node", "node",
      "node-v22.12.0/node",
  };
  return release;
}

}  // namespace vc
