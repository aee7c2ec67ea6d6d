// Runs a program as a subprocess for end-to-end tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vc::testing {

struct ProgramRun {
  int status = -1;  // exit status, 128 + signal when killed
  std::string out;
  std::string err;
};

struct ProgramOptions {
  // Variables set on top of the test's own environment; an empty value unsets it.
  std::map<std::string, std::string> env;
  std::string input;  // standard input
  std::string workingDir;
  int timeoutSeconds = 120;  // killed after that
  // Standard output on a pseudo-terminal (without line-end translation) instead of a pipe,
  // so that the program writes as it does to a console window. POSIX only.
  bool outputOnTerminal = false;
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

// The built executable under test.
std::string executable();

// The source tree, for fixtures.
std::string sourceDir();

// A fresh temporary folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// An environment for the executable that keeps everything inside `home`: HOME,
// VELMORA_CHARTS_HOME and the link folder point there, no token and no proxy leak in.
std::map<std::string, std::string> isolatedEnv(const std::string& home);

}  // namespace vc::testing
