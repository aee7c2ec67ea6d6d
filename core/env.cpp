/*
 * Builds the Env of a run from the command's server flag, the environment variables, the build
 * settings and the Windows folders. newEnv settles the server address first, then the folders,
 * then the remaining variables, and creates the folders and the HTTP client last. A failing step
 * returns its error at once, so a refused address leaves no folders behind.
 */
#include "core/env.h"

#include <fmt/format.h>

#include <cctype>

#include "core/text.h"
#include "link/candle_files.h"
#include "platform/known_folders.h"
#include "platform/url.h"

namespace vc {

namespace {

bool isLoopbackHost(const Url& url) {
  std::string host = url.hostname();
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// The volume of a Windows path: "D:" for a drive letter, \\server\share for a network
// path, empty for none.
std::string windowsVolume(std::string_view path) {
  // isalpha needs a value in unsigned char's range; a negative char would be undefined behaviour.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return std::string(path.substr(0, 2));
  auto isSlash = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) {
    std::size_t server = path.find_first_of("\\/", 2);
    if (server == std::string_view::npos || server == 2) return {};
    std::size_t share = path.find_first_of("\\/", server + 1);
    if (share == server + 1) return {};
    // Without a separator after the share, find_first_of gives npos and substr keeps the whole
    // path.
    return std::string(path.substr(0, share));
  }
  return {};
}

Status makeFolder(const fs::path& dir) {
  if (auto made = makeDirs(dir, Access::OwnerOnly); !made)
    return fail(fmt::format("can't make the folder {}: {}", dir.string(), made.error().message));
  return {};
}

}  // namespace

Result<std::string> serverAddress(std::string_view text) {
  std::string chosen = std::string(text);
  auto refused = [&] {
    return fail(fmt::format("the server address {} isn't an https:// address", quote(chosen)));
  };
  auto url = parseUrl(chosen);
  if (!url || url->host.empty()) return refused();
  // Plain http passes for this PC's own addresses alone.
  bool accepted = url->scheme == "https" || (url->scheme == "http" && isLoopbackHost(*url));
  if (!accepted) return refused();
  // Env::server promises no trailing slash, so that paths can be appended.
  std::string host = url->host;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return url->scheme + "://" + host;
}

std::string portableHomeFor(std::string_view exePath, std::string_view drive) {
  // Both sides are upper-cased, so c: and C: match. With system drive C:, D:\Tools\app.exe gives
  // D:\Tools\Velmora Charts.
  std::string systemDrive = toUpperAscii(firstNonEmpty({drive, "C:"}));
  std::string volume = toUpperAscii(windowsVolume(exePath));
  if (volume.empty() || volume == systemDrive || volume.starts_with("\\\\") || volume.starts_with("//"))
    return {};
  std::string_view folder = exePath.substr(0, exePath.find_last_of("\\/"));
  return std::string(folder) + "\\Velmora Charts";
}

std::string portableHome() {
  auto exe = executablePath();
  if (!exe) return {};
  return portableHomeFor(*exe, firstNonEmpty({envVar("SystemDrive"), systemDrive()}));
}

std::string documentsDir() {
  std::string documents = userFolder(UserFolder::Documents);
  if (!documents.empty() && dirExists(documents)) return documents;
  return userFolder(UserFolder::Profile);
}

std::string mt5CommonDir() {
  std::string appData = windowsProgramFolder(UserFolder::AppData);
  // Joining onto an empty path would give a folder relative to the current one.
  if (appData.empty()) return {};
  return (fs::path(appData) / "MetaQuotes" / "Terminal" / "Common" / "Files" / std::string(link::kFolder))
      .string();
}

Result<Env> newEnv(std::string_view serverFlag) {
  Env env;
  env.endpoints = Endpoints::fromBuild();
  // The flag wins over the variable, and the variable over the build's default.
  std::string chosen = firstNonEmpty({serverFlag, envVar("VELMORA_CHARTS_URL"), env.endpoints.service});
  VC_TRY_ASSIGN(env.server, serverAddress(chosen));

  std::string home = envVar("VELMORA_CHARTS_HOME");
  // A portable copy's folder is tried only when the variable names no home.
  if (home.empty()) home = portableHome();
  if (!home.empty()) {
    env.configDir = fs::path(home) / "settings";
    env.dataDir = fs::path(home);
  } else {
    VC_TRY_ASSIGN(auto config, userConfigDir());
    env.configDir = fs::path(config) / "VelmoraCharts";
    env.dataDir = fs::path(documentsDir()) / "Velmora Charts";
  }
  env.mt5Dir = firstNonEmpty({envVar("VELMORA_MT5_DIR"), mt5CommonDir()});
  env.token = envVar("VELMORA_CHARTS_TOKEN");
  // Any non-empty text switches this on, even "0"; the same goes for pollFolders.
  env.syncOnce = !envVar("VELMORA_CHARTS_SYNC_ONCE").empty();
  env.pollFolders = !envVar("VELMORA_CHARTS_POLL").empty();
  env.node = envVar("VELMORA_NODE");
  env.terminalsDir = envVar("VELMORA_MT5_TERMINALS");
  env.mt5Exe = envVar("VELMORA_MT5_EXE");

  VC_TRY(makeFolder(env.configDir));
  VC_TRY(makeFolder(env.dataDir));
  env.http = newHttpClient(kRequestTimeout);
  return env;
}

}  // namespace vc
