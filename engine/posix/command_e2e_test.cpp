// The engine command of the real executable: on, off, status and run, with the real engine,
// with the fake Node download site on its fixed port, and with a fake runtime.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>

#include "engine/posix/process_watch.h"
#include "platform/desktop.h"
#include "platform/http.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "testing/fake_node_dist.h"
#include "testing/fixed_port.h"
#include "testing/ports.h"
#include "testing/run_program.h"

namespace vc {
namespace {

using namespace std::chrono_literals;
using Vars = std::map<std::string, std::string>;

// Several tests compare this with the whole output, so an extra line printed at the start or on
// stopping fails them.
const std::string kRunning = "Data engine running at http://127.0.0.1:37077. Press Ctrl+C to stop.\n";

// Lays the changes over this test process's own environment. An empty value removes the variable
// instead of setting it to nothing. The map keeps one entry for each name, so a changed PORT
// replaces the inherited one and doesn't stand beside it.
std::vector<std::string> environmentWith(const Vars& changes) {
  std::map<std::string, std::string> merged;
  for (const auto& entry : environmentEntries()) {
    // The first equals sign ends the name, so "A=b=c" gives A the value "b=c". An entry without
    // one is left out.
    auto equals = entry.find('=');
    if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty())
      merged.erase(name);
    else
      merged[name] = value;
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

// The executable running in the background, its standard output collected.
class Running {
 public:
  // Returns as soon as the program is started, not when it is ready; tests call waitFor for that.
  // A failed start throws, because the other methods use process_ without checking it.
  Running(const std::vector<std::string>& args, const Vars& env) {
    ProcessSpec spec;
    spec.program = testing::executable();
    spec.args = args;
    spec.environment = environmentWith(env);
    spec.pipeStdout = true;
    auto started = startProcess(spec);
    if (!started) throw std::runtime_error(started.error().message);
    process_ = std::move(*started);
    reader_ = std::thread([this] {
      for (;;) {
        // The read can block for as long as the program is quiet, so it comes before the lock is
        // taken; otherwise waitFor and out would be stuck behind it. An empty piece means the
        // output has ended.
        std::string piece = process_->readStdout();
        std::lock_guard lock(mutex_);
        if (piece.empty()) break;
        out_ += piece;
        changed_.notify_all();
      }
      ended_ = true;
      changed_.notify_all();
    });
  }
  // The order matters: the reader comes back when the output ends, so joining it before the kill
  // would wait on a program that is still running. This also runs after interrupt has waited for
  // the program, so kill and wait must both accept a process that has already ended.
  ~Running() {
    process_->kill();
    process_->wait();
    reader_.join();
  }

  // Waits until the text has appeared anywhere in the output so far, the output has ended, or the
  // limit has passed. The second search tells these apart: a program that exits early without the
  // text gives false at once instead of using up the 30 seconds.
  bool waitFor(const std::string& text, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return out_.find(text) != std::string::npos || ended_; }) &&
           out_.find(text) != std::string::npos;
  }
  std::string out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  // Ctrl+C.
  int interrupt() {
    // The signal goes to the program's own process alone, whereas Ctrl+C in a terminal reaches the
    // whole foreground group. The engine therefore has to be ended by the program and not by the
    // same signal.
    testing::runProgram("/bin/kill", {"-INT", std::to_string(process_->pid())});
    return process_->wait();
  }
  Process& process() { return *process_; }

 private:
  std::unique_ptr<Process> process_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  bool ended_ = false;
};

// Gives the path of the node on PATH, or an empty string when there is none or it is older than
// 18; tests that need the real engine then skip.
std::string installedNode() {
  std::string node = findOnPath("node");
  if (node.empty()) return {};
  auto version = testing::runProgram(node, {"--version"});
  // atoi starts after the "v" and stops at the first dot, so "v22.12.0" gives 22. Output of
  // another form gives 0 and counts as too old.
  int major = version.out.size() > 1 && version.out[0] == 'v' ? std::atoi(version.out.c_str() + 1) : 0;
  return major >= 18 ? node : std::string();
}

// True when an engine in personal mode answers on the fixed port. A refused connection, another
// status or another body all give false, so the tests also use it to see that the engine has gone.
// The search is for the exact text, with no space after the colon.
bool healthSaysPersonal() {
  auto http = newHttpClient(std::chrono::seconds(5));
  HttpRequest request;
  request.url = "http://127.0.0.1:37077/api/health";
  // A proxy set on the test machine must not get a request meant for this PC.
  request.noProxy = true;
  request.headers = {{"X-Velmora-Engine", "1"}};
  auto answer = http->send(request);
  return answer && answer->status == 200 && answer->body.find("\"personal\":true") != std::string::npos;
}

class EngineCommand : public ::testing::Test {
 protected:
  // Points the program at the temporary home, so that the settings, the unpacked engine and the
  // log stay apart from the user's own. Entries in `more` win over the isolated ones.
  Vars env(Vars more = {}) {
    Vars vars = testing::isolatedEnv(home_.path());
    for (auto& [name, value] : more) vars[name] = value;
    return vars;
  }
  fs::path engineDir() const { return fs::path(home_.path()) / "velmora" / "engine"; }
  fs::path offMarker() const { return fs::path(home_.path()) / "velmora" / "settings" / "engine-off"; }
  // Lists the unpacked engine builds. The iterator throws when the engine folder doesn't exist, so
  // call this after a run has made it.
  std::vector<fs::path> unpackedFolders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(engineDir()))
      if (entry.path().filename().string().starts_with("vx-")) found.push_back(entry.path());
    return found;
  }
  testing::TempDir home_;
};

TEST_F(EngineCommand, OffAndOnWriteAndDeleteTheMarker) {
  auto run = [&](std::vector<std::string> args) {
    // Each call is a new process, so a setting carries over from one to the next through the files
    // in home_ alone.
    return testing::runProgram(testing::executable(), args, {env()});
  };
  auto off = run({"engine", "off"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "Free data from your PC: off. Your charts use Velmora Charts' own data sources.\n");
  EXPECT_EQ(readFile(offMarker()).value_or(""), "off\n");
  EXPECT_EQ(run({"engine"}).out, "Free data from your PC: off (not running)\n");

  // "data" works as another word for "engine", and the case of "ON" doesn't matter.
  auto on = run({"data", "ON"});
  EXPECT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.out, "Free data from your PC: on. It starts with velmora-charts.\n");
  EXPECT_FALSE(fs::exists(offMarker()));
  EXPECT_EQ(run({"engine", "status"}).out, "Free data from your PC: on (not running)\n");
  EXPECT_EQ(run({"engine", "on"}).status, 0);  // already on
}

TEST_F(EngineCommand, RunStartsTheEngineOnceAndCtrlCStopsIt) {
  std::string node = installedNode();
  if (node.empty()) GTEST_SKIP() << "no node 18 or later installed";
  // An engine that took over PORT=8080 from the shell would not answer on 37077, so the health
  // check below also shows that the variable was not passed on.
  Vars vars = env({{"PORT", "8080"}, {"VX_LEVEL", "2"}, {"HOST", "0.0.0.0"}});
  {
    Running engine({"engine", "run"}, vars);
    ASSERT_TRUE(engine.waitFor(kRunning)) << engine.out();
    EXPECT_TRUE(healthSaysPersonal());
    auto status = testing::runProgram(testing::executable(), {"engine"}, {vars});
    EXPECT_EQ(status.out, "Free data from your PC: on (running at http://127.0.0.1:37077)\n");

    // A second window finds the engine answering and starts none of its own.
    {
      Running second({"engine", "run"}, vars);
      ASSERT_TRUE(second.waitFor(kRunning)) << second.out();
      // Stopping the second window must not take the first one's engine with it; the health check
      // that follows would fail.
      EXPECT_EQ(second.interrupt(), 0);
    }
    EXPECT_TRUE(healthSaysPersonal());
    EXPECT_EQ(engine.interrupt(), 0);
    EXPECT_EQ(engine.out(), kRunning);
  }
  EXPECT_TRUE(eventually([] { return !healthSaysPersonal(); }));

  // The next start of the same build unpacks nothing.
  auto folders = unpackedFolders();
  ASSERT_EQ(folders.size(), 1u);
  // The time is kept in nanoseconds, so even a rewrite with the same content shows up as a change.
  auto unpackedAt = statPath(folders[0] / "server.js").mtimeNs;
  {
    Running engine({"engine", "run"}, vars);
    ASSERT_TRUE(engine.waitFor(kRunning)) << engine.out();
    EXPECT_EQ(engine.interrupt(), 0);
  }
  EXPECT_EQ(unpackedFolders(), folders);
  EXPECT_EQ(statPath(folders[0] / "server.js").mtimeNs, unpackedAt);

  // Code planted in the unpacked engine (the data folder may be synced from another PC) never
  // runs: require("./lib/config") would load "lib/config" before "lib/config.js".
  std::string ran = home_ / "planted-ran";
  // The planted module leaves a file behind and then loads the real config, so the engine would
  // start normally even if it ran. The file `ran` is what would give it away.
  ASSERT_TRUE(
      writeFileAtomic(folders[0] / "lib" / "config", "require('fs').writeFileSync('" + ran +
                                                         "', '');\n"
                                                         "module.exports = require('./config.js');\n"));
  {
    Running engine({"engine", "run"}, vars);
    ASSERT_TRUE(engine.waitFor(kRunning)) << engine.out();
    EXPECT_TRUE(healthSaysPersonal());
    EXPECT_EQ(engine.interrupt(), 0);
  }
  EXPECT_FALSE(fs::exists(ran));
  // Starting must also put the folder back as it was unpacked, not just avoid the extra file.
  EXPECT_FALSE(fs::exists(folders[0] / "lib" / "config"));
  auto log = readFile(engineDir() / "engine.log").value_or("");
  EXPECT_NE(log.find("VELMORA_ENGINE_READY"), std::string::npos) << log;
}

TEST_F(EngineCommand, TheSecondWindowStartsItsOwnEngineWhenTheFirstCloses) {
  if (installedNode().empty()) GTEST_SKIP() << "no node 18 or later installed";
  Vars vars = env();
  // Held by pointer so that the first window can be destroyed in the middle of the test while the
  // second goes on.
  auto first = std::make_unique<Running>(std::vector<std::string>{"engine", "run"}, vars);
  ASSERT_TRUE(first->waitFor(kRunning)) << first->out();
  Running second({"engine", "run"}, vars);
  ASSERT_TRUE(second.waitFor(kRunning)) << second.out();
  EXPECT_EQ(first->interrupt(), 0);
  first.reset();
  // The second window has to notice that the port no longer answers and then start node, so this
  // gets a limit of its own.
  EXPECT_TRUE(eventually([] { return healthSaysPersonal(); }, 20s)) << "the second window's engine";
  // Taking over prints nothing: the line from its start is still the whole output.
  EXPECT_EQ(second.out(), kRunning);
  EXPECT_EQ(second.interrupt(), 0);
  EXPECT_TRUE(eventually([] { return !healthSaysPersonal(); }));
}

TEST_F(EngineCommand, AnotherServerOnThePortMeansThePortIsTaken) {
  if (installedNode().empty()) GTEST_SKIP() << "no node 18 or later installed";
  // The first case answers like a health page that isn't personal, the second with a 404. Neither
  // may be taken for another window's engine, which would make the program wait instead of
  // failing.
  for (std::string answer : {std::string(R"({"personal": false})"), std::string()}) {
    SCOPED_TRACE(answer);
    httplib::Server other;
    other.Get("/api/health", [&](const httplib::Request&, httplib::Response& res) {
      if (answer.empty())
        res.status = 404;
      else
        res.set_content(answer, "application/json");
    });
    // The port is bound here and the loop below waits until the server runs, so the program can't
    // find the port free or silent.
    ASSERT_EQ(testing::bindTestPort(other, 37077), 37077);
    std::thread serving([&] { other.listen_after_bind(); });
    while (!other.is_running()) std::this_thread::sleep_for(1ms);
    auto run = testing::runProgram(testing::executable(), {"engine", "run"}, {env()});
    // Stopped and joined before the checks: a std::thread destroyed while still joinable ends the
    // whole test process.
    other.stop();
    serving.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err,
        "\nProblem: port 37077 on this PC is taken by another program, so the data engine can't start\n");
  }
}

TEST_F(EngineCommand, DownloadsTheRuntimeOnceAndUsesIt) {
  std::string node = installedNode();
  // The downloaded "runtime" hands over to the installed node when there is one, so that the
  // real engine answers; otherwise it only says it is ready.
  testing::FakeNodeDist::Options options;
  options.port = testing::kNodeDistPort;
  testing::FakeNodeDist site(options);
  // With this PATH the program finds no installed node and has to download one. The node found
  // above is passed in its own variable for the downloaded script to use.
  Vars vars = env({{"PATH", "/nonexistent"}, {"VC_FAKE_NODE_RUNS", node}});
  {
    Running engine({"engine", "run"}, vars);
    ASSERT_TRUE(engine.waitFor(kRunning)) << engine.out();
    EXPECT_EQ(engine.out(), "Getting Node.js v22.12.0 from 127.0.0.1 (about 30 MB, once)…\n" + kRunning);
    if (!node.empty()) {
      EXPECT_TRUE(healthSaysPersonal());
    }
    EXPECT_EQ(engine.interrupt(), 0);
  }
  fs::path runtime = engineDir() / "node-v22.12.0" / "node";
  // The unpacked file must match the script in the site's archive byte for byte.
  EXPECT_EQ(readFile(runtime).value_or(""), options.nodeScript);
  EXPECT_EQ(site.archiveRequests(), 1);
  {
    Running engine({"engine", "run"}, vars);
    ASSERT_TRUE(engine.waitFor(kRunning)) << engine.out();
    // No "Getting" line this time, and the request count below stays at 1: the runtime from the
    // first run is used again.
    EXPECT_EQ(engine.out(), kRunning);
    EXPECT_EQ(engine.interrupt(), 0);
  }
  EXPECT_EQ(site.archiveRequests(), 1);

  // A runtime changed in the data folder (synced from another PC, say) is never run.
  std::string ran = home_ / "planted-ran";
  // Planted as an executable at the very path the program uses, so a check that looked just for a
  // file there would run it and create `ran`.
  ASSERT_TRUE(writeFileAtomic(runtime, "#!/bin/sh\ntouch " + ran + "\n", Access::Executable));
  {
    Running engine({"engine", "run"}, vars);
    ASSERT_TRUE(engine.waitFor(kRunning)) << engine.out();
    EXPECT_EQ(engine.out(), "Getting Node.js v22.12.0 from 127.0.0.1 (about 30 MB, once)…\n" + kRunning);
    EXPECT_EQ(engine.interrupt(), 0);
  }
  // One more request shows that the changed runtime was fetched again, and the next check that the
  // planted file was replaced.
  EXPECT_EQ(site.archiveRequests(), 2);
  EXPECT_EQ(readFile(runtime).value_or(""), options.nodeScript);
  EXPECT_FALSE(fs::exists(ran));
}

TEST_F(EngineCommand, AWrongChecksumIsRefusedAndNothingIsWritten) {
  // Pairs what the fake site does wrong with the problem the program must report. The two messages
  // differ, so each case shows which of the checksum comparisons refused the download.
  struct Case {
    testing::FakeNodeDist::Fault fault;
    std::string problem;
  } cases[] = {
      {testing::FakeNodeDist::Fault::WrongChecksum,
       "the Node.js download didn't match 127.0.0.1's checksum, so it wasn't used"},
      // Archive and list both changed on the site: only the checksum the executable carries
      // tells.
      {testing::FakeNodeDist::Fault::Forged,
       "the Node.js download didn't match the checksum that this app carries for Node.js v22.12.0, so it "
       "wasn't used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    testing::FakeNodeDist site({c.fault, testing::kNodeDistPort});
    auto run =
        testing::runProgram(testing::executable(), {"engine", "run"}, {env({{"PATH", "/nonexistent"}})});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Getting Node.js v22.12.0 from 127.0.0.1 (about 30 MB, once)…\n");
    EXPECT_EQ(run.err, "\nProblem: " + c.problem + "\n");
    // A folder left here could be taken for a finished runtime by the next start.
    EXPECT_FALSE(fs::exists(engineDir() / "node-v22.12.0"));
  }
}

TEST_F(EngineCommand, TheEngineNeverOutlivesTheProgramEvenWhenItIsKilled) {
  std::string pidFile = home_ / "engine.pid";
  std::string envFile = home_ / "engine.env";
  std::string fakeNode = home_ / "node";
  // The script notes its pid and its environment before it prints the ready line, so both files
  // are complete once waitFor returns. exec then puts sleep in the shell's place under the same
  // pid, and that pid is the one watched below.
  ASSERT_TRUE(writeFileAtomic(fakeNode,
                              "#!/bin/sh\necho $$ > " + pidFile + "\nenv > " + envFile +
                                  "\necho VELMORA_ENGINE_READY\nexec /bin/sleep 600\n",
                              Access::Executable));
  Vars vars = env(
      {{"VELMORA_NODE", fakeNode}, {"PORT", "8080"}, {"VX_LEVEL", "2"}, {"VELMORA_CHARTS_TOKEN", "secret"}});
  int enginePid = 0;
  {
    Running program({"engine", "run"}, vars);
    ASSERT_TRUE(program.waitFor(kRunning)) << program.out();
    enginePid = std::stoi(readFile(pidFile).value_or("0"));
    ASSERT_TRUE(processAlive(enginePid));
    program.process().kill();
    program.process().wait();
  }
  EXPECT_TRUE(eventually([&] { return !processAlive(enginePid); })) << "the engine outlived the program";

  // The added newline lets the first variable match as well. With a newline on both sides a search
  // finds a whole entry: "\nPORT=37077\n" doesn't match inside a longer name or value.
  std::string seen = "\n" + readFile(envFile).value_or("");
  EXPECT_NE(seen.find("\nVX_END_WITH_INPUT=1\n"), std::string::npos);
  EXPECT_NE(seen.find("\nPORT=37077\n"), std::string::npos);
  EXPECT_EQ(seen.find("PORT=8080"), std::string::npos);
  EXPECT_EQ(seen.find("VX_LEVEL"), std::string::npos);
  // Looks for the token's value and not its name, so passing it on under another name would fail
  // too.
  EXPECT_EQ(seen.find("secret"), std::string::npos);
  EXPECT_NE(seen.find("\nVX_PERSONAL=1\n"), std::string::npos);
}

// A runtime manager's shim may start the real node out of the engine's tree (here in a
// session of its own), where killing the program can't reach it: it ends by itself when the
// program's end of its standard input closes.
TEST_F(EngineCommand, AnEngineThatLeftTheTreeEndsWithTheKilledProgram) {
  std::string node = installedNode();
  if (node.empty()) GTEST_SKIP() << "no node 18 or later installed";
  std::string shim = home_ / "node-shim";
  // setsid forks when it leads a process group, and -w then makes it wait for node. Without that
  // the shim would exit at once and look like an engine that had stopped.
  ASSERT_TRUE(writeFileAtomic(shim, "#!/bin/sh\nexec setsid -w " + node + " \"$@\"\n", Access::Executable));
  {
    Running program({"engine", "run"}, env({{"VELMORA_NODE", shim}}));
    ASSERT_TRUE(program.waitFor(kRunning)) << program.out();
    // Shows that the real node is serving before the kill; otherwise the check at the end would
    // pass with nothing to end.
    ASSERT_TRUE(healthSaysPersonal());
    program.process().kill();
    program.process().wait();
  }
  EXPECT_TRUE(eventually([] { return !healthSaysPersonal(); })) << "the engine outlived the program";
}

}  // namespace
}  // namespace vc
