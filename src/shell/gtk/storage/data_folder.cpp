#include "data_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "private_folders.h"
#include "raii.h"

namespace shell::gtk {
namespace {

// SQLite, which keeps the engine's local storage, refuses a database path
// longer than this.
constexpr std::size_t kEnginePathLimit = 512;
// The longest path the engine makes inside the folder: the local-storage
// database of our origin with its journal suffix.
constexpr std::string_view kLongestEnginePath = "/localstorage/quillfern_localhost_0.localstorage-journal";
// Less than this and the pages' first saves would already fail.
constexpr unsigned long long kFreeSpaceFloor = 1024 * 1024;
constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};

std::string errno_text(int error) { return std::strerror(error); }

std::optional<std::string> writable_problem(const std::string& path) {
  std::string probe = path + "/.write-test-XXXXXX";
  UniqueFd fd(::mkstemp(probe.data()));
  if (!fd) return "it is not writable (" + errno_text(errno) + ")";
  // A file system without room may still make the empty file.
  const std::array<char, 4096> bytes{};
  const bool written = ::write(fd.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const int error = errno;
  ::unlink(probe.c_str());
  if (!written) return "it is not writable (" + errno_text(error) + ")";
  return std::nullopt;
}

// Room for the pages' next saves and the right to write them.
std::optional<std::string> room_problem(const std::string& path) {
  struct statvfs space {};
  if (::statvfs(path.c_str(), &space) == 0 &&
      static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < kFreeSpaceFloor)
    return "its file system is full";
  return writable_problem(path);
}

std::string dated_suffix() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), ".unreadable-%Y%m%d-%H%M%S", &local);
  return text.data();
}

// Whether SQLite can open the file as a database: an empty file is a new
// database; anything else starts with SQLite's header.
bool readable_database(int folder_fd, const std::string& name) {
  UniqueFd fd(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return true;  // gone or not ours to judge
  std::array<char, 16> head{};
  const ssize_t got = ::read(fd.get(), head.data(), head.size());
  if (got == 0) return true;
  return got == static_cast<ssize_t>(head.size()) && std::string_view(head.data(), head.size()) == kSqliteMagic;
}

}  // namespace

std::string data_folder_path(const std::string& identifier) {
  return std::string(g_get_user_data_dir()) + "/" + identifier;
}

DataFolder check_data_folder(std::string path) {
  DataFolder folder{.path = std::move(path), .problem = std::nullopt};
  const std::string& p = folder.path;
  if (!g_utf8_validate(p.data(), static_cast<gssize>(p.size()), nullptr)) {
    folder.problem = "its path is not UTF-8, which the web engine cannot use";
  } else if (p.empty() || p.front() != '/') {
    folder.problem = "its path is not absolute";
  } else if (p.size() + kLongestEnginePath.size() > kEnginePathLimit) {
    folder.problem = "its path is too long for the web engine (" + std::to_string(p.size()) + " bytes, at most " +
                     std::to_string(kEnginePathLimit - kLongestEnginePath.size()) + ")";
  } else if (const int error = make_private_folders(p); error != 0) {
    folder.problem = "it cannot be made (" + errno_text(error) + ")";
  } else if (struct stat info {}; ::stat(p.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    folder.problem = "it is not a folder";
  } else {
    folder.problem = room_problem(p);
  }
  return folder;
}

std::optional<std::string> folder_problem_now(const std::string& path, const FolderIdentity& identity) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_dev != identity.device ||
      info.st_ino != identity.inode)
    return "it was removed";
  return room_problem(path);
}

std::optional<FolderIdentity> folder_identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FolderIdentity{.device = info.st_dev, .inode = info.st_ino};
}

std::vector<std::string> set_aside_unreadable_storage(const std::string& folder) {
  const std::string storage = folder + "/localstorage";
  UniqueFd dir(::open(storage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return {};
  std::vector<std::string> unreadable;
  {
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (!listing) return {};
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.ends_with(".localstorage") && !readable_database(dir.get(), name)) unreadable.push_back(name);
    }
    ::closedir(listing);
  }
  std::vector<std::string> moved;
  const std::string suffix = dated_suffix();
  for (const auto& name : unreadable) {
    // Its journal belongs to the bad file; replayed into a new one it would do harm.
    for (std::string_view companion : {"", "-wal", "-shm", "-journal"}) {
      const std::string from = name + std::string(companion);
      const std::string to = name + suffix + std::string(companion);
      if (::renameat(dir.get(), from.c_str(), dir.get(), to.c_str()) == 0) {
        if (companion.empty()) moved.push_back(storage + "/" + to);
      } else if (errno != ENOENT) {
        g_warning("cannot set aside %s/%s: %s", storage.c_str(), from.c_str(), std::strerror(errno));
      }
    }
  }
  return moved;
}

}  // namespace shell::gtk
