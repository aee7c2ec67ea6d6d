// The launcher and supervisor with small shell scripts standing in for the engine.
#include "engine/launcher.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <future>

#include "engine/posix/process_watch.h"
#include "testing/engine_test_env.h"
#include "testing/fixed_port.h"
#include "testing/run_program.h"
#include "time/clock.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

// Runs shell scripts through the real EngineProc, with /bin/sh in the place of node. Each script
// first adds its pid to a shared file, so the lines of that file count the starts, restarts
// included, and let a test look for processes left behind.
class FakeEngine : public ::testing::Test {
 protected:
  // Makes an engine folder whose server.js is the shell script `body`; run with /bin/sh.
  std::unique_ptr<EngineProc> engine(const std::string& body, EngineOptions options = quick()) {
    fs::path folder = fs::path(home_.path()) / "vx";
    fs::create_directories(folder);
    // Appended and not overwritten, so restarts add up. Scripts that end in `exec sleep` keep the
    // shell's pid, so the pid noted here is also that of the long-running process.
    EXPECT_TRUE(writeFileAtomic(folder / "server.js", "echo $$ >> " + pids() + "\n" + body));
    // Keeps the test machine's variables away from the script; PATH is there for sleep, env and
    // wc. Tests about the environment pass their own.
    if (!options.environment) options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    return std::make_unique<EngineProc>(env_, "/bin/sh", folder, options);
  }

  // A ready wait long enough for a slow machine, and a restart pause short enough to go through
  // all the restarts in well under a second. Tests that are about a wait set their own.
  static EngineOptions quick() {
    EngineOptions options;
    options.readyWait = 5s;
    options.restartPause = 20ms;
    return options;
  }

  std::string pids() const { return home_ / "pids"; }
  // Pids in the order of the starts, so back() is the latest. Empty when nothing has started yet.
  std::vector<int> startedPids() const {
    std::vector<int> out;
    auto text = readFile(pids());
    if (!text) return out;
    for (const auto& line : splitLines(*text)) out.push_back(std::stoi(line));
    return out;
  }
  // Drops empty lines and whatever follows the last newline: "12\n\n34" gives just "12". A pid
  // that is still being written is therefore not read by halves.
  static std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
      if (end > start) lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  // Also true when nothing was started, so tests that need a start check for it separately.
  bool noneAlive() const {
    for (int pid : startedPids())
      if (processAlive(pid)) return false;
    return true;
  }
  std::string log() const { return readFile(env_.engineDir() / "engine.log").value_or(""); }

  testing::TempDir home_;
  // Declared after home_ because it is built from its path; members are initialised in the order
  // of declaration.
  Env env_ = engineTestEnv(home_.path());
};

TEST_F(FakeEngine, ReadyEngineIsWatchedAndStopNowLeavesNothingBehind) {
  // The ready line goes to standard output and the other to standard error; both must end up in
  // the log.
  auto proc = engine("echo VELMORA_ENGINE_READY port=37077\necho diagnostics >&2\nexec sleep 600\n");
  ASSERT_TRUE(proc->start());
  auto pid = proc->currentPid();
  ASSERT_TRUE(pid);
  EXPECT_TRUE(processAlive(*pid));
  proc->stopNow();
  // Checked without polling: stopNow may return only after the engine has ended.
  EXPECT_FALSE(processAlive(*pid));
  EXPECT_FALSE(proc->currentPid());
  EXPECT_EQ(startedPids().size(), 1u);
  EXPECT_NE(log().find("VELMORA_ENGINE_READY port=37077\n"), std::string::npos);
  EXPECT_NE(log().find("diagnostics\n"), std::string::npos);
  proc->stopNow();  // twice is fine
}

TEST_F(FakeEngine, APortBusyEngineIsEndedAtOnce) {
  EngineOptions options = quick();
  // Far above the 30 seconds allowed below, so a start that ignored the busy marker and waited for
  // readiness would fail the test. The script sleeps on after the marker, so it is up to the
  // launcher to end it.
  options.readyWait = 60s;
  auto proc = engine("echo VELMORA_ENGINE_PORT_BUSY\nexec sleep 600\n", options);
  auto began = SteadyClock::now();
  auto started = proc->start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message,
            "port 37077 on this PC is taken by another program, so the data engine can't start");
  EXPECT_LT(SteadyClock::now() - began, 30s) << "it must not wait for the ready time";
  EXPECT_TRUE(noneAlive());
}

TEST_F(FakeEngine, ASilentEngineIsEndedAfterTheReadyWait) {
  EngineOptions options = quick();
  options.readyWait = 300ms;
  auto proc = engine("exec sleep 600\n", options);
  auto started = proc->start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "the data engine took too long to start");
  EXPECT_TRUE(noneAlive());
}

// A runtime shim that starts the real engine as its own child, which holds the output.
// Ending the engine ends both, and nothing waits on the output after that: a start that
// hung here would be cut short by killing the grandchild by hand.
class ShimEngine : public FakeEngine {
 protected:
  // Kept apart from pids(), which gets the shim's own pid.
  std::string grandchildren() const { return home_ / "grandchildren"; }
  std::vector<int> grandchildPids() const {
    std::vector<int> out;
    for (const auto& line : splitLines(readFile(grandchildren()).value_or("")))
      out.push_back(std::stoi(line));
    return out;
  }
  // `engine` run in the background by a shim that then waits for it.
  std::string shim(const std::string& engine) const {
    // `$!` is the pid of the background subshell. The commands passed in end with exec, so sleep
    // takes over that pid and it can be used to check on the grandchild. The final wait keeps the
    // shim alive as its parent.
    return "(" + engine + ") &\necho $! >> " + grandchildren() + "\nwait\n";
  }
  // Runs `step` on another thread; true when it came back within the limit. Otherwise the
  // grandchildren are killed, so that the test ends.
  bool endsSoon(const std::function<void()>& step) {
    // The step uses the test's local variables, so this must not return while it still runs; the
    // second wait sees to that after the kill has freed it.
    auto done = std::async(std::launch::async, step);
    bool soon = done.wait_for(60s) == std::future_status::ready;
    if (!soon)
      for (int pid : grandchildPids()) ::kill(pid, SIGKILL);
    done.wait();
    return soon;
  }
  bool grandchildrenAlive() const {
    for (int pid : grandchildPids())
      if (processAlive(pid)) return true;
    return false;
  }
};

TEST_F(ShimEngine, ASilentShimIsEndedWithItsChild) {
  EngineOptions options = quick();
  options.readyWait = 300ms;
  auto proc = engine(shim("exec sleep 600"), options);
  Status started;
  EXPECT_TRUE(endsSoon([&] { started = proc->start(); })) << "the start waited on the grandchild's output";
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "the data engine took too long to start");
  ASSERT_EQ(grandchildPids().size(), 1u);
  // Polled, because the grandchild is the shim's child and the launcher can't wait for it
  // directly.
  EXPECT_TRUE(eventually([&] { return !grandchildrenAlive(); }));
}

TEST_F(ShimEngine, StopNowEndsTheShimAndTheEngineItStarted) {
  auto proc = engine(shim("echo VELMORA_ENGINE_READY; exec sleep 600"));
  ASSERT_TRUE(proc->start());
  // The ready line and the shim's note of the pid come from two processes running side by side, so
  // start can return before the pid is in the file.
  ASSERT_TRUE(eventually([&] { return grandchildPids().size() == 1; }));
  EXPECT_TRUE(grandchildrenAlive());
  EXPECT_TRUE(endsSoon([&] { proc->stopNow(); }));
  EXPECT_TRUE(eventually([&] { return !grandchildrenAlive(); }));
  EXPECT_TRUE(noneAlive());
}

// A child that leaves the engine's process group (setsid) can't be ended with it, but even
// then no wait on the output outlives the engine.
TEST_F(ShimEngine, AnEscapedChildHoldingTheOutputDoesNotHoldTheStart) {
  EngineOptions options = quick();
  options.readyWait = 300ms;
  // The background subshell leads no process group, so setsid needs no fork and the pid noted is
  // still that of sleep.
  auto proc = engine(shim("exec setsid sleep 600"), options);
  Status started;
  EXPECT_TRUE(endsSoon([&] { started = proc->start(); }));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "the data engine took too long to start");
  // The launcher can't reach this one, so the test ends it; otherwise it would stay for ten
  // minutes.
  for (int pid : grandchildPids()) ::kill(pid, SIGKILL);
}

TEST_F(FakeEngine, AnEngineEndingWhileStartingPointsAtTheLog) {
  // Ends before any marker, so start must notice the exit itself. The error text goes to standard
  // error and has to reach the log the message points at.
  auto proc = engine("echo starting\necho 'Error: Cannot find module' >&2\nexit 3\n");
  auto started = proc->start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message,
            "the data engine stopped while starting (see engine.log in your Velmora Charts folder)");
  EXPECT_NE(log().find("starting\n"), std::string::npos);
  EXPECT_NE(log().find("Cannot find module"), std::string::npos);
}

TEST_F(FakeEngine, AMissingRuntimeCannotStart) {
  EngineProc proc(env_, (home_ / "no-node"), home_.path(), quick());
  auto started = proc.start();
  ASSERT_FALSE(started);
  // Just the beginning is compared, since what follows is the reason for this failure.
  EXPECT_TRUE(started.error().message.starts_with("couldn't start the data engine: "))
      << started.error().message;
}

TEST_F(FakeEngine, ACrashingEngineIsRestartedFiveTimesThenLeftAlone) {
  // The short sleep leaves time for the ready line to be seen, so each exit counts as a crash
  // after a good start and not as a failed start.
  auto proc = engine("echo VELMORA_ENGINE_READY\nsleep 0.05\nexit 1\n");
  ASSERT_TRUE(proc->start());
  // At least six, so that one start too many is caught by the exact check below and not by waiting
  // here. Six is the first start and five restarts.
  ASSERT_TRUE(eventually([&] { return startedPids().size() >= 6; })) << startedPids().size();
  // Room for about 25 pauses of 20 ms.
  std::this_thread::sleep_for(500ms);  // many restart pauses: no seventh start comes
  EXPECT_EQ(startedPids().size(), 6u);
  proc->stopNow();
  EXPECT_TRUE(noneAlive());
}

// The script adds its pid before it counts the lines, so the first start sees 1 and the sixth sees
// 6. From the sixth on, `-lt 6` is false and the script sleeps on instead of exiting.
TEST_F(FakeEngine, TheLastRestartKeepsRunningUnwatchedUntilStopNow) {
  // Every start but the sixth crashes after becoming ready.
  auto proc = engine(
      "echo VELMORA_ENGINE_READY\n"
      "if [ $(wc -l < " +
      pids() +
      ") -lt 6 ]; then sleep 0.05; exit 1; fi\n"
      "exec sleep 600\n");
  ASSERT_TRUE(proc->start());
  ASSERT_TRUE(eventually([&] { return startedPids().size() == 6; }));
  int last = startedPids().back();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(processAlive(last));
  // No restarts are left at this point, but stopNow must still know the last engine and end it.
  proc->stopNow();
  EXPECT_FALSE(processAlive(last));
}

TEST_F(FakeEngine, StopNowDuringARestartEndsTheStartingEngine) {
  // The first start becomes ready and ends; the restart stays silent.
  EngineOptions options = quick();
  options.readyWait = 60s;
  // The first start counts one line and crashes after its ready line. The second counts two and
  // goes straight to sleep, so the restart is stuck in its 60-second ready wait when stopNow is
  // called.
  auto proc = engine("if [ $(wc -l < " + pids() +
                         ") -eq 1 ]; then echo VELMORA_ENGINE_READY; sleep 0.05; exit 1; fi\n"
                         "exec sleep 600\n",
                     options);
  ASSERT_TRUE(proc->start());
  ASSERT_TRUE(eventually([&] { return startedPids().size() == 2; }));
  auto stopping = std::async(std::launch::async, [&] { proc->stopNow(); });
  // 20 seconds is far below the ready wait, so this tells a wait that was cut short from one that
  // ran its course.
  EXPECT_EQ(stopping.wait_for(20s), std::future_status::ready) << "stopNow waited for the ready time";
  EXPECT_TRUE(noneAlive());
}

TEST_F(FakeEngine, TheEngineGetsACleanedEnvironmentWithItsOwnSixEntries) {
  EngineOptions options = quick();
  std::string dump = home_ / "env.txt";
  // Mixes entries that must go (VX_LEVEL and the token, here in lower case), entries the engine
  // sets itself (PORT, HOST, NODE_USE_ENV_PROXY) and entries that must pass through (PATH,
  // HTTPS_PROXY, KEEP).
  options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                                 "PORT=8080",
                                                 "VX_LEVEL=2",
                                                 "HOST=0.0.0.0",
                                                 "velmora_charts_token=secret",
                                                 "NODE_USE_ENV_PROXY=0",
                                                 "HTTPS_PROXY=http://proxy.local:3128",
                                                 "KEEP=me"};
  // The dump is written before the ready line, so it is complete when start returns and the engine
  // can be stopped at once.
  auto proc = engine("env > " + dump + "\necho VELMORA_ENGINE_READY\nexec sleep 600\n", options);
  ASSERT_TRUE(proc->start());
  proc->stopNow();
  auto lines = splitLines(readFile(dump).value_or(""));
  // The order in which a shell passes on its variables isn't fixed, so both lists are compared
  // sorted; keep `expected` in that order when adding an entry.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected = {"HOST=127.0.0.1",
                                       "HTTPS_PROXY=http://proxy.local:3128",
                                       "KEEP=me",
                                       "NODE_USE_ENV_PROXY=1",
                                       "PATH=/usr/bin:/bin",
                                       "PORT=37077",
                                       "VX_ALLOW_ORIGINS=http://127.0.0.1:47300",
                                       "VX_DATA_DIR=" + (env_.engineDir() / "data").string(),
                                       "VX_END_WITH_INPUT=1",
                                       "VX_PERSONAL=1"};
  // The shell adds PWD and the like of its own.
  std::erase_if(lines, [](const std::string& line) {
    return line.starts_with("PWD=") || line.starts_with("SHLVL=") || line.starts_with("_=");
  });
  EXPECT_EQ(lines, expected);
}

TEST(EngineEnvironment, CleanEnvDropsTokenOwnSettingsPortAndHost) {
  // Names are compared without regard to case, and whole: PORT goes but PORTABLE stays, HOST goes
  // but HOSTNAME stays. VX_ is a prefix, so anything beginning with it goes. The bare "VX_" and
  // "PORT" show that an entry is dropped even without an equals sign, while "NOEQUALS" is kept.
  std::vector<std::string> given = {"PATH=/bin",
                                    "VELMORA_CHARTS_TOKEN=t",
                                    "Velmora_Charts_Token=t",
                                    "VX_LEVEL=2",
                                    "vx_other=1",
                                    "PORT=8080",
                                    "port=1",
                                    "HOST=0.0.0.0",
                                    "HOSTNAME=pc",
                                    "PORTABLE=yes",
                                    "VX_",
                                    "PORT",
                                    "VELMORA_NODE=/n",
                                    "NOEQUALS"};
  std::vector<std::string> kept = {"PATH=/bin", "HOSTNAME=pc", "PORTABLE=yes", "VELMORA_NODE=/n", "NOEQUALS"};
  EXPECT_EQ(cleanEnv(given), kept);
}

TEST(EngineEnvironment, OwnEntriesComeLastInTheirOrder) {
  testing::TempDir home;
  Env env = engineTestEnv(home.path());
  // The inherited NODE_USE_ENV_PROXY=0 must be taken out and not just followed by the new value:
  // with two entries of one name, which of them counts depends on the program reading them.
  auto entries = engineEnvironment({"A=1", "NODE_USE_ENV_PROXY=0", "B=2"}, env, 37077);
  std::vector<std::string> expected = {"A=1",
                                       "B=2",
                                       "VX_PERSONAL=1",
                                       "PORT=37077",
                                       "HOST=127.0.0.1",
                                       "VX_ALLOW_ORIGINS=http://127.0.0.1:47300",
                                       "VX_DATA_DIR=" + (env.engineDir() / "data").string(),
                                       "NODE_USE_ENV_PROXY=1",
                                       "VX_END_WITH_INPUT=1"};
  EXPECT_EQ(entries, expected);
}

TEST(EngineEnvironment, AllowedOriginsAreTheServerOrAllPublicOrigins) {
  std::vector<std::string> publicOrigins = {"https://velmoracharts.com", "https://www.velmoracharts.com",
                                            "https://app.velmoracharts.com"};
  // A server that is one of the public origins allows the whole list, joined with spaces in the
  // list's order. Any other server, as in the two cases below, allows just itself.
  EXPECT_EQ(allowedOrigins("https://www.velmoracharts.com", publicOrigins),
            "https://velmoracharts.com https://www.velmoracharts.com https://app.velmoracharts.com");
  EXPECT_EQ(allowedOrigins("https://staging.velmoracharts.com", publicOrigins),
            "https://staging.velmoracharts.com");
  EXPECT_EQ(allowedOrigins("http://127.0.0.1:47300", {}), "http://127.0.0.1:47300");
}

// Another window's engine on the port: health answers until that window closes.
class OtherWindowsEngine {
 public:
  // Returns once the server is answering, so a watch started afterwards finds it at its first
  // look. Throws when the port can't be bound, which fails the test instead of letting it run
  // against nothing.
  OtherWindowsEngine() {
    server_.Get("/api/health", [this](const httplib::Request&, httplib::Response& res) {
      ++looks_;
      res.set_content(R"({"personal": true})", "application/json");
    });
    if (testing::bindTestPort(server_, kEnginePort) != kEnginePort) throw std::runtime_error("port taken");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~OtherWindowsEngine() { close(); }
  // May run twice, by hand and again from the destructor; the joinable check keeps the second call
  // from joining a finished thread.
  void close() {
    server_.stop();
    if (serving_.joinable()) serving_.join();
  }
  int looks() const { return looks_; }

 private:
  httplib::Server server_;
  std::thread serving_;
  // Counted on the server's threads and read by the test, hence atomic.
  std::atomic<int> looks_{0};
};

TEST_F(FakeEngine, AWindowThatFoundAnotherWindowsEngineStartsItsOwnWhenThatOneGoes) {
  EngineOptions options = quick();
  options.watchEvery = 20ms;
  auto proc = engine("echo VELMORA_ENGINE_READY\nexec sleep 600\n", options);
  {
    OtherWindowsEngine other;
    proc->watchOther();
    // Several looks, so that the checks below cover a watch that has gone round a few times and
    // not one that has yet to begin.
    ASSERT_TRUE(eventually([&] { return other.looks() >= 3; }));
    EXPECT_TRUE(startedPids().empty()) << "nothing started while the other engine answers";
    EXPECT_FALSE(proc->currentPid());
  }
  // The end of the block closed the other engine. The watch has to find that out and start its
  // own, with no further call from the test.
  ASSERT_TRUE(eventually([&] { return proc->currentPid().has_value(); })) << log();
  EXPECT_EQ(startedPids().size(), 1u);
  proc->stopNow();
  EXPECT_TRUE(noneAlive());
}

TEST_F(FakeEngine, StoppingTheWatchLeavesTheOtherWindowsEngineAlone) {
  EngineOptions options = quick();
  options.watchEvery = 20ms;
  auto proc = engine("echo VELMORA_ENGINE_READY\nexec sleep 600\n", options);
  OtherWindowsEngine other;
  proc->watchOther();
  // Makes sure that the watch is running when it is stopped.
  ASSERT_TRUE(eventually([&] { return other.looks() >= 1; }));
  // Must end the watch before this test returns: `other` is destroyed before `proc`, and a watch
  // still running would take its closing as the sign to start an engine.
  proc->stopNow();
  EXPECT_TRUE(startedPids().empty());
}

TEST(EmptyEngineProc, StoppingItDoesNothing) {
  // Made without a runtime or folder, so stopNow has neither an engine nor a watch to end and must
  // still return.
  EngineProc empty;
  EXPECT_TRUE(empty.empty());
  empty.stopNow();
}

}  // namespace
}  // namespace vc
