/*
 * Fetches the candles of one symbol, writes them as a CSV file and hands that file to the upload.
 * getCandles settles the words, timeframe, dates and sign-in before it asks for bars; fetchBars
 * then picks the source by its word and returns the bars with that source's default session.
 * Sign-in, saved keys, clock, output and upload come through GetDeps, which cmdGet fills with the
 * real functions.
 */
#include "download/get.h"

#include <fmt/format.h>

#include <iostream>

#include "core/console.h"
#include "core/program_name.h"
#include "core/text.h"
#include "download/binance_bars.h"
#include "download/csv.h"
#include "download/oanda_bars.h"
#include "download/range.h"
#include "download/saved_keys.h"
#include "download/twelvedata_bars.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "service/uploads.h"
#include "store/signin.h"
#include "sync/sent_state.h"
#include "time/clock.h"

namespace vc {

namespace {

struct Download {
  Bars bars;
  std::string session;  // the source's default session
};

// Drops slashes and upper-cases the rest, so "btc/usdt" becomes "BTCUSDT". The result also goes
// into the default file name, where a slash could not stay.
std::string symbolOf(const std::string& word) {
  std::string symbol;
  for (char c : word)
    if (c != '/') symbol.push_back(c);
  return toUpperAscii(symbol);
}

Result<Download> fetchTwelveData(Env& env, const Source& source, const CommandLine& line, const GetDeps& deps,
                                 const std::string& symbol, const std::string& timeframe, TimeRange range) {
  // Holds only what the user supplied in this run, by flag or at the prompt. A saved key leaves it
  // empty, and that decides below whether anything is stored.
  std::string given = line.flags.get("key");
  std::string key = firstNonEmpty({given, deps.savedKeys()[downloadkey::kTwelveData]});
  if (key.empty() && deps.askSecret)
    key = given = trim(deps.askSecret("Twelve Data key (twelvedata.com → API keys): "));
  if (key.empty())
    return fail(
        "add your free Twelve Data key once: --key YOUR_KEY (twelvedata.com → API keys). It's saved "
        "encrypted on this PC");
  // A failure returns from here, so a key that the source refused is not stored.
  VC_TRY_ASSIGN(auto bars, twelveDataBars(source, env.endpoints.twelveData, symbol, timeframe, range.start,
                                          range.end, key));
  if (!trim(given).empty()) deps.saveKeys({{downloadkey::kTwelveData, key}});
  return Download{std::move(bars), "ny"};
}

Result<Download> fetchOanda(Env& env, const Source& source, const CommandLine& line, const GetDeps& deps,
                            const std::string& symbol, const std::string& timeframe, TimeRange range) {
  SavedKeys saved = deps.savedKeys();
  std::string givenToken = line.flags.get("token"), givenAccount = line.flags.get("account");
  std::string token = firstNonEmpty({givenToken, saved[downloadkey::kOanda]});
  if (token.empty() && deps.askSecret)
    token = givenToken = trim(deps.askSecret("OANDA API token (OANDA → My Account → Manage API Access): "));
  // The flag wins over the saved account, and "live" is the last resort. Lower case lets
  // "Practice" match the names in the accounts map below.
  std::string account = toLower(firstNonEmpty({givenAccount, saved[downloadkey::kOandaAccount], "live"}));
  if (token.empty())
    return fail(
        "add your OANDA API token once: --token YOUR_TOKEN (OANDA → My Account → Manage API Access); "
        "add --account practice for a demo account. It's saved encrypted on this PC");
  OandaAccounts accounts = {{"live", env.endpoints.oandaLive}, {"practice", env.endpoints.oandaPractice}};
  VC_TRY_ASSIGN(auto bars, oandaBars(source, accounts, symbol, timeframe, range.start, range.end, token,
                                     account, trim(line.flags.get("price"))));
  // Token and account are stored as a pair even when only one was given: --account practice with a
  // saved token writes both, so the record holds the combination that just worked.
  if (!trim(givenToken).empty() || !trim(givenAccount).empty())
    deps.saveKeys({{downloadkey::kOanda, token}, {downloadkey::kOandaAccount, account}});
  return Download{std::move(bars), "ny"};
}

Result<Download> fetchBars(Env& env, const Source& source, const CommandLine& line, const GetDeps& deps,
                           const std::string& word, const std::string& symbol, const std::string& timeframe,
                           TimeRange range) {
  if (word == "binance") {
    VC_TRY_ASSIGN(auto bars, binanceBars(source, {env.endpoints.binanceSpot, env.endpoints.binanceData},
                                         symbol, timeframe, range.start, range.end));
    return Download{std::move(bars), "utc"};
  }
  if (word == "twelvedata" || word == "twelve" || word == "td")
    return fetchTwelveData(env, source, line, deps, symbol, timeframe, range);
  if (word == "oanda") return fetchOanda(env, source, line, deps, symbol, timeframe, range);
  return fail(
      fmt::format("I can get data from binance, twelvedata or oanda, not {}. For MetaTrader 5 (FOREX.com, "
                  "FXCM, any broker) run " VC_PROGRAM " mt5 setup",
                  quote(word)));
}

// The words have to match those that lead to fetchTwelveData in fetchBars. An unknown word gets
// Forward here, which does no harm because fetchBars then fails on it.
Paging pagingOf(const std::string& word) {
  return word == "twelvedata" || word == "twelve" || word == "td" ? Paging::Backward : Paging::Forward;
}

}  // namespace

// Works byte by byte. The cast to unsigned char keeps UTF-8 text intact: where char is signed, the
// bytes of "€" are negative and would count as control characters.
std::string downloadName(std::string_view given, const std::string& fallback) {
  std::string name = trim(given);
  // A separator in the name would put the file beside or above Downloads.
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
  // True for an empty name and for one made only of dots, such as "..", which names a folder and
  // not a file.
  if (name.find_first_not_of('.') == std::string::npos) return fallback;
  return name;
}

Status getCandles(Env& env, const CommandLine& line, const GetDeps& deps) {
  if (line.words.size() < 3)
    return fail("try: " VC_PROGRAM
                " get binance BTCUSDT 1m --from 2026-01-01   or   get twelvedata "
                "EURUSD 1h --from 2025-01-01");
  std::string word = toLower(line.words[0]);
  std::string symbol = symbolOf(line.words[1]);
  const std::string& timeframe = line.words[2];
  // Only the check matters here; the seconds are not kept.
  VC_TRY(tfSeconds(timeframe));
  VC_TRY_ASSIGN(auto range, dateRange(line.flags.get("from"), line.flags.get("to"), deps.now()));
  // The token itself is dropped. Asking for it now makes a PC that isn't signed in fail before a
  // long download instead of after it.
  VC_TRY(deps.token());

  Progress progress(*deps.out, deps.output, range.start, range.end, pagingOf(word));
  Source source{*env.http, progress, deps.pause};
  source.unixNow = deps.now;
  VC_TRY_ASSIGN(auto download, fetchBars(env, source, line, deps, word, symbol, timeframe, range));
  // Has to come before the bar count and the write: a stopped download must neither be reported as
  // too short nor leave part of the range in a file.
  if (downloadStopped()) return fail(kStoppedMessage);
  const Bars& bars = download.bars;
  // One day of 1h candles gives 24 bars and passes; five days of 1D candles give 5 and fail.
  if (bars.size() < 10)
    return fail(
        fmt::format("only {} bars came back for {} {} in that range", bars.size(), symbol, timeframe));

  std::string name = downloadName(line.flags.get("name"), symbol + "_" + toUpperAscii(timeframe));
  std::string session = firstNonEmpty({line.flags.get("session"), download.session});
  fs::path path = env.downloadsDir() / (name + ".csv");
  VC_TRY(writeBars(path, bars));
  *deps.out << fmt::format("Saved {} bars to {}\n", bars.size(), path.string()) << std::flush;
  // The file is complete on disk before it is recorded, and the upload's result becomes the
  // command's.
  deps.remember(path, name, session);
  return deps.uploadAndSay(path, name, session);
}

Status cmdGet(Env& env, const CommandLine& line) {
  catchStopRequests();
  // Shared by remember and uploadAndSay, so that the options recorded for a file are the ones it
  // is sent with.
  auto options = [](const std::string& name, const std::string& session) {
    return UploadOpts{name, "", session, ""};
  };
  GetDeps deps;
  deps.token = [&env] { return token(env); };
  deps.savedKeys = [&env] { return loadSaved(env).keys; };
  deps.saveKeys = [&env](const SavedKeys& keys) {
    // The download itself worked; a key not kept is asked again.
    (void)updateSaved(env, [&](Saved& record) {
      // Merged key by key: storing an OANDA token leaves a saved Twelve Data key in place.
      for (const auto& [key, value] : keys) record.keys[key] = value;
    });
  };
  deps.askSecret = [&env](std::string_view text) { return readSecret(*env.console, text); };
  deps.remember = [&env, options](const fs::path& path, const std::string& name, const std::string& session) {
    // The download stands and is sent below; without its record the loop sends it once more.
    if (auto kept = remember(env, path, options(name, session)); !kept)
      env.out() << printableLine("✗ " + kept.error().message + "\n") << std::flush;
  };
  deps.uploadAndSay = [&env, options](const fs::path& path, const std::string& name,
                                      const std::string& session) {
    return uploadAndSay(env, path, options(name, session));
  };
  deps.now = [&env] { return unixSeconds(env.now()); };
  deps.pause = sleepUnlessStopped;
  deps.out = &env.out();
  deps.output = stdoutIsTerminal() ? Output::Terminal : Output::Plain;
  return getCandles(env, line, deps);
}

}  // namespace vc
