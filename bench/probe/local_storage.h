#pragma once

#include <optional>
#include <string>

#include "unique_fd.h"

namespace bench {

// How many zones the stored "zones" list holds, read from the engine's
// local-storage database as a second reader; nullopt while it cannot be read.
std::optional<int> stored_zone_count(const std::string& database);

// Wakes the driver when a file in the storage folder is written, so saving is
// timed by events instead of by hammering the database.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder);
  int fd() const { return fd_.get(); }
  // Drains the queued notifications; true when there were any.
  bool drain();

 private:
  UniqueFd fd_;
};

}  // namespace bench
