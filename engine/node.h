// The Node.js runtime that runs the data engine: one named by the user, a recent enough one
// installed on this PC, or a private copy downloaded once and checked against the published
// checksum list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/http.h"

namespace vc {

inline constexpr std::uint64_t kChecksumListLimit = 1'048'576;
inline constexpr std::uint64_t kNodeArchiveLimit = 83'886'080;
inline constexpr std::uint64_t kNodeProgramLimit = 209'715'200;
inline constexpr int kMinimumNodeMajor = 18;
// The saved key (in the protected sign-in record) that holds the SHA-256 of the private
// runtime as it was unpacked.
inline constexpr const char* kNodeChecksumKey = "node_sha256";

// The path of the runtime to use; may download it first (printing one line). The private
// copy is used only while it is the file that was unpacked, otherwise it is fetched again.
[[nodiscard]] Result<std::string> findNode(const Env& env);

// findNode with its two outside inputs given: the user's VELMORA_NODE and the "node" found
// on the search path (each empty when there is none).
[[nodiscard]] Result<std::string> findNodeFrom(const Env& env, const std::string& userChoice,
                                               const std::string& onSearchPath);

// Where the private copy lives: engine folder / node-v22.12.0 / node(.exe).
fs::path privateNodePath(const Env& env);

// Downloads the platform's archive, checks its SHA-256 against the checksum list and the
// checksum the build carries, takes the runtime out of it and records the runtime's own
// checksum; nothing is written unless the checks pass.
[[nodiscard]] Status downloadNode(const Env& env, const fs::path& destination);

// Writes the archive's entry `entryName` to `destination` (through destination + ".part").
[[nodiscard]] Status extractNode(std::string_view archive, const std::string& entryName,
                                 const fs::path& destination);

// GETs the address; the body of a 200 answer, at most `limit` bytes of it.
[[nodiscard]] Result<std::string> httpGetBytes(HttpClient& client, const std::string& address,
                                               std::uint64_t limit);

// The hash that the checksum list gives for the file, empty when it lists none. A line of
// exactly two blank-separated fields names a file; the last matching line counts.
std::string listedHash(std::string_view checksumList, std::string_view fileName);

// The major version in the output of "node --version" ("v22.1.0" gives 22).
std::optional<int> nodeMajorVersion(std::string_view versionOutput);

}  // namespace vc
