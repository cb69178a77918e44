// A separate process for the single-instance tests.
//   instance_probe <identifier> <display> <data folder, or - for none> [args...]
// Exits 0 after handing over, 2 when the guard fails. As the running copy it
// prints "primary", then "launch <argc>" per hand-over, and exits 3 when its
// standard input closes.

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "single_instance.h"

namespace {

gboolean on_stdin(gint fd, GIOCondition, gpointer loop) {
  char buffer[64];
  if (::read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: instance_probe <identifier> <display> <data folder|-> [args...]\n");
    return 64;
  }
  const std::string data_folder = std::string(argv[3]) == "-" ? "" : argv[3];
  shell::gtk::LaunchInfo launch{.args = std::vector<std::string>(argv + 4, argv + argc),
                                .working_directory = std::filesystem::current_path().string()};
  auto guard = shell::gtk::SingleInstanceGuard::acquire(argv[1], argv[2], data_folder, std::move(launch), [](shell::gtk::LaunchInfo l) {
    std::printf("launch %zu\n", l.args.size());
    std::fflush(stdout);
  });
  if (!guard) {
    std::fprintf(stderr, "error: %s\n", guard.error().c_str());
    return 2;
  }
  if (!*guard) return 0;

  std::printf("primary\n");
  std::fflush(stdout);
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref);
  g_unix_fd_add(STDIN_FILENO, G_IO_IN, on_stdin, loop.get());
  g_main_loop_run(loop.get());
  guard->reset();
  return 3;
}
