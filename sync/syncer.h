// The sync loop's state and its passes: candle files uploaded when new or changed, live
// files streamed, then the steps that other subsystems add.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "cmd/env.h"
#include "platform/fs.h"
#include "service/uploads.h"
#include "sync/sent_state.h"

namespace vc {

using SyncClock = std::chrono::system_clock;

// One file a pass may send.
struct candidate {
  std::string path;
  UploadOpts opts;
  bool live = false;  // a live file (".live.csv"), streamed instead of uploaded
  std::string zone;   // the broker clock's zone of a MetaTrader file; empty for CSV files
  FileStatus status;  // size and time from the folder listing
  // What sent.json holds for the path, if anything; points into the syncer's `sent`.
  const sentFile* known = nullptr;
};

struct syncer;

// A step that runs after the candle files on every pass. Each keeps its own gate (pause or
// next time) in the syncer.
using passStep = std::function<void(syncer&)>;

// The steps of other subsystems, run in this order when set.
struct passSteps {
  passStep journal;   // changed MetaTrader journals to the service's journal
  passStep binance;   // the Binance account, every five minutes
  passStep mt5Relay;  // orders between the web app and MetaTrader 5; only with a link folder
};

// The loop's waits. Tests shorten them.
struct syncTiming {
  std::chrono::milliseconds quiet{2000};         // a changed file rests this long before it is sent
  std::chrono::milliseconds rest{1000};          // between passes
  std::chrono::milliseconds reportEvery{60000};  // the minute report
  std::chrono::milliseconds liveWindow{120000};  // the report names live files sent this recently
};

struct syncer {
  const Env& env;
  sentState sent;                                       // sent.json in memory
  SentKeeper sentKeeper;                                // when `sent` goes to sent.json
  std::map<std::string, std::int64_t> liveMod;          // live path → modification time at its last send
  std::map<std::string, bool> said;                     // failure lines already printed
  std::map<std::string, SyncClock::time_point> liveAt;  // live name → its last successful send
  std::map<std::string, std::int64_t> journalMod;       // journal path → modification time at its last send
  SyncClock::time_point journalPause{};
  SyncClock::time_point binanceNext{};
  SyncClock::time_point relayNext{};
  std::int64_t relayLogin = 0;

  passSteps steps;
  syncTiming timing;
  std::ostream* out;                           // where the console lines go
  std::function<SyncClock::time_point()> now;  // the clock of quiet times and gates

  explicit syncer(const Env& environment, sentState state = {});

  // The files to look at this pass: data folder, Downloads, link folder; live files last.
  std::vector<candidate> candidates() const;
  // One pass.
  void once();
  // The minute line naming the live files sent lately.
  void report();
  // Streams the bars of a live file whose modification time (Unix ns) changed.
  void sendLive(std::int64_t modTime, const candidate& file);
  // Writes what was sent to sent.json when due (Now: the end of a pass, the way out).
  void saveSent(SentKeeper::Due due);

 private:
  enum class PassGoesOn { Yes, No };
  PassGoesOn uploadChanged(const candidate& file);
  void say(const std::string& line);
};

// A data-folder name that is a candle file: ".csv" or ".txt", but not settings.txt.
bool isCSV(std::string_view name);

// The loop of the `sync` command: runs passes until a stop request, or one pass with
// VELMORA_CHARTS_SYNC_ONCE set. Fails only when the PC is not signed in.
[[nodiscard]] Status syncForever(const Env& env, passSteps steps = {}, syncTiming timing = {});

}  // namespace vc
