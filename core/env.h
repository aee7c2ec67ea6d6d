// The one environment of a run: the service's address, the program's folders, the HTTP
// client, the console and its clock, and the program's environment variables. Built once by
// newEnv and only read afterwards; nothing below it reads the process's environment or the
// system clock, so a test sets a field instead.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/console_output.h"
#include "core/endpoints.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/http.h"

namespace vc {

struct Env {
  std::string server;  // scheme://host[:port], no trailing "/"
  fs::path configDir;  // the program's private files
  fs::path dataDir;    // the user's CSV files, settings.txt, Downloads, the engine
  fs::path mt5Dir;     // the link folder shared with the MetaTrader add-on
  std::shared_ptr<HttpClient> http;
  Endpoints endpoints;  // base addresses of the other outside services
  // The console's streams and the clock; nothing else writes to the console or reads the time.
  std::shared_ptr<Console> console = Console::standard();

  std::ostream& out() const { return console->out(); }
  std::ostream& err() const { return console->err(); }
  std::chrono::system_clock::time_point now() const { return console->now(); }

  // The program's environment variables, read once by newEnv.
  std::string token;         // VELMORA_CHARTS_TOKEN: used instead of the saved sign-in
  bool syncOnce = false;     // VELMORA_CHARTS_SYNC_ONCE: `sync` runs one pass
  bool pollFolders = false;  // VELMORA_CHARTS_POLL: the loop looks at every folder on each pass
  std::string node;          // VELMORA_NODE: the Node.js the data engine runs with
  std::string terminalsDir;  // VELMORA_MT5_TERMINALS: the folder of MetaTrader's terminal data folders
  std::string mt5Exe;        // VELMORA_MT5_EXE: MetaTrader 5's terminal64.exe

  fs::path secretFile() const { return configDir / "signin.dat"; }
  fs::path stateFile() const { return configDir / "sent.json"; }
  fs::path journalStateFile() const { return configDir / "journal-sent.json"; }
  fs::path binanceCacheFile() const { return configDir / "binance-fills.json"; }
  fs::path browserProfile() const { return configDir / "window"; }
  fs::path engineOffFile() const { return configDir / "engine-off"; }
  fs::path engineDir() const { return dataDir / "engine"; }
  fs::path downloadsDir() const { return dataDir / "Downloads"; }
};

// The total time-out of one request of the shared client.
inline constexpr std::chrono::seconds kRequestTimeout{600};

[[nodiscard]] Result<Env> newEnv(std::string_view serverFlag);

// The server address for the given text, or the "isn't an https:// address" error.
[[nodiscard]] Result<std::string> serverAddress(std::string_view text);

// The folder a portable copy keeps its files in, decided with Windows path rules from the
// executable's path and the system drive: empty on the system drive, on a network share
// or for a path without a volume; otherwise the executable's folder \ "Velmora Charts".
std::string portableHomeFor(std::string_view exePath, std::string_view systemDrive);
std::string portableHome();

std::string documentsDir();
std::string mt5CommonDir();

}  // namespace vc
