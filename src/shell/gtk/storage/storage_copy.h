#pragma once

// What the pages stored must show even when their data folder cannot be
// written (read-only, full, a path the engine cannot take): the engine then
// works on a private copy of the folder, and nothing is ever written to the
// folder itself.

#include <memory>
#include <string>

#include "raii.h"
#include "shell/types.h"

namespace shell::gtk {

class StorageCopy {
 public:
  // A complete copy of `data_folder` (which must be a folder), in a new 0700
  // folder inside the application's private runtime folder, else inside its
  // private folder in the user's cache folder. Where no complete copy can be
  // made, the error says why and nothing of it is left behind: a copy that
  // lacks a file would show the pages less than what is stored.
  static shell::Result<std::unique_ptr<StorageCopy>> make(const std::string& data_folder,
                                                          const std::string& identifier);
  ~StorageCopy();  // the copy goes with it
  StorageCopy(const StorageCopy&) = delete;
  StorageCopy& operator=(const StorageCopy&) = delete;

  // Where the engine keeps its data instead.
  const std::string& path() const { return path_; }

 private:
  StorageCopy(std::string path, UniqueFd owner_lock) : path_(std::move(path)), owner_lock_(std::move(owner_lock)) {}
  std::string path_;
  // Locked for as long as the copy is in use: the lock, not a process id,
  // tells a copy in use from one left behind, across pid namespaces and
  // machines sharing a home folder alike.
  UniqueFd owner_lock_;
};

// Removes the copies left behind: a program that was killed removed
// nothing, and the engine's network process may write into a copy after its
// program ended. Only what is provably such a copy goes: a directory of the
// user's, named as copies are, in one of the application's private folders,
// whose lock nobody holds.
void remove_abandoned_storage_copies(const std::string& identifier);

}  // namespace shell::gtk
