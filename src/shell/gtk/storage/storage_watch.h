#pragma once

// A data folder that was usable at start can stop being so while the program
// runs: removed, its contents removed, its file system filled, made
// read-only. The engine then drops the pages' changes without a word, so the
// watch says so, once. It reacts to events only: a change in the folder,
// and each time the pages may be about to store a change.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data_folder.h"
#include "raii.h"

namespace shell::gtk {

class StorageWatch {
 public:
  using OnProblem = std::function<void(const std::string& problem)>;
  StorageWatch(std::string folder, OnProblem on_problem);
  ~StorageWatch();
  StorageWatch(const StorageWatch&) = delete;
  StorageWatch& operator=(const StorageWatch&) = delete;

  // Looks at the folder once the loop is idle: the engine's writes of one
  // commit, or the page commands of one step of the user's, make one look,
  // not one each. Nothing is left to run once it has looked.
  void check_soon();
  // Looks at the folder now; reports a problem once, then watches no more.
  void check();

 private:
  void watch(const std::string& path);
  void watch_local_storage();
  std::optional<std::string> local_storage_problem() const;
  void stop();
  static gboolean run_check(gpointer self);
  static void on_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent, gpointer self);

  std::string folder_;
  std::optional<FolderIdentity> identity_;
  OnProblem on_problem_;
  std::vector<GObjectPtr<GFileMonitor>> monitors_;
  // The engine's local-storage folder, once it was seen.
  std::optional<FolderIdentity> local_storage_;
  GSourcePtr pending_check_;
  bool reported_ = false;
};

}  // namespace shell::gtk
