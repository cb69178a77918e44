#include "storage_copy.h"

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "data_folder.h"
#include "instance_folder.h"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

// Only the local storage matters: it holds the zones and their style.
constexpr const char* kLocalStorage = "localstorage";

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Regular files only: a link in the folder must not bring in what it points at.
bool copy_local_storage(const fs::path& from, const fs::path& to) {
  std::error_code error;
  const auto status = fs::symlink_status(from, error);
  if (error || status.type() == fs::file_type::not_found) return true;  // nothing stored yet
  if (status.type() != fs::file_type::directory) return true;
  if (!fs::create_directory(to, error)) return false;
  fs::permissions(to, fs::perms::owner_all, error);
  for (const auto& entry : fs::directory_iterator(from, error)) {
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    const fs::path target = to / entry.path().filename();
    if (!fs::copy_file(entry.path(), target, error)) return false;
    // A read-only source passes its mode on; the engine must write the copy.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, error);
  }
  return !error;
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
    std::string path = place + "/storage-copy-XXXXXX";
    if (!g_mkdtemp_full(path.data(), 0700)) continue;
    // The copy must be a folder the engine can use, or it is no better.
    if (copy_local_storage(fs::path(data_folder) / kLocalStorage, fs::path(path) / kLocalStorage) &&
        check_data_folder(path).usable())
      return std::unique_ptr<StorageCopy>(new StorageCopy(std::move(path)));
    remove_quietly(path);
  }
  return nullptr;
}

StorageCopy::~StorageCopy() { remove_quietly(path_); }

}  // namespace shell::gtk
