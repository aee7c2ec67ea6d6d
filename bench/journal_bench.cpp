// Rebuilding trades from a large MetaTrader 5 history, and reading a large journal file.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "journal/journal_file.h"
#include "journal/trades.h"
#include "time/clock.h"

namespace vc {
namespace {

// Times two jobs on a made-up MetaTrader 5 history: building trades from deals held in memory, and
// reading a journal file from disk. Both start from generatedJournal, whose data depends on the
// requested count alone, so that runs can be compared. For the reading job journalText turns that
// data into the file's JSON. Generating and writing are done before the timed loops and so stay
// out of the figures.
constexpr std::int64_t kStart = 1704067200;  // 2024-01-01 on the broker's clock

// `count` deals: positions of one entry and two partial exits, every tenth one still open.
mtJournal generatedJournal(int count) {
  mtJournal j;
  j.Version = 1;
  j.Platform = "mt5";
  j.Login = 1;
  j.Offset = 7200;
  j.Written = kStart + 90 * 86400;
  const char* symbols[] = {"EURUSD", "GBPUSD.m", "XAUUSD+", "US30.cash", "BTCUSD"};
  for (const char* s : symbols) j.Symbols[s] = mtSymbol{"Forex\\Majors", 5, 100000};
  // Ten positions give 9 × 3 + 1 = 28 deals, so 100,000 deals come from 35,714 positions. The
  // count is tested only between positions, so none is cut in half and the list can end up to two
  // deals over it: asking for 1,000 gives 1,001.
  for (int i = 0; j.Deals.size() < static_cast<std::size_t>(count); ++i) {
    std::int64_t position = 1000000 + i;
    std::int64_t time = kStart + i * 60;
    std::string symbol = symbols[i % 5];
    bool buy = i % 2 == 0;
    auto deal = [&](std::string entry, double volume, double price, std::int64_t at, bool sideBuy) {
      mtDeal d;
      d.Ticket = static_cast<std::int64_t>(j.Deals.size()) + 1;
      d.Position = position;
      d.Symbol = symbol;
      d.Type = sideBuy ? "buy" : "sell";
      d.Entry = std::move(entry);
      d.Reason = "client";
      d.Time = at;
      d.Volume = volume;
      d.Price = price;
      d.Profit = (i % 7) * 1.25;
      d.Commission = -0.35;
      j.Deals.push_back(std::move(d));
    };
    deal("in", 1.0, 1.1 + i % 100 * 0.0001, time, buy);
    // Here i is odd and i % 5 is 4, so every open position is a BTCUSD sell. Its entry deal gets
    // no exit, and Positions lists it under the same id.
    if (i % 10 == 9) {
      j.Positions.push_back(
          mtPosition{position, symbol, buy ? "buy" : "sell", time, 1.0, 1.1, 1.1, 0, 0, 3, 0, 0, ""});
      continue;
    }
    // The exits of 0.4 and 0.6 add up to the entry's volume of 1.0, on the opposite side. They
    // come 30 and 50 seconds after it, before the next position opens at 60, which keeps the deals
    // in time order.
    deal("out", 0.4, 1.105, time + 30, !buy);
    deal("out", 0.6, 1.106, time + 50, !buy);
  }
  return j;
}

// The add-on's form: one line, reals with 8 decimals.
std::string journalText(const mtJournal& j) {
  // Strings go in unescaped, which works only while the generated names hold no quote or
  // backslash.
  std::string out = fmt::format(
      R"({{"velmoraJournal":1,"platform":"mt5","login":{},"server":"Bench-Server","company":"Broker Ltd",)"
      R"("currency":"USD","mode":"demo","leverage":100,"balance":10000.00000000,"equity":10000.00000000,)"
      R"("offset":{},"written":{},"days":90,"positions":[)",
      j.Login, j.Offset, j.Written);
  for (std::size_t i = 0; i < j.Positions.size(); ++i) {
    const mtPosition& p = j.Positions[i];
    out += fmt::format(
        R"({}{{"id":{},"symbol":"{}","side":"{}","time":{},"volume":{:.8f},"price":{:.8f},"current":{:.8f},)"
        R"("sl":0.00000000,"tp":0.00000000,"profit":{:.8f},"swap":0.00000000,"magic":0,"comment":""}})",
        i ? "," : "", p.ID, p.Symbol, p.Side, p.Time, p.Volume, p.Price, p.Current, p.Profit);
  }
  out += R"(],"deals":[)";
  for (std::size_t i = 0; i < j.Deals.size(); ++i) {
    const mtDeal& d = j.Deals[i];
    out += fmt::format(
        R"({}{{"ticket":{},"position":{},"symbol":"{}","type":"{}","entry":"{}","reason":"{}","time":{},)"
        R"("volume":{:.8f},"price":{:.8f},"sl":0.00000000,"tp":0.00000000,"profit":{:.8f},"commission":{:.8f},)"
        R"("swap":0.00000000,"fee":0.00000000,"magic":0,"comment":"manual trade"}})",
        i ? "," : "", d.Ticket, d.Position, d.Symbol, d.Type, d.Entry, d.Reason, d.Time, d.Volume, d.Price,
        d.Profit, d.Commission);
  }
  // Appended without fmt, so the braces are single here. The table is fixed text with EURUSD
  // alone, whatever j.Symbols holds.
  out += R"(],"symbols":{"EURUSD":{"path":"Forex\\Majors","digits":5,"contract":100000.00000000}}})";
  out += "\r\n";
  return out;
}

void RebuildTradesFrom100kDeals(benchmark::State& state) {
  mtJournal journal = generatedJournal(100000);
  std::size_t trades = 0;
  for (auto _ : state) {
    // The journal's own time serves as the present, so the result doesn't depend on the day of the
    // run.
    auto built = mt5Trades(journal, journal.Written);
    trades = built.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["trades"] = static_cast<double>(trades);
}
BENCHMARK(RebuildTradesFrom100kDeals)->Unit(benchmark::kMillisecond);

void Read20MbJournalFile(benchmark::State& state) {
  // Deals enough for 20 MB in the add-on's form, about 330 bytes each.
  constexpr std::size_t kSize = 20u * 1024 * 1024;
  std::string text = journalText(generatedJournal(1000));
  // The small sample gives the bytes per deal: if its text took 330,000 bytes, this would ask for
  // 63,551 deals.
  text = journalText(generatedJournal(static_cast<int>(1000.0 * kSize / text.size()) + 1));
  fs::path file = fs::temp_directory_path() / fmt::format("vc-bench-journal-{}.json", unixNow());
  if (!writeFileAtomic(file, text)) state.SkipWithError("can't write the journal");
  for (auto _ : state) {
    auto read = readJournal(file);
    if (!read) state.SkipWithError(read.error().message.c_str());
    benchmark::DoNotOptimize(read);
  }
  std::error_code ignored;
  fs::remove(file, ignored);
  state.counters["MB"] = static_cast<double>(text.size()) / (1024 * 1024);
}
BENCHMARK(Read20MbJournalFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
