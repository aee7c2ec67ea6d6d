#include "engine/node.h"

#include <fmt/format.h>

#include <iostream>
#include <regex>

#include "core/endpoints.h"
#include "core/numbers.h"
#include "core/text.h"
#include "engine/archive.h"
#include "engine/node_release.h"
#include "platform/crypto.h"
#include "platform/desktop.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/url.h"
#include "store/signin.h"

namespace vc {

namespace {

std::string siteHost(const Env& env) {
  auto url = parseUrl(env.endpoints.nodeDist);
  return url ? url->hostname() : env.endpoints.nodeDist;
}

// The release's download folder, ending in "/".
std::string releaseFolder(const Env& env) {
  std::string base = env.endpoints.nodeDist;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + nodeRelease().version + "/";
}

// The SHA-256 of the file read in pieces (it is large), lower-case hexadecimal; none when it
// can't be read whole.
std::optional<std::string> fileSha256(const fs::path& path) {
  constexpr std::uint64_t kPiece = 1 << 20;
  Sha256 hash;
  std::uint64_t offset = 0;
  for (;;) {
    auto piece = readFileRange(path, offset, kPiece);
    if (!piece) return std::nullopt;
    hash.update(*piece);
    offset += piece->size();
    if (piece->size() < kPiece) break;
    if (offset > kNodeProgramLimit) return std::nullopt;
  }
  return toHex(hash.finish());
}

// The private runtime is what was unpacked here: the data folder may be synced from other
// PCs, while the record of its checksum is this user's on this PC only.
bool privateNodeIntact(const Env& env, const fs::path& path) {
  Saved saved = loadSaved(env);
  auto recorded = saved.keys.find(kNodeChecksumKey);
  return recorded != saved.keys.end() && fileSha256(path) == recorded->second;
}

// Remembers the checksum of the runtime just unpacked. When it can't be kept, the next start
// fetches the runtime again rather than run it unchecked.
void recordPrivateNode(const Env& env, const fs::path& path) {
  auto hash = fileSha256(path);
  if (!hash) return;
  (void)updateSaved(env, [&](Saved& record) { record.keys[kNodeChecksumKey] = *hash; });
}

bool installedNodeIsRecent(const std::string& path) {
  auto output = runAndCapture(path, {"--version"});
  if (!output) return false;
  auto major = nodeMajorVersion(trim(*output));
  return major && *major >= kMinimumNodeMajor;
}

}  // namespace

std::optional<int> nodeMajorVersion(std::string_view versionOutput) {
  static const std::regex pattern(R"(^v(\d+)\.)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(versionOutput.begin(), versionOutput.end(), match, pattern)) return std::nullopt;
  std::string digits = match[1].str();
  if (digits.size() > 6) return std::nullopt;
  auto major = parseInteger(digits);
  if (!major) return std::nullopt;
  return static_cast<int>(*major);
}

std::string listedHash(std::string_view checksumList, std::string_view fileName) {
  std::string found;
  std::size_t start = 0;
  while (start <= checksumList.size()) {
    std::size_t end = checksumList.find('\n', start);
    if (end == std::string_view::npos) end = checksumList.size();
    auto fields = splitBlanks(checksumList.substr(start, end - start));
    if (fields.size() == 2 && fields[1] == fileName) found = fields[0];
    start = end + 1;
  }
  return found;
}

Result<std::string> httpGetBytes(HttpClient& client, const std::string& address, std::uint64_t limit) {
  HttpRequest request;
  request.url = address;
  request.headers = {{"User-Agent", userAgent()}};
  request.maxAnswerBytes = limit;
  VC_TRY_ASSIGN(auto answer, client.send(request));
  if (answer.status != 200) return fail(fmt::format("HTTP {}", answer.status));
  return std::move(answer.body);
}

Status extractNode(std::string_view archive, const std::string& entryName, const fs::path& destination) {
  VC_TRY_ASSIGN(auto reader, openArchive(archive));
  ArchiveEntry entry;
  bool found = false;
  for (;;) {
    VC_TRY_ASSIGN(bool more, reader->next(entry));
    if (!more) break;
    if (entry.name == entryName && entry.kind == ArchiveEntry::Kind::File) {
      found = true;
      break;
    }
  }
  if (!found) return fail(nodeRelease().programName + " wasn't in the Node.js download");

  VC_TRY(makeDirs(destination.parent_path()));
  fs::path part = destination;
  part += ".part";
  // A leftover of a cut download, or whatever else is at the name, goes (a link itself, not
  // what it points to); the file is then created new, never written through a link.
  std::error_code ignored;
  fs::remove(part, ignored);
  VC_TRY_ASSIGN(auto file, FileWriter::createNew(part, Access::Executable));
  std::uint64_t written = 0;
  while (written < kNodeProgramLimit) {
    VC_TRY_ASSIGN(auto piece, reader->read());
    if (piece.empty()) break;
    std::string_view bytes = piece;
    bytes = bytes.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kNodeProgramLimit - written)));
    VC_TRY(file.write(bytes));
    written += bytes.size();
  }
  VC_TRY(file.close());
  return renameFile(part, destination);
}

Status downloadNode(const Env& env, const fs::path& destination) {
  const NodeRelease& release = nodeRelease();
  std::string host = siteHost(env);
  env.out() << "Getting Node.js " << release.version << " from " << host << " (about 30 MB, once)…\n"
            << std::flush;

  auto list = httpGetBytes(*env.http, releaseFolder(env) + "SHASUMS256.txt", kChecksumListLimit);
  if (!list) return fail(fmt::format("couldn't reach {}: {}", host, list.error().message));
  std::string expected = listedHash(*list, release.archiveName);
  if (expected.empty()) return fail(host + " didn't list " + release.archiveName);

  auto archive = httpGetBytes(*env.http, releaseFolder(env) + release.archiveName, kNodeArchiveLimit);
  if (!archive) return fail("couldn't download Node.js: " + archive.error().message);
  std::string got = toHex(sha256(*archive));
  if (got != expected)
    return fail("the Node.js download didn't match " + host + "'s checksum, so it wasn't used");
  // The site's own list may have been changed along with the archive.
  if (got != env.endpoints.nodeArchiveSha256)
    return fail("the Node.js download didn't match the checksum that this app carries for Node.js " +
                release.version + ", so it wasn't used");
  VC_TRY(extractNode(*archive, release.entryName, destination));
  recordPrivateNode(env, destination);
  return {};
}

fs::path privateNodePath(const Env& env) {
  return env.engineDir() / fs::path(nodeRelease().privatePath);
}

Result<std::string> findNodeFrom(const Env& env, const std::string& userChoice,
                                 const std::string& onSearchPath) {
  if (!userChoice.empty()) return userChoice;
  if (!onSearchPath.empty() && installedNodeIsRecent(onSearchPath)) return onSearchPath;
  fs::path own = privateNodePath(env);
  if (statPath(own).exists && privateNodeIntact(env, own)) return own.string();
  VC_TRY(downloadNode(env, own));
  return own.string();
}

Result<std::string> findNode(const Env& env) {
  return findNodeFrom(env, env.node, findOnPath("node"));
}

}  // namespace vc
