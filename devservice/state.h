// The development service's state: one JSON document per concern, each kept in its own
// file of the state folder and replaced whole on every change.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/fs.h"

namespace vc::dev {

class State {
 public:
  explicit State(fs::path dir) : dir_(std::move(dir)) {}

  // Handlers hold this while they read or change documents.
  std::mutex mutex;

  // The document named `name` (file `name`.json); a missing or damaged file gives `empty`.
  nlohmann::json& doc(const std::string& name, const nlohmann::json& empty = nlohmann::json::object());
  // Writes the document to its file; a failed write is reported on standard error and the
  // in-memory state goes on.
  void save(const std::string& name);

  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  std::map<std::string, nlohmann::json> docs_;
};

}  // namespace vc::dev
