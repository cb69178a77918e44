#pragma once

// The folder where the web engine keeps the pages' local storage, and
// whether what the pages store there will still be there after a restart.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace shell::gtk {

struct DataFolder {
  std::string path;
  // Why nothing can be kept there; the engine then works on a private copy
  // of what it holds (or in memory), for this session only.
  std::optional<std::string> problem;
  bool usable() const { return !problem; }
};

// $XDG_DATA_HOME/<identifier> (else ~/.local/share/<identifier>).
std::string data_folder_path(const std::string& identifier);

// Makes the folder when missing and checks that the engine can keep files
// there: a folder, writable, with some free space, on a path the engine can
// use (UTF-8, short enough for its database files).
DataFolder check_data_folder(std::string path);

// Which folder it is, so that one put in its place is not taken for it.
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};
std::optional<FolderIdentity> folder_identity(const std::string& path);

// Why what the pages store in a folder usable at start would no longer be kept:
// it was removed (or another took its place), its file system is full, it
// can no longer be written. Makes nothing; leaves nothing behind.
std::optional<std::string> folder_problem_now(const std::string& path, const FolderIdentity& identity);

// A local-storage database the engine cannot read would be replaced by an
// empty one, losing what it held without a word. It is renamed instead, with the
// time in the new name; returns the new names. Only the copy that holds the
// folder may call this.
std::vector<std::string> set_aside_unreadable_storage(const std::string& folder);

}  // namespace shell::gtk
