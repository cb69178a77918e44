#pragma once

// One running copy per user and X display. A later launch hands its command
// line and working directory to the running copy and then goes away.

#include <functional>
#include <memory>
#include <string>

#include "instance_folder.h"
#include "instance_listener.h"
#include "instance_message.h"
#include "raii.h"
#include "shell/types.h"

namespace shell::gtk {

class SingleInstanceGuard {
 public:
  // Returns a guard when this process is the running copy. Returns nullptr
  // when another copy runs: the launch has been handed to it, or handing
  // over failed; either way the caller ends with exit code 0. An error only
  // when the guard itself cannot work (e.g. an unsafe runtime folder).
  // on_second_launch runs on the default main context, which must be the
  // caller's UI thread.
  static Result<std::unique_ptr<SingleInstanceGuard>> acquire(const std::string& identifier, const std::string& display,
                                                              LaunchInfo my_launch,
                                                              std::function<void(LaunchInfo)> on_second_launch);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

 private:
  SingleInstanceGuard(InstanceFolder folder, std::string socket_name, UniqueFd lock);

  InstanceFolder folder_;
  std::string socket_name_;
  UniqueFd lock_;
  std::unique_ptr<LaunchListener> listener_;
};

}  // namespace shell::gtk
