#include "service/uploads.h"

#include <iostream>

#include <fmt/format.h>

#include "cmd/program_name.h"
#include "cmd/text.h"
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

std::string importName(const fs::path& path, const std::string& nameOption) {
  std::string base = baseName(path);
  auto dot = base.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  return firstNonEmpty({nameOption, stem});
}

std::string uploadQuery(const std::string& name, const UploadOpts& options) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"name", name}};
  if (!options.zone.empty()) pairs.emplace_back("zone", options.zone);
  if (!options.session.empty()) pairs.emplace_back("session", options.session);
  if (!options.shift.empty()) pairs.emplace_back("shift", options.shift);
  return encodeQuery(std::move(pairs));
}

Status checkPlanSize(const std::string& baseName, std::uint64_t size, std::int64_t limitMB) {
  if (limitMB < 1) return {};
  if (size <= static_cast<std::uint64_t>(limitMB) * 1000000) return {};
  auto tooLarge = fail(
      fmt::format("{} is {:.1f} MB; your plan takes files up to {} MB. Pick a shorter date range or a "
                  "longer timeframe",
                  baseName, static_cast<double>(size) / 1e6, limitMB));
  tooLarge.error().refusedHere = true;
  return tooLarge;
}

std::string sentLine(const std::string& baseName, const FileInfo& file) {
  return fmt::format("Sent {}: {}, {} → {}. It's on your charts as {}.\n", baseName, barCount(file),
                     day(file.from), day(file.to), file.symbol);
}

Result<FileInfo> upload(const Env& env, const fs::path& path, const UploadOpts& options) {
  // Opening it first gives the platform's own reason for a missing or unreadable file.
  auto opened = ReadOnlyFile::open(path, ReadOnlyFile::Links::Follow);
  if (!opened) return fail(opened.error());
  return upload(env, std::make_shared<const ReadOnlyFile>(std::move(*opened)), options);
}

Result<FileInfo> upload(const Env& env, std::shared_ptr<const ReadOnlyFile> file, const UploadOpts& options) {
  std::uint64_t size = file->status().size;
  std::string base = baseName(file->path());
  if (auto imports = info(env)) VC_TRY(checkPlanSize(base, size, imports->limitMB));

  std::string query = uploadQuery(importName(file->path(), options.name), options);
  nlohmann::json answer;
  VC_TRY(request(env, "POST", "/api/import/bars?" + query, RequestBody::streamed(std::move(file), "text/csv"),
                 &answer));
  return decodeFileInfo(answer);
}

Status uploadAndSay(const Env& env, const fs::path& path, const UploadOpts& options) {
  auto sent = upload(env, path, options);
  if (!sent) return fail(sent.error());
  env.out() << sentLine(baseName(path), *sent) << std::flush;
  return {};
}

Status uploadFiles(const Env& env, const std::vector<std::string>& paths, const UploadOpts& options) {
  if (paths.empty())
    return fail("say which file: " VC_PROGRAM " upload \"C:\\path\\file.csv\" (several files are fine)");
  if (!options.name.empty() && paths.size() > 1)
    return fail("--name works with one file; with several, each file keeps its own name");
  std::vector<std::string> failed;
  for (const auto& path : paths) {
    auto sent = uploadAndSay(env, path, options);
    if (sent) continue;
    env.out() << "Not sent " << baseName(path) << ": " << sent.error().message << "\n" << std::flush;
    failed.push_back(baseName(path));
  }
  if (failed.empty()) return {};
  std::string names;
  for (const auto& name : failed) names += (names.empty() ? "" : ", ") + name;
  return fail(fmt::format("{} of {} files were not sent: {}", failed.size(), paths.size(), names));
}

Status sendLive(const Env& env, const std::string& name, const std::string& body) {
  return request(env, "POST", "/api/import/live?" + encodeQuery({{"name", name}}),
                 RequestBody::data(body, "application/json"));
}

}  // namespace vc
