#pragma once

// trayer, the XEmbed system tray of many small desktops, in a process of the
// test's own: it takes the tray selection and goes with the test.

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace bridge_support {

class Trayer {
 public:
  // `as_dock`: trayer marks its window a dock, as panels do.
  explicit Trayer(bool as_dock = false) {
    std::vector<std::string> arguments{"trayer", "--edge", "top"};
    if (as_dock) arguments.insert(arguments.end(), {"--SetDockType", "true"});
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    started_ = g_spawn_async(nullptr, argv.data(), nullptr,
                             GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                         G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                             nullptr, nullptr, &pid_, nullptr);
  }
  ~Trayer() {
    if (!started_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
  }
  Trayer(const Trayer&) = delete;
  Trayer& operator=(const Trayer&) = delete;
  bool started() const { return started_; }

 private:
  gboolean started_ = FALSE;
  GPid pid_ = 0;
};

}  // namespace bridge_support
