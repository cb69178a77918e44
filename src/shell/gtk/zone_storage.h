#pragma once

// Where the web engine keeps the pages' local storage (the zones and their
// style), and what the user is told when zones cannot be kept: at start, and
// when the data folder fails while the program runs.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "data_folder.h"
#include "raii.h"

namespace shell::gtk {

class StorageCopy;
class StorageWatch;

class ZoneStorage {
 public:
  // Shows a notice to the user: headline, details.
  using Tell = std::function<void(std::string, std::string)>;
  ZoneStorage(DataFolder folder, std::string identifier, Tell tell);
  ~ZoneStorage();
  ZoneStorage(const ZoneStorage&) = delete;
  ZoneStorage& operator=(const ZoneStorage&) = delete;

  // The data manager for the one web context: on the data folder when it is
  // usable, else on a private copy of what it holds, else in memory.
  GObjectPtr<WebKitWebsiteDataManager> make_data_manager();

  // The pages may be about to store a change: a failed folder is said now,
  // before the change is lost.
  void zones_may_change();

 private:
  void report_changes_not_kept(const std::string& problem);
  void report_nothing_kept();

  DataFolder folder_;
  std::string identifier_;
  Tell tell_;
  std::unique_ptr<StorageCopy> copy_;
  std::unique_ptr<StorageWatch> watch_;
};

}  // namespace shell::gtk
