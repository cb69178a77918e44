#pragma once

// The message a later copy sends to the running copy, and the reader the
// running copy feeds from a non-blocking socket. No sockets or GLib here.
//
// Layout (integers are 32-bit big-endian):
//   "QFRN"  version  body-length | cwd-length cwd  argc  (arg-length arg)*

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/types.h"

namespace shell::gtk {

struct LaunchInfo {
  std::vector<std::string> args;
  std::string working_directory;
  bool operator==(const LaunchInfo&) const = default;
};

inline constexpr std::uint32_t kLaunchMessageVersion = 1;
inline constexpr std::size_t kLaunchHeaderSize = 12;
// Anything larger is someone else's garbage, not a command line.
inline constexpr std::size_t kLaunchMessageLimit = 64 * 1024;
// The running copy's one-byte answer once the launch has been handled.
inline constexpr std::uint8_t kLaunchAcknowledged = 0x06;

Result<std::string> encode_launch_message(const LaunchInfo& launch);

class LaunchMessageReader {
 public:
  enum class Status { need_more, complete, invalid };

  // How many bytes to read next. It never reaches past the end of the
  // message, so the reader never swallows what follows it.
  std::size_t wanted() const;
  // Takes at most wanted() bytes. Once complete or invalid it stays so.
  Status feed(std::span<const char> bytes);
  Status status() const { return status_; }
  // Valid once feed() has returned complete.
  LaunchInfo take() { return std::move(launch_); }

 private:
  Status finish_header();
  Status finish_body();

  std::string buffer_;
  std::size_t frame_size_ = kLaunchHeaderSize;  // grows to the full frame once the header is known
  Status status_ = Status::need_more;
  LaunchInfo launch_;
};

}  // namespace shell::gtk
