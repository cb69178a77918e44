#pragma once

// What the pages stored must show even when their data folder cannot be
// written (read-only, full, a path the engine cannot take): the engine then
// works on a private copy of the folder's local storage, and nothing is ever
// written to the folder itself.

#include <memory>
#include <string>

namespace shell::gtk {

class StorageCopy {
 public:
  // nullptr when there is nothing to read (no folder where the data folder
  // belongs) or no private place can take the copy. The copy is made in a
  // new 0700 folder inside the instance folder (else the temporary folder).
  static std::unique_ptr<StorageCopy> make(const std::string& data_folder, const std::string& identifier);
  ~StorageCopy();  // the copy goes with it
  StorageCopy(const StorageCopy&) = delete;
  StorageCopy& operator=(const StorageCopy&) = delete;

  // Where the engine keeps its data instead.
  const std::string& path() const { return path_; }

 private:
  explicit StorageCopy(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace shell::gtk
