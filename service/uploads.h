// Sending candle files to the service as imports, and live candles of an import.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/env.h"
#include "platform/error.h"
#include "platform/read_only_file.h"
#include "service/imports.h"
#include "service/session.h"

namespace vc {

// Upload options; an empty text means the option is not given.
struct UploadOpts {
  std::string name;
  std::string zone;
  std::string session;
  std::string shift;
};

// The largest file the plan takes, in MB, as `info` states it; 0 when it names none or
// can't be read. Asked once for a run of uploads (a sync pass, an `upload` command): the
// list of every import comes with it, and the service's own 413 still decides.
std::int64_t planLimitMB(const Env& env);

// Sends one CSV file as an import, after the plan's size check against `limitMB` (0: none).
[[nodiscard]] Result<FileInfo> upload(const Env& env, const fs::path& path, const UploadOpts& options,
                                      std::int64_t limitMB);
// The same for a single file, asking the plan's limit first.
[[nodiscard]] Result<FileInfo> upload(const Env& env, const fs::path& path, const UploadOpts& options);

// The same for a file opened already: its size and its bytes come from that opened file.
[[nodiscard]] Result<FileInfo> upload(const Env& env, std::shared_ptr<const ReadOnlyFile> file,
                                      const UploadOpts& options, std::int64_t limitMB);

// upload, then the "Sent …" line on standard output.
[[nodiscard]] Status uploadAndSay(const Env& env, const fs::path& path, const UploadOpts& options);
[[nodiscard]] Status uploadAndSay(const Env& env, const fs::path& path, const UploadOpts& options,
                                  std::int64_t limitMB);

// The `upload` command: every path in turn, a "Not sent" line for each failure.
[[nodiscard]] Status uploadFiles(const Env& env, const std::vector<std::string>& paths,
                                 const UploadOpts& options);

// Pushes the newest candles of an import. `body` is the live-candle JSON,
// {"bars": [[time, open, high, low, close, volume], …]}. The service answers 404 where it
// offers no live candles.
[[nodiscard]] Status sendLive(const Env& env, const std::string& name, const std::string& body);

// The pure parts of upload: the import's name, the query, and the plan's size check.
std::string importName(const fs::path& path, const std::string& nameOption);
std::string uploadQuery(const std::string& name, const UploadOpts& options);
[[nodiscard]] Status checkPlanSize(const std::string& baseName, std::uint64_t size, std::int64_t limitMB);

// "1 file was not sent: a.csv", "1 of 2 files were not sent: a.csv": the end of a command
// that sent `total` files, of which the named ones failed.
std::string notSentText(const std::vector<std::string>& failed, std::size_t total);

// The "Sent …" line, with its line end.
std::string sentLine(const std::string& baseName, const FileInfo& file);

}  // namespace vc
