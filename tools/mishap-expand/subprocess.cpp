/*
 * Runs a child program to completion and collects its standard output, and manages temporary
 * directories. The input is written to a file in full before the fork, so the parent afterwards
 * only has to drain the output pipe, check a second pipe for an exec failure and reap the child,
 * in that order. Input files and directories take their names from the same pattern.
 */
#include "tools/mishap-expand/subprocess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tools {

namespace {

// Loops because write may accept only part of the data; an empty input succeeds without a call.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string temp_pattern() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  return (dir / "mishap-expand-XXXXXX").string();
}

// The input goes through an unlinked temporary file rather than a pipe, so that a
// child that writes much before reading all its input cannot deadlock with us.
int input_file(const std::string& input) {
  // mkstemp replaces the trailing X characters in place, so it needs a writable copy of the
  // pattern.
  std::string name = temp_pattern();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return -1;
  ::unlink(name.c_str());
  // Writing leaves the offset at the end, and the child shares that offset, so without the rewind
  // it would read end of file at once.
  if (!write_all(fd, input.data(), input.size()) || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<ProgramOutput> run_program(const std::vector<std::string>& argv,
                                         const std::string& input) {
  if (argv.empty()) return std::nullopt;
  const int in = input_file(input);
  if (in < 0) return std::nullopt;
  int out[2];
  int failed[2];  // written by the child only when exec fails; closed by a successful exec
  if (::pipe(out) != 0) {
    ::close(in);
    return std::nullopt;
  }
  if (::pipe2(failed, O_CLOEXEC) != 0) {
    ::close(in);
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  // These pointers borrow from argv, and execvp needs the closing null. Building the array before
  // the fork spares the child any allocation.
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    if (null >= 0) ::dup2(null, 2);
    ::close(out[0]);
    ::execvp(args[0], args.data());
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(failed[1], &byte, 1);
    ::_exit(127);
  }
  ::close(in);
  ::close(out[1]);
  ::close(failed[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(failed[0]);
    return std::nullopt;
  }
  ProgramOutput result;
  char buffer[65536];
  // End of file comes only once every write end is closed, hence the parent's own close of out[1]
  // above. Waiting for the child before draining could hang on a full pipe.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  char byte = 0;
  ssize_t exec_failed = 0;
  do {
    // Returns 0 if exec closed the pipe, 1 if the child reported failure.
    exec_failed = ::read(failed[0], &byte, 1);
  } while (exec_failed < 0 && errno == EINTR);
  ::close(failed[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested after waitpid so that a child whose exec failed is reaped too.
  if (exec_failed > 0) return std::nullopt;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  std::string name = temp_pattern();
  // On failure path_ stays empty, which callers can test and which makes the destructor do
  // nothing.
  if (::mkdtemp(name.data()) != nullptr) path_ = name;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tools
