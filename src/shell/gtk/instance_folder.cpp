/*
 * Finds and checks the per-user runtime folder where instance locks and sockets live, and turns a
 * display name into a file-name key. open_instance_folder uses XDG_RUNTIME_DIR when it is absolute
 * and a uid-suffixed folder in /tmp otherwise. It creates the folder if needed, then checks the
 * opened descriptor for type, owner and mode. display_key drops the screen number and escapes
 * every byte that is not plain, so each display maps to one safe name.
 */
#include "instance_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shell::gtk {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

std::string base_folder(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative runtime folder would depend on our cwd; the XDG rules say to ignore it.
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + identifier;
  // Without a usable runtime folder, euid 1000 and identifier "app" give /tmp/app-1000, so
  // different users do not collide on one name.
  return "/tmp/" + identifier + "-" + std::to_string(geteuid());
}

bool is_safe_name(const std::string& name) {
  // Rejecting "/" and the dot names keeps the identifier to a single path component directly under
  // the base folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

Result<InstanceFolder> open_instance_folder(const std::string& identifier) {
  if (!is_safe_name(identifier)) return fail("unusable application identifier \"" + identifier + "\"");
  std::string path = base_folder(identifier);

  // An existing folder is accepted here; whether it can be used is decided by the checks on the
  // opened descriptor below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create runtime folder " + path + ": " + errno_text(errno));

  // Checking the opened descriptor, not the path, leaves no gap in which the
  // folder could be swapped after the check.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    int error = errno;
    // ELOOP is what O_NOFOLLOW gives when the final component is a symbolic link.
    if (error == ELOOP) return fail("runtime folder " + path + " is a symbolic link");
    if (error == ENOTDIR) return fail("runtime folder " + path + " is not a directory");
    return fail("cannot open runtime folder " + path + ": " + errno_text(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail("cannot inspect runtime folder " + path + ": " + errno_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail("runtime folder " + path + " is not a directory");
  if (info.st_uid != geteuid()) return fail("runtime folder " + path + " belongs to another user");
  // Any group or other permission bit fails the check: mode 0755 is reported as "mode 755".
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    return fail("runtime folder " + path + " is open to other users (mode " + mode + ")");
  }
  return InstanceFolder{.path = std::move(path), .fd = std::move(fd)};
}

std::string display_key(const std::string& display) {
  std::string name = display;
  // The screen number after the last colon's dot is dropped, so ":0.1" and ":0" share one key. A
  // dot before the colon, as in a host name, is kept.
  if (auto colon = name.rfind(':'); colon != std::string::npos) {
    if (auto dot = name.find('.', colon); dot != std::string::npos) name.erase(dot);
  }
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  if (name.empty()) return "no-display";

  std::string key = "display-";
  for (unsigned char c : name) {
    // "host:10" becomes "display-host_3a10": the colon is not plain and is written as an
    // underscore and two hex digits.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (plain) {
      key.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      // The buffer holds the underscore, two hex digits and the terminating NUL.
      std::snprintf(escaped, sizeof escaped, "_%02x", c);
      key.append(escaped);
    }
  }
  return key;
}

}  // namespace shell::gtk
