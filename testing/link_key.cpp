/*
 * Gets and sets the link key of a test's PC through the program's own code. One function runs `mt5
 * setup` as a child process against a throwaway terminals folder and cuts the key out of the
 * installed add-on's source. The other swaps this process's environment, saves the key into the
 * sign-in record and then puts the environment back.
 */
#include "testing/link_key.h"

#include <cstdlib>
#include <optional>

#include "core/env.h"
#include "link/addon_files.h"
#include "link/order_files.h"
#include "metatrader/saved_keys.h"
#include "platform/fs.h"
#include "store/signin.h"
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
  std::string source = readFile(experts / link::kAddonMq5File).value_or("");
  // The key line's quotes hold the key.
  std::string head(link::kAddonKeyLine.substr(0, link::kAddonKeyLine.size() - 1));
  std::size_t at = source.find(head);
  if (at == std::string::npos) return {};
  std::size_t start = at + head.size();
  // A missing closing quote ends like a failed setup or a missing key line: with an empty string.
  std::size_t end = source.find('"', start);
  return end == std::string::npos ? std::string() : source.substr(start, end - start);
}

bool saveLinkKey(const std::map<std::string, std::string>& env, const std::string& key) {
  std::map<std::string, std::optional<std::string>> before;
  // Null and empty values both unset the variable.
  auto set = [](const std::string& name, const std::optional<std::string>& value) {
    if (value && !value->empty())
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  };
  for (const auto& [name, value] : env) {
    const char* old = std::getenv(name.c_str());
    // The old value is noted before it is overwritten; null marks a variable that wasn't set.
    before[name] = old ? std::optional<std::string>(old) : std::nullopt;
    set(name, value);
  }
  bool saved = false;
  if (auto program = newEnv("")) {
    std::error_code ignored;
    fs::create_directories(program->configDir, ignored);
    saved = updateSaved(*program, [&](Saved& record) { record.keys[mt5key::kLinkKey] = key; }).has_value();
  }
  for (const auto& [name, value] : before) set(name, value);
  return saved;
}

}  // namespace vc::testing
