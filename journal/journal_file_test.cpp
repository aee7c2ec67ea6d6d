/*
 * Checks the reading of journals with texts given straight to parseJournal, and with files in a
 * temporary folder for readJournal and journalFiles. Many texts start from one valid but unclosed
 * head, to which a test adds keys and the closing brace, or leaves the brace off to get a file cut
 * short. Refusals are mostly checked by their message, as the wording tells damage, another kind
 * of file and a wrong account apart.
 */
#include "journal/journal_file.h"

#include <gtest/gtest.h>

#include "testing/run_program.h"

namespace vc {
namespace {

// The outer object is left open on purpose: a test has to add the closing brace. The login 42 is
// what the file names in the ReadJournal test are measured against.
const char* const kHead = R"({"velmoraJournal":1,"platform":"mt5","login":42,"server":"S")";

TEST(ParseJournal, RefusesWhatIsNotAJournal) {
  // The first four texts have the right types and fail on a version, a platform in capitals, a
  // login of 0 and a missing version. The others hold a value of the wrong type, which is reported
  // before those checks.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"velmoraJournal":2,"platform":"mt5","login":42})", "not a VelmoraChartsLink journal file"},
      {R"({"velmoraJournal":1,"platform":"MT5","login":42})", "not a VelmoraChartsLink journal file"},
      {R"({"velmoraJournal":1,"platform":"mt5","login":0})", "not a VelmoraChartsLink journal file"},
      {R"({"platform":"mt5","login":42})", "not a VelmoraChartsLink journal file"},
      {R"({"velmoraJournal":1,"platform":"mt5","login":"42"})",
       "half-written or damaged: \"login\" is a text where a whole number belongs"},
      {R"({"velmoraJournal":1,"platform":"mt5","login":42,"deals":[{"volume":"1"}]})",
       "half-written or damaged: \"volume\" is a text where a number belongs"},
      {R"({"velmoraJournal":1,"platform":"mt5","login":42,"deals":{}})",
       "half-written or damaged: \"deals\" is an object where a list belongs"},
      {R"([1,2])", "half-written or damaged: the file holds a list where an object belongs"},
  };
  for (const Case& c : cases) {
    // ASSERT_FALSE ends the whole test at the first text that is accepted, and the trace tells
    // which one it was.
    SCOPED_TRACE(c.text);
    auto journal = parseJournal(c.text);
    ASSERT_FALSE(journal);
    EXPECT_EQ(journal.error().message, c.error);
  }
}

TEST(ParseJournal, CutShortOrEmptyIsDamaged) {
  for (std::string text : {std::string(kHead) + R"(,"deals":[{"ticket":1},{"tick)", std::string()}) {
    SCOPED_TRACE(text);
    auto journal = parseJournal(text);
    ASSERT_FALSE(journal);
    EXPECT_TRUE(journal.error().message.starts_with("half-written or damaged: ")) << journal.error().message;
    // What follows the prefix is simdjson's own wording, so the test asks only that there is some.
    EXPECT_GT(journal.error().message.size(), std::string("half-written or damaged: ").size());
  }
}

TEST(ParseJournal, CodePageBytesBecomeReplacementCharacters) {
  // A lone E9 byte is é in Western code pages but no valid UTF-8. Four of them give four U+FFFD,
  // and the letters around them stay. The line end after the object is allowed white space.
  auto journal = parseJournal(std::string(kHead) + ",\"company\":\"Soci\xE9t\xE9 G\xE9n\xE9rale\"}\r\n");
  ASSERT_TRUE(journal) << journal.error().message;
  EXPECT_EQ(journal->Company, "Soci\uFFFDt\uFFFD G\uFFFDn\uFFFDrale");
}

TEST(ParseJournal, ReadsEveryListAndIgnoresUnknownKeys) {
  // "days" and "future" are the unknown keys. The records leave out keys as well, so reading them
  // also goes through the search in readRecord.
  auto mt5 =
      parseJournal(std::string(kHead) +
                   R"(,"days":90,"future":{"x":[1]},"positions":[{"id":7,"side":"buy","volume":0.5}],)"
                   R"("deals":[{"ticket":9,"position":7,"price":1.10000000,"magic":3}],)"
                   R"("symbols":{"EURUSD":{"path":"Forex\\EURUSD","digits":5,"contract":100000.00000000}}})");
  ASSERT_TRUE(mt5) << mt5.error().message;
  EXPECT_TRUE(mt5->Orders.empty());
  ASSERT_EQ(mt5->Positions.size(), 1u);
  EXPECT_EQ(mt5->Positions[0].Volume, 0.5);
  ASSERT_EQ(mt5->Deals.size(), 1u);
  // Trailing zeros make no difference: 1.10000000 and 1.1 parse to the same double.
  EXPECT_EQ(mt5->Deals[0].Price, 1.1);
  EXPECT_EQ(mt5->Deals[0].Magic, 3);
  EXPECT_EQ(mt5->Symbols.at("EURUSD").Path, "Forex\\EURUSD");
  EXPECT_EQ(mt5->Symbols.at("EURUSD").Digits, 5);

  auto mt4 =
      parseJournal(R"({"velmoraJournal":1,"platform":"mt4","login":5,"orders":[{"ticket":1,"lots":1}]})");
  ASSERT_TRUE(mt4) << mt4.error().message;
  EXPECT_TRUE(mt4->Positions.empty());
  EXPECT_TRUE(mt4->Deals.empty());
  EXPECT_EQ(mt4->Orders.at(0).Lots, 1);
}

TEST(ReadJournal, RefusesAnotherAccountsJournalUnderThisName) {
  testing::TempDir dir;
  // Both files hold login 42, so only the name decides which one is refused. journal_44.json is
  // never written and stands for a file that can't be read.
  ASSERT_TRUE(writeFileAtomic(dir / "journal_42.json", std::string(kHead) + "}\r\n"));
  ASSERT_TRUE(writeFileAtomic(dir / "journal_43.json", std::string(kHead) + "}\r\n"));
  EXPECT_TRUE(readJournal(dir / "journal_42.json"));
  auto foreign = readJournal(dir / "journal_43.json");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "written for account 42, not for account 43");
  EXPECT_FALSE(readJournal(dir / "journal_44.json"));
}

TEST(JournalFiles, ListsOnlyJournalsInByteOrder) {
  testing::TempDir dir;
  // Only the first and the fifth name fit. The others have a further suffix, a capital letter, no
  // digits, or 21 digits where 20 are still accepted.
  for (const char* name : {"journal_123.json", "journal_123.json.tmp", "Journal_5.json", "journal_.json",
                           "journal_12345678901234567890.json", "journal_123456789012345678901.json"})
    ASSERT_TRUE(writeFileAtomic(dir / name, "{}"));
  // The name fits, but it is a folder.
  ASSERT_TRUE(makeDirs(dir / "journal_9.json"));
  // The two names part after journal_123, where the dot sorts before the digit 4.
  std::vector<fs::path> expected = {fs::path(dir / "journal_123.json"),
                                    fs::path(dir / "journal_12345678901234567890.json")};
  EXPECT_EQ(journalFiles(dir.path()), expected);
  EXPECT_TRUE(journalFiles("").empty());
  EXPECT_TRUE(journalFiles(dir / "missing").empty());
}

}  // namespace
}  // namespace vc
