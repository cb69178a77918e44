#include "storage_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "data_folder.h"
#include "instance_folder.h"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

// A copy is <prefix><pid>-<six letters or digits>, as g_mkdtemp makes it; the
// pid is only for the reader.
constexpr std::string_view kCopyPrefix = "storage-copy-";
constexpr std::size_t kCopySuffixLength = 6;
// Inside each copy: its owner holds it locked.
constexpr const char* kOwnerLock = ".owner.lock";
// Beside the copies: held while a copy is made (until its owner's lock is
// taken) and while copies are looked over, so a copy being made is never
// taken for one left behind.
constexpr const char* kPlaceLock = "storage-copy.lock";

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool named_as_copy(std::string_view name) {
  if (!name.starts_with(kCopyPrefix)) return false;
  name.remove_prefix(kCopyPrefix.size());
  const auto dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos) return false;
  for (char c : name.substr(0, dash))
    if (c < '0' || c > '9') return false;
  const std::string_view suffix = name.substr(dash + 1);
  if (suffix.size() != kCopySuffixLength) return false;
  for (char c : suffix)
    if (!is_alnum(c)) return false;
  return true;
}

std::string errno_text(int error) { return std::strerror(error); }

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

Result<UniqueFd> lock_place(const InstanceFolder& place) {
  UniqueFd lock(::openat(place.fd.get(), kPlaceLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return fail("cannot open " + place.path + "/" + kPlaceLock + ": " + errno_text(errno));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail("cannot lock " + place.path + "/" + kPlaceLock + ": " + errno_text(errno));
  }
  return lock;
}

// With the place locked: whether the entry is a copy of ours that nobody
// holds. Its lock is looked at through the folder opened, not through its
// name, and the folder must be the directory that was looked at.
bool abandoned(int place_fd, const std::string& name) {
  struct stat seen {};
  if (::fstatat(place_fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid()) return false;
  UniqueFd folder(::openat(place_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!folder || ::fstat(folder.get(), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
    return false;
  UniqueFd lock(::openat(folder.get(), kOwnerLock, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // No lock at all: its owner removed it, and the engine's network process
  // then made the folder again (nobody makes a copy while the place is locked).
  if (!lock) return errno == ENOENT;
  struct stat lock_info {};
  if (::fstat(lock.get(), &lock_info) != 0 || !S_ISREG(lock_info.st_mode)) return false;
  return ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
}

void remove_abandoned_in(const InstanceFolder& place) {
  auto place_lock = lock_place(place);
  if (!place_lock) {
    g_warning("copies left behind are not looked for: %s", place_lock.error().c_str());
    return;
  }
  std::vector<std::string> names;
  UniqueFd listed(::dup(place.fd.get()));
  if (DIR* listing = listed ? ::fdopendir(listed.get()) : nullptr) {
    listed.release();  // the listing owns it now
    ::rewinddir(listing);  // the descriptor's offset is shared with the place's
    while (const dirent* entry = ::readdir(listing))
      if (named_as_copy(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(listing);
  }
  for (const auto& name : names)
    if (abandoned(place.fd.get(), name)) remove_quietly(place.path + "/" + name);
}

// Folders and regular files only: a link in the folder must not bring in
// what it points at. Whatever the engine keeps there comes along, the pages'
// local storage with it. The first error ends the copy: each step's error
// is seen before the next step could clear it.
Result<> copy_folder(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::recursive_directory_iterator entry(from, error);
  for (const fs::recursive_directory_iterator end; !error && entry != end; entry.increment(error)) {
    const fs::path relative = entry->path().lexically_relative(from);
    // A copy of a copy brings its lock file along: the copy has its own.
    if (entry.depth() == 0 && relative == kOwnerLock) continue;
    const fs::path target = to / relative;
    const auto type = entry->symlink_status(error).type();
    if (!error && type == fs::file_type::directory) {
      if (fs::create_directory(target, error); !error) fs::permissions(target, fs::perms::owner_all, error);
    } else if (!error && type == fs::file_type::regular) {
      // A read-only source passes its mode on; the engine must write the copy.
      if (fs::copy_file(entry->path(), target, error); !error)
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, error);
    }
    if (error) return fail(relative.string() + " could not be copied: " + error.message());
  }
  if (error) return fail("the folder could not be read in full: " + error.message());
  return {};
}

struct MadeCopy {
  std::string path;
  UniqueFd owner_lock;
};

Result<MadeCopy> make_in(const InstanceFolder& place, const std::string& data_folder) {
  std::string path = place.path + "/" + std::string(kCopyPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  UniqueFd owner_lock;
  {
    auto place_lock = lock_place(place);
    if (!place_lock) return fail(place_lock.error());
    if (!g_mkdtemp_full(path.data(), 0700))
      return fail("cannot make a folder in " + place.path + ": " + errno_text(errno));
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder)
      owner_lock.reset(::openat(folder.get(), kOwnerLock, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!owner_lock || ::flock(owner_lock.get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      remove_quietly(path);
      return fail("cannot lock a copy in " + place.path + ": " + errno_text(error));
    }
  }
  auto copied = copy_folder(data_folder, path);
  // The copy must be a folder the engine can use, or it is no better.
  if (copied) {
    if (auto problem = check_data_folder(path).problem)
      copied = fail("a copy in " + place.path + " cannot be used: " + *problem);
  }
  if (!copied) {
    remove_quietly(path);
    return fail(copied.error());
  }
  return MadeCopy{.path = std::move(path), .owner_lock = std::move(owner_lock)};
}

// The runtime folder, else (when it cannot be had, or cannot take the copy)
// the one in the user's cache folder: never a shared folder such as /tmp,
// where another user's files could be taken for ours.
std::vector<InstanceFolder> private_places(const std::string& identifier, IfMissing if_missing,
                                           std::string* first_error) {
  std::vector<InstanceFolder> places;
  for (auto* open_place : {&open_instance_folder, &open_cache_instance_folder}) {
    auto place = open_place(identifier, if_missing);
    if (!place) {
      if (first_error && first_error->empty()) *first_error = place.error();
      continue;
    }
    // Without XDG_RUNTIME_DIR both are one folder.
    if (places.empty() || places.front().path != place->path) places.push_back(std::move(*place));
  }
  return places;
}

}  // namespace

Result<std::unique_ptr<StorageCopy>> StorageCopy::make(const std::string& data_folder, const std::string& identifier) {
  std::string no_place;
  std::string copy_failed;
  for (const auto& place : private_places(identifier, IfMissing::Make, &no_place)) {
    auto made = make_in(place, data_folder);
    if (made) return std::unique_ptr<StorageCopy>(new StorageCopy(std::move(made->path), std::move(made->owner_lock)));
    if (copy_failed.empty()) copy_failed = made.error();
  }
  // Why the copy failed says more than why a folder could not take it.
  if (!copy_failed.empty()) return fail(copy_failed);
  return fail(no_place.empty() ? "no private folder can take a copy" : no_place);
}

StorageCopy::~StorageCopy() { remove_quietly(path_); }

void remove_abandoned_storage_copies(const std::string& identifier) {
  // Only folders that are there: looking makes none.
  for (const auto& place : private_places(identifier, IfMissing::Fail, nullptr)) remove_abandoned_in(place);
}

}  // namespace shell::gtk
