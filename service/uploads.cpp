/*
 * Sends CSV files and live data to the service under a chosen or derived name. A file upload goes
 * from path to opened file, then through the plan's size check, and only then to the service. The
 * overloads feed one another, each adding what its caller lacks: the plan limit, then the open
 * file. Sending several files fetches the limit once and goes on past a failed file, gathering the
 * names for one closing error.
 */
#include "service/uploads.h"

#include <fmt/format.h>

#include <iostream>

#include "core/program_name.h"
#include "core/text.h"
#include "platform/http.h"
#include "service/request.h"

namespace vc {

namespace {

// The last element of a path written with either kind of slash, as users type them.
std::string baseName(const fs::path& path) {
  std::string text = path.string();
  auto slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

// "C:\data\eurusd.h1.csv" gives "eurusd.h1", as only the last extension goes. A name whose only
// dot comes first, such as ".csv", is kept whole so that it doesn't end up empty. A name given as
// an option wins.
std::string importName(const fs::path& path, const std::string& nameOption) {
  std::string base = baseName(path);
  auto dot = base.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  return firstNonEmpty({nameOption, stem});
}

// Options left empty are omitted from the query rather than sent as empty values.
std::string uploadQuery(const std::string& name, const UploadOpts& options) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"name", name}};
  if (!options.zone.empty()) pairs.emplace_back("zone", options.zone);
  if (!options.session.empty()) pairs.emplace_back("session", options.session);
  if (!options.shift.empty()) pairs.emplace_back("shift", options.shift);
  return encodeQuery(std::move(pairs));
}

Status checkPlanSize(const std::string& baseName, std::uint64_t size, std::int64_t limitMB) {
  // Zero means the limit isn't known, so nothing is refused here. It also keeps a negative limit
  // from turning huge in the unsigned cast below.
  if (limitMB < 1) return {};
  // A megabyte is 1,000,000 bytes here: with a limit of 50, a file of 50,000,000 bytes passes and
  // one byte more is refused.
  if (size <= static_cast<std::uint64_t>(limitMB) * 1000000) return {};
  auto tooLarge =
      fail(fmt::format("{} is {:.1f} MB; your plan takes files up to {} MB. Pick a shorter date range or a "
                       "longer timeframe",
                       baseName, static_cast<double>(size) / 1e6, limitMB));
  // Lets a caller tell this refusal, made before anything was sent, from one by the service.
  tooLarge.error().refusedHere = true;
  return tooLarge;
}

std::string sentLine(const std::string& baseName, const FileInfo& file) {
  return fmt::format("Sent {}: {}, {} → {}. It's on your charts as {}.\n", baseName, barCount(file),
                     day(file.from), day(file.to), file.symbol);
}

// A failed lookup gives 0, which turns the size check off, so the upload is still tried and the
// service decides.
std::int64_t planLimitMB(const Env& env) {
  auto answer = requestText(env, "GET", "/api/imports/info");
  return answer ? limitMBOf(*answer) : 0;
}

Result<FileInfo> upload(const Env& env, const fs::path& path, const UploadOpts& options) {
  return upload(env, path, options, planLimitMB(env));
}

Result<FileInfo> upload(const Env& env, const fs::path& path, const UploadOpts& options,
                        std::int64_t limitMB) {
  // Opening it first gives the platform's own reason for a missing or unreadable file.
  VC_TRY_ASSIGN(auto opened, ReadOnlyFile::open(path, ReadOnlyFile::Links::Follow));
  // The open file is shared with the request, so the file that was measured is the one streamed.
  return upload(env, std::make_shared<const ReadOnlyFile>(std::move(opened)), options, limitMB);
}

Result<FileInfo> upload(const Env& env, std::shared_ptr<const ReadOnlyFile> file, const UploadOpts& options,
                        std::int64_t limitMB) {
  VC_TRY(checkPlanSize(baseName(file->path()), file->status().size, limitMB));

  // Must come before the request is built, because moving the file into it leaves this pointer
  // null.
  std::string query = uploadQuery(importName(file->path(), options.name), options);
  nlohmann::json answer;
  VC_TRY(request(env, "POST", "/api/import/bars?" + query, RequestBody::streamed(std::move(file), "text/csv"),
                 &answer));
  return decodeFileInfo(answer);
}

Status uploadAndSay(const Env& env, const fs::path& path, const UploadOpts& options) {
  return uploadAndSay(env, path, options, planLimitMB(env));
}

Status uploadAndSay(const Env& env, const fs::path& path, const UploadOpts& options, std::int64_t limitMB) {
  // An error returns without printing; uploadFiles writes the "Not sent" line itself.
  VC_TRY_ASSIGN(auto sent, upload(env, path, options, limitMB));
  env.out() << printableLine(sentLine(baseName(path), sent)) << std::flush;
  return {};
}

Status uploadFiles(const Env& env, const std::vector<std::string>& paths, const UploadOpts& options) {
  if (paths.empty())
    return fail("say which file: " VC_PROGRAM " upload \"C:\\path\\file.csv\" (several files are fine)");
  // One name can't serve several files, so this is refused before any of them is sent.
  if (!options.name.empty() && paths.size() > 1)
    return fail("--name works with one file; with several, each file keeps its own name");
  std::int64_t limitMB = planLimitMB(env);
  std::vector<std::string> failed;
  for (const auto& path : paths) {
    auto sent = uploadAndSay(env, path, options, limitMB);
    if (sent) continue;
    env.out() << printableLine("Not sent " + baseName(path) + ": " + sent.error().message + "\n")
              << std::flush;
    failed.push_back(baseName(path));
  }
  if (failed.empty()) return {};
  return fail(notSentText(failed, paths.size()));
}

// One of one gives "1 file was not sent: a.csv", two of two "2 files were not sent: a.csv, b.csv",
// and one of three "1 of 3 files were not sent: a.csv".
std::string notSentText(const std::vector<std::string>& failed, std::size_t total) {
  std::string names;
  for (const auto& name : failed) names += (names.empty() ? "" : ", ") + name;
  if (failed.size() == 1 && total == 1) return "1 file was not sent: " + names;
  if (failed.size() == total) return fmt::format("{} files were not sent: {}", total, names);
  return fmt::format("{} of {} files were not sent: {}", failed.size(), total, names);
}

// The body must already be JSON text, as it goes out unchanged. The answer isn't read, so any
// status below 300 is a success.
Status sendLive(const Env& env, const std::string& name, const std::string& body) {
  return request(env, "POST", "/api/import/live?" + encodeQuery({{"name", name}}),
                 RequestBody::data(body, "application/json"));
}

}  // namespace vc
