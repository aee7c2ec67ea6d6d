// Runs a program in the background for end-to-end tests that act while it runs (edit files,
// press Ctrl+C) and read its output as it comes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vc::testing {

class BackgroundProgram {
 public:
  // `env` is set on top of the test's own environment; an empty value unsets a variable.
  BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env);
  ~BackgroundProgram();  // kills it when still running
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Its standard output and error so far.
  std::string out() const;
  std::string err() const;
  // Waits until the output holds `text` `count` times; false after `timeoutSeconds`.
  bool waitForOutput(const std::string& text, int timeoutSeconds, int count = 1) const;
  // Sends SIGINT, as Ctrl+C does.
  void interrupt();
  // Sends SIGHUP, as closing the terminal window does.
  void hangUp();
  // Waits for the end; the exit status, 128 + signal when killed, -1 after the time-out.
  int wait(int timeoutSeconds);

 private:
  int pid_ = -1;
  std::string outPath_, errPath_;
};

// How often `needle` occurs in `text`.
int occurrences(const std::string& text, const std::string& needle);

}  // namespace vc::testing
