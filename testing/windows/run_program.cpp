// The test helpers of the Windows build. End-to-end tests (runProgram) run on Linux only:
// the Windows build leaves their test files out.
#include "testing/run_program.h"

#include <stdexcept>

#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/known_folders.h"

namespace vc::testing {

namespace {

// The build's folders are Linux paths; Wine shows the Linux root as drive Z:.
std::string windowsPath(std::string path) {
  if (path.starts_with("/")) path = "Z:" + path;
  return path;
}

}  // namespace

std::string executable() {
  return windowsPath(VC_BINARY_DIR) + "/VelmoraCharts.exe";
}

std::string sourceDir() {
  return windowsPath(VC_SOURCE_DIR);
}

TempDir::TempDir() {
  auto suffix = randomBytes(6);
  if (!suffix) throw std::runtime_error("no random bytes for a temporary folder");
  fs::path dir = fs::temp_directory_path() / ("vc-test-" + toHex(*suffix));
  if (!makeDirs(dir)) throw std::runtime_error("can't make " + dir.string());
  path_ = dir.string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> isolatedEnv(const std::string& home) {
  return {
      {"USERPROFILE", home},
      {"APPDATA", home + "\\AppData\\Roaming"},
      {"LOCALAPPDATA", home + "\\AppData\\Local"},
      {"VELMORA_CHARTS_HOME", home + "\\velmora"},
      {"VELMORA_MT5_DIR", home + "\\link"},
      {"VELMORA_CHARTS_TOKEN", ""},
      {"VELMORA_CHARTS_URL", ""},
      {"VELMORA_CHARTS_SYNC_ONCE", ""},
      {"http_proxy", ""},
      {"https_proxy", ""},
      {"HTTP_PROXY", ""},
      {"HTTPS_PROXY", ""},
      {"all_proxy", ""},
  };
}

}  // namespace vc::testing
