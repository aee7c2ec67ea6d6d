// The sync loop: passes about once a second, the minute report, and the way out on Ctrl+C.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <ostream>

#include "core/text.h"
#include "platform/read_only_file.h"
#include "platform/signals.h"
#include "store/signin.h"
#include "sync/file_version.h"
#include "sync/folder_settings.h"
#include "sync/syncer.h"
#include "time/clock.h"

namespace vc {

namespace {

WallClock::time_point timeOfUnixNanos(std::int64_t nanos) {
  return WallClock::time_point(
      std::chrono::duration_cast<WallClock::duration>(std::chrono::nanoseconds(nanos)));
}

std::string baseName(const std::string& path) {
  return fs::path(path).filename().string();
}

fs::path folderOf(const candidate& file) {
  return fs::path(file.path).parent_path();
}

std::vector<fs::path> loopFolders(const Env& env) {
  return {env.dataDir, env.downloadsDir(), env.mt5Dir};
}

}  // namespace

syncer::syncer(const Env& environment, SyncStart start)
    : PassContext(environment),
      sent(std::move(start.sent)),
      sentKeeper(std::move(start.sentKeeper)),
      steps(std::move(start.steps)),
      timing(start.timing),
      watch(loopFolders(environment), start.watchMode) {
  folders = &watch;
}

void syncer::once() {
  sentKeeper.takeInOthers(env, sent);
  watch.beginPass(now());
  passLimitMB_.reset();
  PassGoesOn goesOn = sendChanged(candidates(SyncLook::Changed));
  saveSent(SentKeeper::Due::Now);
  if (goesOn == PassGoesOn::No) {
    watch.passCutShort();
    return;
  }
  runSteps();
}

syncer::PassGoesOn syncer::sendChanged(const std::vector<candidate>& files) {
  for (const candidate& file : files) {
    if (file.live) {
      auto lastSent = [&] {
        auto last = liveMod.find(file.path);
        return last == liveMod.end() ? 0 : last->second;
      };
      if (lastSent() == file.status.mtimeNs) continue;
      sendLive(file.status.mtimeNs, file);
      // Not sent: the next pass tries again, changed or not.
      if (lastSent() != file.status.mtimeNs) watch.lookAgain(folderOf(file), now());
      continue;
    }
    if (file.known && sameVersion(*file.known, fileSize(file.status), file.status.mtimeNs, file.opts))
      continue;
    if (uploadChanged(file) == PassGoesOn::No) return PassGoesOn::No;
  }
  return PassGoesOn::Yes;
}

void syncer::runSteps() {
  if (steps.journal) steps.journal(*this);
  if (steps.binance) steps.binance(*this);
  if (steps.mt5Relay && !env.mt5Dir.empty()) steps.mt5Relay(*this);
}

syncer::PassGoesOn syncer::uploadChanged(const candidate& file) {
  // Any program may write in the link folder: a file there is opened once, never through a
  // link, and what is looked at below is what is sent, whatever its name holds meanwhile.
  std::shared_ptr<const ReadOnlyFile> opened;
  if (!env.mt5Dir.empty() && folderOf(file) == fs::path(env.mt5Dir)) {
    auto linkFile = ReadOnlyFile::open(file.path, ReadOnlyFile::Links::Refuse);
    if (!linkFile) return PassGoesOn::Yes;
    opened = std::make_shared<const ReadOnlyFile>(std::move(*linkFile));
  }
  // Look again right before deciding: an upload earlier in this pass may have taken long,
  // and a file still being written must not go out half.
  FileStatus status = opened ? opened->status() : statPath(file.path);
  if (!status.isRegular) return PassGoesOn::Yes;
  sentFile version{fileSize(status), status.mtimeNs, file.opts};
  auto known = sent.find(file.path);
  if (known != sent.end() && sameVersion(known->second, version.size, version.modTime, file.opts))
    return PassGoesOn::Yes;
  auto quiet = std::chrono::duration_cast<std::chrono::nanoseconds>(timing.quiet).count();
  if (unixNanos(now()) - status.mtimeNs < quiet) {
    // Its last notification may have come in already: look again once it has been quiet.
    watch.lookAgain(folderOf(file), timeOfUnixNanos(status.mtimeNs + quiet));
    return PassGoesOn::Yes;
  }
  // A version that failed waits out its time; a changed file or new options go at once.
  auto waiting = retries.find(file.path);
  const UploadRetry* lastTry = waiting == retries.end() ? nullptr : &waiting->second;
  if (lastTry && sameVersion(lastTry->version, version.size, version.modTime, file.opts) &&
      now() < lastTry->next) {
    watch.lookAgain(folderOf(file), lastTry->next);
    return PassGoesOn::Yes;
  }

  std::string name = baseName(file.path);
  // The plan's limit is asked once a pass, at its first upload: its answer lists every import.
  if (!passLimitMB_) passLimitMB_ = planLimitMB(env);
  auto sentInfo = opened ? upload(env, opened, file.opts, *passLimitMB_)
                         : upload(env, file.path, file.opts, *passLimitMB_);
  if (!sentInfo) {
    const Error& error = sentInfo.error();
    sayOnce(fmt::format("{}|{}|{}", file.path, status.size, status.mtimeNs),
            fmt::format("✗ {}: {}\n", name, error.message));
    // The sign-in is gone: every further request would fail the same way. Nothing waits for
    // it: uploads go on by themselves once the user signs in again.
    if (error.httpStatus == 401) return PassGoesOn::No;
    auto retry = retries.insert_or_assign(file.path, nextRetry(lastTry, version, error, now())).first;
    // Nothing may change meanwhile: the folder is looked at again when the wait is over.
    watch.lookAgain(folderOf(file), retry->second.next);
    return PassGoesOn::Yes;
  }
  if (lastTry) retries.erase(waiting);
  say(fmt::format("✓ {} → {}: {}, {} → {}\n", name, sentInfo->symbol, barCount(*sentInfo),
                  utcDay(sentInfo->from), utcDay(sentInfo->to)));
  sent[file.path] = std::move(version);
  ++recordsChanged_;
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

Status syncForever(const Env& env, PassSteps steps, SyncTiming timing) {
  VC_TRY(token(env));
  SyncStart start;
  std::string unread;
  start.sent = start.sentKeeper.load(env, &unread);
  start.steps = std::move(steps);
  start.timing = timing;
  start.watchMode = FolderWatch::modeFor(env.pollFolders);
  syncer loop(env, std::move(start));
  (void)folderOpts(env);
  catchStopRequests();
  env.console->line(std::string("Watching your folder") + (env.mt5Dir.empty() ? "" : " and MetaTrader 5") +
                    ". Press Ctrl+C to stop.");
  if (!unread.empty()) loop.say("✗ " + unread + "\n");

  auto nextReport = SteadyClock::now() + timing.reportEvery;
  while (true) {
    loop.once();
    if (env.syncOnce) return {};
    auto untilReport = std::chrono::duration_cast<std::chrono::milliseconds>(nextReport - SteadyClock::now());
    auto wait = std::max(std::chrono::milliseconds(0), std::min(timing.rest, untilReport));
    if (sleepUnlessStopped(wait)) {
      loop.saveSent(SentKeeper::Due::Now);
      env.console->line("\nStopped.");
      return {};
    }
    if (SteadyClock::now() >= nextReport) {
      loop.report();
      // Like a ticker, ticks missed during a long pass are not made up.
      while (nextReport <= SteadyClock::now()) nextReport += timing.reportEvery;
    }
  }
}

}  // namespace vc
