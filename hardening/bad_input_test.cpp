// Hostile or broken input end to end: each case gives a plain sentence or is skipped, and
// nothing is lost or written outside its folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <thread>

#include "platform/fs.h"
#include "testing/journal_test_service.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// Each test gets its own service and temporary home, and runs the real program as a child process.
// What the child sees of them comes through vars, so a test changes vars before it calls run.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = testing::isolatedEnv(home.path());
    vars["VELMORA_CHARTS_URL"] = service.address();
    vars["VELMORA_CHARTS_TOKEN"] = service.token();
    ASSERT_TRUE(makeDirs(data()));
  }
  testing::ProgramRun run(const std::vector<std::string>& args, int timeoutSeconds = 60) {
    testing::ProgramOptions options{.env = vars, .timeoutSeconds = timeoutSeconds};
    return testing::runProgram(testing::executable(), args, options);
  }
  fs::path data() const { return fs::path(home.path()) / "velmora"; }
  void csv(const std::string& name) {
    ASSERT_TRUE(writeFileAtomic(data() / name,
                                "time,open,high,low,close\n2024-01-01 00:00,1,2,0.5,1.5\n"
                                "2024-01-01 01:00,1.5,2,1,1.2\n2024-01-01 02:00,1.2,1.3,1,1.1\n"));
    // Set a minute back, so that the program doesn't see a file written just now.
    fs::last_write_time(data() / name, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  }

  testing::JournalService service;
  testing::TempDir home;
  std::map<std::string, std::string> vars;
};

TEST_F(BadInput, ATwoGigabyteFileIsRefusedBeforeItIsSent) {
  fs::path big = fs::path(home.path()) / "big.csv";
  // The temporary stream closes at the end of this statement, so the header is on disk before the
  // file is stretched.
  std::ofstream(big) << "time,open,high,low,close\n";
  fs::resize_file(big, 2'147'483'648);  // sparse: nothing but the header is on disk
  auto upload = run({"upload", big.string()});
  EXPECT_EQ(upload.status, 1);
  // The size is given in decimal megabytes: 2147483648 / 1000000 is 2147.48, shown as 2147.5.
  EXPECT_NE(upload.out.find("big.csv is 2147.5 MB; your plan takes files up to"), std::string::npos)
      << upload.out << upload.err;
  EXPECT_EQ(fs::file_size(big), 2'147'483'648u);
}

TEST_F(BadInput, TheFolderLoopSkipsBrokenFilesAndSendsTheRest) {
  csv("EURUSD_H1.csv");
  csv("Ελληνικά_€_H1.csv");
  std::string longName = std::string(240, 'L') + ".csv";  // near the 255 bytes a name may have here
  csv(longName);
  {
    // The block closes the stream before the file's time is set; a later flush would make the file
    // look new again.
    std::ofstream zeros(data() / "zeros.csv", std::ios::binary);
    zeros << std::string(65536, '\0');
  }
  fs::last_write_time(data() / "zeros.csv", fs::file_time_type::clock::now() - std::chrono::minutes(1));
  // Links that never reach a file: self.csv points at itself, a.csv and b.csv at each other. The
  // link "again" leads back to its own folder, so a walk that followed it would go round in
  // again/again.
  fs::create_symlink("self.csv", data() / "self.csv");
  fs::create_symlink("b.csv", data() / "a.csv");
  fs::create_symlink("a.csv", data() / "b.csv");
  fs::create_directory_symlink(".", data() / "again");

  // The run has to end by itself with status 0 within the 30 seconds given below.
  vars["VELMORA_CHARTS_SYNC_ONCE"] = "1";
  auto sync = run({"sync"}, 30);
  ASSERT_EQ(sync.status, 0) << sync.out << sync.err;
  EXPECT_NE(sync.out.find("✓ EURUSD_H1.csv"), std::string::npos) << sync.out;
  EXPECT_NE(sync.out.find("✓ Ελληνικά_€_H1.csv"), std::string::npos) << sync.out;
  EXPECT_NE(sync.out.find("✓ " + longName), std::string::npos) << sync.out;
  for (const char* skipped : {"self.csv", "a.csv", "b.csv", "again"})
    EXPECT_EQ(sync.out.find(std::string("✓ ") + skipped), std::string::npos) << sync.out;
  std::cout << sync.out;
  // Every file is where it was, unchanged.
  EXPECT_EQ(fs::file_size(data() / "zeros.csv"), 65536u);
  // is_symlink looks at the link itself, so it works for a link that can't be resolved.
  EXPECT_TRUE(fs::is_symlink(data() / "self.csv"));
}

TEST_F(BadInput, AJournalOfAnotherLoginIsNamedAndNotSent) {
  fs::path link = fs::path(home.path()) / "link";
  ASSERT_TRUE(makeDirs(link));
  // journal_5001.json holding the journal of login 7001.
  ASSERT_TRUE(
      writeFileAtomic(link / "journal_5001.json",
                      readFile(testing::sourceDir() + "/journal/testdata/mt4_history.json").value_or("")));
  auto journal = run({"journal"});
  // The login in the file's name is held against the one in its content, and the sentence names
  // both.
  EXPECT_NE(journal.out.find("✗ journal_5001.json: written for account 7001, not for account 5001\n"),
            std::string::npos)
      << journal.out << journal.err;
  // Either no journal reached the service at all, or what did has no record under the key of login
  // 7001.
  EXPECT_TRUE(service.journal().is_null() || !service.journal().contains("mt4:7001@Velmora-Demo"));
}

TEST_F(BadInput, AnAnswerOfTenMegabytesIsASentence) {
  httplib::Server huge;
  huge.Get(".*", [](const httplib::Request&, httplib::Response& response) {
    // 10 * 1024 * 1024 is 10485760 bytes, above the 8 MB both sentences name. The brackets never
    // close, so the body isn't valid JSON either.
    response.set_content(std::string(10 * 1024 * 1024, '['), "application/json");
  });
  // Bound before the thread starts, so the port is known here; the wait below makes sure the
  // server is listening before a program calls it.
  int port = huge.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { huge.listen_after_bind(); });
  while (!huge.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  vars["VELMORA_CHARTS_URL"] = "http://127.0.0.1:" + std::to_string(port);
  auto files = run({"files"}, 30);
  auto status = run({"status"}, 30);
  // stop makes listen_after_bind return, so the join can finish. Both come before the checks, as a
  // thread still joinable at its destruction would end the test program.
  huge.stop();
  serving.join();
  // The list of files says it is too long to read; other answers that large are errors.
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(files.out,
            "Your list of files is too long to read here (over 8 MB). See your files in the web app: "
            "http://127.0.0.1:" +
                std::to_string(port) + "\n");
  // Here the oversized answer shows up as the reason in the "Signed in" line, with the size limit
  // named.
  EXPECT_NE(
      status.out.find("Signed in:   no (Velmora Charts sent an answer too large to read (over 8 MB). Try "
                      "again later)\n"),
      std::string::npos)
      << status.out;
}

}  // namespace
}  // namespace vc
