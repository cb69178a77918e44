#pragma once

// The application's private runtime folder: the single-instance guard keeps
// its lock file and socket there, and storage its private copies.

#include <string>

#include "raii.h"
#include "shell/types.h"

namespace shell::gtk {

struct InstanceFolder {
  std::string path;
  UniqueFd fd;  // the checked folder itself; files are made relative to it
};

// $XDG_RUNTIME_DIR/<identifier>, else <cache folder>/<identifier>-instance
// (XDG_CACHE_HOME, else ~/.cache). Created 0700 when missing, unless the
// caller only looks at what is there. Refused unless it is a real directory
// (no symlink), owned by us, with no group or other permission bits: anyone
// who could write there could impersonate the running copy or steal
// launches, or have their files taken for ours.
enum class IfMissing { Make, Fail };
Result<InstanceFolder> open_instance_folder(const std::string& identifier, IfMissing if_missing = IfMissing::Make);

// <cache folder>/<identifier>-instance, checked the same way, whether or not
// XDG_RUNTIME_DIR is set: for what the runtime folder cannot take (it may be
// full), since a shared folder such as /tmp is never a private one.
Result<InstanceFolder> open_cache_instance_folder(const std::string& identifier,
                                                  IfMissing if_missing = IfMissing::Make);

// The X display name as a file name, one per X server however it is
// spelled: ":0", ":0.0", "unix:0" and "unix/:0" give the same key (the
// screen number is dropped). Unsafe bytes are escaped, never merged.
std::string display_key(const std::string& display);

}  // namespace shell::gtk
