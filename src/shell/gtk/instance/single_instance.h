#pragma once

// One running copy per user and X display, and one per data folder. A later
// launch on the same display hands its command line and working directory to
// the running copy and then goes away; one on another display that would
// share the data folder is refused: two writers would overwrite each other's
// local storage.

#include <functional>
#include <memory>
#include <string>

#include "instance_folder.h"
#include "instance_listener.h"
#include "instance_message.h"
#include "raii.h"
#include "shell/problems.h"
#include "shell/types.h"

namespace shell::gtk {

class SingleInstanceGuard {
 public:
  // Returns a guard when this process is the running copy. Returns nullptr
  // when another copy runs on this display and acknowledged the launch: the
  // caller ends with exit code 0. An error when the running copy did not
  // take the launch, when a copy on another display uses the data folder,
  // or when the guard itself cannot work (e.g. an unsafe runtime folder).
  // An empty data_folder is not guarded (the engine then writes none).
  // on_second_launch runs on the default main context, which must be the
  // caller's UI thread. describe words the refusals the user reads.
  using Describe = std::function<std::string(const shell::InstanceProblem&)>;
  static Result<std::unique_ptr<SingleInstanceGuard>> acquire(
      const std::string& identifier, const std::string& display, const std::string& data_folder, LaunchInfo my_launch,
      std::function<void(LaunchInfo)> on_second_launch,
      const Describe& describe = [](const shell::InstanceProblem& p) {
        return shell::default_problem_words(p).log_line;
      });
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

 private:
  SingleInstanceGuard(InstanceFolder folder, std::string socket_name, UniqueFd lock, UniqueFd data_lock);

  InstanceFolder folder_;
  std::string socket_name_;
  UniqueFd lock_;
  UniqueFd data_lock_;
  std::unique_ptr<LaunchListener> listener_;
};

}  // namespace shell::gtk
