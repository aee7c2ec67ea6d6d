/*
 * Links a Binance account from the command line or removes the link. Linking runs in a fixed
 * order: sign-in, key and secret from flags or prompts, a check with Binance that the key is
 * read-only, saving, then a first sync. The sync reads the key back from the saved settings, so
 * saving has to come before it.
 */
#include "binance/binance_command.h"

#include <fmt/format.h>

#include <iostream>

#include "binance/binance_sync.h"
#include "binance/client.h"
#include "binance/saved_keys.h"
#include "core/console.h"
#include "core/text.h"
#include "journal/sent_journal.h"
#include "store/signin.h"

namespace vc {

namespace {

Status removeBinance(const Env& env) {
  std::error_code ignored;
  // A cache file that is already gone doesn't stop the key from being erased.
  fs::remove(env.binanceCacheFile(), ignored);
  VC_TRY(updateSaved(env, [](Saved& saved) {
    saved.keys.erase(binancekey::kKey);
    saved.keys.erase(binancekey::kSecret);
  }));
  env.out() << "Binance removed from this PC. Trades already in your journal stay there.\n" << std::flush;
  return {};
}

}  // namespace

Status binanceCommand(Env& env, const CommandLine& line) {
  // Comes before the sign-in check, so unlinking works while signed out.
  if (!line.words.empty() && (line.words[0] == "off" || line.words[0] == "remove")) return removeBinance(env);
  VC_TRY(token(env));

  std::string key = line.flags.get("key");
  std::string secret = line.flags.get("secret");
  if (key.empty()) {
    env.out() << "Make a READ-ONLY key on Binance: API Management → Create API → only \"Enable Reading\" "
                 "ticked.\n";
    key = prompt(*env.console, std::cin, "API key: ");
  }
  if (secret.empty()) secret = readSecret(*env.console, "Secret key: ");
  // Trimmed before measuring, so spaces around a pasted key don't count towards the 20 characters.
  key = trim(key);
  secret = trim(secret);
  if (key.size() < kShortestBinanceKey || secret.size() < kShortestBinanceKey)
    return fail("that doesn't look like a Binance API key and secret");

  bnClient client = clientFor(env, key, secret);
  // Signed requests carry a time that Binance compares with its own clock, so the offset is
  // measured before the first one.
  client.syncClock();
  env.out() << "Checking the key with Binance…\n" << std::flush;
  VC_TRY(client.checkReadOnly());

  VC_TRY(updateSaved(env, [&](Saved& saved) {
    saved.keys[binancekey::kKey] = key;
    saved.keys[binancekey::kSecret] = secret;
  }));
  env.out()
      << "✓ Read-only key saved, encrypted for your Windows account. Reading your trades (the first time "
         "takes a minute)…\n"
      << std::flush;

  JournalKeeper journalSent;
  JournalSendResult sent = syncBinance(env, journalSent.load(env));
  // Saved before the status is looked at: if the second account fails, what was sent for the first
  // stays recorded.
  journalSent.save(env);
  VC_TRY(sent.status);
  env.out()
      << fmt::format(
             "✓ {} trades sent to your journal. Keep Velmora Charts for Windows open and new ones follow "
             "every few minutes.\n",
             sent.sent)
      << std::flush;
  return {};
}

}  // namespace vc
