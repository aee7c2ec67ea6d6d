// The sign-in form as a browser shows it: headless Chromium loads the page and we read the
// document it built.
#include <gtest/gtest.h>
#include <unistd.h>

#include "metatrader/signin_form.h"
#include "platform/desktop.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// Starts a form, has Chromium load its address and searches the document printed by --dump-dom.
// Nothing is submitted, so the action never runs and the form stays up until stop() or its
// lifetime, 15 minutes by default.
TEST(SignInFormInABrowser, ShowsTitleHeadingAndFields) {
  std::string chromium = findOnPath("chromium");
  // Checked before the form starts, so a missing browser fails the test with nothing left to stop.
  ASSERT_FALSE(chromium.empty()) << "scripts/bootstrap installs Debian's chromium";
  auto form = mt5Form([](const mt5Sign&) -> Status { return {}; });
  ASSERT_TRUE(form);
  // A profile directory of its own keeps the run apart from the profile of whoever runs the tests.
  testing::TempDir profile;
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path(),
                                   "--dump-dom",
                                   form->address};
  if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");  // Chromium refuses root otherwise
  testing::ProgramOptions options;
  options.timeoutSeconds = 60;
  auto run = testing::runProgram(chromium, args, options);
  // Comes before the status check because a failing ASSERT leaves the test at once and would skip
  // the stop.
  form->stop();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& dom = run.out;
  EXPECT_NE(dom.find("<title>Sign in to MetaTrader · Velmora Charts</title>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<h1>Sign in to MetaTrader 5</h1>"), std::string::npos);
  // "t" carries the token back with the submission; the others are what the user fills in.
  for (const char* field :
       {"name=\"t\"", "name=\"login\"", "name=\"password\"", "name=\"server\"", "name=\"symbol\""})
    EXPECT_NE(dom.find(field), std::string::npos) << field;
  EXPECT_NE(dom.find("Sign in and start MetaTrader"), std::string::npos);
}

}  // namespace
}  // namespace vc
