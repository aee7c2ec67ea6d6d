// The sync loop: passes about once a second, the minute report, and the way out on Ctrl+C.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "cmd/clock.h"
#include "cmd/text.h"
#include "platform/signals.h"
#include "store/signin.h"
#include "sync/folder_settings.h"
#include "sync/syncer.h"

namespace vc {

namespace {

std::int64_t unixNanos(SyncClock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The name takes no part: a new name alone is no reason to send the file again.
bool sameVersion(const sentFile& last, const candidate& file, const FileStatus& status) {
  return last.size == static_cast<std::int64_t>(status.size) && last.modTime == status.mtimeNs &&
         last.opts.zone == file.opts.zone && last.opts.session == file.opts.session &&
         last.opts.shift == file.opts.shift;
}

bool unchanged(const sentState& sent, const candidate& file, const FileStatus& status) {
  auto known = sent.find(file.path);
  return known != sent.end() && sameVersion(known->second, file, status);
}

std::string baseName(const std::string& path) {
  return fs::path(path).filename().string();
}

bool runOnce() {
  const char* value = std::getenv("VELMORA_CHARTS_SYNC_ONCE");
  return value && *value;
}

}  // namespace

syncer::syncer(const Env& environment, sentState state)
    : env(environment),
      sent(std::move(state)),
      out(&environment.out()),
      now([&environment] { return environment.now(); }) {}

void syncer::say(const std::string& line) {
  *out << localClock(unixSeconds(now())) << "  " << line << std::flush;
}

void syncer::once() {
  sentKeeper.takeInOthers(env, sent);
  bool signedOut = false;
  for (const candidate& file : candidates()) {
    if (!file.status.exists) continue;
    if (file.live) {
      auto last = liveMod.find(file.path);
      if ((last == liveMod.end() ? 0 : last->second) != file.status.mtimeNs)
        sendLive(file.status.mtimeNs, file);
      continue;
    }
    if (file.known && sameVersion(*file.known, file, file.status)) continue;
    if (uploadChanged(file) == PassGoesOn::No) {
      signedOut = true;
      break;
    }
  }
  saveSent(SentKeeper::Due::Now);
  if (signedOut) return;
  if (steps.journal) steps.journal(*this);
  if (steps.binance) steps.binance(*this);
  if (steps.mt5Relay && !env.mt5Dir.empty()) steps.mt5Relay(*this);
}

syncer::PassGoesOn syncer::uploadChanged(const candidate& file) {
  // Look again right before deciding: an upload earlier in this pass may have taken long,
  // and a file still being written must not go out half.
  FileStatus status = statPath(file.path);
  if (!status.exists || status.isDir || unchanged(sent, file, status)) return PassGoesOn::Yes;
  auto quiet = std::chrono::duration_cast<std::chrono::nanoseconds>(timing.quiet).count();
  if (unixNanos(now()) - status.mtimeNs < quiet) return PassGoesOn::Yes;

  std::string name = baseName(file.path);
  auto sentInfo = upload(env, file.path, file.opts);
  if (!sentInfo) {
    std::string key = fmt::format("{}|{}|{}", file.path, status.size, status.mtimeNs);
    if (!said.contains(key)) {
      say(fmt::format("✗ {}: {}\n", name, sentInfo.error().message));
      said[key] = true;
    }
    // The sign-in is gone: every further request would fail the same way.
    return sentInfo.error().httpStatus == 401 ? PassGoesOn::No : PassGoesOn::Yes;
  }
  say(fmt::format("✓ {} → {}: {} {} bars, {} → {}\n", name, sentInfo->symbol, sentInfo->bars, sentInfo->tf,
                  utcDay(sentInfo->from), utcDay(sentInfo->to)));
  sent[file.path] = {static_cast<std::int64_t>(status.size), status.mtimeNs, file.opts};
  sentKeeper.recorded(file.path, env.now());
  saveSent(SentKeeper::Due::InASecond);
  return PassGoesOn::Yes;
}

void syncer::saveSent(SentKeeper::Due due) {
  if (auto notSaved = sentKeeper.save(env, sent, due, env.now())) say("✗ " + *notSaved + "\n");
}

void syncer::report() {
  auto since = now() - timing.liveWindow;
  std::string names;
  for (const auto& [name, at] : liveAt) {
    if (at <= since) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  if (!names.empty()) say("live: " + names + "\n");
}

Status syncForever(const Env& env, passSteps steps, syncTiming timing) {
  if (auto signedIn = token(env); !signedIn) return fail(signedIn.error());
  syncer loop(env);
  loop.sent = loop.sentKeeper.load(env);
  loop.steps = std::move(steps);
  loop.timing = timing;
  (void)folderOpts(env);
  catchStopRequests();
  env.out() << "Watching your folder" << (env.mt5Dir.empty() ? "" : " and MetaTrader 5")
            << ". Press Ctrl+C to stop.\n"
            << std::flush;

  using Steady = std::chrono::steady_clock;
  auto nextReport = Steady::now() + timing.reportEvery;
  while (true) {
    loop.once();
    if (runOnce()) return {};
    auto untilReport = std::chrono::duration_cast<std::chrono::milliseconds>(nextReport - Steady::now());
    auto wait = std::max(std::chrono::milliseconds(0), std::min(timing.rest, untilReport));
    if (sleepUnlessStopped(wait)) {
      loop.saveSent(SentKeeper::Due::Now);
      env.out() << "\nStopped.\n" << std::flush;
      return {};
    }
    if (Steady::now() >= nextReport) {
      loop.report();
      // Like a ticker, ticks missed during a long pass are not made up.
      while (nextReport <= Steady::now()) nextReport += timing.reportEvery;
    }
  }
}

}  // namespace vc
