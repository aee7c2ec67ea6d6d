// The real executable against the development service: sign in, status, upload, files,
// sign out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devservice/devservice.h"
#include "store/signin.h"
#include "testing/run_program.h"
#include "testing/service_env.h"

namespace vc {
namespace {

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.start());
    // Opening the approval page only records the address: no browser on the search path,
    // and an xdg-open that writes down what it was asked to open.
    fs::create_directories(user_.dir() / "bin");
    std::string opener = user_.dir() / "bin/xdg-open";
    ASSERT_TRUE(writeFileAtomic(opener, "#!/bin/sh\necho \"$1\" >> \"" + (user_.dir() / "opened") + "\"\n"));
    fs::permissions(opener, fs::perms::owner_all);
    vars_ = testing::isolatedEnv(user_.dir().path());
    vars_["PATH"] = user_.dir() / "bin";
  }

  testing::ProgramRun run(std::vector<std::string> args) {
    args.insert(args.end(), {"--server", service_.address()});
    auto result = testing::runProgram(testing::executable(), args, {vars_, "", "", 60});
    everything_ += result.out + result.err;
    return result;
  }

  testing::IsolatedUser user_;
  dev::DevService service_{{user_.dir() / "state", 0, true}};
  std::map<std::string, std::string> vars_;
  std::string everything_;
};

TEST_F(EndToEnd, SignInUploadListSignOut) {
  auto login = run({"login"});
  ASSERT_EQ(login.status, 0) << login.out << login.err;
  EXPECT_NE(login.out.find("Sign in this PC\n"), std::string::npos);
  EXPECT_NE(login.out.find("\nSigned in as Dev Trader.\n"), std::string::npos);

  // Another part of the program keeps a key in the record meanwhile.
  Env env = user_.env(service_.address());
  Saved saved = loadSaved(env);
  ASSERT_FALSE(saved.token.empty());
  std::string secretToken = saved.token;
  saved.keys["mt5_password"] = "pw-123";
  ASSERT_TRUE(store(env, saved));

  auto status = run({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("Signed in:   Dev Trader (Development), until "), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("Your files:  0 of 20 files, up to 50 MB each\n"), std::string::npos)
      << status.out;

  auto upload =
      run({"upload", testing::sourceDir() + "/devservice/samples/EURUSD_H1.csv", "--session", "ny"});
  ASSERT_EQ(upload.status, 0) << upload.out << upload.err;
  EXPECT_EQ(upload.out,
            "Sent EURUSD_H1.csv: 120 1h bars, 2026-01-05 → 2026-01-09. It's on your charts as EURUSD_H1.\n");

  auto files = run({"files"});
  EXPECT_EQ(files.status, 0);
  EXPECT_EQ(files.out,
            "EURUSD_H1" + std::string(23, ' ') + "       120 1h  bars  2026-01-05 → 2026-01-09  unix\n");

  auto logout = run({"logout"});
  EXPECT_EQ(logout.status, 0);
  EXPECT_EQ(logout.out, "Signed out on this PC.\n");

  auto after = run({"status"});
  EXPECT_EQ(after.status, 0);
  EXPECT_NE(
      after.out.find("Signed in:   no (this PC isn't signed in to Velmora Charts yet. Run velmora-charts "
                     "login)\n"),
      std::string::npos)
      << after.out;
  EXPECT_EQ(loadSaved(env).keys.at("mt5_password"), "pw-123");

  auto listed = run({"files"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.err.find("Problem: this PC isn't signed in"), std::string::npos);

  EXPECT_EQ(everything_.find(secretToken), std::string::npos);
  EXPECT_EQ(everything_.find("pw-123"), std::string::npos);

  // The approval page was handed to the desktop; the opener runs detached, so give it a moment.
  for (int i = 0; i < 100 && !fileExists(user_.dir() / "opened"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto opened = readFile(user_.dir() / "opened");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->starts_with(service_.address() + "/auth/device?code=")) << *opened;
}

}  // namespace
}  // namespace vc
