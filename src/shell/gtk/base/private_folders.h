#pragma once

#include <string>

namespace shell::gtk {

// Like mkdir -p: makes `path` and every missing folder above it, each new one
// private to the user. Returns 0, or the errno of the first that failed.
int make_private_folders(const std::string& path);

}  // namespace shell::gtk
