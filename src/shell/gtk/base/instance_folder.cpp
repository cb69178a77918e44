#include "instance_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "private_folders.h"

namespace shell::gtk {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

const char* absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // A relative folder would depend on our cwd; the XDG rules say to ignore it.
  return value && value[0] == '/' ? value : nullptr;
}

std::string home_folder() {
  if (const char* home = absolute_env("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

struct BaseFolder {
  std::string path;
  bool make_parents = false;
};

Result<BaseFolder> cache_base_folder(const std::string& identifier) {
  std::string cache;
  if (const char* xdg_cache = absolute_env("XDG_CACHE_HOME")) cache = xdg_cache;
  else if (std::string home = home_folder(); !home.empty()) cache = home + "/.cache";
  else return fail("no home folder is known");
  return BaseFolder{cache + "/" + identifier + "-instance", true};
}

// Without a runtime folder the fallback lies in the user's own cache folder:
// a predictable name in a shared folder such as /tmp could be taken first by
// another user, and every start would then be refused.
Result<BaseFolder> base_folder(const std::string& identifier) {
  if (const char* runtime = absolute_env("XDG_RUNTIME_DIR")) return BaseFolder{std::string(runtime) + "/" + identifier};
  auto cache = cache_base_folder(identifier);
  if (!cache) return fail("no runtime folder: XDG_RUNTIME_DIR is unset and " + cache.error());
  return cache;
}

bool is_safe_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

namespace {

Result<InstanceFolder> open_checked_folder(BaseFolder base, IfMissing if_missing) {
  std::string path = std::move(base.path);
  if (if_missing == IfMissing::Make) {
    // The folder itself is made, and checked, below.
    if (base.make_parents) (void)make_private_folders(path.substr(0, path.rfind('/')));
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      return fail("cannot create runtime folder " + path + ": " + errno_text(errno));
  }

  // Checking the opened descriptor, not the path, leaves no gap in which the
  // folder could be swapped after the check.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    int error = errno;
    if (error == ELOOP) return fail("runtime folder " + path + " is a symbolic link");
    if (error == ENOTDIR) return fail("runtime folder " + path + " is not a directory");
    return fail("cannot open runtime folder " + path + ": " + errno_text(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail("cannot inspect runtime folder " + path + ": " + errno_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail("runtime folder " + path + " is not a directory");
  if (info.st_uid != geteuid()) return fail("runtime folder " + path + " belongs to another user");
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    return fail("runtime folder " + path + " is open to other users (mode " + mode + ")");
  }
  return InstanceFolder{.path = std::move(path), .fd = std::move(fd)};
}

}  // namespace

Result<InstanceFolder> open_instance_folder(const std::string& identifier, IfMissing if_missing) {
  if (!is_safe_name(identifier)) return fail("unusable application identifier \"" + identifier + "\"");
  auto base = base_folder(identifier);
  if (!base) return fail(base.error());
  return open_checked_folder(std::move(*base), if_missing);
}

Result<InstanceFolder> open_cache_instance_folder(const std::string& identifier, IfMissing if_missing) {
  if (!is_safe_name(identifier)) return fail("unusable application identifier \"" + identifier + "\"");
  auto base = cache_base_folder(identifier);
  if (!base) return fail(base.error());
  return open_checked_folder(std::move(*base), if_missing);
}

std::string display_key(const std::string& display) {
  std::string name = display;
  if (auto colon = name.rfind(':'); colon != std::string::npos) {
    if (auto dot = name.find('.', colon); dot != std::string::npos) name.erase(dot);
    // Xlib reaches "unix:N", "unix/:N" and "local/:N" over the same local
    // socket as ":N": one server, so one key.
    std::string host = name.substr(0, colon);
    for (std::string_view protocol : {"unix/", "local/"})
      if (host.starts_with(protocol)) host.erase(0, protocol.size());
    if (host.empty() || host == "unix") name.erase(0, colon + 1);
  }
  if (name.empty()) return "no-display";

  std::string key = "display-";
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (plain) {
      key.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "_%02x", c);
      key.append(escaped);
    }
  }
  return key;
}

}  // namespace shell::gtk
