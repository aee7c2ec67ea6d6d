/*
 * Runs a program with its output piped, joins the pieces read, then waits for its exit status.
 */
#include "platform/process.h"

namespace vc {

Result<std::string> runAndCapture(const std::string& program, const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.pipeStdout = true;
  spec.hidden = true;
  VC_TRY_ASSIGN(auto child, startProcess(spec));
  std::string output;
  while (true) {
    std::string piece = child->readStdout();
    if (piece.empty()) break;
    output += piece;
    if (output.size() > 1 << 20) break;
  }
  int status = child->wait();
  // A child killed by a signal fails here too, and its output is dropped.
  if (status != 0) return fail(program + ": exit status " + std::to_string(status));
  return output;
}

}  // namespace vc
