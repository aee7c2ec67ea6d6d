#include "testing/link_key.h"

#include "link/order_files.h"
#include "platform/fs.h"
#include "testing/run_program.h"

namespace vc::testing {

std::string installedLinkKey(const std::map<std::string, std::string>& env) {
  TempDir terminals;
  fs::path experts = fs::path(terminals.path()) / "A1" / "MQL5" / "Experts";
  fs::create_directories(experts);
  ProgramOptions options;
  options.env = env;
  options.env["VELMORA_MT5_TERMINALS"] = terminals.path();
  if (runProgram(executable(), {"mt5", "setup"}, options).status != 0) return {};
  std::string source = readFile(experts / "VelmoraChartsLink.mq5").value_or("");
  // The key line's quotes hold the key.
  std::string head(link::kAddonKeyLine.substr(0, link::kAddonKeyLine.size() - 1));
  std::size_t at = source.find(head);
  if (at == std::string::npos) return {};
  std::size_t start = at + head.size();
  std::size_t end = source.find('"', start);
  return end == std::string::npos ? std::string() : source.substr(start, end - start);
}

}  // namespace vc::testing
