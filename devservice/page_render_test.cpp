// The development service's page as headless Chromium lays it out in a 1280 × 800 window:
// nothing wider than the window, so no column hides behind a scrollbar.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "devservice/devservice.h"
#include "platform/desktop.h"
#include "platform/fs.h"
#include "testing/run_program.h"

namespace vc::dev {
namespace {

using nlohmann::json;

// A journal of two accounts with the longest values real uploads carry.
void fillJournal(httplib::Client& client, const std::string& token) {
  httplib::Headers auth{{"Authorization", "Bearer " + token}};
  json mt5Trade = {{"id", "1234567890"},
                   {"symbol", "EURUSD"},
                   {"broker_symbol", "EURUSD.raw"},
                   {"asset_class", "forex"},
                   {"direction", "short"},
                   {"status", "closed"},
                   {"opened_at", "2026-12-18T09:15:42Z"},
                   {"closed_at", "2026-12-18T16:47:03Z"},
                   {"volume", 12.345},
                   {"entry_price", 1.08567},
                   {"exit_price", 1.08123},
                   {"net_pnl", -12345.67},
                   {"exit_reason", "stop_loss"}};
  // Starts as a copy, so whatever isn't overridden, such as volume and both times, stays as long
  // as in the first trade. The null exit price gives an empty cell.
  json binanceTrade = mt5Trade;
  binanceTrade.update({{"id", "futures:BTCUSDT-L-1766049342123"},
                       {"symbol", "BTCUSDT"},
                       {"asset_class", "crypto"},
                       {"direction", "long"},
                       {"status", "open"},
                       {"entry_price", 104523.12345678},
                       {"exit_price", nullptr},
                       {"net_pnl", 98765.43},
                       {"exit_reason", "take_profit"}});
  // The keys become "mt5:51234567@ICMarketsSC-Demo" and "binance:futures@binance". The second
  // account leaves out company, balance and others, so the table also has blank cells.
  json accounts[] = {
      {{"platform", "mt5"},
       {"login", "51234567"},
       {"server", "ICMarketsSC-Demo"},
       {"company", "Raw Trading Ltd"},
       {"mode", "demo"},
       {"currency", "USD"},
       {"balance", 1234567.89},
       {"equity", 1234000.12},
       {"deposits", 1000000},
       {"zone", "NY+7"}},
      {{"platform", "binance"}, {"login", "futures"}, {"server", "binance"}, {"currency", "USDT"}},
  };
  for (const json& account : accounts) {
    // The inner braces hold two objects and so become a JSON array, not an object. Both trades go
    // to both accounts, which gives four rows in the trade table.
    json body = {{"account", account}, {"trades", {mt5Trade, binanceTrade}}};
    ASSERT_EQ(client.Post("/api/journal/account", auth, body.dump(), "application/json")->status, 200);
  }
}

TEST(DevServicePageInABrowser, FitsA1280PixelWindow) {
  std::string chromium = findOnPath("chromium");
  ASSERT_FALSE(chromium.empty()) << "scripts/bootstrap installs Debian's chromium";
  testing::TempDir dir;
  DevService service({dir / "state", 0, true});
  ASSERT_TRUE(service.start());
  httplib::Client client("127.0.0.1", service.port());
  // The upload needs a bearer token, which takes two steps: the start call gives a device_code,
  // and the token call exchanges that for the token.
  json started = json::parse(client.Post("/auth/device/start", "{}", "application/json")->body);
  json signedIn =
      json::parse(client
                      .Post("/auth/device/token", json{{"device_code", started["device_code"]}}.dump(),
                            "application/json")
                      ->body);
  // Has to come before the page is fetched, since the page is built from the state at the moment
  // of the request.
  fillJournal(client, signedIn["token"]);

  // The page as served, with a script that writes the width it takes into the title.
  std::string page = client.Get("/")->body;
  // An error answer would be narrow and pass the width check, so the journal's headings are looked
  // for first.
  EXPECT_NE(page.find("<h3>Accounts</h3>"), std::string::npos);
  EXPECT_NE(page.find("<h3>Trades</h3>"), std::string::npos);
  // The script goes at the very end of the body, when all tables are already parsed. scrollWidth
  // counts what overflows too: a table that needs 1400 pixels gives about 1400, a page that fits
  // gives no more than the window's width.
  auto end = page.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  page.insert(end, "<script>document.title = 'width ' + document.documentElement.scrollWidth</script>");
  // The page can be opened from a file because its style is inline; the browser needs neither the
  // service nor a token.
  ASSERT_TRUE(writeFileAtomic(dir / "page.html", page));

  // A profile folder of its own keeps the run apart from the settings and locks of any other
  // Chromium of this user.
  testing::TempDir profile;
  // The window size sets the width that is measured, and --dump-dom prints the document after the
  // script has run, which brings the new title to standard output.
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--window-size=1280,800",
                                   "--user-data-dir=" + profile.path(),
                                   "--dump-dom",
                                   "file://" + dir / "page.html"};
  if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");  // Chromium refuses root otherwise
  testing::ProgramOptions options;
  options.timeoutSeconds = 60;
  auto run = testing::runProgram(chromium, args, options);
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch width;
  // The served title doesn't match, so a script that didn't run fails here. `width` points into
  // run.out, which has to stay unchanged until the number is read.
  ASSERT_TRUE(std::regex_search(run.out, width, std::regex("<title>width ([0-9]+)</title>"))) << run.out;
  EXPECT_LE(std::stoi(width[1]), 1280);
}

}  // namespace
}  // namespace vc::dev
