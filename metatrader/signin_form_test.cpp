/*
 * Runs the form's server on a loopback port and talks to it over HTTP, covering the token, the
 * field checks, the single success, the limits on size and time, and how the server ends. mt5Form
 * takes the action a submission triggers and the times to keep, and returns a handle whose address
 * carries the token; FormClient works out its port and token from that address. Most actions are
 * small lambdas that count or record what they get. The last test enters through
 * mt5LoginWindowThen instead, with fake programs on PATH, and checks the files left behind.
 */
#include "metatrader/signin_form.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "core/text.h"
#include "platform/url.h"
#include "store/signin.h"
#include "testing/service_env.h"
#include "testing/signin_form_client.h"

namespace vc {
namespace {

using testing::FormClient;

// Gives each test a form of its own, whose action fails for login 666 and succeeds for any other.
// A test picks the outcome by the login it posts.
class SignInFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short, so that the test that waits for the server to stop after a success ends soon.
    times_.afterSuccess = std::chrono::milliseconds(100);
    auto form = mt5Form(
        [this](const mt5Sign& sign) -> Status {
          // Counted before the login is looked at, so a submission the action refuses counts too.
          ++actions_;
          saved_ = sign;
          if (sign.login == "666") return fail("MetaTrader 5 isn't installed on this PC.");
          return {};
        },
        times_);
    // A failed ASSERT here keeps the test body from running, so no test meets an empty client_.
    // TearDown still runs, so stop() has to cope with a handle that was never filled in.
    ASSERT_TRUE(form);
    form_ = *form;
    client_ = std::make_unique<FormClient>(form_.address);
  }
  // The action captures the fixture, so the form is stopped while actions_ and saved_ still exist.
  // After a success the server may already have stopped by itself, and this call comes on top of
  // that.
  void TearDown() override { form_.stop(); }

  FormTimes times_;
  FormHandle form_;
  std::unique_ptr<FormClient> client_;
  // Raised on a server thread and read by the test's thread.
  std::atomic<int> actions_{0};
  // Not atomic: it is read only after the answer has arrived, and the answer reports how the
  // action ended.
  mt5Sign saved_;
};

TEST_F(SignInFormTest, AddressCarriesAFreshToken) {
  EXPECT_TRUE(form_.address.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(client_->token.size(), 32u);
  EXPECT_EQ(client_->token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(SignInFormTest, TokenIsCheckedOnEveryRequest) {
  // No token, one too short, and one with the right length and letters but the wrong value: a
  // check of the shape alone would let the third through.
  for (const std::string& path :
       {std::string("/mt5"), std::string("/mt5?t=0123"), "/mt5?t=" + std::string(32, 'a')}) {
    auto res = client_->get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body, "This sign-in link has expired. Start VelmoraCharts.exe again.");
  }
  auto form = client_->get("/mt5?t=" + client_->token);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_EQ(form->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // no-store keeps the page, and any typed values in it, out of caches; DENY below keeps other
  // pages from showing the form in a frame.
  EXPECT_EQ(form->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(form->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(form->body.find("<title>Sign in to MetaTrader · Velmora Charts</title>"), std::string::npos);
  // A token only in the address doesn't count for a submission.
  auto posted =
      client_->post("/mt5?t=" + client_->token, {{"login", "1"}, {"server", "x"}, {"password", "p"}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 403);
  // The right token doesn't open any other path.
  EXPECT_EQ(client_->get("/other?t=" + client_->token)->status, 404);
  EXPECT_EQ(actions_, 0);
}

TEST_F(SignInFormTest, BadFieldsShowTheFormAgainEscaped) {
  auto res = client_->post("/mt5", {{"t", client_->token},
                                    {"login", "a<b"},
                                    {"server", "S"},
                                    {"password", "secret"},
                                    {"symbol", "eurusd"}});
  ASSERT_TRUE(res);
  // A refused field is answered with 200 and the form page, so the tests tell success from refusal
  // by the body.
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("value=\"a&lt;b\""), std::string::npos);
  // The symbol comes back upper-cased although it was the login that failed.
  EXPECT_NE(res->body.find("value=\"EURUSD\""), std::string::npos);
  EXPECT_NE(
      res->body.find("<div class=\"err\">The account number is digits only, for example 51234567.</div>"),
      std::string::npos);
  // Unlike the login and the symbol, the password isn't put back into the page.
  EXPECT_EQ(res->body.find("secret"), std::string::npos);
  auto failed =
      client_->post("/mt5", {{"t", client_->token}, {"login", "666"}, {"server", "S"}, {"password", "p"}});
  // The action's own error text is escaped as well: the apostrophe in "isn't" arrives as &#39;.
  EXPECT_NE(failed->body.find("MetaTrader 5 isn&#39;t installed on this PC."), std::string::npos);
}

TEST_F(SignInFormTest, OneSuccessfulSubmissionThenTheServerStops) {
  auto res = client_->post("/mt5", {{"t", client_->token},
                                    {"login", " 51234567 "},
                                    {"server", "Exness-MT5Real8"},
                                    {"password", "pw"},
                                    {"symbol", "xauusd"}});
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("✓ MetaTrader 5 is starting, signed in to 51234567"), std::string::npos);
  // The action gets the fields already cleaned: " 51234567 " has lost its spaces and xauusd is
  // upper-cased.
  EXPECT_EQ(saved_.symbol, "XAUUSD");
  EXPECT_EQ(saved_.login, "51234567");
  bool stopped = false;
  // Up to 100 tries 20 ms apart, so at least two seconds against an afterSuccess of 100 ms. Only a
  // get without any response ends the loop; a 409 from a server still running doesn't.
  for (int i = 0; i < 100 && !stopped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stopped = !client_->get("/mt5?t=" + client_->token);
  }
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(
      client_->post("/mt5", {{"t", client_->token}, {"login", "1"}, {"server", "S"}, {"password", "p"}}));
  EXPECT_EQ(actions_, 1);
}

TEST_F(SignInFormTest, ARefusedSubmissionAllowsAnotherTry) {
  // The first entry has a line break in its server name and is turned away before the action; the
  // second passes the field checks and fails inside it. With the good submission that makes two
  // actions, as checked at the end.
  const httplib::Params refused[] = {
      {{"t", client_->token},
       {"login", "51234567"},
       {"server", "Demo\r\nAllowDllImport=1"},
       {"password", "p"}},
      {{"t", client_->token}, {"login", "666"}, {"server", "Demo"}, {"password", "p"}},  // the action fails
  };
  for (const auto& fields : refused) {
    auto res = client_->post("/mt5", fields);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("<div class=\"err\">"), std::string::npos) << res->body;
  }
  auto good = client_->post(
      "/mt5", {{"t", client_->token}, {"login", "51234567"}, {"server", "Demo"}, {"password", "p"}});
  ASSERT_TRUE(good);
  EXPECT_NE(good->body.find("✓ MetaTrader 5 is starting"), std::string::npos) << good->body;
  EXPECT_EQ(actions_, 2);
}

// Submissions that arrive together: one action at a time, and only the first success counts.
TEST(SignInFormOnce, OneSuccessfulSubmissionTurnsAwayEveryOther) {
  std::atomic<int> running{0}, most{0}, actions{0};
  FormTimes times;
  // Long enough that the server still runs when the later submissions and the last get arrive, so
  // they see a 409 and not a closed port.
  times.afterSuccess = std::chrono::seconds(30);
  auto form = mt5Form(
      [&](const mt5Sign&) -> Status {
        int now = ++running;
        most = std::max(most.load(), now);
        // Keeps the action busy while the other submissions arrive; if two ran side by side,
        // running would reach 2 and so would most.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        --running;
        ++actions;
        return {};
      },
      times);
  ASSERT_TRUE(form);
  FormClient client(form->address);
  // Sized before the threads start. Each thread writes only its own slot and the slots are read
  // after the joins, so no lock is needed. A submission without an answer leaves its slot empty,
  // which the ASSERT below reports.
  std::vector<std::optional<httplib::Response>> answers(4);
  std::vector<std::thread> submitters;
  for (std::size_t i = 0; i < answers.size(); ++i)
    submitters.emplace_back([&, i] {
      auto answer = client.post(
          "/mt5",
          {{"t", client.token}, {"login", std::to_string(100 + i)}, {"server", "S"}, {"password", "p"}});
      if (answer) answers[i] = *answer;
    });
  for (auto& submitter : submitters) submitter.join();
  int succeeded = 0;
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer);
    if (answer->status == 200) {
      ++succeeded;
      EXPECT_NE(answer->body.find("✓ MetaTrader 5 is starting"), std::string::npos) << answer->body;
    } else {
      EXPECT_EQ(answer->status, 409);
      EXPECT_EQ(answer->body, "This sign-in link was already used.");
    }
  }
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(most, 1);
  // After the success even the form page with the right token is answered with 409, until the
  // server stops.
  EXPECT_EQ(client.get("/mt5?t=" + client.token)->status, 409);
  form->stop();
}

TEST(SignInFormLimits, AWholeRequestMustArriveInTime) {
  FormTimes times;
  times.requestTime = std::chrono::milliseconds(300);
  auto form = mt5Form([](const mt5Sign&) -> Status { return {}; }, times);
  ASSERT_TRUE(form);
  FormClient client(form->address);
  // Each byte comes well within any wait for one read; the whole request never ends.
  testing::SlowConnection slow(client.port, "GET /mt5?t=" + client.token);
  bool cut = false;
  // 250 rounds of 20 ms last at least five seconds, far past the 300 ms allowed, so the loop runs
  // out only if the server lets the slow request go on.
  for (int i = 0; i < 250 && !cut; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cut = !slow.trickle();
  }
  EXPECT_TRUE(cut);
  // Cutting the slow connection leaves the server able to answer others.
  EXPECT_EQ(client.get("/mt5?t=" + client.token)->status, 200);
  form->stop();
}

TEST(SignInFormLimits, ABodyPastSixteenKiBGets413) {
  auto form = mt5Form([](const mt5Sign&) -> Status { return {}; });
  ASSERT_TRUE(form);
  FormClient client(form->address);
  // login=abc fails the field check on purpose: the answer proves that the body was read, and the
  // link isn't used up. The pad field fills the body to an exact size.
  std::string fields = "t=" + client.token + "&login=abc&server=S&password=p&pad=";
  const std::string form_type = "application/x-www-form-urlencoded";
  // The padding makes the whole body exactly 16384 bytes, the largest accepted; the second post
  // has 16385.
  auto fits = client.postBody(fields + std::string(16 * 1024 - fields.size(), 'x'), form_type);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  EXPECT_NE(fits->body.find("The account number is digits only"), std::string::npos);
  auto over = client.postBody(fields + std::string(16 * 1024 + 1 - fields.size(), 'x'), form_type);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  // Without a length, in chunks.
  std::string large(17 * 1024, 'x');
  httplib::Client chunked("127.0.0.1", client.port);
  auto sent = chunked.Post(
      "/mt5",
      [&](std::size_t offset, httplib::DataSink& sink) {
        // offset is the number of bytes sent so far. The 17408 bytes go out as four pieces of 4096
        // and one of 1024, and the next call ends the body. With no length announced, the server
        // can only find the excess by counting what arrives.
        if (offset < large.size())
          sink.write(large.data() + offset, std::min<std::size_t>(4096, large.size() - offset));
        else
          sink.done();
        return true;
      },
      form_type);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 413);
  form->stop();
}

// A header flood costs the form no more than its first 16 KiB: the head is cut there.
TEST(SignInFormLimits, ARequestHeadPastSixteenKiBIsNotTaken) {
  auto form = mt5Form([](const mt5Sign&) -> Status { return {}; });
  ASSERT_TRUE(form);
  FormClient client(form->address);
  auto withHeaders = [&](int count) {
    httplib::Headers headers;
    // Each header takes 101 to 103 bytes with its name, separator and line end while the number
    // has up to three digits. So 150 of them make 15340 bytes, under 16384 with room for the
    // request line, and 200 make 20490.
    for (int i = 0; i < count; ++i) headers.emplace("X-Pad-" + std::to_string(i), std::string(90, 'x'));
    httplib::Client http("127.0.0.1", client.port);
    return http.Get(("/mt5?t=" + client.token).c_str(), headers);
  };
  auto fits = withHeaders(150);  // about 15 KiB
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  auto over = withHeaders(200);  // about 20 KiB
  // The server may close without an answer or send a 400; both count as refused. The text after <<
  // is evaluated only when the check fails, which needs an answer, so over->status isn't read from
  // an empty result.
  EXPECT_TRUE(!over || over->status == 400) << over->status;
  auto flood = withHeaders(11'000);  // about 1 MB
  EXPECT_TRUE(!flood || flood->status == 400) << flood->status;
  EXPECT_EQ(client.get("/mt5?t=" + client.token)->status, 200);
  form->stop();
}

TEST(SignInFormLimits, AMultipartBodyIsRefusedPlainly) {
  auto form = mt5Form([](const mt5Sign&) -> Status { return {}; });
  ASSERT_TRUE(form);
  FormClient client(form->address);
  // The body carries the right token, so the 400 is for the kind of body and not for a wrong
  // token.
  std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\n" + client.token + "\r\n--b--\r\n";
  auto sent = client.postBody(body, "multipart/form-data; boundary=b");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 400);
  EXPECT_EQ(sent->body, "The sign-in form arrived broken. Try again.");
  // httplib can add this header when a handler throws, so its absence shows that the refusal
  // didn't come from an escaped exception.
  EXPECT_FALSE(sent->has_header("EXCEPTION_WHAT"));
  form->stop();
}

TEST(SignInFormLifetime, StopsByItselfAfterItsTime) {
  FormTimes times;
  times.lifetime = std::chrono::milliseconds(200);
  auto form = mt5Form([](const mt5Sign&) -> Status { return {}; }, times);
  ASSERT_TRUE(form);
  FormClient client(form->address);
  // Shows the server was up before its 200 ms ran out; otherwise the loop below would also pass
  // for a server that never answered.
  EXPECT_TRUE(client.get("/mt5?t=" + client.token));
  bool stopped = false;
  // Nothing is submitted and stop() isn't called, so only the lifetime can end the server.
  for (int i = 0; i < 100 && !stopped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stopped = !client.get("/mt5?t=" + client.token);
  }
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace vc

namespace vc {
namespace {

// The form's real action: the sign-in saved, the add-on installed, MetaTrader started.
TEST(SignInFormAction, SavesInstallsStartsAndFollowsUp) {
  testing::IsolatedUser user;
  const std::string home = user.dir().path();
  // A terminal counts only with an Experts folder, so T1 needs one to receive the add-on.
  fs::create_directories(fs::path(home) / "Terminal/T1/MQL5/Experts");
  fs::create_directories(fs::path(home) / "bin");
  std::ofstream(fs::path(home) / "bin/xdg-open") << testing::fakeOpenerScript(home);
  // The fake wine writes its arguments to wine.txt, which shows the command line without starting
  // MetaTrader. Each stream is a temporary that closes at the end of its statement, so the scripts
  // are complete before anything runs them.
  std::ofstream(fs::path(home) / "bin/wine") << "#!/bin/sh\necho \"$@\" > \"" << home << "/wine.txt\"\n";
  for (const char* tool : {"bin/xdg-open", "bin/wine"})
    fs::permissions(fs::path(home) / tool, fs::perms::owner_all);
  // PATH holds this folder alone, so a real xdg-open or wine can't be picked up instead.
  user.vars().set("PATH", home + "/bin");
  Env env = user.env("http://127.0.0.1:9");
  env.terminalsDir = home + "/Terminal";
  // No such file is created: a set mt5Exe is used as it is, without a check that it exists.
  env.mt5Exe = home + "/terminal64.exe";
  setStartFileLifetimeForTests(std::chrono::milliseconds(50));

  std::atomic<bool> followed{false};
  FormTimes times;
  times.afterSuccess = std::chrono::milliseconds(50);
  ASSERT_TRUE(mt5LoginWindowThen(
      env, [&](const mt5Sign&) { followed = true; }, times));
  // The address is known only once the fake opener has run, so wait for its file first.
  for (int i = 0; i < 100 && !fs::exists(fs::path(home) / "opened.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string address = testing::formAddressOpened(home);
  ASSERT_FALSE(address.empty());
  FormClient client(address);
  auto res = client.post("/mt5", {{"t", client.token},
                                  {"login", "51234567"},
                                  {"server", "Broker-Demo"},
                                  {"password", "pw"},
                                  {"symbol", "gbpusd"}});
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("✓ MetaTrader 5 is starting"), std::string::npos) << res->body;
  // Already true when the answer is here, so the follow-up has to run before the answer is sent.
  EXPECT_TRUE(followed);
  Saved saved = loadSaved(env);
  EXPECT_EQ(saved.keys["mt5_login"], "51234567");
  EXPECT_EQ(saved.keys["mt5_server"], "Broker-Demo");
  EXPECT_EQ(saved.keys["mt5_password"], "pw");
  EXPECT_EQ(saved.keys["mt5_symbol"], "GBPUSD");
  EXPECT_TRUE(fs::exists(fs::path(home) / "Terminal/T1/MQL5/Experts/VelmoraChartsLink.mq5"));
  std::string wine;
  // Waits for content and not just for the file: the shell creates wine.txt before echo writes
  // into it.
  for (int i = 0; i < 100 && wine.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wine = readFile(fs::path(home) / "wine.txt").value_or("");
  }
  // Wine shows the root of the file system as drive Z:, so the start file's path is passed in that
  // form.
  EXPECT_TRUE(wine.starts_with(home + "/terminal64.exe /config:Z:")) << wine;
  // Brings the start file's removal to its end, so that the next check doesn't race with it.
  finishStartFiles(StartFileEnd::Wait);
  EXPECT_FALSE(fs::exists(env.configDir / "mt5-start.ini"));
}

}  // namespace
}  // namespace vc
