#include "storage_watch.h"

#include <string_view>

#include "guarded_call.h"

namespace shell::gtk {
namespace {

// The check's own probe file comes and goes in the folder: it is no news,
// and taken for news it would make each check call for the next.
constexpr std::string_view kProbePrefix = ".write-test-";

}  // namespace

StorageWatch::StorageWatch(std::string folder, OnProblem on_problem)
    : folder_(std::move(folder)), identity_(folder_identity(folder_)), on_problem_(std::move(on_problem)) {
  // The folder itself (removed, replaced, emptied) and the engine's files
  // inside it (each commit of the pages' storage).
  watch(folder_);
  watch_local_storage();
}

// Watched once it exists: GIO would poll for a folder that is missing. For
// the same reason, once it goes the watch reports and ends.
void StorageWatch::watch_local_storage() {
  if (local_storage_) return;
  const std::string path = folder_ + "/localstorage";
  local_storage_ = folder_identity(path);
  if (local_storage_) watch(path);
}

StorageWatch::~StorageWatch() { stop(); }

void StorageWatch::watch(const std::string& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GObjectPtr<GFileMonitor> monitor(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
  if (!monitor) return;
  g_signal_connect(monitor.get(), "changed", G_CALLBACK(on_changed), this);
  monitors_.push_back(std::move(monitor));
}

void StorageWatch::stop() {
  for (auto& monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor.get(), this);
    g_file_monitor_cancel(monitor.get());
  }
  monitors_.clear();
  pending_check_.reset();
}

// The folder stays but what the engine keeps in it went (`rm -rf folder/*`):
// the engine goes on writing into files that no longer have a name.
std::optional<std::string> StorageWatch::local_storage_problem() const {
  if (!local_storage_ || folder_identity(folder_ + "/localstorage") == local_storage_) return std::nullopt;
  return "its contents were removed";
}

void StorageWatch::check_soon() {
  if (reported_ || pending_check_) return;
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, &StorageWatch::run_check, this, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  pending_check_.reset(source);
}

gboolean StorageWatch::run_check(gpointer self) {
  auto* watch = static_cast<StorageWatch*>(self);
  watch->pending_check_.reset();
  guarded_call("data folder check", [&] { watch->check(); });
  return G_SOURCE_REMOVE;
}

void StorageWatch::check() {
  if (reported_) return;
  std::optional<std::string> problem =
      identity_ ? folder_problem_now(folder_, *identity_) : std::optional<std::string>("it was removed");
  if (!problem) problem = local_storage_problem();
  if (!problem) {
    watch_local_storage();
    return;
  }
  reported_ = true;
  stop();
  on_problem_(*problem);
}

void StorageWatch::on_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent, gpointer data) {
  guarded_call("data folder watch", [&] {
    GCharPtr name(g_file_get_basename(file));
    if (name && std::string_view(name.get()).starts_with(kProbePrefix)) return;
    static_cast<StorageWatch*>(data)->check_soon();
  });
}

}  // namespace shell::gtk
