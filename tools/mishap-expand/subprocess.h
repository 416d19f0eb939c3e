// Running a helper program (rustfmt, rustc) with a text on its standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tools {

struct ProgramOutput {
  int status = 0;  // exit status; -1 when the program died of a signal
  std::string out;
};

// Runs `argv` (looked up on PATH) with `input` as its standard input and its standard
// error discarded. nullopt when the program cannot be started.
std::optional<ProgramOutput> run_program(const std::vector<std::string>& argv,
                                         const std::string& input);

// A fresh directory under the system's temporary directory, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tools
