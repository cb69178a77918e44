#pragma once

// Drives tests/tray_host from a test that runs a tray item in the same
// thread: every wait pumps the default GLib main context, so the item keeps
// answering the host while the test waits for the host's reply.

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "raii.h"
#include "support_main_loop.h"

namespace tray_host {

using Clock = std::chrono::steady_clock;

inline Clock::time_point deadline_in(std::chrono::milliseconds span) { return Clock::now() + span; }

inline int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

class TrayHostProcess {
 public:
  // Longer than the host's own default wait, so a wait that timed out is reported, not lost.
  static constexpr std::chrono::milliseconds kPatience{20000};

  // Starts the host and waits until it owns the watcher name.
  static std::unique_ptr<TrayHostProcess> start(const std::string& executable, std::vector<std::string> args = {}) {
    // A host that died must fail the test's next write, not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<gchar*> argv{const_cast<gchar*>(executable.c_str())};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    gint in = -1, out = -1;
    GError* raw_error = nullptr;
    const gboolean spawned = g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                                      nullptr, nullptr, &pid, &in, &out, nullptr, &raw_error);
    shell::gtk::GErrorPtr error(raw_error);
    if (!spawned) return nullptr;
    std::unique_ptr<TrayHostProcess> host(new TrayHostProcess(pid, in, out));
    const auto first = host->read_line();
    if (first != "ready") return nullptr;
    return host;
  }

  ~TrayHostProcess() { kill(); }

  // Ends the host at once, as a crashing tray would.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
    in_.reset();
    out_.reset();
  }

  // One command, one answer line (nullopt when none came in time).
  std::optional<std::string> ask(const std::string& command) {
    if (!send(command)) return std::nullopt;
    return read_line();
  }

  // One command whose answer is lines up to "end"; nullopt on an error or
  // when the answer did not come in time.
  std::optional<std::vector<std::string>> ask_list(const std::string& command) {
    if (!send(command)) return std::nullopt;
    std::vector<std::string> lines;
    for (;;) {
      auto line = read_line();
      if (!line || line->starts_with("error")) return std::nullopt;
      if (*line == "end") return lines;
      lines.push_back(*line);
    }
  }

  bool send(const std::string& command) {
    const std::string line = command + "\n";
    return ::write(in_.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

  // The next answer line. With `pump` the default main context runs while
  // waiting; without, the caller's thread just blocks, as a program that has
  // stopped serving its event loop would.
  std::optional<std::string> read_line(bool pump = true, Clock::time_point deadline = deadline_in(kPatience)) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (!out_ || !wait_readable(pump, deadline)) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  TrayHostProcess(GPid pid, int in, int out) : pid_(pid), in_(in), out_(out) {}

  bool wait_readable(bool pump, Clock::time_point deadline) {
    if (!pump) {
      pollfd ready{out_.get(), POLLIN, 0};
      return ::poll(&ready, 1, remaining_ms(deadline)) > 0;
    }
    bool readable = false;
    shell::gtk::GSourcePtr watch(g_unix_fd_source_new(out_.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
    g_source_set_callback(
        watch.get(),
        G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_CONTINUE;
        }),
        &readable, nullptr);
    g_source_attach(watch.get(), nullptr);
    return bridge_support::pump_until([&] { return readable; }, std::chrono::milliseconds(remaining_ms(deadline)));
  }

  GPid pid_;
  shell::gtk::UniqueFd in_;
  shell::gtk::UniqueFd out_;
  std::string buffer_;
};

}  // namespace tray_host
