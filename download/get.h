// The `get` command: candles of one symbol from a market-data source into a CSV file in
// Downloads, remembered as sent and uploaded to the service.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/flags.h"
#include "download/progress.h"
#include "download/source.h"
#include "platform/error.h"

namespace vc {

using SavedKeys = std::map<std::string, std::string>;

// The pieces of other subsystems and of the console that `get` uses, handed in so that
// tests can replace them.
struct GetDeps {
  std::function<Result<std::string>()> token;  // the service sign-in
  std::function<SavedKeys()> savedKeys;        // the keys map of the protected record
  // Stores these keys in the protected record, other keys and fields unchanged.
  std::function<void(const SavedKeys&)> saveKeys;
  // Asks for a key at the console without showing it (none when unset): a key typed there
  // stays out of the shell's history.
  std::function<std::string(std::string_view prompt)> askSecret;
  // Records the written file in sent.json with these upload options.
  std::function<void(const fs::path&, const std::string& name, const std::string& session)> remember;
  // Uploads the file and prints the "Sent ..." line.
  std::function<Status(const fs::path&, const std::string& name, const std::string& session)> uploadAndSay;
  std::function<std::int64_t()> now;
  Pause pause;
  std::ostream* out = nullptr;
  Output output = Output::Plain;
};

[[nodiscard]] Status getCandles(Env& env, const CommandLine& line, const GetDeps& deps);

// The command as dispatched, with the real sign-in, sent.json, upload and console.
[[nodiscard]] Status cmdGet(Env& env, const CommandLine& line);

// The file name (without ".csv") of a download: the name given, with path separators and
// control characters as "_", so that the file stays in Downloads; `fallback` when none is given.
std::string downloadName(std::string_view given, const std::string& fallback);

}  // namespace vc
