#include "storage_copy.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "data_folder.h"
#include "instance_folder.h"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCopyPrefix = "storage-copy-";

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Folders and regular files only: a link in the folder must not bring in
// what it points at. Whatever the engine keeps there comes along, the pages'
// local storage with it.
bool copy_folder(const fs::path& from, const fs::path& to) {
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(from, error); !error && entry != fs::recursive_directory_iterator();
       entry.increment(error)) {
    const fs::path target = to / fs::relative(entry->path(), from, error);
    const auto type = entry->symlink_status(error).type();
    if (type == fs::file_type::directory) {
      fs::create_directory(target, error);
      fs::permissions(target, fs::perms::owner_all, error);
    } else if (type == fs::file_type::regular) {
      fs::copy_file(entry->path(), target, error);
      // A read-only source passes its mode on; the engine must write the copy.
      if (!error) fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, error);
    }
  }
  return !error;
}

// The engine's network process still writes a little into the copy after
// the program has ended, and a program that was killed removed nothing:
// copies whose program is gone are removed when the next one starts.
void remove_abandoned_copies(const std::string& place) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(place, error)) {
    const std::string name = entry.path().filename();
    if (!name.starts_with(kCopyPrefix)) continue;
    const pid_t owner = static_cast<pid_t>(std::atoi(name.c_str() + kCopyPrefix.size()));
    if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
      remove_quietly(entry.path());
  }
}

std::vector<std::string> private_places(const std::string& identifier) {
  std::vector<std::string> places;
  if (auto folder = open_instance_folder(identifier)) places.push_back(folder->path);
  places.push_back(g_get_tmp_dir());
  return places;
}

}  // namespace

std::unique_ptr<StorageCopy> StorageCopy::make(const std::string& data_folder, const std::string& identifier) {
  struct stat info {};
  if (::stat(data_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
  for (const auto& place : private_places(identifier)) {
    remove_abandoned_copies(place);
    std::string path = place + "/" + std::string(kCopyPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    if (!g_mkdtemp_full(path.data(), 0700)) continue;
    // The copy must be a folder the engine can use, or it is no better.
    if (copy_folder(data_folder, path) &&
        check_data_folder(path).usable())
      return std::unique_ptr<StorageCopy>(new StorageCopy(std::move(path)));
    remove_quietly(path);
  }
  return nullptr;
}

StorageCopy::~StorageCopy() { remove_quietly(path_); }

}  // namespace shell::gtk
