/*
 * Starts MetaTrader 5 signed in to the user's account with the add-on running. The sign-in comes
 * from the console questions or from the saved record, and both ways lead to startMT5. That
 * installs the add-on, writes a start file that holds the password, gives it to the terminal and
 * has it deleted. Values with control characters are refused, because a line break in one would
 * add a line of its own to the start file.
 */
#include "metatrader/mt5_start.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>

#include "core/console.h"
#include "core/numbers.h"
#include "core/program_name.h"
#include "core/text.h"
#include "metatrader/addon_install.h"
#include "metatrader/saved_keys.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "store/signin.h"

namespace vc {

namespace {

// The loop turns away signs, spaces and points; parseInteger then decides on what is left, such as
// an empty text or a very long number.
bool isAccountNumber(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return parseInteger(text).has_value();
}

bool anyHoldsControlCharacter(const mt5Sign& sign) {
  return holdsControlCharacter(sign.login) || holdsControlCharacter(sign.server) ||
         holdsControlCharacter(sign.password) || holdsControlCharacter(sign.symbol);
}

}  // namespace

// C0, DEL and C1 controls (and bytes of no UTF-8 character, which a reader may take for
// C1 ones), and the Unicode line and paragraph separators, which some readers break lines at.
bool holdsControlCharacter(std::string_view text) {
  return printable(text) != text || text.find("\u2028") != std::string_view::npos ||
         text.find("\u2029") != std::string_view::npos;
}

// The first check that fails gives the only error reported. The limits of 100 for the server and
// 200 for the password count bytes, not letters.
Mt5Checked validateMT5(std::string_view login, std::string_view server, std::string_view password,
                       std::string_view symbol) {
  Mt5Checked checked;
  // The password isn't trimmed, since spaces may belong to it. The values are filled in even when
  // a check fails, but an empty symbol becomes EURUSD only when all checks pass.
  checked.values = {trim(login), trim(server), std::string(password), toUpperAscii(trim(symbol))};
  const auto& v = checked.values;
  // As entered: trimming would take a line break at the ends away without a word.
  if (anyHoldsControlCharacter(
          mt5Sign{std::string(login), std::string(server), std::string(password), std::string(symbol)}))
    checked.error = kControlCharacters;
  else if (!isAccountNumber(v.login))
    checked.error = "The account number is digits only, for example 51234567.";
  else if (v.server.empty() || v.server.size() > 100)
    checked.error =
        "Enter the server exactly as MetaTrader shows it, for example ICMarketsSC-Demo or Exness-MT5Real8.";
  else if (v.password.empty() || v.password.size() > 200)
    checked.error = "Enter the password.";
  else if (v.symbol.empty())
    checked.values.symbol = "EURUSD";
  return checked;
}

// Values go in without any escaping, so the caller must have refused control characters first.
std::string startFileText(const mt5Sign& sign) {
  const std::string lines[] = {
      "[Common]",
      "Login=" + sign.login,
      "Password=" + sign.password,
      "Server=" + sign.server,
      "KeepPrivate=1",
      "[Experts]",
      "AllowLiveTrading=1",
      "AllowDllImport=0",
      "Enabled=1",
      "[StartUp]",
      "Expert=VelmoraChartsLink",
      "Symbol=" + (sign.symbol.empty() ? std::string("EURUSD") : sign.symbol),
      "Period=M1",
  };
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

Status startMT5(const Env& env, const mt5Sign& sign) {
  // Repeats the check of the callers here, as the last point before the values reach the file.
  if (anyHoldsControlCharacter(sign)) return fail(kControlCharacters);
  std::string exe = mt5TerminalExe(env);
  // Comes before any writing, so a PC without MetaTrader 5 gets no file with a password in it.
  if (exe.empty())
    return fail(
        "MetaTrader 5 isn't installed on this PC. Install it from your broker (any broker or prop firm), "
        "open it once, then try again");
  // The lines and instructions only when the add-on is new or changed, not at every start.
  VC_TRY(setupAddon(env, SetupWords::WhenChanged));
  // The add-on has to be in place by now, because the start file names it as the expert to run.
  VC_TRY(writeStartFile(env, startFileText(sign)));
  if (auto started = startWindowsProgram(exe, {"/config:" + windowsPathOf(startFilePath(env).string())});
      !started) {
    // No terminal will read the file now, so the password goes from the disk at once.
    deleteStartFile(env);
    return fail(fmt::format("couldn't start MetaTrader 5: {}", started.error().message));
  }
  // The terminal reads the file only after it has been started, so deleting it here at once could
  // take it away too early.
  deleteStartFileLater(env);
  return {};
}

Status saveMT5Sign(const Env& env, const mt5Sign& sign) {
  // Changes these four entries inside the record, so the others, such as the link key, stay as
  // they are.
  return updateSaved(env, [&](Saved& saved) {
    saved.keys[mt5key::kLogin] = sign.login;
    saved.keys[mt5key::kServer] = sign.server;
    saved.keys[mt5key::kPassword] = sign.password;
    saved.keys[mt5key::kSymbol] = sign.symbol;
  });
}

Status mt5Login(const Env& env, const std::vector<std::string>& words) {
  if (!words.empty() && words.front() == "logout") {
    VC_TRY(updateSaved(env, [](Saved& saved) {
      // Erasing a key that isn't there does nothing, so signing out twice works too.
      for (const char* key : mt5key::kAll) saved.keys.erase(key);
    }));
    env.out() << "✓ MetaTrader sign-in removed from this PC.\n" << std::flush;
    return {};
  }
  env.out() << "Sign in to MetaTrader 5. Your password stays on this PC, encrypted for your Windows account; "
               "it is never sent to Velmora Charts.\n";
  mt5Sign sign;
  // Each answer is checked before the next question, and nothing is saved until all four have
  // passed.
  sign.login = prompt(*env.console, std::cin, "Account number (login): ");
  if (holdsControlCharacter(sign.login)) return fail(kControlCharacters);
  if (!isAccountNumber(sign.login)) return fail("the account number is digits only, for example 51234567");
  sign.server = prompt(*env.console, std::cin,
                       "Server (as in MetaTrader, e.g. FOREX.com-Live 7 or ICMarketsSC-Demo): ");
  if (holdsControlCharacter(sign.server)) return fail(kControlCharacters);
  if (sign.server.empty()) return fail("enter the server name");
  sign.password = readSecret(*env.console, "Password: ");
  if (holdsControlCharacter(sign.password)) return fail(kControlCharacters);
  if (sign.password.empty()) return fail("enter the password");
  // An empty answer is saved as empty; startFileText puts EURUSD in its place.
  sign.symbol = prompt(*env.console, std::cin, "Symbol for the first chart [EURUSD]: ");
  if (holdsControlCharacter(sign.symbol)) return fail(kControlCharacters);

  // Saved before the start, so the answers are kept for autoStartMT5 even if MetaTrader can't be
  // started now.
  VC_TRY(saveMT5Sign(env, sign));
  VC_TRY(startMT5(env, sign));
  env.out() << "✓ MetaTrader 5 is starting, signed in to " << sign.login
            << " with VelmoraChartsLink running.\n"
            << "  From now on " VC_PROGRAM
               " starts it for you. Open Velmora Charts: your account shows at "
               "the top of the chart.\n"
            << std::flush;
  return {};
}

void autoStartMT5(const Env& env) {
  Saved saved = loadSaved(env);
  auto login = saved.keys.find(mt5key::kLogin);
  if (login == saved.keys.end()) return;
  // A terminal that is already running is left alone, whichever account it shows.
  if (mt5Running()) return;
  // The [] adds an empty text for a key that is missing, but only in this local copy of the
  // record.
  mt5Sign sign{login->second, saved.keys[mt5key::kServer], saved.keys[mt5key::kPassword],
               saved.keys[mt5key::kSymbol]};
  // Saved by an older version, which let such values through.
  if (anyHoldsControlCharacter(sign)) {
    env.out() << "MetaTrader 5: " << kControlCharacters << " Sign in again: " VC_PROGRAM " mt5 login\n"
              << std::flush;
    return;
  }
  // A failure is only printed, so the caller carries on without MetaTrader.
  if (auto started = startMT5(env, sign); !started)
    env.out() << "MetaTrader 5: " << started.error().message << "\n" << std::flush;
  else
    env.out() << "Starting MetaTrader 5 (account " << sign.login << ")…\n" << std::flush;
}

}  // namespace vc
