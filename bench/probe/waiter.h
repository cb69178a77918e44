#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "x_probe.h"

namespace bench {

// Waits for a condition while keeping the X event stream drained. It sleeps
// on the X connection and the given descriptors, for at most step_ms, so a
// condition that no event announces (pixels, shapes) is polled that often.
class Waiter {
 public:
  explicit Waiter(XProbe& x) : x_(x) {}

  // The time the condition was first seen true, or nullopt at the deadline.
  // The condition must consume what makes the given descriptors readable.
  std::optional<double> until(double deadline_ms, double step_ms, const std::function<bool()>& condition,
                              const std::vector<int>& fds = {});
  // Lets time pass without measuring anything.
  void pause(double ms);

 private:
  XProbe& x_;
};

}  // namespace bench
