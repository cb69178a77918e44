#pragma once

#include <sys/types.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "unique_fd.h"

namespace bench {

struct SpawnOptions {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of ours
  bool pipe_stdin = false;
  bool pipe_stdout = false;
  std::string stderr_path;  // empty: inherit
};

// A started program. Dropping it kills what is still running of it.
class Child {
 public:
  static std::optional<Child> spawn(const SpawnOptions& options, std::string& error);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return out_.get(); }
  bool running() const { return !exit_status_; }

  bool write_line(const std::string& line);
  // Reads what the pipe holds now and keeps the complete lines.
  void read_available();
  std::optional<std::string> next_line();

  // The exit status once the program has ended within timeout_ms.
  std::optional<int> wait_exit(double timeout_ms);
  void kill_now();

 private:
  Child() = default;

  pid_t pid_ = -1;
  UniqueFd in_;
  UniqueFd out_;
  std::string partial_;
  std::deque<std::string> lines_;
  std::optional<int> exit_status_;
};

}  // namespace bench
