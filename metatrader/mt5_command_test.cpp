// The mt5 and mt4 commands, run as the real executable against a fake terminal tree and a
// fake `wine` that records how MetaTrader would have been started.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "link/order_files.h"
#include "metatrader/link_key.h"
#include "metatrader/terminals.h"
#include "platform/fs.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// Gives each test its own folder of terminals, its own environment and the fake wine. The runs
// within one test share them, so a later run finds what an earlier one saved.
class Mt5CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terminals_ = temp_ / "Terminal";
    // Two MQL5 terminals and one MQL4 terminal; Common/Files stands beside them without an Experts
    // folder.
    for (const char* folder : {"AAA/MQL5/Experts", "BBB/MQL5/Experts", "CCC/MQL4/Experts", "Common/Files"})
      fs::create_directories(fs::path(terminals_) / folder);
    // The script's second argument is /config:Z: and a path with backslashes; sed turns it back
    // into a path that cp can open. The test needs the copy because the program deletes the start
    // file soon after.
    fs::create_directories(temp_ / "bin");
    // The fake wine writes its arguments, then a copy of the start file it was given.
    std::ofstream(temp_ / "bin/wine")
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" > \""
        << temp_ / "wine-args.txt"
        << "\"\n"
           "config=$(printf '%s' \"$2\" | sed -e 's|^/config:Z:||' -e 's|\\\\|/|g')\n"
           "cp \"$config\" \""
        << temp_ / "seen-start.ini"
        << "\"\n";
    // The script can't be started as a program without the right to execute it.
    fs::permissions(temp_ / "bin/wine", fs::perms::owner_all);
    options_.env = testing::isolatedEnv(temp_.path());
    options_.env["VELMORA_MT5_TERMINALS"] = terminals_;
    options_.env["VELMORA_MT5_EXE"] = "/opt/mt5/terminal64.exe";
    // The joined text is a whole PATH, the test's bin folder and then the system's, so the fake
    // wine is found before a real one.
    options_.env["PATH"] = temp_ / "bin:/usr/bin:/bin";
  }

  testing::ProgramRun run(const std::vector<std::string>& args, const std::string& input = "") {
    // Set on every call, so that a run without input doesn't get the answers of the run before it.
    options_.input = input;
    return testing::runProgram(testing::executable(), args, options_);
  }

  void waitFor(const std::string& path) {
    // Waits at most 200 times 20 ms, 4 seconds, and returns either way; the caller's own checks
    // then show whether the file came.
    for (int i = 0; i < 200 && !fs::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  testing::TempDir temp_;
  std::string terminals_;
  testing::ProgramOptions options_;
};

TEST_F(Mt5CommandTest, SetupInstallsIntoEveryTerminal) {
  auto r = run({"mt5", "setup"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Added VelmoraChartsLink to " + terminals_ +
                                "/AAA/MQL5/Experts\n"
                                "Added VelmoraChartsLink to " +
                                terminals_ +
                                "/BBB/MQL5/Experts\n"
                                "Added VelmoraChartsLink to " +
                                terminals_ + "/CCC/MQL4/Experts\n"))
      << r.out;
  // The MQL5 source carries this PC's link key, made at the first setup and kept after it.
  fs::path mq5 = fs::path(terminals_) / "BBB/MQL5/Experts/VelmoraChartsLink.mq5";
  std::string installed = *readFile(mq5);
  std::size_t at = installed.find("#define LINK_KEY \"");
  ASSERT_NE(at, std::string::npos);
  // The text searched for is 18 characters long, up to and with the opening quote, so the 64
  // digits of the key start right after it.
  std::string key = installed.substr(at + 18, 64);
  EXPECT_TRUE(validLinkKey(key)) << key;
  EXPECT_EQ(installed, link::addonWithKey(carriedAddon().mq5, key));
  // addonWithKey leaves a text without the key line as it is, and so the MQL4 source arrives just
  // as it is carried.
  EXPECT_EQ(*readFile(fs::path(terminals_) / "CCC/MQL4/Experts/VelmoraChartsLink.mq4"), carriedAddon().mq4);
  // `mt4 setup` runs the same install for all terminals. The MQL5 file staying the same shows that
  // the second run used the saved key and made no new one.
  EXPECT_EQ(run({"mt4", "setup"}).status, 0);
  EXPECT_EQ(*readFile(mq5), installed);
}

TEST_F(Mt5CommandTest, SubWordsAreExact) {
  // `mt4` has no sign-in, so login and logout are as unknown there as x is to `mt5`; LOGIN fails
  // because case counts.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"mt5"},
                                                {"mt5", "LOGIN"},
                                                {"mt4", "login"},
                                                {"mt4", "logout"},
                                                {"mt5", "x"}}) {
    auto r = run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nProblem: try: velmora-charts mt5 login, or velmora-charts mt5 setup\n");
  }
}

TEST_F(Mt5CommandTest, ConsoleSignInStartsMetaTraderWithAShortLivedStartFile) {
  // The answers are the account number, server, password and symbol; the empty last one stands for
  // EURUSD.
  auto r = run({"mt5", "login", "--console"}, "51234567\nICMarketsSC-Demo\nsecret pw\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("✓ MetaTrader 5 is starting, signed in to 51234567 with VelmoraChartsLink running.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
  std::string config = temp_ / "velmora/settings/mt5-start.ini";
  // The fake wine may still be running when the program ends. It writes its arguments before it
  // copies the start file, so once the copy is there the arguments are too.
  waitFor(temp_ / "seen-start.ini");
  EXPECT_EQ(
      *readFile(temp_ / "wine-args.txt"), "/opt/mt5/terminal64.exe\n/config:Z:" + [&] {
        // The program passes the path in Windows form, so the expected one gets backslashes as
        // well.
        std::string p = config;
        std::replace(p.begin(), p.end(), '/', '\\');
        return p;
      }() + "\n");
  std::string seen = readFile(temp_ / "seen-start.ini").value_or("");
  EXPECT_NE(seen.find("Login=51234567\r\nPassword=secret pw\r\nServer=ICMarketsSC-Demo\r\n"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("Symbol=EURUSD\r\n"), std::string::npos);
  // The program ended at once and its remover deletes the start file after its short life.
  EXPECT_EQ(r.out.find("Removing MetaTrader's sign-in file"), std::string::npos) << r.out;
  // Allows the remover up to 1500 times 20 ms, 30 seconds.
  for (int i = 0; i < 1500 && fs::exists(config); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(config));
  // The sign-in is saved, but the password must not be readable in the record.
  EXPECT_EQ(readFile(temp_ / "velmora/settings/signin.dat").value_or("").find("secret"), std::string::npos);

  auto out = run({"mt5", "logout"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "✓ MetaTrader sign-in removed from this PC.\n");
}

TEST_F(Mt5CommandTest, ConsoleSignInRefusesBadAnswersAndSavesNothing) {
  // Each input goes one question further than the one before, and the run ends at its first bad
  // answer.
  const std::pair<const char*, const char*> cases[] = {
      {"12a\n", "the account number is digits only, for example 51234567"},
      {"1\n\n", "enter the server name"},
      {"1\nServer\n\n", "enter the password"},
  };
  for (const auto& [input, message] : cases) {
    auto r = run({"mt5", "login", "--console"}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("\nProblem: ") + message + "\n");
  }
  // Saving comes after the last question, so a refused answer leaves no record behind.
  EXPECT_FALSE(fs::exists(temp_ / "velmora/settings/signin.dat"));
}

TEST_F(Mt5CommandTest, ConsoleSignInRefusesControlCharactersAndSavesNothing) {
  // Each case spoils one answer: the account number, the server, the password with a CR, the
  // symbol with a tab, the password with DEL. The first literal is in two parts because \x01 would
  // otherwise take the digits 4567 into the escape.
  const char* answers[] = {
      "5123\x01"
      "4567\nDemo\npw\n\n",
      "51234567\nDemo\x1b[2J\npw\n\n",
      "51234567\nDemo\npw\rLogin=1\n\n",
      "51234567\nDemo\npw\nEUR\tUSD\n",
      "51234567\nDemo\npw\x7f\n\n",
  };
  for (const char* input : answers) {
    SCOPED_TRACE(input);
    auto r = run({"mt5", "login", "--console"}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "\nProblem: The server, password and symbol can't hold line breaks or other control characters.\n");
  }
  EXPECT_FALSE(fs::exists(temp_ / "velmora/settings/signin.dat"));
  // The fake wine writes this file whenever it runs, so its absence shows that MetaTrader wasn't
  // started.
  EXPECT_FALSE(fs::exists(temp_ / "wine-args.txt"));
}

TEST_F(Mt5CommandTest, AnyStartRemovesAStaleStartFileAndLeftoverTemporaryFiles) {
  fs::path settings = temp_ / "velmora/settings";
  fs::create_directories(settings);
  const char* leftovers[] = {"mt5-start.ini", "mt5-start.ini.tmp", "mt5-start.ini.8c1f2a.tmp"};
  for (const char* name : leftovers) std::ofstream(settings / name) << "Password=secret\r\n";
  std::ofstream(settings / "sent.json.tmp") << "{}";  // another file's
  // Only the start file is made to look old; the temporary files have just been written and must
  // go whatever their age.
  fs::last_write_time(settings / "mt5-start.ini", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  // `version` has nothing to do with MetaTrader, which shows that the removal belongs to the
  // program's start and not to the sign-in.
  ASSERT_EQ(run({"version"}).status, 0);
  for (const char* name : leftovers) EXPECT_FALSE(fs::exists(settings / name)) << name;
  EXPECT_TRUE(fs::exists(settings / "sent.json.tmp"));

  // A young one may be another window's, starting MetaTrader right now.
  std::ofstream(settings / "mt5-start.ini") << "Password=secret\r\n";
  ASSERT_EQ(run({"version"}).status, 0);
  EXPECT_TRUE(fs::exists(settings / "mt5-start.ini"));
}

}  // namespace
}  // namespace vc
