/*
 * Makes each folder along the path with mode 0700, outermost first, stopping at the first failure
 * other than EEXIST.
 */
#include "private_folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace shell::gtk {

int make_private_folders(const std::string& path) {
  // Searching from index 1 skips the leading slash, so for "/a/b" the prefixes made are "/a" and
  // then "/a/b".
  for (auto slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

}  // namespace shell::gtk
