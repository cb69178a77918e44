/*
 * Starts a program with fork and execv, optionally wiring its stdin and stdout to pipes, then lets
 * the driver feed it lines, collect its output line by line and reap it. spawn is the only way to
 * get a Child. read_available and next_line share partial_ and lines_, so a line split across two
 * reads is joined before it is handed out. exit_status_ is set by whichever of wait_exit or
 * kill_now sees the end first; from then on both return at once and the destructor leaves the
 * process alone.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "clock.h"

namespace bench {

std::optional<Child> Child::spawn(const SpawnOptions& options, std::string& error) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  // The pipes are close-on-exec so the program does not inherit spare pipe ends; dup2 onto 0 and 1
  // makes copies without that flag, and those survive execv.
  if (options.pipe_stdin && pipe2(in_pipe, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (options.pipe_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Built before fork; the pointers point into options.argv, so they stay valid only while options
  // lives.
  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (pid == 0) {
    // Only async-signal-safe work from here on, then exec.
    if (in_pipe[0] >= 0) dup2(in_pipe[0], 0);
    if (out_pipe[1] >= 0) dup2(out_pipe[1], 1);
    if (!options.stderr_path.empty()) {
      const int fd = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 2);
    }
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    // 127 marks an execv that failed, the code shells use for a command that could not be run.
    _exit(127);
  }
  Child child;
  child.pid_ = pid;
  // The parent closes its copy of the child's end of each pipe, so each side can see end-of-file
  // once the other closes its end.
  if (in_pipe[0] >= 0) {
    close(in_pipe[0]);
    child.in_.reset(in_pipe[1]);
  }
  if (out_pipe[1] >= 0) {
    close(out_pipe[1]);
    child.out_.reset(out_pipe[0]);
    // Non-blocking, so read_available returns at once on an empty pipe instead of stalling the
    // caller's poll loop.
    fcntl(out_pipe[0], F_SETFL, fcntl(out_pipe[0], F_GETFL) | O_NONBLOCK);
  }
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      partial_(std::move(other.partial_)),
      lines_(std::move(other.lines_)),
      exit_status_(other.exit_status_) {}

Child::~Child() {
  if (pid_ > 0 && !exit_status_) kill_now();
}

bool Child::write_line(const std::string& line) {
  if (!in_) return false;
  const std::string text = line + "\n";
  return ::write(in_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void Child::read_available() {
  if (!out_) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
    // End-of-file (0) and an empty non-blocking pipe (-1) both end the loop. Text after the last
    // newline waits in partial_: reads of "rea" then "dy\nx" leave lines_ holding "ready" and
    // partial_ holding "x".
    if (n <= 0) break;
    partial_.append(buffer, static_cast<size_t>(n));
  }
  for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
    lines_.push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
}

std::optional<std::string> Child::next_line() {
  read_available();
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

std::optional<int> Child::wait_exit(double timeout_ms) {
  if (exit_status_) return exit_status_;
  const double deadline = now_ms() + timeout_ms;
  // Only while tearing down, never during a measurement: a short poll is fine.
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A death by signal is numbered as shells do it: SIGKILL gives 128 + 9 = 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    if (done < 0 && errno == ECHILD) {  // reaped elsewhere: ended, status unknown
      exit_status_ = -1;
      return exit_status_;
    }
    if (now_ms() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Child::kill_now() {
  if (pid_ <= 0 || exit_status_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // A blocking wait is acceptable here because SIGKILL cannot be caught; it also keeps the process
  // from staying behind as a zombie.
  waitpid(pid_, &status, 0);
  exit_status_ = 128 + SIGKILL;
}

}  // namespace bench
