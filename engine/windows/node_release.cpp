/*
 * Gives callers one constant record of the Windows x64 Node release, built on first use.
 */
#include "engine/node_release.h"

namespace vc {

const NodeRelease& nodeRelease() {
  static const NodeRelease release{
      "v22.12.0", "node-v22.12.0-win-x64.zip", "node-v22.12.0-win-x64/node.exe",
      "node.exe", "node-v22.12.0/node.exe",
  };
  return release;
}

}  // namespace vc
