// The MetaTrader sign-in form of the real executable (`mt5 login`), as a browser and as other
// programs on this PC see it. A stand-in for the default browser records the form's address,
// a fake `wine` each start of MetaTrader.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "core/text.h"
#include "platform/fs.h"
#include "store/signin.h"
#include "testing/run_program.h"
#include "testing/service_env.h"
#include "testing/signin_form_client.h"
#include "testing/sync_background.h"

namespace vc {
namespace {

class SignInFormEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_ / "Terminal/T1/MQL5/Experts");
    fs::create_directories(home_ / "bin");
    std::ofstream(home_ / "bin/xdg-open") << testing::fakeOpenerScript(home_.string());
    std::ofstream(home_ / "bin/wine")
        << "#!/bin/sh\necho \"$@\" >> \"" << (home_ / "wine.txt").string() << "\"\n";
    for (const char* tool : {"bin/xdg-open", "bin/wine"}) fs::permissions(home_ / tool, fs::perms::owner_all);
    user_.vars().set("PATH", (home_ / "bin").string() + ":/usr/bin:/bin");
    user_.vars().set("VELMORA_MT5_TERMINALS", (home_ / "Terminal").string());
    user_.vars().set("VELMORA_MT5_EXE", (home_ / "terminal64.exe").string());
  }

  // Runs `mt5 login` and takes the address its window was sent on to.
  testing::FormClient openForm() {
    program_ = std::make_unique<testing::BackgroundProgram>(testing::executable(),
                                                            std::vector<std::string>{"mt5", "login"},
                                                            std::map<std::string, std::string>{});
    for (int i = 0; i < 1500 && opened().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string address = testing::formAddressOpened(home_.string());
    EXPECT_FALSE(address.empty()) << program_->err();
    return testing::FormClient(address.empty() ? "http://127.0.0.1:9/mt5?t=" : address);
  }

  // What the window was opened with.
  std::string opened() const { return trim(readFile(home_ / "opened.txt").value_or("")); }

  int metaTraderStarts() const {
    return testing::occurrences(readFile(home_ / "wine.txt").value_or(""), "terminal64.exe");
  }

  Saved saved() const { return loadSaved(user_.env("http://127.0.0.1:9")); }

  static bool goneWithin(const fs::path& file, int seconds) {
    for (int i = 0; i < seconds * 50 && fs::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !fs::exists(file);
  }

  // Runs `mt5 login` with no browser to open, signs in through the address it printed and
  // returns its output once it has ended.
  std::string signInWithoutABrowser() {
    std::ofstream(home_ / "bin/xdg-open") << "#!/bin/sh\nexit 3\n";
    testing::BackgroundProgram program(testing::executable(), {"mt5", "login"}, {});
    const std::string couldnt =
        "Couldn't open the sign-in window (xdg-open found no program to open it). Open the address above in "
        "your browser.\n";
    EXPECT_TRUE(program.waitForOutput(couldnt, 30)) << program.out() << program.err();
    std::string out = program.out();
    const std::string before = "Opening the MetaTrader sign-in window…\n  (If nothing opens, go to ";
    auto at = out.find(before);
    auto end = out.find(")\n", at);
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos || end == std::string::npos) return out;
    testing::FormClient form(out.substr(at + before.size(), end - at - before.size()));
    auto res =
        form.post("/mt5", {{"t", form.token}, {"login", "51234567"}, {"server", "Demo"}, {"password", "pw"}});
    EXPECT_TRUE(res && res->status == 200);
    EXPECT_EQ(program.wait(60), 0) << program.err();
    return program.out();
  }

  testing::IsolatedUser user_;
  fs::path home_ = user_.dir().path();
  fs::path startFile_ = home_ / "velmora/settings/mt5-start.ini";
  std::unique_ptr<testing::BackgroundProgram> program_;
};

TEST_F(SignInFormEndToEnd, ControlCharactersAreRefusedAndNothingIsSavedOrStarted) {
  auto form = openForm();
  const httplib::Params hostile[] = {
      {{"login", "51234567"}, {"server", "Demo\r\nAllowDllImport=1"}, {"password", "pw"}},
      {{"login", "51234567"}, {"server", "Demo"}, {"password", "pw\r\nLogin=1"}},
      {{"login", "51234567"},
       {"server", "Demo"},
       {"password", "pw"},
       {"symbol", "EURUSD\r\n[StartUp]\r\nExpert=X"}},
  };
  for (auto fields : hostile) {
    fields.emplace("t", form.token);
    auto res = form.post("/mt5", fields);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find(
                  "<div class=\"err\">The server, password and symbol can&#39;t hold line breaks or other "
                  "control characters.</div>"),
              std::string::npos)
        << res->body;
  }
  EXPECT_FALSE(fs::exists(home_ / "velmora/settings/signin.dat"));
  EXPECT_EQ(metaTraderStarts(), 0);

  // The link still takes a good submission.
  auto good =
      form.post("/mt5", {{"t", form.token}, {"login", "51234567"}, {"server", "Demo"}, {"password", "pw"}});
  ASSERT_TRUE(good);
  EXPECT_NE(good->body.find("✓ MetaTrader 5 is starting, signed in to 51234567"), std::string::npos)
      << good->body;
  EXPECT_EQ(program_->wait(60), 0) << program_->err();
  EXPECT_EQ(metaTraderStarts(), 1);
  EXPECT_EQ(saved().keys["mt5_server"], "Demo");
  EXPECT_TRUE(goneWithin(startFile_, 30));
}

TEST_F(SignInFormEndToEnd, WithoutABrowserTheAddressLeadsOnAndTheEndDoesntWaitForTheStartFile) {
  std::string out = signInWithoutABrowser();
  // Ended before the start file's time (3 s in this build); its remover deletes it then.
  EXPECT_TRUE(fs::exists(startFile_));
  EXPECT_EQ(testing::occurrences(
                out, "\n✓ MetaTrader 5 is starting, signed in to 51234567 with VelmoraChartsLink running.\n"),
            1)
      << out;
  EXPECT_TRUE(out.ends_with("VelmoraChartsLink running.\n")) << out;
  EXPECT_EQ(out.find("Removing MetaTrader's sign-in file"), std::string::npos) << out;
  // The add-on was new, so how to use it is shown.
  EXPECT_EQ(testing::occurrences(out, "Added VelmoraChartsLink to "), 1) << out;
  EXPECT_EQ(testing::occurrences(out, "Now in MetaTrader (5 or 4):"), 1) << out;
  EXPECT_TRUE(goneWithin(startFile_, 30));
  EXPECT_EQ(metaTraderStarts(), 1);

  // The next sign-in finds the add-on as it is: no instructions again.
  std::string again = signInWithoutABrowser();
  EXPECT_EQ(again.find("Now in MetaTrader"), std::string::npos) << again;
  EXPECT_EQ(again.find("Added VelmoraChartsLink"), std::string::npos) << again;
  EXPECT_NE(again.find("✓ MetaTrader 5 is starting, signed in to 51234567"), std::string::npos) << again;
  EXPECT_TRUE(goneWithin(startFile_, 30));
}

TEST_F(SignInFormEndToEnd, OneSubmissionSignsInAndEveryOtherIsTurnedAway) {
  auto form = openForm();
  std::optional<httplib::Response> answers[3];
  std::vector<std::thread> submitters;
  for (int i = 0; i < 3; ++i)
    submitters.emplace_back([&, i] {
      auto res = form.post("/mt5", {{"t", form.token},
                                    {"login", std::to_string(1000 + i)},
                                    {"server", "Demo"},
                                    {"password", "pw" + std::to_string(i)}});
      if (res) answers[i] = *res;
    });
  for (auto& submitter : submitters) submitter.join();
  std::string winner;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(answers[i]);
    if (answers[i]->status == 409) {
      EXPECT_EQ(answers[i]->body, "This sign-in link was already used.");
      continue;
    }
    EXPECT_EQ(winner, "") << "a second submission succeeded";
    winner = std::to_string(1000 + i);
    EXPECT_NE(answers[i]->body.find("signed in to " + winner), std::string::npos) << answers[i]->body;
  }
  auto late =
      form.post("/mt5", {{"t", form.token}, {"login", "2000"}, {"server", "Demo"}, {"password", "pw"}});
  if (late) {  // else the form has stopped already
    EXPECT_EQ(late->status, 409);
  }
  EXPECT_EQ(program_->wait(60), 0) << program_->err();
  EXPECT_EQ(metaTraderStarts(), 1);
  EXPECT_EQ(saved().keys["mt5_login"], winner);
}

// Other users of the PC can read every command line: the opener gets a page of the user's
// own that sends the browser on, and the page goes once the form was reached.
TEST_F(SignInFormEndToEnd, TheTokenNeverTravelsInACommandLine) {
  auto form = openForm();
  std::string page = opened();
  EXPECT_EQ(page.find(form.token), std::string::npos) << page;
  EXPECT_EQ(fs::path(page).parent_path(), home_ / "velmora" / "settings");
  EXPECT_EQ(trim(readFile(home_ / "opened-mode.txt").value_or("")), "600");
  EXPECT_TRUE(fs::exists(page));
  auto shown = form.get("/mt5?t=" + form.token);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 200);
  EXPECT_FALSE(fs::exists(page));
}

TEST_F(SignInFormEndToEnd, SlowClientsCantHoldUpTheForm) {
  auto form = openForm();
  std::vector<std::unique_ptr<testing::SlowConnection>> slow;
  for (int i = 0; i < 64; ++i)
    slow.push_back(std::make_unique<testing::SlowConnection>(form.port, "GET /mt5?t=" + form.token));
  // They keep sending a byte now and then, never ending their request, until cut off.
  std::atomic<int> open{64};
  std::thread trickler([&] {
    std::vector<bool> cut(slow.size(), false);
    for (int round = 0; round < 150 && open > 0; ++round) {
      for (std::size_t i = 0; i < slow.size(); ++i)
        if (!cut[i] && !slow[i]->trickle()) {
          cut[i] = true;
          --open;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  auto good = form.get("/mt5?t=" + form.token);
  EXPECT_TRUE(good && good->status == 200);
  std::string fields = "t=" + form.token + "&login=1&server=S&password=p&pad=";
  auto large = form.postBody(fields + std::string(17 * 1024, 'x'), "application/x-www-form-urlencoded");
  EXPECT_TRUE(large && large->status == 413);

  // A whole request has 10 s: then each slow one is cut, though it never fell silent.
  trickler.join();
  EXPECT_EQ(open, 0) << "connections still open after 30 s";
}

}  // namespace
}  // namespace vc
