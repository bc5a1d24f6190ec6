// Runs a built program (or script) to its end in a folder, standard input
// from /dev/null, and keeps what it wrote on each stream.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vx::test {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit by itself
  std::string out, err;
  long long millis = 0;  // from start to end
  std::string output() const { return out + err; }
};

// `env` is added to the test's own environment for the run.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& dir,
                      const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace vx::test
