/*
 * Checks uploads from their pure text rules up to whole commands. The plain tests pass fixed
 * values to the functions that build names, queries, size refusals and printed lines. The
 * UploadTest fixture runs a loopback server whose handlers record what arrives and answer from
 * fields that a test may change between calls. A test therefore sets those fields, runs a command,
 * then compares the counters, the recorded request and the captured output. The last test points
 * at a port where nothing listens.
 */
#include "service/uploads.h"

#include <gtest/gtest.h>

#include "core/program_name.h"
#include "devservice/devservice.h"
#include "testing/loopback_server.h"
#include "testing/service_env.h"

namespace vc {
namespace {

// The name is the file name without its last extension only, so "EURUSD.m1.csv" keeps ".m1". A
// given name is trimmed first, and one of nothing but spaces counts as not given. ".csv" stays
// whole, because a leading dot starts a name and not an extension.
TEST(UploadRules, NameFromTheFileUnlessGiven) {
  struct Case {
    const char* path;
    const char* option;
    const char* want;
  } cases[] = {
      {"C:\\data\\EURUSD.m1.csv", "", "EURUSD.m1"},
      {"C:\\data\\README", "", "README"},
      {"/home/a/EURUSD.csv", "   ", "EURUSD"},
      {"/home/a/EURUSD.csv", " Gold ", "Gold"},
      {"/home/a/.csv", "", ".csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(importName(c.path, c.option), c.want);
  }
}

// Keys come out in alphabetical order, whatever the order of the fields, and empty options leave
// no key behind. A space becomes "+", so a real plus has to be sent as %2B or the service would
// read "NY+7" as "NY 7".
TEST(UploadRules, QuerySortedAndEscaped) {
  EXPECT_EQ(uploadQuery("EUR USD", {"", "NY+7", "ny", ""}), "name=EUR+USD&session=ny&zone=NY%2B7");
  EXPECT_EQ(uploadQuery("a&b", {"", "", "", "-0.5"}), "name=a%26b&shift=-0.5");
}

// A plan's MB is 1,000,000 bytes and the limit itself still passes: 50 × 1,000,000 = 50,000,000 is
// accepted, one byte more is refused. The refusal then reads "50.0 MB", since the size is rounded
// to one decimal.
TEST(UploadRules, PlanSizeCheck) {
  EXPECT_TRUE(checkPlanSize("a.csv", 50'000'000, 50));
  auto refused = checkPlanSize("a.csv", 50'000'001, 50);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().message,
      "a.csv is 50.0 MB; your plan takes files up to 50 MB. Pick a shorter date range or a longer timeframe");
  // A limit of 0 means none is known, so even 900 MB passes here.
  EXPECT_TRUE(checkPlanSize("a.csv", 900'000'000, 0));
}

// Only the "mb" of the outermost "limits" object counts, not the 9 inside a file's entry. A whole
// number written as 50.0 is taken, while a string, a null, a list at the top or text that isn't
// JSON gives 0, which switches the size check off.
TEST(UploadRules, PlanLimitReadFromTheList) {
  struct Case {
    std::string answer;
    std::int64_t want;
  } cases[] = {
      {R"({"files":[{"name":"a","limits":{"mb":9}}],"limits":{"files":20,"mb":50}})", 50},
      {R"({"limits":{"mb":50.0,"files":null},"files":[]})", 50},
      {R"({"files":[],"limits":{"files":null}})", 0},
      {R"({"files":[],"limits":{"mb":"50"}})", 0},
      {R"({"files":[],"limits":null})", 0},
      {R"([{"limits":{"mb":50}}])", 0},
      {"<html>", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(limitMBOf(c.answer), c.want) << c.answer;
}

// The end is 86,399 seconds after the start, the last second of the same UTC day, so both dates
// read 2026-01-01.
TEST(FileList, LinesPadByCodePoints) {
  FileInfo file{"n", "EURUSD", 1234, "1m", 1767225600, 1767225599 + 86400, "unix", "", 0, ""};
  EXPECT_EQ(fileLine(file),
            "EURUSD                                1234 1m  bars  2026-01-01 → 2026-01-01  unix\n");
  file.symbol = "ÄÖÜ";
  // Each of these letters takes two bytes in UTF-8, hence 6 bytes before the 30 spaces. Padding by
  // bytes would give three spaces fewer and shift the columns after it.
  EXPECT_EQ(fileLine(file).substr(0, 6 + 30), "ÄÖÜ" + std::string(30, ' '));
  // An error takes the place of the bar count, timeframe and dates. The symbol is padded to 32
  // characters (3 + 29), then one space separates the text.
  file.error = "no candles in it";
  EXPECT_EQ(fileLine(file), "ÄÖÜ" + std::string(29, ' ') + " no candles in it\n");
  EXPECT_EQ(day(0), "1970-01-01");
  EXPECT_EQ(day(1767225599), "2025-12-31");
}

// With an empty timeframe the count is followed directly by "bars", without a doubled space.
TEST(SentLine, LeavesOutATimeframeTheServiceDidntName) {
  FileInfo file{"n", "CSV:NY", 1, "", 1767225600, 1767225600, "unix", "", 0, ""};
  EXPECT_EQ(sentLine("ny_twice.csv", file),
            "Sent ny_twice.csv: 1 bars, 2026-01-01 → 2026-01-01. It's on your charts as CSV:NY.\n");
  file.tf = "1h";
  EXPECT_EQ(barCount(file), "1 1h bars");
}

// An empty user name falls back to the e-mail address, and an empty plan label to the service's
// name.
TEST(StatusText, SignedInAndFiles) {
  SessionInfo session{"", "ana@example.com", "", 0, 0, "2026-02-01T10:00:00Z"};
  EXPECT_EQ(signedInText(session), "ana@example.com (Velmora Charts), until 2026-02-01");
  session.userName = "Ana";
  session.planLabel = "Pro";
  // Text that isn't a timestamp is shown as it came.
  session.expiresAt = "soon";
  EXPECT_EQ(signedInText(session), "Ana (Pro), until soon");
  ImportInfo imports{{FileInfo{}, FileInfo{}}, 20, 50};
  EXPECT_EQ(filesText(imports), "2 of 20 files, up to 50 MB each");
  // Without a file limit the text is just "no limit", although the size limit of 50 MB is still
  // set.
  imports.limitFiles.reset();
  EXPECT_EQ(filesText(imports), "no limit");
}

// Against a fake that counts uploads and fails the list on request.
class UploadTest : public ::testing::Test {
 protected:
  // The handlers read the fixture's fields at the time of each request, so a test can change
  // infoStatus_ or infoBody_ after the server has started.
  void SetUp() override {
    fake_.server().Get("/api/imports/info", [this](const httplib::Request&, httplib::Response& res) {
      ++infoCalls_;
      res.status = infoStatus_;
      res.set_content(infoBody_, "application/json");
    });
    fake_.server().Get("/auth/session", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"user":{"name":"Ana"},"plan":{"label":"Pro"},"expires_at":"2027-01-01T00:00:00Z"})",
                      "application/json");
    });
    fake_.server().Post("/api/import/bars", [this](const httplib::Request& req, httplib::Response& res) {
      ++uploads_;
      query_ = req.params;
      res.set_content(R"({"name":"a","symbol":"A","bars":3,"tf":"1h","from":0,"to":86400})",
                      "application/json");
    });
    fake_.server().Post("/api/import/live", [this](const httplib::Request& req, httplib::Response& res) {
      query_ = req.params;
      liveBody_ = req.body;
      liveType_ = req.get_header_value("Content-Type");
      res.status = 404;
    });
    // The server has to be running before its address goes into env_.
    ASSERT_TRUE(fake_.start());
    env_ = user_.env(fake_.address());
    env_.token = "t";
  }
  // The content is filler and not candles: the fake never parses it, and only the size matters to
  // these tests.
  std::string file(const std::string& name, std::size_t size) {
    std::string path = user_.dir() / name;
    EXPECT_TRUE(writeFileAtomic(path, std::string(size, 'x')));
    return path;
  }

  testing::IsolatedUser user_;
  testing::LoopbackServer fake_;
  Env env_;
  int infoStatus_ = 200;
  // A limit of 1 MB keeps the files on both sides of it small.
  std::string infoBody_ = R"({"files":[],"limits":{"files":null,"mb":1}})";
  int infoCalls_ = 0;
  int uploads_ = 0;
  // Holds the parameters of the latest upload or live request; each new one replaces them.
  std::multimap<std::string, std::string> query_;
  std::string liveBody_, liveType_;
};

// The name is escaped on the way out and arrives with its space intact, and the body arrives byte
// for byte. The 404 must survive in the error's httpStatus, since a caller tells this case apart
// by it.
TEST_F(UploadTest, LiveCandlesGoAsTheCallerBuiltThem) {
  auto sent = sendLive(env_, "MT5_EUR USD_M1", R"({"bars":[[1767225600,1.1,1.2,1,1.15,3]]})");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().httpStatus, 404);  // the caller keeps quiet about this one
  EXPECT_EQ(query_.find("name")->second, "MT5_EUR USD_M1");
  EXPECT_EQ(liveBody_, R"({"bars":[[1767225600,1.1,1.2,1,1.15,3]]})");
  EXPECT_EQ(liveType_, "application/json");
}

TEST_F(UploadTest, PlanLimitIsCheckedBeforeSending) {
  auto sent = upload(env_, file("ok.csv", 1'000'000), {});
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->symbol, "A");
  auto refused = upload(env_, file("big.csv", 1'000'001), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().message,
      "big.csv is 1.0 MB; your plan takes files up to 1 MB. Pick a shorter date range or a longer timeframe");
  // The refused file never reached the server.
  EXPECT_EQ(uploads_, 1);
  // A failed list gives a limit of 0, so the same file that was refused above is now sent.
  infoStatus_ = 500;  // without the list the service's own answer decides
  EXPECT_TRUE(upload(env_, file("big.csv", 1'000'001), {}));
  EXPECT_EQ(uploads_, 2);
}

TEST_F(UploadTest, UploadCommandReportsEachFile) {
  std::string good = file("good.csv", 10);
  std::string missing = user_.dir() / "missing.csv";
  ::testing::internal::CaptureStdout();
  auto result = uploadFiles(env_, {good, missing}, {"", "UTC", "", ""});
  std::string out = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "1 of 2 files were not sent: missing.csv");
  // The fake's answer gives these values: "from" 0 and "to" 86400 are one day apart, hence two
  // different dates.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "Sent good.csv: 3 1h bars, 1970-01-01 → 1970-01-02. It's on your charts as A.\n");
  EXPECT_NE(out.find("Not sent missing.csv: "), std::string::npos);
  EXPECT_EQ(query_.find("zone")->second, "UTC");
  EXPECT_EQ(query_.find("name")->second, "good");

  EXPECT_EQ(infoCalls_, 1);

  // The good file is named twice and sent twice; a failure between the two doesn't stop the run.
  auto again = uploadFiles(env_, {good, missing, good}, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(infoCalls_, 2) << "the plan's limit is asked once for all the files";
  EXPECT_EQ(uploadFiles(env_, {missing}, {}).error().message, "1 file was not sent: missing.csv");
  // Failures are listed per argument, so a repeated path is named twice.
  EXPECT_EQ(uploadFiles(env_, {missing, missing}, {}).error().message,
            "2 files were not sent: missing.csv, missing.csv");

  // These two calls are refused for their arguments before anything is sent.
  EXPECT_EQ(uploadFiles(env_, {}, {}).error().message,
            "say which file: " VC_PROGRAM " upload \"C:\\path\\file.csv\" (several files are fine)");
  EXPECT_EQ(uploadFiles(env_, {good, good}, {"x", "", "", ""}).error().message,
            "--name works with one file; with several, each file keeps its own name");
  (void)::testing::internal::GetCapturedStdout();
  // One upload from the first call and two from the second; missing files and refused arguments
  // add none.
  EXPECT_EQ(uploads_, 3);
}

// A list of imports too large to read is said, in `files` and in `status`, not left out.
TEST_F(UploadTest, AListTooLargeToReadIsSaid) {
  // The padding is blank space inside the array, so the answer stays valid JSON and only its size,
  // 9 MB against a limit of 8, makes it unreadable.
  infoBody_ = R"({"files":[)" + std::string(9 * 1024 * 1024, ' ') + R"(],"limits":{"files":null,"mb":1}})";
  ::testing::internal::CaptureStdout();
  auto listed = listFiles(env_);
  auto shown = status(env_);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Both commands still succeed: the oversized list is reported in the output and not as a
  // failure.
  EXPECT_TRUE(listed);
  EXPECT_TRUE(shown);
  EXPECT_NE(
      out.find("Your list of files is too long to read here (over 8 MB). See your files in the web app: " +
               fake_.address() + "\n"),
      std::string::npos)
      << out;
  EXPECT_NE(
      out.find("Signed in:   Ana (Pro), until 2027-01-01\nYour files:  the list is too long to read here "
               "(over 8 MB)\n"),
      std::string::npos)
      << out;
}

// A service that can't be reached says nothing about the sign-in saved here: it stays.
TEST(StatusCommand, ServiceDownKeepsTheSavedSignIn) {
  testing::IsolatedUser user;
  Env env = user.env("http://127.0.0.1:" + std::to_string(testing::unusedPort()));
  env.token = "t";
  ::testing::internal::CaptureStdout();
  auto shown = status(env);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(shown);
  auto line = out.find("Signed in:   yes, as saved on this PC (couldn't reach Velmora Charts to check: ");
  ASSERT_NE(line, std::string::npos) << out;
  // The output must end with the reason in brackets, so no line about files follows when the
  // service is out of reach.
  EXPECT_TRUE(out.ends_with(")\n")) << out;
  EXPECT_EQ(out.find("Your files:"), std::string::npos);

  // A 401 is an answer from the service, so here the text says "no", unlike the unreachable case
  // above.
  Error refused = apiError(401, "this PC's sign-in isn't valid any more");
  EXPECT_EQ(notSignedInText(refused), "no (this PC's sign-in isn't valid any more)");
}

}  // namespace
}  // namespace vc
