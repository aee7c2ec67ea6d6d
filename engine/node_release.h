// The Node.js build that the program downloads for this platform.
#pragma once

#include <string>

namespace vc {

struct NodeRelease {
  std::string version;      // "v22.12.0"
  std::string archiveName;  // the file in the download folder
  std::string entryName;    // the runtime's path inside the archive
  std::string programName;  // the runtime's file name ("node.exe")
  std::string privatePath;  // below the engine folder, "/" separated
};

const NodeRelease& nodeRelease();

}  // namespace vc
