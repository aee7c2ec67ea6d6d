#include "app/help.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

#include "app/run.h"
#include "core/program_name.h"
#include "core/text.h"

namespace vc {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

Status nothing(Env&, const CommandLine&) {
  return {};
}

// The help is the table's: its lines in order, the descriptions in the column after the
// longest described form, the rows without lines by their first word, the hidden rows not at all.
TEST(HelpText, PrintsTheShownRowsOfItsTable) {
  const CommandRow table[] = {
      {{"start"}, nothing, {{"", "does it all"}}},
      {{"get"}, nothing, {{"get SOURCE"}, {"get --long-flag", "fetches", {"and more", "and more still"}}}},
      {{"quiet"}, nothing, {{"quiet --now", "a hidden row's lines are not shown"}}, InHelp::Hidden},
      {{"login"}, nothing},
      {{"secret"}, nothing, {}, InHelp::Hidden},
      {{"version", "--version"}, nothing},
  };
  const std::string program = "  " VC_PROGRAM;
  const std::string column(program.size() + std::string(" get --long-flag  ").size(), ' ');
  EXPECT_EQ(helpText(table),
            "Velmora Charts for Windows\n\n" + program + column.substr(program.size()) + "does it all\n" +
                program + " get SOURCE\n" + program + " get --long-flag  fetches\n" + column + "and more\n" +
                column + "and more still\n" + program +
                " login | version\n"
                "\nTimeframes: 1m 5m 15m 30m 1h 4h 1D 1W. Dates: 2026-01-31.\n"
                "--session ny  starts days (and 4h candles) at 17:00 New York, like FOREX.com.\n");
}

// A word the user types runs one command: no word stands in two rows, and each is lower case
// like the typed word once lowered.
TEST(CommandTable, EachWordRunsOneCommand) {
  std::set<std::string> seen;
  for (const auto& row : commandTable()) {
    ASSERT_FALSE(row.words.empty());
    for (std::string_view word : row.words) {
      EXPECT_TRUE(seen.insert(std::string(word)).second) << word;
      EXPECT_EQ(toLower(std::string(word)), word);
    }
  }
}

TEST(HelpText, FramesTheCommandForms) {
  auto text = lines(helpText());
  ASSERT_GE(text.size(), 5u);
  EXPECT_EQ(text[0], "Velmora Charts for Windows");
  EXPECT_EQ(text[1], "");
  EXPECT_EQ(text[text.size() - 3], "");
  EXPECT_EQ(text[text.size() - 2], "Timeframes: 1m 5m 15m 30m 1h 4h 1D 1W. Dates: 2026-01-31.");
  EXPECT_EQ(text.back(), "--session ny  starts days (and 4h candles) at 17:00 New York, like FOREX.com.");
  EXPECT_TRUE(helpText().ends_with("FOREX.com.\n"));
}

TEST(HelpText, DescriptionsShareOneColumn) {
  auto text = lines(helpText());
  std::size_t column = 0;
  for (std::size_t i = 2; i + 3 < text.size(); ++i) {
    const std::string& line = text[i];
    if (line.starts_with("  " VC_PROGRAM)) {
      auto gap = line.find("  ", 2);
      if (gap == std::string::npos) continue;
      std::size_t start = codePoints(line.substr(0, line.find_first_not_of(' ', gap)));
      if (column == 0) column = start;
      EXPECT_EQ(start, column) << line;
    } else {
      EXPECT_EQ(line.find_first_not_of(' '), column) << line;  // continuation
    }
  }
  EXPECT_GT(column, 0u);
}

TEST(HelpText, LeavesOutTheQuietCommands) {
  std::string text = helpText();
  for (const char* hidden : {VC_PROGRAM " start", "--server"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
}

// Every command word a user may type is findable in the help, the other names of a command too.
TEST(HelpText, NamesEveryFormAndAlias) {
  std::string text = helpText();
  for (const char* shown : {VC_PROGRAM " engine run", "mt4 setup", VC_PROGRAM " mt5 login --console",
                            "files | list", "\"data\" works for \"engine\""})
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
}

TEST(HelpText, LeavesOutTheStartFileRemover) {
  EXPECT_EQ(helpText().find("remove"), std::string::npos);
}

}  // namespace
}  // namespace vc
