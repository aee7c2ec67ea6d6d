/*
 * Builds data, Downloads and link folders in a temporary directory and checks which files
 * syncer::candidates lists, in what order and with which options. The candidate files are written
 * straight to disk, and records of earlier sends are put by hand into loop.sent, so nothing has to
 * be uploaded first. The listing then joins the options of settings.txt, those records and the
 * headers of the link files. No test here calls beginPass: a folder of a new FolderWatch starts as
 * one to look at.
 */
#include <gtest/gtest.h>

#include "sync/folder_settings.h"
#include "sync/syncer.h"
#include "testing/sync_test_env.h"

namespace vc {
namespace {

// ASSERT_TRUE returns only from this helper, so after a failed write the test still runs on, with
// the failure recorded.
void write(const fs::path& path, std::string_view text) {
  ASSERT_TRUE(writeFileAtomic(path, text));
}

// The offset is in seconds east of UTC, so 7200 means two hours. The marker, keys and column line
// must stay as link/candle_files.h spells them, or the link files are no longer listed.
std::string header(const char* symbol, const char* timeframe, int offset) {
  return std::string("# VelmoraChartsLink 1 symbol=") + symbol + " timeframe=" + timeframe +
         " server=Demo offset=" + std::to_string(offset) +
         "\r\ntime,open,high,low,close,tickvol,vol,spread\r\n";
}

TEST(IsCsv, TakesCandleFilesOnly) {
  for (const char* name : {"a.csv", "Prices.TXT", "x.CsV"}) EXPECT_TRUE(isCSV(name)) << name;
  // "csv" is shorter than the suffix ".csv" and has no dot. Settings.TXT shows that the settings
  // file is left out in any letter case, although .txt files are otherwise taken.
  for (const char* name : {"data.csv.part", "settings.txt", "Settings.TXT", "a.json", "csv"})
    EXPECT_FALSE(isCSV(name)) << name;
}

TEST(Candidates, ListsFoldersInOrderWithTheirOptions) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  write(env.dataDir / "settings.txt", "zone=NY+7\nsession=utc\nshift=0.5\n");
  write(env.dataDir / "b.csv", "x");
  write(env.dataDir / "A.txt", "x");
  write(env.dataDir / "notes.md", "x");
  // The name passes isCSV, so only the isRegular check keeps this folder out of the list.
  fs::create_directory(env.dataDir / "folder.csv");
  write(env.downloadsDir() / "BTCUSDT_1h.csv", "x");
  write(env.downloadsDir() / "new.csv", "x");
  // By path this file sorts before EURUSD_H1.csv, yet it is expected last: history files are moved
  // ahead of live ones after the sort.
  write(env.mt5Dir / "AUDUSD_H1.live.csv",
        header("AUDUSD", "H1", 10800) + "2024.07.15 10:00,1,1,1,1,1,0,1\r\n");
  // The symbol and timeframe in the header differ from the file name on purpose. The expected name
  // MT5_EURUSDPRO_H1 can only come from the header.
  write(env.mt5Dir / "EURUSD_H1.csv",
        header("EURUSD.pro", "h1", 7200) + "2024.07.15 10:00,1,1,1,1,1,0,1\r\n");
  write(env.mt5Dir / "EURUSD_H1.csv.tmp", header("EURUSD", "H1", 7200));
  write(env.mt5Dir / "plain.csv", "time,open,high,low,close\r\n");
  write(env.mt5Dir / "journal_1.json", "{}");
  write(env.mt5Dir / "account_1.txt", "login=1\n");

  syncer loop(env);
  // An empty zone and shift in the record must come through as they are: a known Downloads file
  // keeps its own options instead of falling back to settings.txt.
  loop.sent[(env.downloadsDir() / "BTCUSDT_1h.csv").string()] = {1, 2, {"BTCUSDT_1h", "", "utc", ""}};
  // For a data folder file only the recorded name, Mine, survives; the recorded zone UTC gives way
  // to NY+7 from settings.txt.
  loop.sent[(env.dataDir / "b.csv").string()] = {1, 2, {"Mine", "UTC", "ny", "0"}};

  struct Expected {
    fs::path path;
    UploadOpts opts;
    bool live;
    std::string zone;
  } expected[] = {
      {env.dataDir / "A.txt", {"", "NY+7", "utc", "0.5"}, false, ""},
      {env.dataDir / "b.csv", {"Mine", "NY+7", "utc", "0.5"}, false, ""},
      {env.downloadsDir() / "BTCUSDT_1h.csv", {"BTCUSDT_1h", "", "utc", ""}, false, ""},
      {env.downloadsDir() / "new.csv", {"", "NY+7", "utc", "0.5"}, false, ""},
      // In July New York keeps daylight time: +7200 is a fixed offset, +10800 is NY+7.
      {env.mt5Dir / "EURUSD_H1.csv", {"MT5_EURUSDPRO_H1", "UTC+02:00", "ny", "0"}, false, "UTC+02:00"},
      {env.mt5Dir / "AUDUSD_H1.live.csv", {"MT5_AUDUSD_H1", "NY+7", "ny", "0"}, true, "NY+7"},
  };
  auto list = loop.candidates();
  // This has to stop the test, because the loop below uses the same index for both lists and would
  // read past the end of expected.
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(list[i].path, expected[i].path.string());
    EXPECT_EQ(list[i].opts.name, expected[i].opts.name);
    EXPECT_EQ(list[i].opts.zone, expected[i].opts.zone);
    EXPECT_EQ(list[i].opts.session, expected[i].opts.session);
    EXPECT_EQ(list[i].opts.shift, expected[i].opts.shift);
    EXPECT_EQ(list[i].live, expected[i].live);
    EXPECT_EQ(list[i].zone, expected[i].zone);
    EXPECT_TRUE(list[i].status.exists);
  }
}

// Any program may fill the link folder: only the names the add-on writes are looked at, so
// a file of any other name is never read, whatever it holds.
TEST(Candidates, OnlyTheAddOnsNamesAreReadInTheLinkFolder) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  // Every file gets the same valid content, so the name alone decides whether it is listed.
  std::string file = header("EURUSD", "H1", 0) + "2024.07.15 10:00,1,1,1,1,1,0,1\r\n";
  for (const char* name : {"EURUSD_H1.csv", "GER40.cash_MN1.LIVE.CSV", "notes.csv", "EURUSD_H1 copy.csv",
                           "EURUSD_X9.csv", "EURUSD_h1.csv", "_H1.csv", "EURUSD.csv", "EURUSD_H1.csv.tmp"})
    write(env.mt5Dir / name, file);
  std::vector<std::string> listed;
  // The loop keeps the returned vector alive, but before C++23 the temporary syncer is gone when
  // the body runs. Only values a candidate holds itself may be used here, not its pointer to a
  // sent record.
  for (const candidate& found : syncer(env).candidates())
    listed.push_back(fs::path(found.path).filename().string());
  EXPECT_EQ(listed, (std::vector<std::string>{"EURUSD_H1.csv", "GER40.cash_MN1.LIVE.CSV"}));
}

TEST(Candidates, APollingLookListsOnlyWhatDiffersFromSentJson) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  fs::remove_all(env.mt5Dir);
  syncer loop(env);
  // Read before the records are made, so that they can hold the same zone, session and shift that
  // the look compares with.
  UploadOpts folder = folderOpts(env);
  // Takes the file's size and time at the moment of the call, so the file must be written before
  // it is recorded, and a later write makes the record outdated.
  auto record = [&](const fs::path& path, UploadOpts opts) {
    FileStatus status = statPath(path);
    loop.sent[path.string()] = {fileSize(status), status.mtimeNs, std::move(opts)};
  };
  for (const char* name : {"d.csv", "c.csv", "b.csv", "a.csv"}) write(env.dataDir / name, "x");
  for (const char* name : {"z.csv", "y.csv"}) write(env.downloadsDir() / name, "x");
  // Left out of the list although the name differs, since sameVersion doesn't compare names.
  record(env.dataDir / "a.csv", {"Named", folder.zone, folder.session, folder.shift});  // as sent
  record(env.dataDir / "c.csv", {"", "NY+7", folder.session, folder.shift});            // other options
  record(env.downloadsDir() / "y.csv", {"", "", "utc", ""});  // Downloads keep their own options
  record(env.dataDir / "d.csv", folder);
  // The size goes from 1 byte to 11, so the change shows even if both writes get the same
  // modification time.
  write(env.dataDir / "d.csv", "saved again");  // its size changed

  std::vector<std::string> listed;
  for (const candidate& file : loop.candidates(SyncLook::Changed)) listed.push_back(file.path);
  // b.csv and z.csv have no record, c.csv has another zone and d.csv another size. The files were
  // written in reverse order, so the sorting shows too; it is done per folder, with Downloads
  // after data.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        (env.dataDir / "b.csv").string(), (env.dataDir / "c.csv").string(),
                        (env.dataDir / "d.csv").string(), (env.downloadsDir() / "z.csv").string()}));
  // The default look doesn't skip unchanged files: all four data files and both Downloads files
  // come back.
  EXPECT_EQ(loop.candidates().size(), 6u);
}

TEST(Candidates, MissingFoldersAddNothing) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  fs::remove_all(env.downloadsDir());
  fs::remove_all(env.mt5Dir);
  write(env.dataDir / "a.csv", "x");
  EXPECT_EQ(syncer(env).candidates().size(), 1u);
  // An empty path is another case than a missing folder: FolderWatch keeps no entry for it, so
  // looksAt answers false and the link files are never asked for.
  env.mt5Dir.clear();
  EXPECT_EQ(syncer(env).candidates().size(), 1u);
}

}  // namespace
}  // namespace vc
