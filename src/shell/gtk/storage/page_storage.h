#pragma once

// Where the web engine keeps the pages' local storage, and what is reported
// when it cannot be kept: at start, and when the data folder fails while the
// program runs.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "data_folder.h"
#include "raii.h"
#include "shell/problems.h"

namespace shell::gtk {

class StorageCopy;
class StorageWatch;

class PageStorage {
 public:
  using Report = std::function<void(const shell::StorageProblem&)>;
  PageStorage(DataFolder folder, std::string identifier, Report report);
  ~PageStorage();
  PageStorage(const PageStorage&) = delete;
  PageStorage& operator=(const PageStorage&) = delete;

  // The data manager for the one web context: on the data folder when it is
  // usable, else on a private copy of what it holds, else in memory.
  // Removes the private copies that earlier runs left behind.
  GObjectPtr<WebKitWebsiteDataManager> make_data_manager();

  // The pages may be about to store a change: a failed folder is reported
  // before the engine commits it (about half a second later). One step of
  // the user's brings several page commands; the folder is looked at once,
  // when the loop is idle, not on the way of each.
  void check_before_change();

 private:
  GObjectPtr<WebKitWebsiteDataManager> data_manager_beside_folder();
  void report(shell::StorageProblem::Kind kind, const std::string& reason);

  DataFolder folder_;
  std::string identifier_;
  Report report_;
  std::unique_ptr<StorageCopy> copy_;
  std::unique_ptr<StorageWatch> watch_;
};

}  // namespace shell::gtk
